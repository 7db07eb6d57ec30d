#include "context_capture/accessibility_context_capture.h"
#include "context_capture/text_context_capture.h"
#include "support/fake_accessibility_tree.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace murmaline::testing {
namespace {

using context_capture::AccessibilityContextCapture;

class TextContextCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { clock.set_wall_ms(1'700'000'000'123); }

    // An application with a window, focused on `element`.
    void focus(std::shared_ptr<FakeAccessibleElement> element)
    {
        application->texts[TextAttribute::Title] = "Editor";
        application->texts[TextAttribute::Role] = "AXApplication";
        application->pid = 4242;
        window->texts[TextAttribute::Title] = "notes.txt";
        tree->focus(std::move(element), application, window);
    }

    Json capture(std::optional<std::string> mode = "voice")
    {
        AccessibilityContextCapture capture(tree, clock);
        Json snapshot = capture.capture_focused_text_context(mode, "1.2.3");
        EXPECT_NO_THROW((void)snapshot.dump());
        return snapshot;
    }

    ManualClock clock;
    std::shared_ptr<FakeAccessibilityTree> tree = std::make_shared<FakeAccessibilityTree>();
    std::shared_ptr<FakeAccessibleElement> application = std::make_shared<FakeAccessibleElement>();
    std::shared_ptr<FakeAccessibleElement> window = std::make_shared<FakeAccessibleElement>();
};

