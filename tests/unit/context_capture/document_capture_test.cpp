#include "context_capture/accessibility_context_capture.h"
#include "support/fake_accessibility_tree.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace murmaline::testing {
namespace {

using context_capture::AccessibilityContextCapture;

class DocumentCaptureTest : public ::testing::Test {
protected:
    void focus(std::shared_ptr<FakeAccessibleElement> element)
    {
        application->texts[TextAttribute::Title] = "Editor";
        tree->focus(std::move(element), application, nullptr);
    }

    Json capture()
    {
        AccessibilityContextCapture capture(tree, clock);
        Json snapshot = capture.capture_focused_document_text();
        EXPECT_NO_THROW((void)snapshot.dump());
        return snapshot;
    }

    ManualClock clock;
    std::shared_ptr<FakeAccessibilityTree> tree = std::make_shared<FakeAccessibilityTree>();
    std::shared_ptr<FakeAccessibleElement> application = std::make_shared<FakeAccessibleElement>();
};

TEST_F(DocumentCaptureTest, FailedLookupsGiveTheirReason)
{
    for (bool trusted : { false, true }) {
        tree->trusted = trusted;
        char const* reason = trusted ? "No focused accessibility element" : "macOS Accessibility permission is required for context capture";
        Json snapshot = capture();
        EXPECT_EQ(snapshot["foregroundWindow"], (Json { { "available", false }, { "reason", reason } }));
        EXPECT_EQ(snapshot["focusedControl"].dump(), R"({"available":false})");
        EXPECT_EQ(snapshot["available"], false);
        EXPECT_EQ(snapshot["reason"], reason);
        EXPECT_EQ(snapshot["charCount"], 0);
        EXPECT_EQ(snapshot["truncated"], false);
        EXPECT_TRUE(snapshot["source"].is_null());
        EXPECT_TRUE(snapshot["text"].is_null());
    }
}

TEST_F(DocumentCaptureTest, ALongDocumentIsReadByRangeUpToTheLimit)
{
    auto field = FakeAccessibleElement::text_field(std::string(200000, 'd'), { 0, 0 });
    focus(field);
    Json snapshot = capture();
    EXPECT_EQ(snapshot["available"], true);
    EXPECT_EQ(snapshot["source"], "macosAccessibilityRange");
    EXPECT_EQ(snapshot["text"].get<std::string>().size(), 120000u);
    EXPECT_EQ(snapshot["charCount"], 120000);
    EXPECT_EQ(snapshot["truncated"], true);
    EXPECT_TRUE(snapshot["reason"].is_null());
    EXPECT_EQ(snapshot["foregroundWindow"]["title"], "Editor");
    EXPECT_EQ(snapshot["focusedControl"]["role"], "AXTextArea");
    ASSERT_EQ(field->range_requests.size(), 1u);
    EXPECT_EQ(field->range_requests[0].location, 0);
    EXPECT_EQ(field->range_requests[0].length, 120000);
}

TEST_F(DocumentCaptureTest, SourcesAndTruncation)
{
    std::string long_value = std::string(119999, 'v') + "😀😀";
    struct Case {
        char const* name;
        std::string text;
        std::function<void(FakeAccessibleElement&)> arrange;
        char const* source;
        size_t char_count;
        bool truncated;
    };
    Case const cases[] = {
        { "whole short text by range", "short document", [](auto&) {}, "macosAccessibilityRange", 14, false },
        // The count is in UTF-16 units; a fully read text is not cut short.
        { "emoji read whole by range", "a😀b", [](auto&) {}, "macosAccessibilityRange", 3, false },
        { "range read fails: the value", "from the value", [](auto& e) { e.range_text.reset(); }, "macosAccessibilityValue", 14, false },
        { "no count: the value", "no count", [](auto& e) { e.character_count.reset(); }, "macosAccessibilityValue", 8, false },
        { "long value is cut", long_value, [](auto& e) { e.character_count.reset(); }, "macosAccessibilityValue", 120000, true },
        { "empty range text: the value", "value", [](auto& e) { e.range_text = ""; e.character_count = 0; }, "macosAccessibilityValue", 5, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = FakeAccessibleElement::text_field(c.text, { 0, 0 });
        c.arrange(*field);
        focus(field);
        Json snapshot = capture();
        EXPECT_EQ(snapshot["source"], c.source);
        EXPECT_EQ(snapshot["charCount"], c.char_count);
        EXPECT_EQ(snapshot["truncated"], c.truncated);
        if (!c.truncated) {
            EXPECT_EQ(snapshot["text"], c.text);
        }
    }
}

TEST_F(DocumentCaptureTest, TheChainIsWalkedUntilAText)
{
    auto document = FakeAccessibleElement::text_field("the document", { 0, 0 });
    auto empty = FakeAccessibleElement::text_field("", { 0, 0 });
    empty->elements[ElementAttribute::Parent] = document;
    auto button = std::make_shared<FakeAccessibleElement>();
    button->elements[ElementAttribute::Parent] = empty;
    focus(button);
    Json snapshot = capture();
    EXPECT_EQ(snapshot["text"], "the document");
    // The document capture sets no time-out on the chain.
    EXPECT_TRUE(button->timeouts.empty());
    EXPECT_TRUE(document->timeouts.empty());
}

TEST_F(DocumentCaptureTest, NoTextAndPasswordFieldsAreReported)
{
    auto form = FakeAccessibleElement::text_field("around the password", { 0, 0 });
    auto password = FakeAccessibleElement::text_field("hunter2", { 0, 0 });
    password->protected_text = true;
    password->elements[ElementAttribute::Parent] = form;
    for (auto const& focused : { std::make_shared<FakeAccessibleElement>(), password }) {
        focus(focused);
        Json snapshot = capture();
        EXPECT_EQ(snapshot["available"], false);
        EXPECT_EQ(snapshot["reason"], "Focused accessibility element exposes no readable document text");
        EXPECT_TRUE(snapshot["text"].is_null());
        EXPECT_TRUE(snapshot["source"].is_null());
        EXPECT_EQ(snapshot["charCount"], 0);
        EXPECT_EQ(snapshot["focusedControl"]["available"], true);
    }
    EXPECT_TRUE(form->range_requests.empty());
}

}
}
