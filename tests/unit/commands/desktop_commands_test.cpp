#include "backend/backend_client.h"
#include "lib/app_state.h"
#include "context_capture/context_capture.h"
#include "services/context_session_slot.h"
#include "support/fake_desktop.h"
#include "support/fake_permission_probe.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::testing {
namespace {

// Gives each test its own application and registered state. The state is the object the commands
// read, so replacing one of its members takes effect at the next invoke.
class DesktopCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { state = app.register_state(); }

    TestApp app;
    std::shared_ptr<lib::AppState> state;
};

TEST_F(DesktopCommandsTest, ClipboardCommands)
{
    auto copied = app.invoke("clipboard_copy", { { "text", "  exact  " } });
    ASSERT_TRUE(copied.ok);
    EXPECT_TRUE(copied.value.is_null());
    // The plain copy keeps outer spaces, unlike the rich copy below, which trims its plain text.
    EXPECT_EQ(app.invoke("clipboard_paste").value, "  exact  ");

    ASSERT_TRUE(app.invoke("clipboard_copy_rich", { { "plainText", "  rich  " }, { "html", "<b>rich</b>" } }).ok);
    EXPECT_EQ(app.invoke("clipboard_paste").value, "rich");

    // Text that is empty after trimming is refused even though the HTML has content.
    auto blank = app.invoke("clipboard_copy_rich", { { "plainText", "   " }, { "html", "<b>x</b>" } });
    EXPECT_FALSE(blank.ok);
    EXPECT_EQ(blank.value, "clipboard content is empty");
    EXPECT_EQ(app.invoke("clipboard_copy_rich", { { "plainText", "x" } }).value, "command clipboard_copy_rich missing required key html");
    EXPECT_EQ(app.invoke("clipboard_copy").value, "command clipboard_copy missing required key text");
}

TEST_F(DesktopCommandsTest, ClipboardFailureIsAnsweredAsItsText)
{
    auto clipboard = std::make_shared<JournalClipboard>(std::make_shared<DesktopJournal>());
    clipboard->fail_reads(true);
    clipboard->fail_writes(true);
    state->clipboard = clipboard;

    // A failing clipboard does not throw out of invoke; the answer carries the error as text, with
    // different wording for reads and writes.
    EXPECT_EQ(app.invoke("clipboard_paste").value, "clipboard error: The clipboard contents were not available in the requested format or the clipboard is empty.");
    EXPECT_EQ(app.invoke("clipboard_copy", { { "text", "x" } }).value,
        "clipboard error: The native clipboard is not accessible due to being held by another party.");
}

TEST_F(DesktopCommandsTest, InjectAndRememberTheFrontWindow)
{
    // The desktop and the clipboard write to one journal, so their entries fall into a single
    // sequence that can show which came first.
    auto journal = std::make_shared<DesktopJournal>();
    auto desktop = std::make_shared<FakeDesktop>(journal);
    desktop->set_front_window("0x77");
    state->desktop = desktop;
    state->clipboard = std::make_shared<JournalClipboard>(journal);
    auto probe = std::make_shared<FakePermissionProbe>();
    probe->set_accessibility(true, true);
    state->permission_probe = probe;

    ASSERT_TRUE(app.invoke("cache_foreground_window").ok);
    EXPECT_EQ(state->target_application.get(), "0x77");

    auto injected = app.invoke("inject_text", { { "text", "hello" } });
    ASSERT_TRUE(injected.ok) << injected.value.dump();
    // The restore of the earlier clipboard runs on its own task afterwards,
    // so only the entries up to the keystroke are fixed.
    auto entries = journal->entries();
    ASSERT_GE(entries.size(), 5u);
    // "front" comes from remembering the window, the rest from the injection. The old clipboard
    // has to be read before "hello" replaces it, or there would be nothing to restore, and the
    // window has to be active before the paste keystroke reaches it.
    EXPECT_EQ(std::vector(entries.begin(), entries.begin() + 5),
        (std::vector<std::string> { "front", "activate 0x77", "clipboard get", "clipboard set hello", "keys ctrl+v" }));

    // Access is withdrawn after one successful injection, and the next call is refused, so the
    // permission is looked up for each injection.
    probe->set_accessibility(false, false);
    auto refused = app.invoke("inject_text", { { "text", "hello" } });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "macOS Accessibility permission is required for text injection");
}

