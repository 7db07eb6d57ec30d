#include "recording_operations/dictation_steps.h"

#include "common/log.h"
#include "common/private_file.h"
#include "common/text.h"
#include "history/history_paths.h"
#include "services/context_freeze.h"
#include "services/context_service_client.h"
#include "services/context_session_slot.h"
#include "speechmike/speechmike_shared.h"

#include <fmt/format.h>

namespace murmaline::recording_operations {

using logging::Target;

std::string_view capture_extension(audio::AudioCaptureResult const& capture)
{
    // Every format other than Mp3 is named "ogg", so a new format needs its own case here.
    return capture.format == audio::AudioFormat::Mp3 ? "mp3" : "ogg";
}

std::expected<std::optional<std::string>, std::string> save_history_audio(lib::AppHandle const& app, std::span<uint8_t const> audio,
    std::string_view extension, std::chrono::system_clock::time_point time)
{
    auto context = history::history_context(app);
    // An empty optional means that saving is switched off, which callers must tell apart from an
    // error. The check precedes the folder's creation, so nothing is made on disk.
    if (history::history_disabled_by_env(context))
        return std::optional<std::string> {};
    auto folder = history::recordings_dir(context);
    if (auto created = common::create_private_dirs(folder); !created)
        return std::unexpected(created.error());
    std::string_view trimmed = common::trim_view(extension);
    // Leading dots go because the name adds its own: ".ogg" at 1500 ms gives "recording-1500.ogg".
    // An extension of dots alone ends up empty and gives "recording-1500" without a trailing dot.
    while (trimmed.starts_with('.'))
        trimmed.remove_prefix(1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::string name = trimmed.empty() ? fmt::format("recording-{}", ms) : fmt::format("recording-{}.{}", ms, trimmed);
    auto path = folder / name;
    std::string_view bytes(reinterpret_cast<char const*>(audio.data()), audio.size());
    if (auto written = common::write_file_atomic(path, bytes); !written)
        return std::unexpected(written.error());
    return std::optional<std::string>(path.string());
}

void save_debug_copy(lib::AppHandle const& app, audio::AudioCaptureResult const& capture)
{
    if (!app.env().switch_on("MURMALINE_SAVE_AUDIO"))
        return;
    // The copy stays inside the private recordings folder; without one there
    // is no safe place for it.
    auto const& folder = app.storage_paths().recordings_dir;
    if (!folder)
        return;
    // The name is fixed, so captures of the same format share one path instead of piling up.
    auto path = std::filesystem::path(*folder) / fmt::format("murmaline-last.{}", capture_extension(capture));
    std::string_view bytes(reinterpret_cast<char const*>(capture.audio.data()), capture.audio.size());
    if (auto written = common::write_file_atomic(path, bytes); written)
        logging::info(Target::App, "Saved audio capture to {}", path.string());
    else
        logging::warn(Target::App, "Failed to save audio to {}: {}", path.string(), written.error());
}

CaptureTimes capture_times(lib::AppHandle const& app, double duration_secs)
{
    auto stop = app.clock().wall_now();
    // The start is derived by counting back from now, so call this right as the capture stops. 2.5
    // s gives a start 2500 ms earlier; a negative duration is raised to 0, which makes start and
    // stop equal.
    auto duration = std::chrono::milliseconds(static_cast<int64_t>(std::max(0.0, duration_secs) * 1000.0));
    return { stop - duration, stop };
}

void log_audio_captured(audio::AudioCaptureResult const& capture)
{
    double divisor = static_cast<double>(capture.sample_rate) * static_cast<double>(capture.channels);
    double derived = divisor > 0 ? static_cast<double>(capture.sample_count) / divisor : 0.0;
    logging::info(Target::App, "Audio captured: format={} bytes={} duration_secs={:.2f} derived_secs={:.2f} sample_rate={} channels={}",
        capture_extension(capture), capture.audio.size(), capture.duration_secs, derived, capture.sample_rate, capture.channels);
}

std::expected<void, std::string> set_record_led(lib::AppState& state, bool on)
{
    // Having no device counts as success, so callers need not check for one.
    if (!state.speechmike)
        return {};
    auto switched = speechmike::set_speechmike_led(*state.speechmike, on);
    if (!switched)
        return std::unexpected(switched.error().to_string());
    return {};
}

void end_context_session(lib::AppHandle const& app, lib::AppState& state, std::string const& workflow_id)
{
    auto service = services::context_service_for(state);
    // The service is told first and the local slot is cleared after it. Both calls carry the
    // workflow id, so the clearing is tied to this workflow.
    services::cleanup_context_session(*service, workflow_id);
    services::clear_context_session_for_workflow(app, state, workflow_id);
}

void freeze_context_before_upload(lib::AppHandle const& app, lib::AppState& state, std::string const& workflow_id)
{
    auto service = services::context_service_for(state);
    // A failed freeze must not cost the user the dictation, so the caller gets no error and the
    // upload can go ahead without context terms.
    if (auto frozen = services::freeze_context_session(app, state, *service, workflow_id); !frozen)
        logging::warn(Target::App, "Dictation context freeze skipped for workflow_id={}; continuing without context terms: {}", workflow_id, frozen.error());
}

}
