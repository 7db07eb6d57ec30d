/*
 * Checks how dictated text gets into the user's window: activate the remembered window, save the
 * clipboard, put the text there, press the paste keys and later restore what the user had. Fakes
 * record these steps in one shared journal, and the app's events tell how the injection ended. The
 * restore runs on the runtime after the injection has returned, so a test can hold the sleeper to
 * act while it is pending, and must finish the restores before it checks the final clipboard.
 */
#include "text_injection/text_injection.h"

#include "lib/app_state.h"
#include "support/fake_desktop.h"
#include "support/fake_permission_probe.h"
#include "support/test_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace murmaline::testing {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Sent as the message of a failed injection, next to the reason, which names the actual cause.
constexpr char const* failed_message = "Transcription disponible dans l'historique et dans le presse-papiers.";

// The app with a fake desktop, a journal clipboard and a journal sleeper;
// paste delay 7 ms, insert delay 9 ms.
struct InjectionRig {
    InjectionRig()
    {
        state = app.register_state();
        state->desktop = desktop;
        state->clipboard = clipboard;
        probe->set_accessibility(true, true);
        state->permission_probe = probe;
        app.store().set("advanced_paste_delay_ms", 7);
        app.store().set("advanced_insert_delay_ms", 9);
    }

    // Releases first, because a test can end with a delay still held, for instance after a failed
    // assertion, and wait_idle would then wait for work that cannot go on.
    ~InjectionRig()
    {
        sleeper.release();
        app.runtime().wait_idle();
    }

    // Returns without waiting for the runtime, so the clipboard may still hold the injected text
    // afterwards. Tests call finish_restores when they need the final state.
    std::expected<void, std::string> inject(std::string const& text)
    {
        return text_injection::inject_text(app.app(), *state, text);
    }

    // Lets the clipboard restore that the last injection scheduled run.
    void finish_restores()
    {
        sleeper.release();
        app.runtime().wait_idle();
    }

    // Leaves the payloads out, so a test can check the targets and the order of events in one list
    // and look at single payloads separately.
    std::vector<std::string> event_log()
    {
        std::vector<std::string> names;
        for (auto const& event : app.shell().events())
            names.push_back(event.target + " " + event.name);
        return names;
    }

    // The fakes and the sleeper share this journal and the app gets the sleeper's address, so the
    // journal must be declared first and the sleeper before the app.
    std::shared_ptr<DesktopJournal> journal = std::make_shared<DesktopJournal>();
    JournalSleeper sleeper { journal };
    TestApp app { &sleeper };
    std::shared_ptr<lib::AppState> state;
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>(journal);
    std::shared_ptr<JournalClipboard> clipboard = std::make_shared<JournalClipboard>(journal);
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();
};

class TextInjectionTest : public ::testing::Test, public InjectionRig {
};

TEST_F(TextInjectionTest, ActivatesPastesThenRestoresTheUsersText)
{
    clipboard->copy_from_elsewhere("user text");
    state->target_application.set("0x2a00007");
    // Only the insert delay is 9 ms, so the 120 ms and 7 ms pauses pass and just the restore is
    // stopped.
    sleeper.hold(9ms);

    ASSERT_TRUE(inject("dictated"));
    // The restore runs apart from this thread. Waiting until it is held makes sure that "sleep 9"
    // is in the journal before the list is compared; the 5 s are only an upper limit.
    ASSERT_TRUE(sleeper.wait_for_held(1, 5s));

    EXPECT_THAT(journal->entries(), ElementsAre("activate 0x2a00007", "sleep 120", "clipboard get", "clipboard set dictated", "sleep 7", "keys ctrl+v", "sleep 9"));
    // Success goes to three targets, while the text itself is sent once, after them.
    EXPECT_THAT(event_log(), ElementsAre("* injection_succeeded", "badge injection_succeeded", "main injection_succeeded", "* text_injected"));
    auto events = app.shell().events();
    EXPECT_EQ(events[0].payload.dump(), R"({"method":"insert","state":"injection_succeeded"})");
    EXPECT_EQ(events[3].payload, OrderedJson("dictated"));

    finish_restores();
    EXPECT_EQ(clipboard->text(), "user text");
    auto entries = journal->entries();
    // The seven entries from above plus two of the restore: it reads the clipboard to see whether
    // the injected text is still there, then writes the user's text back.
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[7], "clipboard get");
    EXPECT_EQ(entries[8], "clipboard set user text");
}

