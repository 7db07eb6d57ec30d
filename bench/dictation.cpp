// One voice dictation of a 60 s recording against a local service that
// answers at once: the time from the stop to `transcription_result`, beside
// curl uploading the same encoded bytes to the same service in the same run
// (a few uploads in one curl process, so that its start is shared out), and
// the time from the stop to the final state, phase by phase. The recording
// is fed in real time, as a microphone delivers it, so that at the stop the
// encoder has only the last block left, as it has for a user. The flow's
// fixed waits (paste pauses, freeze polls) go to a sleeper that does not
// sleep; the sum of those made before the result is printed beside it (the
// clipboard restore after the result is not among them).

#include "recording_operations/recording_stop.h"
#include "services/context_service.h"
#include "support/bench_timing.h"
#include "support/dictation_road.h"
#include "support/temp_dir.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

using namespace murmaline;
using namespace murmaline::testing;
using Clock = std::chrono::steady_clock;

namespace {

// When each request of interest was read by the service, by "METHOD path".
class Arrivals {
public:
    void stamp(std::string const& key)
    {
        std::lock_guard lock(m_mutex);
        // emplace keeps the first time of a key. curl later posts to the same /transcriptions
        // route in the same round, and that second arrival must not replace the dictation's own
        // before main reads it.
        m_times.emplace(key, Clock::now());
    }
    // A key that was not stamped gives the clock's epoch, not an error.
    Clock::time_point at(std::string const& key) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_times.find(key);
        return found == m_times.end() ? Clock::time_point {} : found->second;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_times.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Clock::time_point> m_times;
};

void stamp_route(DictationRoad& road, Arrivals& arrivals, std::string method, std::string path, Responder answer)
{
    // The stamp comes before the answer is built, so it marks the arrival and leaves out the
    // service's own work. main looks arrivals up by the exact text of this key, so the session
    // path spelled out there must stay equal to services::context_session_path.
    road.service.on(method, path, Responder([&arrivals, key = method + " " + path, answer](RecordedRequest const& request) {
        arrivals.stamp(key);
        return answer(request);
    }));
}

// Records each requested wait with the time it was asked for, advances the
// app's manual clock by it, as the app's own test sleeper does, and returns
// at once.
class StampedSleeper final : public common::Sleeper {
public:
    void advance(ManualClock& clock) { m_clock = &clock; }
    void sleep_for(std::chrono::milliseconds duration) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_waits.emplace_back(Clock::now(), duration);
        }
        if (m_clock)
            m_clock->advance(duration);
    }
    // The sum of the waits asked for between the two times.
    double ms_between(Clock::time_point from, Clock::time_point to) const
    {
        std::lock_guard lock(m_mutex);
        double sum = 0;
        for (auto const& [at, duration] : m_waits)
            if (at >= from && at < to)
                sum += static_cast<double>(duration.count());
        return sum;
    }

private:
    ManualClock* m_clock = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::pair<Clock::time_point, std::chrono::milliseconds>> m_waits;
};

Responder fixed(ScriptedAnswer answer)
{
    return [answer](RecordedRequest const&) { return answer; };
}

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Run {
    double to_result = 0;
    double waits_before_result = 0;
    double to_final = 0;
    std::map<std::string, double> phases;
};

}

