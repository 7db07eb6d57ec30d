#include "platform/detached_launch.h"
#include "platform/linux/keyboard_access_notice.h"
#include "platform/linux/permission_probe_x11.h"
#include "platform/permissions.h"

#include "support/fake_permission_probe.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace murmaline::platform {
namespace {

using namespace std::chrono_literals;
using testing::FakePermissionProbe;
using Answer = FakePermissionProbe::Answer;

TEST(MicrophoneStatus, NamesAndOutOfRangeValues)
{
    EXPECT_EQ(microphone_status_name(microphone_status_from_value(0)), "not_determined");
    EXPECT_EQ(microphone_status_name(microphone_status_from_value(1)), "restricted");
    EXPECT_EQ(microphone_status_name(microphone_status_from_value(2)), "denied");
    EXPECT_EQ(microphone_status_name(microphone_status_from_value(3)), "authorized");
    // Values outside 0 to 3, negative ones included, become unknown and are not an error.
    EXPECT_EQ(microphone_status_name(microphone_status_from_value(7)), "unknown");
    EXPECT_EQ(microphone_status_name(microphone_status_from_value(-1)), "unknown");
    FakePermissionProbe probe;
    // No value at all counts as denied, unlike an unexpected number, which is unknown.
    probe.set_microphone_value(std::nullopt);
    EXPECT_EQ(microphone_authorization_status(probe), MicrophoneStatus::Denied);
}

struct RequestCase {
    char const* name;
    std::optional<int64_t> status;
    Answer answer;
    // The reply the probe would give if asked. In the rows without a request it is the opposite of
    // the expected result, so a helper that used the reply would fail them.
    bool granted;
    std::expected<bool, std::string> expected;
    size_t requests;
};

TEST(RequestMicrophonePermission, AnswersByStatusOrByTheSystemsReply)
{
    std::string const timeout = "Timed out waiting for macOS Microphone permission";
    std::vector<RequestCase> cases {
        { "authorized: no request", 3, Answer::Immediately, false, true, 0 },
        { "denied: no request", 2, Answer::Immediately, true, false, 0 },
        { "restricted: no request", 1, Answer::Immediately, true, false, 0 },
        { "not determined, granted", 0, Answer::Immediately, true, true, 1 },
        { "not determined, refused", 0, Answer::Immediately, false, false, 1 },
        { "a value of 7 is unknown and asks", 7, Answer::Immediately, true, true, 1 },
        { "never answered", 0, Answer::Never, true, std::unexpected(timeout), 1 },
        { "dropped without an answer", 0, Answer::Dropped, true, std::unexpected(timeout), 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new probe for each row, so the request counter starts at zero.
        FakePermissionProbe probe;
        probe.set_microphone_value(c.status);
        probe.set_request_answer(c.answer, c.granted);
        // Long enough for the immediate replies and short enough that the row that is never
        // answered costs little time.
        EXPECT_EQ(request_microphone_permission(probe, 30ms), c.expected);
        EXPECT_EQ(probe.microphone_requests(), c.requests);
    }
}

TEST(RequestMicrophonePermission, ADroppedRequestDoesNotWaitForTheDeadline)
{
    FakePermissionProbe probe;
    probe.set_microphone_value(0);
    probe.set_request_answer(Answer::Dropped);
    auto started = std::chrono::steady_clock::now();
    // Tests for an error: an expected that holds false would still convert to true here.
    EXPECT_FALSE(request_microphone_permission(probe, 10s));
    // Waiting for the deadline would take 10 s. Half of that leaves a slow machine plenty of room
    // and still tells the two apart.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(RequestMicrophonePermission, ALateOrRepeatedAnswerAfterTheDeadlineIsHarmless)
{
    FakePermissionProbe probe;
    probe.set_microphone_value(0);
    // The answer comes at 80 ms, some 60 ms after the caller has given up at 20 ms.
    probe.set_request_answer(Answer::Late, true, 80ms);
    auto answer = request_microphone_permission(probe, 20ms);
    EXPECT_EQ(answer, std::unexpected(std::string("Timed out waiting for macOS Microphone permission")));
    probe.join_late_answers();

    probe.set_request_answer(Answer::Never);
    EXPECT_FALSE(request_microphone_permission(probe, 10ms));
    // The call has already returned, so whatever the answer handler writes to must not live in
    // that call's frame.
    probe.answer_kept_request(true);

    // Answered well within the deadline. The result must be this request's false and not a true
    // left over from the two requests before it.
    probe.set_request_answer(Answer::Late, false, 1ms);
    EXPECT_EQ(request_microphone_permission(probe, 5s), false);
}

TEST(RequestMicrophonePermission, ARequestThatCannotBeMadeAnswersItsText)
{
    FakePermissionProbe probe;
    probe.set_microphone_value(0);
    // A request that fails outright gives its own text, not the timeout message.
    probe.set_request_error("Failed to create AVMediaTypeAudio string");
    EXPECT_EQ(request_microphone_permission(probe), std::unexpected(std::string("Failed to create AVMediaTypeAudio string")));
}

TEST(AccessibilityTrustedWithPrompt, PromptsOnlyWhenNotTrusted)
{
    FakePermissionProbe probe;
    probe.set_accessibility(true, true);
    EXPECT_TRUE(accessibility_trusted_with_prompt(probe));
    EXPECT_EQ(probe.accessibility_prompts(), 0u);
    probe.set_accessibility(false, false);
    EXPECT_FALSE(accessibility_trusted_with_prompt(probe));
    // The counter runs on from the trusted call above, which left it at 0, so this call prompted
    // exactly once.
    EXPECT_EQ(probe.accessibility_prompts(), 1u);
}

// A folder on PATH with a stand-in for the settings tool.
struct SettingsToolFixture : ::testing::Test {
    testing::TempDir dir;
    // A map of its own, so setting PATH leaves the environment of the test process alone.
    common::MapEnv env;

    // Can be called again within a test: the new script replaces the old one under the same name.
    void install_tool(std::string const& script)
    {
        auto bin = dir.path() / "bin";
        std::filesystem::create_directories(bin);
        auto tool = bin / "gnome-control-center";
        // The temporary stream is closed at the end of this statement. That matters, because Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream(tool) << "#!/bin/sh\n" << script << "\n";
        ::chmod(tool.c_str(), 0755);
        // PATH holds this one folder, so a real settings tool on the machine is not found.
        env.set("PATH", bin.string());
    }

    // The echo in the script ends its output with a newline, so the expected texts have one too.
    std::string recorded_arguments() { return testing::read_text_file(dir.path() / "args"); }
    SettingsOpener opener() { return { env, 2s }; }
};

TEST_F(SettingsToolFixture, InputMonitoringGrantedStartsTheListenerAndOpensNoPane)
{
    install_tool("echo \"$@\" > " + (dir.path() / "args").string());
    FakePermissionProbe probe;
    probe.set_input_monitoring(true, true);
    int started = 0;
    EXPECT_EQ(request_input_monitoring(probe, opener(), [&] { ++started; }), true);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(probe.input_monitoring_requests(), 0u);
    // The script writes this file whenever it runs, so its absence shows that no pane was opened.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "args"));

    // Not granted at first, but granted on request: the request counter goes from 0 to 1 and
    // started from 1 to 2.
    probe.set_input_monitoring(false, true);
    EXPECT_EQ(request_input_monitoring(probe, opener(), [&] { ++started; }), true);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(probe.input_monitoring_requests(), 1u);
}

TEST_F(SettingsToolFixture, InputMonitoringRefusedOpensItsPaneAndAnswersFalse)
{
    install_tool("echo \"$@\" > " + (dir.path() / "args").string());
    FakePermissionProbe probe;
    int started = 0;
    // A refusal is an ordinary answer of false as long as the pane opens; an error is kept for a
    // pane that fails to open.
    EXPECT_EQ(request_input_monitoring(probe, opener(), [&] { ++started; }), false);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(recorded_arguments(), "keyboard\n");
}

TEST_F(SettingsToolFixture, WhereANoticeStandsInForThePaneItIsShownInstead)
{
    install_tool("echo \"$@\" > " + (dir.path() / "args").string());
    FakePermissionProbe probe;
    probe.set_input_monitoring_notice(PermissionNotice { "Title", "Join the group." });
    std::vector<std::pair<std::string, std::string>> shown;
    auto with_notices = opener();
    with_notices.show_notice = [&](std::string const& title, std::string const& body) -> std::expected<void, std::string> {
        shown.emplace_back(title, body);
        return {};
    };
    int started = 0;
    EXPECT_EQ(request_input_monitoring(probe, with_notices, [&] { ++started; }), false);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>> { { "Title", "Join the group." } }));
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "args")) << "no settings pane";

    with_notices.show_notice = [](std::string const&, std::string const&) -> std::expected<void, std::string> { return std::unexpected(std::string("no service")); };
    EXPECT_EQ(request_input_monitoring(probe, with_notices, {}), std::unexpected(std::string("failed to open Input Monitoring settings: no service")));
    EXPECT_EQ(request_input_monitoring(probe, opener(), {}),
        std::unexpected(std::string("failed to open Input Monitoring settings: notifications are unavailable")));
    probe.set_input_monitoring(true, true);
    EXPECT_EQ(request_input_monitoring(probe, opener(), {}), true) << "granted: no notice";
}

