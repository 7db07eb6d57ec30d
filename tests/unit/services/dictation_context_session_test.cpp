/*
 * Checks that context terms compare by a folded key, that sessions are written to and read from
 * JSON as expected, and that merging or opening a session keeps the right terms. In a merge the
 * fresh answer gives the wording and the held session gives the user's choices. Opening carries
 * settings over just from the idle session. The builders below leave unset fields at the struct's
 * defaults, so a test spells out what it is about.
 */
#include "services/dictation_context_session.h"

#include <gtest/gtest.h>

namespace murmaline::services {
namespace {

// The default source and status equal what the parser fills in for a term without them; kind stays
// at the struct's own default.
DictationContextTerm term(std::string id, std::string value, std::string source = "detected", std::string status = "proposed")
{
    DictationContextTerm result;
    result.id = std::move(id);
    result.value = std::move(value);
    result.source = std::move(source);
    result.status = std::move(status);
    return result;
}

DictationContextSession session(std::string workflow_id, std::vector<DictationContextTerm> transient = {})
{
    DictationContextSession result;
    result.workflow_id = std::move(workflow_id);
    result.status = "ready";
    result.transient_terms = std::move(transient);
    return result;
}

// Joins wording and status into one string per transient term, so that a single comparison covers
// order, spelling and status. Permanent terms are left out.
std::vector<std::string> statuses(DictationContextSession const& session)
{
    std::vector<std::string> result;
    for (auto const& term : session.transient_terms)
        result.push_back(term.value + "=" + term.status);
    return result;
}

TEST(ContextTermKey, FoldsWhiteSpaceAndCase)
{
    struct Case {
        char const* value;
        char const* key;
    };
    // Runs of white space become one space, the ends are trimmed, and letters beyond ASCII are
    // lowered too. The split literals matter: a hex escape takes in as many hex digits as follow,
    // so the b after \xA0 would otherwise become part of the number.
    Case const cases[] = {
        { "Machine Learning", "machine learning" },
        { "  machine \t\n  LEARNING ", "machine learning" },
        // No-break space, ideographic space, line separator, vertical tab.
        { "a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\xA8" "d\x0B" "e", "a b c d e" },
        { "ÉCOLE Straße", "école straße" },
        { " \t ", "" },
    };
    for (auto const& test : cases)
        EXPECT_EQ(context_term_key(test.value), test.key) << test.value;
}

TEST(ContextSessionJson, FieldOrderForAnswersAndSortedForEvents)
{
    auto value = session("wf", { term("t1", "Alpha") });
    value.permanent_terms.push_back(term("p1", "Beta", "permanent", "included"));

    EXPECT_EQ(to_json(value, KeyOrder::Declaration).dump(),
        R"({"workflow_id":"wf","status":"ready","enabled":false,"mode":"review",)"
        R"("permanent_terms":[{"id":"p1","value":"Beta","kind":"term","source":"permanent","status":"included"}],)"
        R"("transient_terms":[{"id":"t1","value":"Alpha","kind":"term","source":"detected","status":"proposed"}]})");
    // Sorting reaches into the nested terms as well: value moves from second place to last there,
    // as workflow_id moves from first to last in the session.
    EXPECT_EQ(to_json(value, KeyOrder::Sorted).dump(),
        R"({"enabled":false,"mode":"review",)"
        R"("permanent_terms":[{"id":"p1","kind":"term","source":"permanent","status":"included","value":"Beta"}],)"
        R"("status":"ready","transient_terms":[{"id":"t1","kind":"term","source":"detected","status":"proposed","value":"Alpha"}],"workflow_id":"wf"})");
}

TEST(ContextSessionJson, ParsesWithDefaultsAndIgnoresUnknownFields)
{
    auto parsed = parse_dictation_context_session(Json::parse(R"({"workflow_id":"wf","status":"warming","extra":1,
        "transient_terms":[{"id":"t","value":"v","confidence":0.5}]})"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->status, "warming");
    EXPECT_FALSE(parsed->enabled);
    EXPECT_EQ(parsed->mode, "review");
    ASSERT_EQ(parsed->transient_terms.size(), 1u);
    // The input term has a known id and value and nothing else known, so comparing whole terms
    // checks the filled-in kind, source and status at once.
    EXPECT_EQ(parsed->transient_terms[0], term("t", "v"));
}

TEST(ContextSessionJson, RefusesMissingRequiredFieldsAndWrongTypes)
{
    // A session needs workflow_id and status, a term needs id and value. Other known fields may be
    // missing but must have the right type when present, so a null mode is refused rather than
    // read as the default. One bad term refuses the whole answer.
    char const* const answers[] = {
        R"([])",
        R"({"status":"ready"})",
        R"({"workflow_id":"wf"})",
        R"({"workflow_id":"wf","status":3})",
        R"({"workflow_id":"wf","status":"ready","enabled":"yes"})",
        R"({"workflow_id":"wf","status":"ready","mode":null})",
        R"({"workflow_id":"wf","status":"ready","transient_terms":{}})",
        R"({"workflow_id":"wf","status":"ready","transient_terms":[{"id":"t"}]})",
        R"({"workflow_id":"wf","status":"ready","permanent_terms":[{"id":1,"value":"v"}]})",
        R"({"workflow_id":"wf","status":"ready","transient_terms":[{"id":"t","value":"v","status":false}]})",
    };
    for (auto const* answer : answers)
        EXPECT_FALSE(parse_dictation_context_session(Json::parse(answer))) << answer;
}

TEST(ContextSessionMerge, KeepsTheUsersChoicesAndManualTerms)
{
    auto held = session("wf", {
                                  term("d1", "Machine  Learning", "detected", "excluded"),
                                  term("m1", "Kubernetes", "manual", "included"),
                                  term("m2", "gRPC", "manual", "included"),
                              });
    // The id x differs from the held m2, so this term can be matched only by its folded key, grpc.
    auto answer = session("wf", {
                                    term("d1", "machine learning", "detected", "proposed"),
                                    term("x", "GRPC", "detected", "proposed"),
                                    term("n", "new term"),
                                });

    auto merged = merge_context_answer(&held, answer);

    ASSERT_TRUE(merged);
    // gRPC was echoed (as GRPC) and keeps its chosen status; Kubernetes was
    // not echoed and comes back at the end.
    EXPECT_EQ(statuses(*merged), (std::vector<std::string> { "machine learning=excluded", "GRPC=included", "new term=proposed", "Kubernetes=included" }));
}

TEST(ContextSessionMerge, RefusesAnswersForAnotherWorkflowOrNoSession)
{
    auto held = session("wf-a");
    EXPECT_FALSE(merge_context_answer(&held, session("wf-b")));
    EXPECT_FALSE(merge_context_answer(nullptr, session("wf-a")));
}

TEST(ContextSessionMerge, HoldsAtMostEightyTermsPermanentFirst)
{
    auto held = session("wf");
    auto answer = session("wf");
    // 70 permanent and 20 transient terms make 90, ten over the limit of 80. Permanent ones take
    // their places first, which leaves room for trans 0 to trans 9.
    for (int i = 0; i < 70; ++i)
        answer.permanent_terms.push_back(term("p" + std::to_string(i), "perm " + std::to_string(i), "permanent", "included"));
    for (int i = 0; i < 20; ++i)
        answer.transient_terms.push_back(term("t" + std::to_string(i), "trans " + std::to_string(i)));

    auto merged = merge_context_answer(&held, answer);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->permanent_terms.size(), 70u);
    ASSERT_EQ(merged->transient_terms.size(), 10u);
    EXPECT_EQ(merged->transient_terms.back().value, "trans 9");