int main()
{
    bool smoke = std::getenv("MURMALINE_BENCH_SMOKE") != nullptr;
    double seconds = smoke ? 2.0 : 60.0;
    int runs = smoke ? 1 : 3;
    int const curl_batch = smoke ? 2 : 5;

    StampedSleeper sleeper;
    DictationRoad road(&sleeper);
    sleeper.advance(road.test.clock());
    Arrivals arrivals;
    stamp_route(road, arrivals, "GET", services::context_session_path, [](RecordedRequest const& request) {
        auto session = services::canned_context_answer(services::ContextMethod::Get, services::context_session_path, request.header("x-workflow-id"));
        return ScriptedAnswer::json(session.value_or(Json::object()));
    });
    stamp_route(road, arrivals, "PUT", services::context_session_path, fixed(ScriptedAnswer::json(Json::object())));
    stamp_route(road, arrivals, "POST", "/transcriptions", fixed(ScriptedAnswer::json({ { "text", "Benchmark dictation." } })));
    stamp_route(road, arrivals, "DELETE", services::context_session_path, fixed(ScriptedAnswer::empty()));
    TempDir dir;
    auto encoded = dir / "recording.ogg";
    std::string url = road.service.url() + "/transcriptions";

    std::vector<Run> ours;
    std::vector<double> reference;
    size_t bytes = 0;
    for (int i = 0; i < runs + 1; ++i) {
        arrivals.clear();
        road.test.shell().clear_events();
        road.service.clear_requests();
        // The first round warms everything up and is not counted: a short one.
        double const length = i == 0 ? std::min(seconds, 2.0) : seconds;
        if (auto started = road.record(7, length, FakeAudioHost::Pacing::RealTime); !started) {
            fmt::print(stderr, "dictation: start failed: {}\n", started.error());
            return 1;
        }
        std::atomic<bool> done = false;
        Clock::time_point result_at {};
        std::thread watcher([&] {
            while (!done && road.test.shell().events_named("transcription_result").empty())
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            result_at = Clock::now();
        });
        auto stop_at = Clock::now();
        auto stopped = recording_operations::stop_voice_transcription_flow(road.test.app(), road.state, std::nullopt);
        auto final_at = Clock::now();
        done = true;
        watcher.join();
        if (!stopped || road.state_name() != "idle") {
            fmt::print(stderr, "dictation: stop failed: {}\n", stopped ? road.state_name() : stopped.error());
            return 1;
        }

        auto upload = road.service.requests("POST", "/transcriptions").at(0);
        std::string const& audio = upload.part("file")->content;
        bytes = audio.size();
        std::ofstream(encoded, std::ios::binary | std::ios::trunc).write(audio.data(), static_cast<std::streamsize>(audio.size()));
        double curl_time = curl_upload_ms({ "-s", "-f", "-o", "/dev/null", "-H", "x-api-key: road-key", "-F", "file=@" + encoded.string() + ";type=audio/ogg",
                                              "-F", "profile_id=7", "-F", "audio_input_device=Built-in Microphone", url },
            curl_batch);
        if (curl_time < 0) {
            fmt::print(stderr, "dictation: curl failed\n");
            return 1;
        }
        if (i == 0)
            continue;
        auto get = arrivals.at("GET /transcriptions/context/session");
        auto put = arrivals.at("PUT /transcriptions/context/session");
        auto post = arrivals.at("POST /transcriptions");
        auto del = arrivals.at("DELETE /transcriptions/context/session");
        ours.push_back({ ms(stop_at, result_at), sleeper.ms_between(stop_at, result_at), ms(stop_at, final_at),
            { { "1_capture_stop", ms(stop_at, get) }, { "2_freeze", ms(get, put) }, { "3_upload_sent", ms(put, post) }, { "4_answer_paste", ms(post, result_at) },
                { "5_history_sync", ms(result_at, del) }, { "6_cleanup", ms(del, final_at) } } });
        reference.push_back(curl_time);
    }

    auto median_of = [&](auto pick) {
        std::vector<double> values;
        for (auto const& run : ours)
            values.push_back(pick(run));
        return median(values);
    };
    double to_result = median_of([](Run const& run) { return run.to_result; });
    double waits = median_of([](Run const& run) { return run.waits_before_result; });
    double curl_ms = median(reference);
    fmt::print("dictation ratio={:.2f} ours={:.1f}ms reference={:.1f}ms bytes={} audio_secs={:.0f} runs={} fed=real_time waits_before_result_ms={:.0f} (not slept)\n",
        to_result / curl_ms, to_result, curl_ms, bytes, seconds, runs, waits);
    fmt::print("dictation stop_to_final={:.1f}ms", median_of([](Run const& run) { return run.to_final; }));
    for (auto const& [phase, value] : ours.front().phases)
        fmt::print(" {}={:.1f}ms", phase, median_of([&phase](Run const& run) { return run.phases.at(phase); }));
    fmt::print("\n");
    return 0;
}
