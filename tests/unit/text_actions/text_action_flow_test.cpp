/*
 * Runs the text action flow against a fake desktop and checks what it answers, emits, logs and
 * does to windows and clipboard. The desktop, the clipboard and the sleeper write to one shared
 * journal, so a single list shows the order of steps across them. A test arranges the rig and then
 * runs the flow, which takes its input from the selection, a mock text or the clipboard, echoes it
 * in place of a service answer and pastes it. The runtime has to be idle before the journal is
 * checked, because the clipboard is restored after the paste.
 */
#include "text_actions/text_action_flow.h"

#include "lib/app_state.h"
#include "recording_operations/recording_trigger_actions.h"
#include "support/fake_desktop.h"
#include "support/fake_permission_probe.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace murmaline::testing {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

constexpr char const* no_selection_event = R"({"error":"No selected text detected.","state":"error"})";

// A text action on a fake desktop with a journal clipboard that has a
// selection of its own; profile 7, the service replaced by the local echo,
// paste delay 7 ms, insert delay 9 ms.
struct TextActionRig {
    TextActionRig()
    {
        state = app.register_state();
        state->desktop = desktop;
        state->clipboard = clipboard;
        // Pasting needs this permission, so it is granted by default; the test of a failed paste
        // takes it away again.
        probe->set_accessibility(true, true);
        state->permission_probe = probe;
        app.store().set("text_action_profile_id", 7);
        app.store().set("advanced_paste_delay_ms", 7);
        app.store().set("advanced_insert_delay_ms", 9);
        app.env().set("MURMALINE_TEXT_ACTION_ECHO", "1");
    }

    // The body runs before the members are destroyed, so work still queued on the runtime ends
    // while the journal, the sleeper and the fakes exist.
    ~TextActionRig()
    {
        app.runtime().wait_idle();
    }

    // Waits for idle after the flow has answered, so the delayed clipboard restore is already in
    // the journal when a test looks. Without a mock text the flow captures the selection, or reads
    // the clipboard when the hardware is mocked.
    std::expected<OrderedJson, std::string> run(std::optional<std::string> mock_text = std::nullopt)
    {
        auto result = text_actions::run_text_action(app.app(), *state, mock_text);
        app.runtime().wait_idle();
        return result;
    }

    // The text action's own events, as "<name> <payload>".
    std::vector<std::string> text_action_events()
    {
        std::vector<std::string> events;
        for (auto const& event : app.shell().events()) {
            // The prefix leaves out the events of the injection itself, such as text_injected and
            // injection_failed. The target comes first in an entry, as in "* text_action_state
            // {...}".
            if (event.name.starts_with("text_action"))
                events.push_back(event.target + " " + event.name + " " + event.payload.dump());
        }
        return events;
    }

    // The order of these members matters: the journal must exist before the sleeper, desktop and
    // clipboard that share it, and the sleeper before the app that gets its address. Destruction
    // runs in reverse, so the app goes before its sleeper.
    std::shared_ptr<DesktopJournal> journal = std::make_shared<DesktopJournal>();
    JournalSleeper sleeper { journal };
    TestApp app { &sleeper };
    std::shared_ptr<lib::AppState> state;
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>(journal);
    std::shared_ptr<JournalClipboard> clipboard = std::make_shared<JournalClipboard>(journal);
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();
};

// Gives each test the rig's members directly. The rig stays a plain struct so that a table test
// can also build a new one per case.
class TextActionFlow : public ::testing::Test, public TextActionRig {
};