TEST_F(TextInjectionTest, WithoutRememberedWindowPastesWithoutActivationPause)
{
    // No target window was set, so the journal starts at the clipboard, without an activation or
    // the 120 ms pause that follows one.
    ASSERT_TRUE(inject("x"));
    finish_restores();
    EXPECT_THAT(journal->entries(), ElementsAre("clipboard get", "clipboard set x", "sleep 7", "keys ctrl+v", "sleep 9", "clipboard get", "clipboard set "));
}

TEST_F(TextInjectionTest, WithoutKeystrokeAccessNothingIsTouched)
{
    probe->set_accessibility(false, false);
    clipboard->copy_from_elsewhere("user text");

    auto result = inject("dictated");

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "macOS Accessibility permission is required for text injection");
    // The permission is checked before the first step, so the clipboard isn't even read.
    EXPECT_TRUE(journal->entries().empty());
    EXPECT_EQ(clipboard->text(), "user text");
    EXPECT_THAT(event_log(), ElementsAre("* injection_failed", "badge injection_failed", "main injection_failed"));
    EXPECT_EQ(app.shell().events()[0].payload.dump(),
        std::string(R"({"message":")") + failed_message + R"(","reason":"macOS Accessibility permission is required for text injection","state":"injection_failed"})");
}

TEST(TextInjection, FailuresAreEmittedAndAnswered)
{
    struct Case {
        char const* name;
        std::function<void(InjectionRig&)> arrange;
        char const* error;
        char const* clipboard_after;
    };
    // The cases follow the order of the steps: a failure before the text is written leaves the
    // user's clipboard as it was, a failure after it leaves the dictated text there.
    std::vector<Case> cases = {
        { "activation", [](auto& t) { t.desktop->fail_activation("window gone"); }, "Failed to activate frontmost app: window gone", "before" },
        { "clipboard write", [](auto& t) { t.clipboard->fail_writes(true); },
            "clipboard error: The native clipboard is not accessible due to being held by another party.", "before" },
        // The text stays on the clipboard for the user to paste by hand.
        { "keystroke", [](auto& t) { t.desktop->fail_shortcuts(); }, "Failed to create macOS Command+v keyboard events", "dictated" },
    };
    for (auto const& test : cases) {
        InjectionRig fixture;
        // Without a remembered window no activation would be tried, and the first case could not
        // fail.
        fixture.state->target_application.set("0x1");
        fixture.clipboard->copy_from_elsewhere("before");
        test.arrange(fixture);

        auto result = fixture.inject("dictated");

        ASSERT_FALSE(result) << test.name;
        EXPECT_EQ(result.error(), test.error) << test.name;
        auto events = fixture.app.shell().events_named("injection_failed");
        ASSERT_EQ(events.size(), 3u) << test.name;
        EXPECT_EQ(events[0].payload["reason"], test.error) << test.name;
        EXPECT_TRUE(fixture.app.shell().events_named("text_injected").empty()) << test.name;
        // Run before the clipboard check, so that a restore scheduled in spite of the failure
        // would show up in the text.
        fixture.finish_restores();
        EXPECT_EQ(fixture.clipboard->text(), test.clipboard_after) << test.name;
    }
}

TEST_F(TextInjectionTest, UnreadableClipboardIsNotRestored)
{
    // What the user had can't be saved, so there is nothing to put back: the journal ends at the
    // paste keys, with no insert delay after them.
    clipboard->fail_reads(true);
    ASSERT_TRUE(inject("dictated"));
    finish_restores();
    EXPECT_EQ(clipboard->text(), "dictated");
    EXPECT_THAT(journal->entries(), ElementsAre("clipboard get", "clipboard set dictated", "sleep 7", "keys ctrl+v"));
}

TEST_F(TextInjectionTest, CopyDuringInsertDelayIsKept)
{
    clipboard->copy_from_elsewhere("user text");
    sleeper.hold(9ms);
    ASSERT_TRUE(inject("dictated"));
    ASSERT_TRUE(sleeper.wait_for_held(1, 5s));

    // Replaces the injected text while the restore is held. When the restore goes on it finds
    // something other than "dictated" and must leave it, or the user would lose the new copy.
    clipboard->copy_from_elsewhere("copied meanwhile");
    finish_restores();

    EXPECT_EQ(clipboard->text(), "copied meanwhile");
}