TEST_F(TextContextCaptureTest, FailedLookupsFillEveryPartWithTheirReason)
{
    struct Case {
        char const* name;
        std::function<void(FakeAccessibilityTree&, std::shared_ptr<FakeAccessibleElement> const&)> arrange;
        char const* reason;
    };
    Case const cases[] = {
        { "untrusted", [](auto& tree, auto&) { tree.trusted = false; }, "macOS Accessibility permission is required for context capture" },
        { "no system-wide element", [](auto& tree, auto&) { tree.system_wide = nullptr; }, "AXUIElementCreateSystemWide returned null" },
        { "nothing focused", [](auto&, auto&) {}, "No focused accessibility element" },
        { "application without focus", [](auto& tree, auto& app) { tree.focus(nullptr, app, nullptr); }, "No focused accessibility element" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        tree = std::make_shared<FakeAccessibilityTree>();
        c.arrange(*tree, application);
        Json unavailable = { { "available", false }, { "reason", c.reason } };
        Json snapshot = capture("dual");
        EXPECT_EQ(snapshot["capturedAt"], "2023-11-14T22:13:20.123+00:00");
        EXPECT_EQ(snapshot["recordingMode"], "dual");
        EXPECT_EQ(snapshot["appVersion"], "1.2.3");
        EXPECT_EQ(snapshot["foregroundWindow"], unavailable);
        EXPECT_EQ(snapshot["focusedControl"], unavailable);
        EXPECT_EQ(snapshot["uiAutomation"], unavailable);
        EXPECT_EQ(snapshot["keyboard"], (Json { { "available", false }, { "reason", "Not required on macOS" } }));
        EXPECT_EQ(snapshot["inspection"].dump(),
            std::string(R"({"nativeTextContextAvailable":false,"reason":")") + c.reason + R"(","strategy":["macos-accessibility"],"uiAutomationScore":0})");
    }
}

TEST_F(TextContextCaptureTest, DescribesTheApplicationWindowAndControl)
{
    auto field = FakeAccessibleElement::text_field("hello", { 5, 0 });
    field->texts[TextAttribute::Title] = "Body";
    field->texts[TextAttribute::Description] = "Message body";
    field->texts[TextAttribute::Subrole] = "AXContentArea";
    focus(field);

    Json snapshot = capture(std::nullopt);
    EXPECT_TRUE(snapshot["recordingMode"].is_null());
    EXPECT_EQ(snapshot["foregroundWindow"].dump(),
        R"({"applicationTitle":"Editor","available":true,"processId":4242,"processName":"Editor","role":"AXApplication","title":"notes.txt","windowTitle":"notes.txt"})");
    EXPECT_EQ(snapshot["focusedControl"].dump(),
        R"({"available":true,"description":"Message body","role":"AXTextArea","subrole":"AXContentArea","title":"Body"})");
    EXPECT_EQ(snapshot["keyboard"].dump(), R"({"available":true,"layout":"system"})");
    EXPECT_EQ(snapshot["uiAutomation"]["title"], "Body");
    EXPECT_EQ(snapshot["uiAutomation"]["description"], "Message body");
    // Every call on the system-wide element and the chain is bounded.
    ASSERT_FALSE(tree->system_wide->timeouts.empty());
    EXPECT_EQ(tree->system_wide->timeouts[0], std::chrono::milliseconds(200));
    ASSERT_FALSE(field->timeouts.empty());
    EXPECT_EQ(field->timeouts[0], std::chrono::milliseconds(200));

    // Without a focused window the title is the application's; without a
    // process id it is null; missing attributes are null.
    window = nullptr;
    application->pid.reset();
    field->texts.erase(TextAttribute::Subrole);
    tree->focus(field, application, nullptr);
    snapshot = capture();
    EXPECT_EQ(snapshot["foregroundWindow"]["title"], "Editor");
    EXPECT_TRUE(snapshot["foregroundWindow"]["windowTitle"].is_null());
    EXPECT_TRUE(snapshot["foregroundWindow"]["processId"].is_null());
    EXPECT_TRUE(snapshot["focusedControl"]["subrole"].is_null());
}

TEST_F(TextContextCaptureTest, WithoutAFocusedApplicationTheWindowIsUnavailableButTheTextIsRead)
{
    tree->focus(FakeAccessibleElement::text_field("abc", { 1, 0 }), nullptr, nullptr);
    Json snapshot = capture();
    EXPECT_EQ(snapshot["foregroundWindow"].dump(), R"({"available":false})");
    EXPECT_EQ(snapshot["uiAutomation"]["textContext"]["beforeText"], "a");
}

TEST_F(TextContextCaptureTest, TheApplicationsFocusedElementStandsInForTheSystemWideOne)
{
    auto field = FakeAccessibleElement::text_field("from the application", { 4, 0 });
    focus(nullptr);
    application->elements[ElementAttribute::FocusedUIElement] = field;
    Json snapshot = capture();
    EXPECT_EQ(snapshot["uiAutomation"]["textContext"]["beforeText"], "from");
}

TEST_F(TextContextCaptureTest, ACaretInALongTextGivesWindowsOfTheirLimits)
{
    auto field = FakeAccessibleElement::text_field(std::string(100000, 'x'), { 50000, 0 });
    focus(field);
    Json snapshot = capture();

    Json const& context = snapshot["uiAutomation"]["textContext"];
    EXPECT_EQ(context["beforeText"].get<std::string>().size(), 24000u);
    EXPECT_EQ(context["selectedText"], "");
    EXPECT_EQ(context["afterText"].get<std::string>().size(), 8000u);
    EXPECT_EQ(context["caretStart"], 24000);
    EXPECT_EQ(context["caretEnd"], 24000);
    EXPECT_EQ(context["windowStart"], 26000);
    EXPECT_EQ(context["windowEnd"], 58000);
    EXPECT_EQ(context["insertionKind"], "insert");
    EXPECT_EQ(context["source"], "macosAccessibilityRange");
    EXPECT_EQ(context["selectionSource"], "axSelectedTextRange");
    EXPECT_EQ(context["available"], true);
    EXPECT_EQ(snapshot["inspection"].dump(),
        R"({"nativeTextContextAvailable":true,"sourceRole":"AXTextArea","strategy":["macos-accessibility","focused-element-parent-chain"],"uiAutomationScore":32000})");
    EXPECT_EQ(snapshot["uiAutomation"]["available"], true);
    EXPECT_EQ(snapshot["uiAutomation"]["role"], "AXTextArea");
    // The empty selection is not asked for.
    ASSERT_EQ(field->range_requests.size(), 2u);
    EXPECT_EQ(field->range_requests[0].location, 26000);
    EXPECT_EQ(field->range_requests[0].length, 24000);
    EXPECT_EQ(field->range_requests[1].location, 50000);
    EXPECT_EQ(field->range_requests[1].length, 8000);
}

TEST_F(TextContextCaptureTest, ALongSelectionIsCutButItsEndStaysExact)
{
    std::string text = std::string(1000, 'a') + std::string(5000, 's') + "after";
    focus(FakeAccessibleElement::text_field(text, { 1000, 5000 }));
    Json const context = capture()["uiAutomation"]["textContext"];
    EXPECT_EQ(context["beforeText"], std::string(1000, 'a'));
    EXPECT_EQ(context["selectedText"], std::string(2000, 's'));
    EXPECT_EQ(context["afterText"], "after");
    EXPECT_EQ(context["caretStart"], 1000);
    EXPECT_EQ(context["caretEnd"], 6000);
    EXPECT_EQ(context["windowStart"], 0);
    EXPECT_EQ(context["windowEnd"], 6005);
    EXPECT_EQ(context["insertionKind"], "replace_selection");
}

TEST_F(TextContextCaptureTest, AnElementWithoutTextPassesToItsParent)
{
    auto parent = FakeAccessibleElement::text_field("parent text", { 6, 0 });
    parent->texts[TextAttribute::Role] = "AXWebArea";
    auto button = std::make_shared<FakeAccessibleElement>();
    button->texts[TextAttribute::Role] = "AXButton";
    button->elements[ElementAttribute::Parent] = parent;
    focus(button);

    Json snapshot = capture();
    EXPECT_EQ(snapshot["focusedControl"]["role"], "AXButton");
    EXPECT_EQ(snapshot["uiAutomation"]["role"], "AXWebArea");
    EXPECT_EQ(snapshot["inspection"]["sourceRole"], "AXWebArea");
    EXPECT_EQ(snapshot["uiAutomation"]["textContext"]["beforeText"], "parent");
}

TEST_F(TextContextCaptureTest, CaretSources)
{
    struct Case {
        char const* name;
        std::function<void(FakeAccessibleElement&)> arrange;
        char const* selection_source;
        char const* source;
        char const* before;
        char const* after;
    };
    Case const cases[] = {
        { "value only: the caret is at its end",
            [](auto& e) { e.ranges.clear(); e.character_count.reset(); e.range_text.reset(); },
            "axValueEnd", "macosAccessibilityValue", "one two three", "" },
        { "value with ranges: read by range",
            [](auto& e) { e.ranges.clear(); },
            "axValueEnd", "macosAccessibilityRange", "one two three", "" },
        { "visible range: the caret is at its end",
            [](auto& e) { e.ranges.clear(); e.ranges[RangeAttribute::VisibleCharacterRange] = { 2, 5 }; },
            "axVisibleCharacterRangeEnd", "macosAccessibilityRange", "one two", " three" },
        { "visible range without a length: the value is cut",
            [](auto& e) { e.ranges.clear(); e.ranges[RangeAttribute::VisibleCharacterRange] = { 3, 0 }; e.character_count.reset(); },
            "axVisibleCharacterRangeEnd", "macosAccessibilityValue", "one", " two three" },
        { "negative character count counts as missing",
            [](auto& e) { e.character_count = -1; },
            "axSelectedTextRange", "macosAccessibilityValue", "one", " two three" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = FakeAccessibleElement::text_field("one two three", { 3, 0 });
        c.arrange(*field);
        focus(field);
        Json const context = capture()["uiAutomation"]["textContext"];
        EXPECT_EQ(context["selectionSource"], c.selection_source);
        EXPECT_EQ(context["source"], c.source);
        EXPECT_EQ(context["beforeText"], c.before);
        EXPECT_EQ(context["afterText"], c.after);
    }
}

TEST_F(TextContextCaptureTest, ElementsThatCannotPlaceACaretAreSkipped)
{
    auto parent = FakeAccessibleElement::text_field("kept", { 4, 0 });
    struct Case {
        char const* name;
        std::function<void(FakeAccessibleElement&)> arrange;
    };
    Case const cases[] = {
        { "negative selection", [](auto& e) { e.ranges[RangeAttribute::SelectedTextRange] = { -1, 0 }; } },
        { "negative selection length", [](auto& e) { e.ranges[RangeAttribute::SelectedTextRange] = { 1, -2 }; } },
        { "negative visible range",
            [](auto& e) { e.ranges.clear(); e.ranges[RangeAttribute::VisibleCharacterRange] = { 0, -1 }; } },
        { "empty value", [](auto& e) { e.ranges.clear(); e.texts[TextAttribute::Value] = ""; } },
        { "range reads fail and no value",
            [](auto& e) { e.range_text.reset(); e.texts.erase(TextAttribute::Value); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = FakeAccessibleElement::text_field("skipped text", { 2, 0 });
        c.arrange(*field);
        field->elements[ElementAttribute::Parent] = parent;
        focus(field);
        EXPECT_EQ(capture()["uiAutomation"]["textContext"]["beforeText"], "kept");
    }
}

TEST_F(TextContextCaptureTest, TheChainEndsAfterNineElements)
{
    for (int depth : { 9, 10 }) {
        SCOPED_TRACE(depth);
        std::shared_ptr<FakeAccessibleElement> element = FakeAccessibleElement::text_field("top", { 3, 0 });
        for (int i = 1; i < depth; ++i) {
            auto child = std::make_shared<FakeAccessibleElement>();
            child->elements[ElementAttribute::Parent] = element;
            element = child;
        }
        focus(element);
        Json snapshot = capture();
        EXPECT_EQ(snapshot["uiAutomation"]["available"], depth == 9);
    }
}

TEST_F(TextContextCaptureTest, NoTextInTheChainIsReported)
{
    auto label = std::make_shared<FakeAccessibleElement>();
    label->texts[TextAttribute::Role] = "AXStaticText";
    focus(label);
    Json snapshot = capture();
    EXPECT_EQ(snapshot["focusedControl"]["role"], "AXStaticText");
    EXPECT_EQ(snapshot["uiAutomation"].dump(),
        R"({"available":false,"reason":"Focused accessibility element exposes no readable text and selection range"})");
    EXPECT_EQ(snapshot["inspection"].dump(),
        R"({"nativeTextContextAvailable":false,"strategy":["macos-accessibility","focused-element-parent-chain"],"uiAutomationScore":0})");
}

TEST_F(TextContextCaptureTest, APasswordFieldGivesNoTextNotEvenThroughItsParent)
{
    auto form = FakeAccessibleElement::text_field("form text", { 4, 0 });
    auto password = FakeAccessibleElement::text_field("hunter2", { 7, 0 });
    password->texts[TextAttribute::Role] = "password text";
    password->protected_text = true;
    password->elements[ElementAttribute::Parent] = form;
    focus(password);

    Json snapshot = capture();
    EXPECT_EQ(snapshot["focusedControl"]["role"], "password text");
    EXPECT_EQ(snapshot["uiAutomation"]["available"], false);
    EXPECT_EQ(snapshot.dump().find("hunter2"), std::string::npos);
    EXPECT_EQ(snapshot.dump().find("form text"), std::string::npos);
    EXPECT_TRUE(password->range_requests.empty());
    EXPECT_TRUE(form->range_requests.empty());
}

TEST_F(TextContextCaptureTest, TheValueStrategyCountsCharactersWhereTheTreeCountsUtf16)
{
    // "😀😀ab|cd": the caret after "ab" is at 6 UTF-16 units, character 4.
    auto field = FakeAccessibleElement::text_field("😀😀abcd", { 6, 1 });
    field->range_text.reset();
    focus(field);
    Json const context = capture()["uiAutomation"]["textContext"];
    EXPECT_EQ(context["source"], "macosAccessibilityValue");
    EXPECT_EQ(context["beforeText"], "😀😀ab");
    EXPECT_EQ(context["selectedText"], "c");
    EXPECT_EQ(context["afterText"], "d");
    EXPECT_EQ(context["caretStart"], 4);
    EXPECT_EQ(context["caretEnd"], 5);
    EXPECT_EQ(context["windowEnd"], 6);
}

TEST_F(TextContextCaptureTest, ByRangeOffsetsStayInTheTreesUnit)
{
    for (auto unit : { OffsetUnit::Utf16CodeUnits, OffsetUnit::Characters }) {
        bool utf16 = unit == OffsetUnit::Utf16CodeUnits;
        SCOPED_TRACE(utf16 ? "UTF-16" : "characters");
        tree = std::make_shared<FakeAccessibilityTree>(unit);
        auto field = FakeAccessibleElement::text_field("é😀x", { utf16 ? 3 : 2, 0 }, unit);
        focus(field);
        Json snapshot = capture();
        Json const& context = snapshot["uiAutomation"]["textContext"];
        EXPECT_EQ(context["source"], "macosAccessibilityRange");
        EXPECT_EQ(context["beforeText"], "é😀");
        EXPECT_EQ(context["afterText"], "x");
        EXPECT_EQ(context["caretStart"], utf16 ? 3 : 2);
        EXPECT_EQ(context["windowEnd"], utf16 ? 4 : 3);
        EXPECT_EQ(snapshot["inspection"]["uiAutomationScore"], 3);
    }
}

TEST_F(TextContextCaptureTest, ACaretPastTheEndFallsBackToTheValue)
{
    auto field = FakeAccessibleElement::text_field("short", { 40, 3 });
    focus(field);
    Json const context = capture()["uiAutomation"]["textContext"];
    EXPECT_EQ(context["source"], "macosAccessibilityValue");
    EXPECT_EQ(context["beforeText"], "short");
    EXPECT_EQ(context["caretStart"], 5);
    EXPECT_EQ(context["caretEnd"], 5);
    EXPECT_EQ(context["insertionKind"], "insert");
}

TEST_F(TextContextCaptureTest, HugeOffsetsSaturate)
{
    auto field = FakeAccessibleElement::text_field("abc", { 1, std::numeric_limits<int64_t>::max() });
    field->character_count = std::numeric_limits<int64_t>::max();
    field->range_text.reset();
    focus(field);
    Json const context = capture()["uiAutomation"]["textContext"];
    EXPECT_EQ(context["beforeText"], "a");
    EXPECT_EQ(context["selectedText"], "bc");
    EXPECT_EQ(context["caretEnd"], 3);
}

TEST_F(TextContextCaptureTest, InvalidUtf8FromTheTreeIsReplaced)
{
    auto field = FakeAccessibleElement::text_field("ok\xff", { 3, 0 });
    field->texts[TextAttribute::Title] = "bad\xc3";
    field->range_text.reset();
    focus(field);
    Json snapshot = capture();
    EXPECT_EQ(snapshot["uiAutomation"]["textContext"]["beforeText"], "ok\xEF\xBF\xBD");
    EXPECT_EQ(snapshot["focusedControl"]["title"], "bad\xEF\xBF\xBD");
}

TEST_F(TextContextCaptureTest, CapturesRunOnTheTreeThreadWhenThereIsOne)
{
    focus(FakeAccessibleElement::text_field("abc", { 3, 0 }));
    std::thread::id tree_thread_id;
    int runs = 0;
    AccessibilityContextCapture capture(tree, clock, [&](std::function<void()> const& work) {
        ++runs;
        std::thread thread([&] {
            tree_thread_id = std::this_thread::get_id();
            work();
        });
        thread.join();
    });
    EXPECT_EQ(capture.capture_focused_text_context("voice", "1.2.3")["uiAutomation"]["textContext"]["beforeText"], "abc");
    EXPECT_EQ(capture.capture_focused_document_text()["text"], "abc");
    EXPECT_EQ(runs, 2);
    EXPECT_NE(tree_thread_id, std::this_thread::get_id());

    // A tree thread that has ended runs nothing; the snapshots stay whole.
    AccessibilityContextCapture ended(tree, clock, [](std::function<void()> const&) {});
    Json text = ended.capture_focused_text_context("voice", "1.2.3");
    EXPECT_EQ(text["uiAutomation"]["reason"], "No focused accessibility element");
    EXPECT_EQ(text["appVersion"], "1.2.3");
    EXPECT_EQ(ended.capture_focused_document_text()["reason"], "No focused accessibility element");
}

}
}
