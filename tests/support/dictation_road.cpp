/*
 * Takes a dictation from recording start to stored history with the app's own start and stop
 * flows, while audio, permissions, desktop and service are test doubles. A test calls `record`,
 * then `stop`, and reads the outcome from the broadcast events, the requests the service received
 * and the history rows. `TelemetryTail` separately follows a telemetry file shared by the whole
 * process.
 */
#include "support/dictation_road.h"

#include "backend/backend_client.h"
#include "history/history_paths.h"
#include "history/history_query.h"
#include "recording_operations/recording_start.h"
#include "recording_operations/recording_stop.h"
#include "services/context_service.h"
#include "support/temp_dir.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

namespace murmaline::testing {

using namespace std::chrono_literals;

// A 440 Hz sine at 16000 samples per second, so a count of 16000 is one second with 440 full
// periods.
std::vector<float> tone_samples(size_t count, float amplitude)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000));
    return samples;
}

DictationRoad::DictationRoad(common::Sleeper* sleeper)
    : test(sleeper)
    , state(test.register_state())
{
    // The test keeps its own handles to these doubles, so it can steer them after the app has
    // started using them.
    state->audio_host = host;
    state->permission_probe = probe;
    // The paste needs trust to send keys; the refusing desktop of a test
    // row is what makes a paste fail.
    probe->set_accessibility(true, true);
    state->desktop = desktop;
    desktop->set_front_window("editor");

    auto client = backend::backend_client_with_session(backend::backend_client_new(service.url(), "road-key"), state->session_id, state->app_version);
    // Time-outs of a tenth: a lost answer fails the test in seconds.
    client.timeout_divisor = 10;
    backend::replace_backend_client(*state, client);

    // Default answers for the requests of a plain dictation, so a test only has to script the ones
    // it wants to differ.
    service.on("POST", services::context_begin_path, ScriptedAnswer::json({ { "ok", true } }));
    service.on("POST", services::context_complete_path, ScriptedAnswer::json(Json::object()));
    service.on("POST", "/transcriptions/context/document-memory/**", ScriptedAnswer::json(Json::object()));
    // Worked out per request, because the canned answer depends on the workflow id in the header;
    // without one, an empty object is sent.
    service.on("GET", services::context_session_path, Responder([](RecordedRequest const& request) {
        auto answer = services::canned_context_answer(services::ContextMethod::Get, services::context_session_path, request.header("x-workflow-id"));
        return ScriptedAnswer::json(answer.value_or(Json::object()));
    }));
    service.on("PUT", services::context_session_path, ScriptedAnswer::json(Json::object()));
    service.on("DELETE", services::context_session_path, ScriptedAnswer::empty());
    service.on("POST", "/sync/push", ScriptedAnswer::json({ { "has_audio_stored", false } }));
    service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "Hello road." } }));
}

std::expected<void, std::string> DictationRoad::record(std::optional<uint64_t> profile_id, double seconds, FakeAudioHost::Pacing pacing)
{
    // The feed has to be set before the start, as the capture draws on it. Half a second gives
    // 8000 samples.
    host->set_feed({ tone_samples(static_cast<size_t>(seconds * 16000)), 320, pacing });
    // Read before the start, so the wait below is for this take's feed and not an earlier one:
    // with 2 delivered, it waits for the third.
    size_t const delivered = host->delivered_feeds();
    auto started = recording_operations::start_voice_transcription_flow(test.app(), state, profile_id);
    // Ten seconds on top of the recording's own length, so long takes with real pacing do not run
    // out of time.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(10s + std::chrono::duration<double>(seconds));
    if (started && !host->wait_for_feeds_delivered(delivered + 1, wait))
        return std::unexpected(std::string("the capture never got its samples"));
    // The capture's duration is measured on the app's clock.
    test.clock().advance(std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
    // A failed start is returned from here as well, after the clock has been advanced.
    return started;
}

std::expected<OrderedJson, std::string> DictationRoad::stop()
{
    return recording_operations::stop_voice_transcription_flow(test.app(), state, std::nullopt);
}

std::vector<OrderedJson> DictationRoad::broadcast(std::string_view name)
{
    std::vector<OrderedJson> payloads;
    // Events sent to a single target are left out; the order of emission is kept.
    for (auto const& event : test.shell().events_named(name))
        if (event.target == "*")
            payloads.push_back(event.payload);
    return payloads;
}

std::vector<std::string> DictationRoad::states()
{
    std::vector<std::string> names;
    for (auto const& payload : broadcast("recording_state"))
        names.push_back(payload.at("state").get<std::string>());
    return names;
}

std::string DictationRoad::state_name() const
{
    return std::string(recording_operations::recording_state_name(state->recording_state.get()));
}

std::vector<std::string> DictationRoad::request_lines() const
{
    std::vector<std::string> lines;
    for (auto const& request : service.requests())
        lines.push_back(request.method + " " + request.path);
    return lines;
}

std::vector<OrderedJson> DictationRoad::history_rows()
{
    std::vector<OrderedJson> rows;
    auto records = history::query_history(history::history_context(test.app()), {});
    // A failed query gives an empty list, the same as a history without rows.
    if (records)
        for (auto const& record : *records)
            rows.push_back(history::to_json(record));
    return rows;
}

// Nothing is returned both when no session is active and when the session has no workflow id yet.
std::optional<std::string> DictationRoad::current_workflow_id() const
{
    auto session = state->recording_session.get();
    return session ? session->workflow_id : std::nullopt;
}

namespace {

std::filesystem::path const& process_telemetry_path()
{
    // Static, so the folder lasts as long as the process. The variables are set once, on the first
    // call, and every later tail shares the same file.
    static TempDir const dir;
    static std::filesystem::path const path = [] {
        auto file = dir / "telemetry.jsonl";
        ::setenv("MURMALINE_TELEMETRY", "1", 1);
        ::setenv("MURMALINE_TELEMETRY_PATH", file.c_str(), 1);
        return file;
    }();
    return path;
}

}

TelemetryTail::TelemetryTail()
    : m_path(process_telemetry_path())
{
    std::error_code error;
    // The present size becomes the starting point, so a tail sees only what is written after its
    // construction. Before the first event there may be no file, and then reading starts at 0.
    auto size = std::filesystem::file_size(m_path, error);
    m_offset = error ? 0 : size;
}

std::vector<Json> TelemetryTail::lines() const
{
    std::vector<Json> lines;
    std::ifstream file(m_path);
    file.seekg(static_cast<std::streamoff>(m_offset));
    // A line that does not parse becomes a discarded value instead of throwing; `events` skips it
    // through `is_object`. The offset is not moved, so each call reads again from the same
    // starting point.
    for (std::string line; std::getline(file, line);)
        lines.push_back(Json::parse(line, nullptr, false));
    return lines;
}

std::vector<Json> TelemetryTail::events(std::string_view name) const
{
    std::vector<Json> found;
    for (auto const& line : lines())
        if (line.is_object() && line.value("event", "") == name)
            found.push_back(line);
    return found;
}

}