    // Now the 90 permanent terms exceed the limit on their own: 80 stay and no transient term
    // fits.
    for (int i = 70; i < 90; ++i)
        answer.permanent_terms.push_back(term("p" + std::to_string(i), "perm " + std::to_string(i), "permanent", "included"));
    merged = merge_context_answer(&held, answer);
    EXPECT_EQ(merged->permanent_terms.size(), 80u);
    EXPECT_TRUE(merged->transient_terms.empty());
}

TEST(ContextSessionOpen, CarriesTheIdleSessionsSettingsAndManualTermsOnly)
{
    auto idle = session(std::string(idle_workflow_id), {
                                                           term("m1", "one", "manual", "included"),
                                                           term("d1", "two"),
                                                           term("m2", "three", "manual", "excluded"),
                                                           term("d2", "four"),
                                                           term("d3", "five"),
                                                       });
    idle.enabled = true;
    idle.mode = "manual";
    idle.permanent_terms.push_back(term("p", "vocab", "permanent", "included"));

    auto opened = open_context_session(&idle, "wf-new");
    EXPECT_EQ(opened.workflow_id, "wf-new");
    EXPECT_EQ(opened.status, "pending");
    EXPECT_TRUE(opened.enabled);
    EXPECT_EQ(opened.mode, "manual");
    EXPECT_TRUE(opened.permanent_terms.empty());
    // Manual terms keep their order and status, so one that was excluded while idle stays excluded
    // in the new session.
    EXPECT_EQ(statuses(opened), (std::vector<std::string> { "one=included", "three=excluded" }));

    // From another recording's session nothing carries over.
    auto from_recording = open_context_session(&opened, "wf-next");
    // The source session is enabled, in manual mode and holds two manual terms, so these defaults
    // show that its workflow id decides what carries over.
    EXPECT_FALSE(from_recording.enabled);
    EXPECT_EQ(from_recording.mode, "review");
    EXPECT_TRUE(from_recording.transient_terms.empty());
}

}
}