TEST_F(TextActionFlow, ReadsTheSelectionWithoutCopyingAndPastesTheRewrite)
{
    // This window is activated twice in the journal, once to read the selection and once to paste,
    // each time followed by a pause of 120 ms.
    desktop->set_front_window("0x2a00007");
    clipboard->copy_from_elsewhere("user clipboard");
    // A space and a two-byte UTF-8 letter: the lengths below are 1 + 2 = 3 because bytes are
    // counted, not characters. The leading space must survive into the output and the paste.
    clipboard->select(" \xC3\xA9");
    LogCapture logs;

    auto result = run();

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->dump(),
        R"({"duration_ms":0,"inject_error":null,"input":" é","output":" é","profile_id":7,)"
        R"("raw":{"echo":true,"mock":false,"output_text":" é","profile_id":7,"text":" é"}})");
    // No copy keystroke and no clipboard change before the paste; the paste
    // then restores the user's clipboard.
    EXPECT_THAT(journal->entries(), ElementsAre("front", "activate 0x2a00007", "sleep 120", "selection get",
                                        "activate 0x2a00007", "sleep 120", "clipboard get", "clipboard set  é", "sleep 7", "keys ctrl+v", "sleep 9",
                                        "clipboard get", "clipboard set user clipboard"));
    EXPECT_EQ(clipboard->text(), "user clipboard");
    // The result event carries exactly the JSON that the caller gets, and it comes between the
    // started and completed states.
    EXPECT_THAT(text_action_events(), ElementsAre(
        R"(* text_action_state {"input_len":3,"profile_id":7,"state":"started"})",
        std::string("* text_action_result ") + result->dump(),
        R"(* text_action_state {"duration_ms":0,"inject_error":null,"profile_id":7,"state":"completed"})"));
    EXPECT_EQ(app.shell().events_named("text_injected").size(), 1u);
    EXPECT_TRUE(logs.contains(logging::Level::Info, "app_lib::commands", "Text action start profile_id=7"));
    EXPECT_TRUE(logs.contains(logging::Level::Info, "app_lib::commands", "Text action echo enabled (mock=false, input_len=3)"));
    EXPECT_TRUE(logs.contains(logging::Level::Info, "app_lib::commands", "Text action complete profile_id=7 duration_ms=0 output_len=3"));
}

TEST_F(TextActionFlow, ProfileIdMustBeANonNegativeIntegerNumber)
{
    // No value is converted: the string "5" is refused although it reads as a number, and so are a
    // negative, a fraction, null and a boolean.
    for (Json stored : { Json("5"), Json(-1), Json(1.5), Json(nullptr), Json(true) }) {
        app.store().set("text_action_profile_id", stored);
        // One app serves the whole loop, so events of the round before would break the check for
        // exactly one event.
        app.shell().clear_events();
        LogCapture logs;

        auto result = run("text");

        ASSERT_FALSE(result) << stored.dump();
        EXPECT_EQ(result.error(), "text action profile id not configured") << stored.dump();
        // The event has its own wording, which differs from the error returned to the caller.
        EXPECT_THAT(text_action_events(), ElementsAre(R"(* text_action_state {"error":"Missing text action profile id","state":"error"})"));
        EXPECT_TRUE(logs.contains(logging::Level::Warn, "app_lib::commands", "Text action requested but no profile id configured"));
    }
    app.store().remove("text_action_profile_id");
    EXPECT_EQ(run("text").error(), "text action profile id not configured");

    // Zero is the lowest id accepted and must not be taken for a missing one. Mocked hardware
    // makes "text" the input, so no selection is needed.
    app.store().set("text_action_profile_id", 0);
    state->mock_hardware = true;
    auto zero = run("text");
    ASSERT_TRUE(zero) << zero.error();
    EXPECT_EQ((*zero)["profile_id"], 0);
}