TEST_F(SettingsToolFixture, PaneFailuresHaveTheirTexts)
{
    // Must come before install_tool: with no PATH set the tool is not found, and the text carries
    // the system's error 2.
    EXPECT_EQ(open_microphone_privacy_settings(opener()), std::unexpected(std::string("failed to open Microphone settings: No such file or directory (os error 2)")));
    install_tool("exit 3");
    EXPECT_EQ(open_accessibility_privacy_settings(opener()), std::unexpected(std::string("failed to open Accessibility settings (exit status: 3)")));
    FakePermissionProbe probe;
    // The request is refused, so there is no listener to start and an empty callback will do. The
    // failed pane turns the false into an error.
    EXPECT_EQ(request_input_monitoring(probe, opener(), {}), std::unexpected(std::string("failed to open Input Monitoring settings (exit status: 3)")));
    install_tool("echo \"$@\" > " + (dir.path() / "args").string());
    EXPECT_TRUE(open_microphone_privacy_settings(opener()));
    EXPECT_EQ(recorded_arguments(), "microphone\n");
}

TEST_F(SettingsToolFixture, ASettingsWindowThatStaysOpenDoesNotHoldTheCaller)
{
    install_tool("sleep 3");
    auto started = std::chrono::steady_clock::now();
    auto launched = launch_detached({ { "gnome-control-center", "microphone" }, 100ms }, env);
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_TRUE(launched->success());
    // The limit lies between the 100 ms given to launch_detached and the 3 s of the script, so a
    // caller held until the tool exits would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(MicrophoneFromCaptureNodes, AuthorisedUnlessEveryCaptureDeviceIsClosedToUs)
{
    testing::TempDir dir;
    // These decide whether a node counts as open to us, so the results do not depend on the file
    // rights of the user running the tests.
    auto none = [](std::filesystem::path const&) { return false; };
    auto all = [](std::filesystem::path const&) { return true; };
    // A missing folder and an empty one both give 3 (authorized): with no capture device, none is
    // closed to us.
    EXPECT_EQ(microphone_value_from_capture_nodes(dir.path() / "missing", none), 3);
    EXPECT_EQ(microphone_value_from_capture_nodes(dir.path(), none), 3);
    // None of these is a capture device; ALSA ends playback nodes in p and capture nodes in c. The
    // result therefore stays 3 even though the predicate refuses everything.
    for (auto const* name : { "controlC0", "pcmC0D0p", "timer" })
        testing::write_text_file(dir.path() / name, "");
    EXPECT_EQ(microphone_value_from_capture_nodes(dir.path(), none), 3);
    testing::write_text_file(dir.path() / "pcmC0D0c", "");
    testing::write_text_file(dir.path() / "pcmC1D2c", "");
    // Now there are two capture nodes and both are refused, which gives 2 (denied).
    EXPECT_EQ(microphone_value_from_capture_nodes(dir.path(), none), 2);
    EXPECT_EQ(microphone_value_from_capture_nodes(dir.path(), all), 3);
    // One open node out of two is enough for 3, whichever position it has in the folder.
    auto only_second = [](std::filesystem::path const& node) { return node.filename() == "pcmC1D2c"; };
    EXPECT_EQ(microphone_value_from_capture_nodes(dir.path(), only_second), 3);
}

TEST(X11PermissionProbe, WithoutAServerOnTheDisplayNothingIsGranted)
{
    X11PermissionProbe probe({ std::string(":9873"), "/nonexistent", {} });
    EXPECT_FALSE(probe.accessibility_trusted());
    EXPECT_FALSE(probe.accessibility_trusted_prompting());
    EXPECT_FALSE(probe.input_monitoring_granted());
    // The microphone value does not need the display. As 3 means authorized, the request below
    // answers true.
    EXPECT_EQ(probe.microphone_authorization(), 3);
    EXPECT_EQ(request_microphone_permission(probe), true);
}

TEST(X11PermissionProbe, InAWaylandSessionTheKeyboardNodesDecide)
{
    using hotkeys::KeyboardAccess;
    struct Row {
        KeyboardAccess access;
        bool granted;
        char const* notice_part;
    };
    for (auto const& row : { Row { KeyboardAccess::Readable, true, nullptr }, Row { KeyboardAccess::NoAccess, false, "add your user to the group \"input\"" },
             Row { KeyboardAccess::NoDevices, false, "No keyboard was found under /dev/input" } }) {
        SCOPED_TRACE(hotkeys::keyboard_access_text(row.access));
        X11PermissionProbe::Options options;
        // An X display with XInput 2 would not count in a Wayland session.
        options.display = ":9873";
        options.session = SessionType::Wayland;
        options.keyboard_access = [access = row.access] { return access; };
        X11PermissionProbe probe(options);
        EXPECT_EQ(probe.input_monitoring_granted(), row.granted);
        auto notice = probe.input_monitoring_notice();
        ASSERT_EQ(notice.has_value(), row.notice_part != nullptr);
        if (notice) {
            EXPECT_EQ(notice->title, "Double tap of Shift or Ctrl");
            EXPECT_NE(notice->body.find(row.notice_part), std::string::npos) << notice->body;
        }
    }
    X11PermissionProbe::Options x11;
    x11.display = ":9873";
    x11.session = SessionType::X11;
    x11.keyboard_access = [] { return KeyboardAccess::Readable; };
    X11PermissionProbe probe(x11);
    EXPECT_FALSE(probe.input_monitoring_granted()) << "an X11 session asks its display, not the keyboards";
    EXPECT_FALSE(probe.input_monitoring_notice()) << "there the settings pane is the way";
}

TEST(KeyboardAccessNotice, NamesTheStepWithTheUsersLoginName)
{
    auto notice = keyboard_access_notice(hotkeys::KeyboardAccess::NoAccess, "ada");
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->body.find("(sudo usermod -aG input ada), then log out and log in again"), std::string::npos) << notice->body;
    EXPECT_NE(notice->body.find("keeps only the modifier keys"), std::string::npos);
    EXPECT_FALSE(keyboard_access_notice(hotkeys::KeyboardAccess::Readable, "ada"));
    EXPECT_FALSE(current_user_name().empty());
}

}
}
