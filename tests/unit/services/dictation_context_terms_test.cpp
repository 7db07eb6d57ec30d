/*
 * Checks the path of terms typed in by hand: raw values are cleaned first, a scope name is parsed,
 * and the cleaned values are then added to one of the session's two lists. Cleaning tidies spacing
 * but leaves repeats alone; adding is the step that compares keys and enforces the limit on terms.
 */
#include "services/dictation_context_terms.h"

#include <gtest/gtest.h>

namespace murmaline::services {
namespace {

using Values = std::vector<std::string>;

// Filled by position: id, value, kind, source, status.
DictationContextTerm term(std::string id, std::string value, std::string source)
{
    return { std::move(id), std::move(value), "term", std::move(source), "included" };
}

std::vector<std::string> values_of(std::vector<DictationContextTerm> const& terms)
{
    std::vector<std::string> values;
    for (auto const& t : terms)
        values.push_back(t.value);
    return values;
}

TEST(ContextTermValues, CollapseWhiteSpaceKeepCaseAndDropBlanks)
{
    // No-break space, em space and the next-line character count as white space too, so the fourth
    // value becomes "x Y".
    EXPECT_EQ(clean_context_term_values({ "  Kube   Ctl ", "\t\n", "", "x\u00a0\u2003Y\u0085", "Élan" }), (Values { "Kube Ctl", "x Y", "Élan" }));
    EXPECT_EQ(clean_context_term_values({ "same", "same" }), (Values { "same", "same" }));
}

TEST(ContextTermValues, OnlyTheFirstFiftyEntriesCount)
{
    // Ten blanks and 50 terms make 60 entries. The cut at fifty comes before blanks are dropped,
    // so the blanks use up ten places and term 0 to term 39 remain.
    Values values(10, "   ");
    for (int index = 0; index < 50; ++index)
        values.push_back("term " + std::to_string(index));
    auto cleaned = clean_context_term_values(values);
    ASSERT_EQ(cleaned.size(), 40u);
    EXPECT_EQ(cleaned.front(), "term 0");
    EXPECT_EQ(cleaned.back(), "term 39");
}

TEST(ContextTermScopes, OnlyTheTwoNamesRead)
{
    EXPECT_EQ(parse_context_term_scope("permanent"), ContextTermScope::Permanent);
    EXPECT_EQ(parse_context_term_scope("temporary"), ContextTermScope::Temporary);
    EXPECT_EQ(parse_context_term_scope("Temporary"), std::nullopt);
    EXPECT_EQ(parse_context_term_scope(""), std::nullopt);
}

TEST(ManualContextTerms, TemporaryTermsAreIncludedManualTermsDistinctByKey)
{
    DictationContextSession session;
    session.workflow_id = "idle";
    session.permanent_terms = { term("p1", "Helm Chart", "permanent") };
    // Of the four values, the second repeats the first one's key and the third matches the
    // permanent Helm Chart, so two are added. The first spelling wins.
    add_manual_context_terms(session, clean_context_term_values({ "Kube  Ctl", "kube ctl", "helm  chart", "Argo" }), ContextTermScope::Temporary);

    EXPECT_EQ(values_of(session.transient_terms), (Values { "Kube Ctl", "Argo" }));
    EXPECT_EQ(session.permanent_terms.size(), 1u);
    for (auto const& added : session.transient_terms) {
        EXPECT_EQ(added.source, "manual");
        EXPECT_EQ(added.status, "included");
        EXPECT_EQ(added.kind, "term");
        EXPECT_TRUE(added.id.starts_with("manual-")) << added.id;
        EXPECT_EQ(added.id.size(), 7u + 36u) << added.id;
    }
    EXPECT_NE(session.transient_terms[0].id, session.transient_terms[1].id);
}

TEST(ManualContextTerms, PermanentScopeAddsToThePermanentTerms)
{
    DictationContextSession session;
    session.transient_terms = { term("t1", "Argo", "detected") };
    // ARGO is already held as a transient term; it is skipped, not moved to the permanent list.
    add_manual_context_terms(session, { "ARGO", "Flux" }, ContextTermScope::Permanent);
    ASSERT_EQ(values_of(session.permanent_terms), (Values { "Flux" }));
    EXPECT_EQ(session.permanent_terms[0].source, "permanent");
    EXPECT_EQ(session.transient_terms.size(), 1u);
}

TEST(ManualContextTerms, StopAtTheTermLimit)
{
    DictationContextSession session;
    for (int index = 0; index < 40; ++index)
        session.permanent_terms.push_back(term("p" + std::to_string(index), "perm " + std::to_string(index), "permanent"));
    // 40 and 39 terms make 79, so one place is left and "one" takes it.
    for (int index = 0; index < 39; ++index)
        session.transient_terms.push_back(term("t" + std::to_string(index), "tran " + std::to_string(index), "detected"));
    add_manual_context_terms(session, { "one", "two", "three" }, ContextTermScope::Temporary);
    EXPECT_EQ(session.permanent_terms.size() + session.transient_terms.size(), 80u);
    EXPECT_EQ(session.transient_terms.back().value, "one");

    // Both lists share the limit of 80, so a permanent term is turned away although its own list
    // holds just 40.
    add_manual_context_terms(session, { "four" }, ContextTermScope::Permanent);
    EXPECT_EQ(session.permanent_terms.size(), 40u);
}

}
}