// How a run ends before anything is sent: its answer, the error of its
// single event (or none) and the journal of the desktop.
TEST(TextActionInput, FailuresBeforeTheServiceIsAsked)
{
    // The expected text comes from the error object itself, so the cases hold however the
    // clipboard error words it.
    auto const no_text_error = platform::ClipboardError::backend(platform::ClipboardFailure::NoTextContent);
    std::string const no_text = no_text_error.to_string();
    // The answer is what the caller gets and event_error what the event says; they often differ.
    // Without an event_error the run must emit no text action event.
    struct Case {
        char const* name;
        std::function<void(TextActionRig&)> arrange;
        std::optional<std::string> mock_text;
        std::string answer;
        std::optional<std::string> event_error;
        std::vector<std::string> journal;
    };
    // A failed capture answers with a general message and puts the cause in the event, while an
    // unreadable clipboard answers with the clipboard's own error and emits nothing. Text of only
    // spaces, tabs or line breaks counts as no text. The fallback switch accepts "1", "true" and "
    // Yes ", so case and outer spaces don't matter; the extra "clipboard get" in those journals
    // shows that it was on.
    std::vector<Case> const cases = {
        { "activation fails", [](auto& t) { t.desktop->fail_activation("window gone"); }, std::nullopt,
            "selection capture failed", "Failed to activate frontmost app: window gone", { "front", "activate 0x1" } },
        { "selection unreadable", [&](auto& t) { t.clipboard->fail_selection(no_text_error); }, std::nullopt,
            "selection capture failed", no_text, { "front", "activate 0x1", "sleep 120", "selection get" } },
        { "no selection", [](auto&) {}, std::nullopt,
            "selection capture failed", "No selected text detected.", { "front", "activate 0x1", "sleep 120", "selection get" } },
        { "blank selection", [](auto& t) { t.clipboard->select(" \t\n"); }, std::nullopt,
            "selection capture failed", "No selected text detected.", { "front", "activate 0x1", "sleep 120", "selection get" } },
        { "fallback to a blank clipboard", [](auto& t) { t.app.env().set("MURMALINE_TEXT_ACTION_CLIPBOARD_FALLBACK", " Yes "); t.clipboard->copy_from_elsewhere("  "); }, std::nullopt,
            "selection capture failed", "No selected text detected.", { "front", "activate 0x1", "sleep 120", "selection get", "clipboard get" } },
        { "fallback to an unreadable clipboard", [](auto& t) { t.app.env().set("MURMALINE_TEXT_ACTION_CLIPBOARD_FALLBACK", "1"); t.clipboard->fail_reads(true); }, std::nullopt,
            no_text, std::nullopt, { "front", "activate 0x1", "sleep 120", "selection get", "clipboard get" } },
        { "mock text blank", [](auto& t) { t.state->mock_hardware = true; }, std::string("   "),
            "no selected text detected", "No selected text detected.", {} },
        { "mock input from an unreadable clipboard", [](auto& t) { t.state->mock_hardware = true; t.clipboard->fail_reads(true); }, std::nullopt,
            no_text, std::nullopt, { "clipboard get" } },
        { "mock text blank, fallback clipboard unreadable", [](auto& t) { t.state->mock_hardware = true; t.app.env().set("MURMALINE_TEXT_ACTION_CLIPBOARD_FALLBACK", "true"); t.clipboard->fail_reads(true); }, std::string(" "),
            no_text, std::nullopt, { "clipboard get" } },
    };
    for (auto const& test : cases) {
        // A new rig per case starts with an empty journal and without the failures or switches
        // that another case arranged.
        TextActionRig rig;
        rig.desktop->set_front_window("0x1");
        test.arrange(rig);

        auto result = rig.run(test.mock_text);

        ASSERT_FALSE(result) << test.name;
        EXPECT_EQ(result.error(), test.answer) << test.name;
        // Stays empty when no event is expected. No started state is listed either: it is emitted
        // only once there is input.
        std::vector<std::string> expected_events;
        if (test.event_error)
            expected_events.push_back("* text_action_state " + OrderedJson { { "error", *test.event_error }, { "state", "error" } }.dump());
        EXPECT_EQ(rig.text_action_events(), expected_events) << test.name;
        EXPECT_EQ(rig.journal->entries(), test.journal) << test.name;
        EXPECT_TRUE(rig.app.shell().events_named("text_injected").empty()) << test.name;
    }
}

TEST_F(TextActionFlow, CaptureFailuresAreLogged)
{
    LogCapture logs;
    (void)run();
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "app_lib::commands", "Text action selection capture failed: No selected text detected."));

    // The same rig now takes the mock path, where a blank text has a log line of its own but ends
    // in the same event.
    state->mock_hardware = true;
    (void)run(" ");
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "app_lib::commands", "Text action selection empty"));
    // Events of both runs have piled up, so only the last one belongs to the mock run.
    EXPECT_EQ(text_action_events().back(), std::string("* text_action_state ") + no_selection_event);
}

