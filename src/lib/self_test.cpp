#include "lib/self_test.h"

#include "audio/capture_control.h"
#include "common/log.h"
#include "common/private_file.h"
#include "common/text.h"
#include "lib/app_state.h"
#include "context_capture/context_capture.h"
#include "hotkeys/input_monitoring.h"
#include "platform/permissions.h"
#include "recording_operations/recording_start.h"
#include "recording_operations/recording_stop.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

namespace murmaline::lib {

namespace {

// Accepts only a complete unsigned decimal number after trimming: " 800 " gives 800, while "12ms",
// "-1", an empty text and a number too large for 64 bits give no value.
std::optional<uint64_t> parse_unsigned(std::optional<std::string> const& value)
{
    if (!value)
        return std::nullopt;
    std::string text = common::trim(*value);
    uint64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return number;
}

// The snapshot in its record's key order; the objects inside keep sorted keys.
std::string snapshot_line(Json const& snapshot)
{
    OrderedJson ordered = OrderedJson::object();
    // This list fixes the output order. Keys missing from the snapshot are skipped, and keys
    // outside the list are not written.
    for (char const* key : { "capturedAt", "recordingMode", "appVersion", "foregroundWindow", "focusedControl", "keyboard", "uiAutomation", "inspection" })
        if (snapshot.contains(key))
            ordered[key] = common::to_ordered(snapshot[key]);
    return ordered.dump();
}

std::string dump_or_empty(OrderedJson const& value)
{
    // Invalid UTF-8 is replaced instead of raising an exception, and the indent of -1 keeps the
    // output on one line.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string run_voice(AppHandle& app, std::chrono::milliseconds wait)
{
    auto state = app.app_state();
    // A failed start returns before the wait, so stop is not called for a recording that did not
    // begin.
    if (auto started = recording_operations::start_voice_transcription_flow(app, state, std::nullopt); !started)
        return "start_error:" + started.error();
    // The recording goes on while this task sleeps, so the wait sets its length.
    app.sleeper().sleep_for(wait);
    auto stopped = recording_operations::stop_voice_transcription_flow(app, state, std::nullopt);
    if (!stopped)
        return "stop_error:" + stopped.error();
    return "ok:" + dump_or_empty(*stopped);
}

std::string run_dual(AppHandle& app, std::chrono::milliseconds wait)
{
    auto state = app.app_state();
    if (auto started = recording_operations::start_recording_workflow_flow(app, state); !started)
        return "start_error:" + started.error();
    app.sleeper().sleep_for(wait);
    // The environment comes first and the stored `dual_profile_id` second. If neither gives a
    // number, the stop flow is called without a profile.
    auto profile_id = parse_unsigned(app.env().get("MURMALINE_SELF_TEST_PROFILE_ID"));
    if (!profile_id) {
        if (auto store = app.open_settings_store(); store)
            profile_id = store_u64(**store, "dual_profile_id");
    }
    auto stopped = recording_operations::stop_recording_workflow_flow(app, profile_id, state, std::nullopt);
    if (!stopped)
        return "stop_error:" + stopped.error();
    return "ok:" + dump_or_empty(*stopped);
}

}

SelfTestMode self_test_mode(common::Env const& env)
{
    // An unset variable is read as an empty text, which matches no name below and so ends as
    // voice.
    std::string mode = common::ascii_lower(common::trim_view(env.get("MURMALINE_SELF_TEST_MODE").value_or("")));
    if (mode == "dual")
        return SelfTestMode::Dual;
    if (mode == "context")
        return SelfTestMode::Context;
    if (mode == "input_permission")
        return SelfTestMode::InputPermission;
    if (mode == "accessibility_permission")
        return SelfTestMode::AccessibilityPermission;
    return SelfTestMode::Voice;
}

std::chrono::milliseconds self_test_wait(common::Env const& env)
{
    // The number is taken as milliseconds: "1500" waits 1.5 s. A stored text that does not parse
    // counts as unset.
    return std::chrono::milliseconds(parse_unsigned(env.get("MURMALINE_SELF_TEST_RECORD_MS")).value_or(800));
}

std::string run_self_test_probe(AppHandle& app)
{
    auto wait = self_test_wait(app.env());
    switch (self_test_mode(app.env())) {
    case SelfTestMode::AccessibilityPermission: {
        app.sleeper().sleep_for(wait);
        bool trusted = platform::accessibility_trusted_with_prompt(*audio::permission_probe_of(*app.app_state()));
        return std::string("ok:") + (trusted ? "true" : "false");
    }
    case SelfTestMode::InputPermission: {
        app.sleeper().sleep_for(wait);
        auto granted = hotkeys::request_input_monitoring(app);
        if (!granted)
            return "permission_error:" + granted.error();
        return std::string("ok:") + (*granted ? "true" : "false");
    }
    case SelfTestMode::Context: {
        app.sleeper().sleep_for(wait);
        auto state = app.app_state();
        Json snapshot = state->context_capture->capture_focused_text_context(std::string("context_self_test"), state->app_version);
        return "ok:" + snapshot_line(snapshot);
    }
    case SelfTestMode::Dual:
        return run_dual(app, wait);
    case SelfTestMode::Voice:
        break;
    }
    return run_voice(app, wait);
}

void spawn_self_test(AppHandle& app, std::optional<std::string> output_path)
{
    // The path is held by value because the task can run after this call has returned; `app` is
    // held by reference and must outlive the task.
    app.runtime().spawn([&app, path = output_path.value_or("/tmp/murmaline-selftest.txt")] {
        std::string line = run_self_test_probe(app);
        // The result file may sit in a shared folder: never follow a link
        // planted there, and keep it private.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        // When the file cannot be opened the line is dropped, but the exit below still happens, so
        // a caller has to look at the file and not at the exit code.
        if (fd >= 0) {
            common::write_all(fd, line);
            ::close(fd);
        }
        // Posted because this task runs on the runtime, while the exit is carried out on the main
        // thread.
        app.shell().post_to_main([&app] { app.shell().exit(0); });
    });
}

}