TEST(TextInjection, OverlappingInjectionsEndWithWhatTheUserHadLast)
{
    struct Case {
        std::optional<std::string> copied_between;
        char const* clipboard_after;
    };
    Case const cases[] = {
        // The second paste comes while the first restore still waits.
        { std::nullopt, "original" },
        { "copied between", "copied between" },
    };
    for (auto const& test : cases) {
        InjectionRig rig;
        rig.clipboard->copy_from_elsewhere("original");
        // Holds the restores of both injections, so the second paste surely starts before the
        // first restore has run.
        rig.sleeper.hold(9ms);
        ASSERT_TRUE(rig.inject("first"));
        ASSERT_TRUE(rig.sleeper.wait_for_held(1, 5s));
        if (test.copied_between)
            rig.clipboard->copy_from_elsewhere(*test.copied_between);
        // With nothing copied in between, the clipboard now holds "first", which is the app's own
        // text. It must not be saved as the user's, or the restore would end with "first" instead
        // of "original".
        ASSERT_TRUE(rig.inject("second"));
        // The count covers both injections: the first restore is still held when the second joins
        // it.
        ASSERT_TRUE(rig.sleeper.wait_for_held(2, 5s));

        rig.finish_restores();

        EXPECT_EQ(rig.clipboard->text(), test.clipboard_after);
    }
}

TEST_F(TextInjectionTest, DelaysFromTheSettingsAreCapped)
{
    // An hour and 90 seconds are both cut to one minute, 60000 ms.
    app.store().set("advanced_paste_delay_ms", 3'600'000);
    app.store().set("advanced_insert_delay_ms", 90'000);
    ASSERT_TRUE(inject("x"));
    finish_restores();
    auto entries = journal->entries();
    // The five entries are clipboard get, clipboard set, paste delay, keys and insert delay, so
    // the two delays sit at 2 and 4.
    ASSERT_GE(entries.size(), 5u);
    EXPECT_EQ(entries[2], "sleep 60000");
    EXPECT_EQ(entries[4], "sleep 60000");
}

TEST_F(TextInjectionTest, MockHardwareGoesToTheInjectorOnly)
{
    auto injector = std::make_shared<text_injection::MockTextInjector>();
    state->injector = injector;
    state->mock_hardware = true;
    // Set although it must have no effect: with mocked hardware no window is activated, and
    // remembering the front window succeeds without asking the desktop.
    state->target_application.set("0x1");

    ASSERT_TRUE(inject("mocked"));
    ASSERT_TRUE(text_injection::remember_frontmost_app(app.app(), *state));

    EXPECT_EQ(injector->last_injected(), "mocked");
    EXPECT_TRUE(journal->entries().empty());
    EXPECT_THAT(event_log(), ElementsAre("* injection_succeeded", "badge injection_succeeded", "main injection_succeeded", "* text_injected"));
}

TEST_F(TextInjectionTest, RememberedWindowIsReplacedOnlyByAKnownOne)
{
    // The spaces around the id are trimmed before it is stored.
    desktop->set_front_window(" 0x400001 ");
    ASSERT_TRUE(text_injection::remember_frontmost_app(app.app(), *state));
    EXPECT_EQ(state->target_application.get(), "0x400001");

    // Neither no window nor a blank id replaces the stored one, and both still count as success,
    // so a later paste keeps its last known target.
    for (auto unknown : { std::optional<std::string>(), std::optional<std::string>("  ") }) {
        desktop->set_front_window(unknown);
        ASSERT_TRUE(text_injection::remember_frontmost_app(app.app(), *state));
        EXPECT_EQ(state->target_application.get(), "0x400001");
    }
}

TEST_F(TextInjectionTest, OnlyCopyAndPasteKeystrokesExist)
{
    EXPECT_TRUE(text_injection::post_command_keystroke(*state, "c"));
    EXPECT_TRUE(text_injection::post_command_keystroke(*state, "v"));
    auto other = text_injection::post_command_keystroke(*state, "x");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "Unsupported macOS Command keystroke 'x'");
    // The refused key leaves no entry, so it was turned down before anything reached the desktop.
    EXPECT_THAT(journal->entries(), ElementsAre("keys ctrl+c", "keys ctrl+v"));
}

}
}