TEST_F(TextActionFlow, ClipboardFallbackStandsInForAMissingOrBlankSelection)
{
    app.env().set("MURMALINE_TEXT_ACTION_CLIPBOARD_FALLBACK", "1");
    clipboard->copy_from_elsewhere("from the clipboard");
    LogCapture logs;

    auto captured = run();
    ASSERT_TRUE(captured) << captured.error();
    EXPECT_EQ((*captured)["input"], "from the clipboard");
    // The failed capture is still logged even though the run goes on with the clipboard and
    // succeeds.
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "app_lib::commands", "Text action selection capture failed: No selected text detected."));
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "app_lib::commands", "Text action using clipboard fallback"));

    state->mock_hardware = true;
    // A blank mock text counts as missing, so the fallback replaces it just as it replaced the
    // selection.
    auto mocked = run("  ");
    ASSERT_TRUE(mocked) << mocked.error();
    EXPECT_EQ((*mocked)["input"], "from the clipboard");

    // Without the switch a blank mock text ends the run.
    app.env().unset("MURMALINE_TEXT_ACTION_CLIPBOARD_FALLBACK");
    EXPECT_EQ(run("  ").error(), "no selected text detected");
}

TEST_F(TextActionFlow, MockHardwareTakesTheMockTextOrTheClipboardAndTouchesNoWindow)
{
    state->mock_hardware = true;
    // With mocked hardware the output goes to this injector instead of being pasted, so the test
    // can read back what would have been typed.
    auto injector = std::make_shared<text_injection::MockTextInjector>();
    state->injector = injector;
    clipboard->copy_from_elsewhere("clipboard text");
    // Selected only to show that mocked hardware ignores it.
    clipboard->select("selected text");

    auto mocked = run("mock text");
    ASSERT_TRUE(mocked) << mocked.error();
    EXPECT_EQ((*mocked)["input"], "mock text");
    EXPECT_EQ(injector->last_injected(), "mock text");

    auto from_clipboard = run();
    ASSERT_TRUE(from_clipboard) << from_clipboard.error();
    EXPECT_EQ((*from_clipboard)["input"], "clipboard text");
    // One entry for two runs: the first used its mock text and read nothing, the second read the
    // clipboard once. Neither activated a window, asked for the selection or pressed keys.
    EXPECT_THAT(journal->entries(), ElementsAre("clipboard get"));
}

TEST_F(TextActionFlow, AFailedPasteStillCompletesWithTheInjectionError)
{
    probe->set_accessibility(false, false);
    clipboard->select("selected");
    LogCapture logs;

    auto result = run();

    // The rewrite already exists when the paste fails, so the run succeeds, keeps the output and
    // reports the failure in inject_error.
    ASSERT_TRUE(result) << result.error();
    std::string const error = "macOS Accessibility permission is required for text injection";
    EXPECT_EQ((*result)["inject_error"], error);
    EXPECT_EQ((*result)["output"], "selected");
    EXPECT_EQ(text_action_events().back(),
        R"(* text_action_state {"duration_ms":0,"inject_error":")" + error + R"(","profile_id":7,"state":"completed"})");
    // One failed injection emits three events, one each to "*", "badge" and "main".
    EXPECT_EQ(app.shell().events_named("injection_failed").size(), 3u);
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "app_lib::commands", "Text action inject failed: " + error));
}

TEST_F(TextActionFlow, MockServiceModeEchoesWithoutTheSwitch)
{
    // The rig turns the echo on, so it has to go before the mocked service can be the one that
    // answers.
    app.env().unset("MURMALINE_TEXT_ACTION_ECHO");
    state->mock_backend = true;
    state->mock_hardware = true;
    auto result = run("rewrite me");
    ASSERT_TRUE(result) << result.error();
    // The flags tell the two modes apart: here echo is false and mock is true, the reverse of a
    // run with the echo switch.
    EXPECT_EQ((*result)["raw"].dump(), R"({"echo":false,"mock":true,"output_text":"rewrite me","profile_id":7,"text":"rewrite me"})");
    EXPECT_EQ((*result)["output"], "rewrite me");
}

TEST_F(TextActionFlow, TriggersRunTheFlowWithoutAMockText)
{
    state->mock_hardware = true;
    clipboard->copy_from_elsewhere("from a trigger");
    recording_operations::RecordingTriggerActions actions;

    actions.run_text_action(app.app());
    // The trigger hands back no result here, so the test waits for the runtime and reads the
    // outcome from the events.
    app.runtime().wait_idle();

    auto results = app.shell().events_named("text_action_result");
    ASSERT_EQ(results.size(), 1u);
    // A mock text would win over the clipboard, so this input shows that the trigger passed none.
    EXPECT_EQ(results[0].payload["input"], "from a trigger");
}

}
}