TEST_F(DesktopCommandsTest, ContextSessionCommands)
{
    EXPECT_TRUE(app.invoke("get_dictation_context_session").value.is_null());
    EXPECT_EQ(app.invoke("set_dictation_context_term_status", { { "ids", { "a" } }, { "status", "included" } }).value,
        "no active dictation context session");

    // The reset opens a session for the workflow "wf", and the parsed message carries the same
    // workflow id. The term has only an id and a value.
    services::reset_context_session(app.app(), *state, "wf");
    services::parse_context_session(app.app(), *state, Json::parse(R"({"workflow_id":"wf","status":"ready","transient_terms":[{"id":"a","value":"Alpha"}]})"));

    auto session = app.invoke("get_dictation_context_session");
    // The missing kind, source and status are filled in as "term", "detected" and "proposed". The
    // keys are sorted here, whereas the refresh command answers in field order.
    EXPECT_EQ(session.value.dump(),
        R"({"enabled":false,"mode":"review","permanent_terms":[],"status":"ready",)"
        R"("transient_terms":[{"id":"a","kind":"term","source":"detected","status":"proposed","value":"Alpha"}],"workflow_id":"wf"})");

    auto updated = app.invoke("set_dictation_context_term_status", { { "ids", { "a" } }, { "status", "excluded" } });
    ASSERT_TRUE(updated.ok);
    EXPECT_EQ(updated.value["transient_terms"][0]["status"], "excluded");
    // "excluded" was accepted just before for the same term, so it is the status value that is
    // refused here, not the id or the session.
    EXPECT_EQ(app.invoke("set_dictation_context_term_status", { { "ids", { "a" } }, { "status", "accepted" } }).value,
        "invalid dictation context term status");
}

TEST_F(DesktopCommandsTest, RefreshWithoutRecordingAnswersTheIdleSessionInFieldOrder)
{
    state->mock_backend = true;
    auto refreshed = app.invoke("refresh_dictation_context_session");
    ASSERT_TRUE(refreshed.ok) << refreshed.value.dump();
    // With no recording the workflow id is "idle", and workflow_id comes first because this answer
    // keeps its field order.
    EXPECT_EQ(refreshed.value.dump(), R"({"workflow_id":"idle","status":"ready","enabled":false,"mode":"review","permanent_terms":[],"transient_terms":[]})");
    // The refresh also sends the session to the windows as one event, not just as the reply.
    EXPECT_EQ(app.shell().events_named("dictation_context_session").size(), 1u);
}

// Answers what it was asked, so a test sees the arguments of each capture.
class EchoCapture final : public context_capture::ContextCapture {
public:
    Json capture_focused_text_context(std::optional<std::string> const& recording_mode, std::string const& app_version) override
    {
        // A missing mode is passed on as null, so a test can tell it from an empty string.
        return { { "recording_mode", recording_mode ? Json(*recording_mode) : Json() }, { "app_version", app_version }, { "available", true } };
    }
    Json capture_focused_document_text() override { return { { "text", "document" }, { "available", true } }; }
};

TEST_F(DesktopCommandsTest, DiagnosticCapturesAskInDebugModeAndAnswerSortedKeys)
{
    state->app_version = "1.2.3";
    state->context_capture = std::make_shared<EchoCapture>();
    EXPECT_EQ(app.invoke("debug_capture_context_snapshot").value.dump(), R"({"app_version":"1.2.3","available":true,"recording_mode":"debug"})");
    EXPECT_EQ(app.invoke("debug_capture_document_scan").value.dump(), R"({"available":true,"text":"document"})");

    // Without access to the accessibility tree the snapshot says why.
    state->context_capture = std::make_shared<context_capture::UntrustedContextCapture>(app.clock());
    auto untrusted = app.invoke("debug_capture_context_snapshot");
    ASSERT_TRUE(untrusted.ok);
    EXPECT_NE(untrusted.value.dump().find(context_capture::context_permission_required), std::string::npos) << untrusted.value.dump();
}

TEST_F(DesktopCommandsTest, ContentCacheScopeFollowsAddressKeyAndDevice)
{
    // Puts a client with the given address, key and device into the state, then asks the command
    // for its scope, so each call depends only on these three values.
    auto scope_for = [&](std::string url, std::string key, std::optional<std::string> device) {
        auto client = backend::backend_client_with_device(backend::backend_client_new(url, key), device, std::nullopt, std::nullopt);
        state->backend_client.set(std::make_shared<backend::BackendClient>(client));
        return app.invoke("backend_content_cache_scope").value.get<std::string>();
    };
    // The address is normalised first.
    EXPECT_EQ(scope_for(" api.example/ ", "key", "dev-1"), "b9c019fce495823506128cff4e62c081693789afb59d081c04fa8dc2a194911c");
    // A client without a device still gets a scope. The literals are fixed on purpose: a change in
    // how the scope is computed fails here even if scopes stay distinct from each other.
    EXPECT_EQ(scope_for("https://api.example", "key", std::nullopt), "78970a4893783fc99354fdf43f333c02944128474700114e82263fa73e79955e");
    // One value differs from the first call in each of these two lines, the key and then the
    // device. That holds because the address used there normalises to this one.
    EXPECT_NE(scope_for("https://api.example", "other", "dev-1"), "b9c019fce495823506128cff4e62c081693789afb59d081c04fa8dc2a194911c");
    EXPECT_NE(scope_for("https://api.example", "key", "dev-2"), "b9c019fce495823506128cff4e62c081693789afb59d081c04fa8dc2a194911c");
}

}
}