namespace murmaline::testing {
namespace {

TEST_F(TextInjectionTest, SessionWithoutPasteLeavesTheTextOnTheClipboardAndFails)
{
    // Replaces the rig's desktop with one that can't paste and gives its reason, which becomes the
    // end of the error.
    state->desktop = std::make_shared<platform::UnavailableDesktopAutomation>("the compositor offers no virtual keyboard");
    clipboard->copy_from_elsewhere("user text");

    auto result = inject("dictated");

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "paste is not available in this session: the compositor offers no virtual keyboard");
    // There is no "clipboard get": the old text isn't saved because no restore will follow, and
    // the user can paste the dictated text by hand.
    EXPECT_THAT(journal->entries(), ElementsAre("clipboard set dictated"));
    EXPECT_THAT(event_log(), ElementsAre("* injection_failed", "badge injection_failed", "main injection_failed"));
    EXPECT_EQ(app.shell().events()[0].payload["reason"], result.error());
    finish_restores();
    EXPECT_EQ(clipboard->text(), "dictated");
}

TEST_F(TextInjectionTest, PasteThatNoWindowReadsFailsAndTheNextOneStillRestoresTheUsersText)
{
    // From here on a paste counts as done only when a window has read the clipboard.
    clipboard->count_window_reads();
    clipboard->copy_from_elsewhere("user text");

    // Nothing reacts to the paste keys yet, so the text is never read and the injection fails,
    // leaving "first" on the clipboard.
    auto unread = inject("first");
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error(), "the window in front did not read the pasted text");
    EXPECT_TRUE(app.shell().events_named("injection_succeeded").empty());
    EXPECT_EQ(clipboard->text(), "first");

    // Now the paste keys make the window read at once, so the second injection can succeed.
    desktop->on_paste([this] { clipboard->read_by_window(); });
    ASSERT_TRUE(inject("second"));
    finish_restores();
    // The second injection started with "first" on the clipboard, yet the text from before both
    // comes back: the failed one must not lose what the user had.
    EXPECT_EQ(clipboard->text(), "user text");
}

TEST_F(TextInjectionTest, OverlappingInjectionTakesTheClipboardOnlyAfterTheEarlierPasteWasRead)
{
    clipboard->count_window_reads();
    clipboard->copy_from_elsewhere("user text");
    // The window reads a while after the keys, as real windows do.
    std::vector<std::thread> readers;
    // The callback can run on either injection thread, and both add to the same vector.
    std::mutex readers_mutex;
    desktop->on_paste([&] {
        std::lock_guard lock(readers_mutex);
        // Reading on a thread of its own lets the keystroke return first, so the injection has to
        // wait for the read instead of finding it done.
        readers.emplace_back([this] {
            std::this_thread::sleep_for(50ms);
            clipboard->read_by_window();
        });
    });

    // The first injection waits in its paste delay when the second comes.
    sleeper.hold(7ms);
    // Each is written by one thread and read only after that thread is joined.
    std::expected<void, std::string> first;
    std::expected<void, std::string> second;
    std::thread earlier([&] { first = inject("one "); });
    // Makes sure the first injection already has its text on the clipboard before the second
    // starts.
    ASSERT_TRUE(sleeper.wait_for_held(1, 5s));
    std::thread later([&] { second = inject("two "); });
    // Gives the second injection time to reach the clipboard while the first is held; if it didn't
    // wait its turn, it would overwrite "one " before the window reads it.
    std::this_thread::sleep_for(100ms);
    sleeper.release();
    earlier.join();
    later.join();
    finish_restores();
    // Both injections have ended, so no reader is added any more, and joining completes the
    // journal before it is searched.
    for (auto& reader : readers)
        reader.join();

    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    std::vector<std::string> reads;
    for (auto const& entry : journal->entries()) {
        if (entry.starts_with("window read "))
            reads.push_back(entry);
    }
    // Each window read its own text: no paste lost its text to the other.
    EXPECT_EQ(reads.size(), 2u);
    EXPECT_NE(reads[0], reads[1]);
    EXPECT_EQ(clipboard->text(), "user text");
}

}
}
