// Encoding benchmarks: the encoder thread against libopus called directly
// and against the `lame` command, on the same speech-like signal; the stop
// latency of a capture (from the stop to the result) for recordings of 60 s
// and 600 s; and the peak memory of a 600 s recording.

#include "audio/capture_control.h"
#include "audio/encoder_loop.h"
#include "encode/looping_host.h"
#include "encode/speech_pcm.h"
#include "support/bench_timing.h"
#include "support/fake_permission_probe.h"
#include "support/test_app.h"
#include "support/wav_files.h"

#include <fmt/format.h>
#include <opus/opus.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

using namespace murmaline;
using Clock = std::chrono::steady_clock;

namespace {

bool const smoke = std::getenv("MURMALINE_BENCH_SMOKE") != nullptr;

double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The encoder thread's body run on this thread over a full buffer.
size_t encode_with_thread_body(audio::EncoderConfig const& config, std::vector<float> const& samples)
{
    auto buffer = std::make_shared<audio::SampleBuffer>();
    buffer->append(samples);
    auto [finish, finish_receiver] = audio::Channel<audio::Signal>::create();
    auto result = audio::audio_encoder_thread({ std::move(finish_receiver), buffer, std::make_shared<std::atomic<bool>>(true), config });
    return result ? result->bytes.size() : 0;
}

// 20 ms frames straight into libopus with the writer's settings.
size_t encode_with_libopus(std::vector<int16_t> const& pcm)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(24000));
    std::vector<unsigned char> packet(4000);
    size_t bytes = 0;
    for (size_t offset = 0; offset + 320 <= pcm.size(); offset += 320)
        bytes += static_cast<size_t>(std::max(0, opus_encode(encoder, pcm.data() + offset, 320, packet.data(), 4000)));
    opus_encoder_destroy(encoder);
    return bytes;
}

void compare(std::string const& name, double ours, double reference, std::string const& detail)
{
    fmt::print("{} ratio={:.3f} ours={:.1f}ms reference={:.1f}ms {}\n", name, ours / reference, ours, reference, detail);
}

// Returns how many times faster than real time the encoder thread ran.
double bench_opus(bench::BenchPcm const& pcm, int runs)
{
    auto mono = bench::to_float(pcm.mono16k);
    auto stereo = bench::to_float(pcm.stereo48k);
    size_t ours_bytes = 0, stereo_bytes = 0, reference_bytes = 0;
    // Each side runs in turn, run after run, so that a change of load on
    // the machine falls on both alike.
    auto libopus = [&] { return (reference_bytes = encode_with_libopus(pcm.mono16k)) > 0; };
    auto direct = testing::alternating_medians(
        runs, [&] { return (ours_bytes = encode_with_thread_body({ 16000, 1, 16000, 1, 1, audio::AudioFormat::OggOpus }, mono)) > 0; }, libopus);
    auto resampled = testing::alternating_medians(
        runs, [&] { return (stereo_bytes = encode_with_thread_body({ 48000, 2, 16000, 1, 1, audio::AudioFormat::OggOpus }, stereo)) > 0; }, libopus);
    if (!direct || !resampled) {
        fmt::print("encode_opus skipped: an encoder produced nothing\n");
        return 0;
    }
    compare("encode_opus_16k_mono", direct->first, direct->second, fmt::format("(libopus direct) ogg_bytes={} opus_bytes={}", ours_bytes, reference_bytes));
    compare("encode_opus_48k_stereo", resampled->first, resampled->second,
        fmt::format("(mix+resample, libopus direct on the 16k mono signal) ogg_bytes={}", stereo_bytes));
    return static_cast<double>(pcm.mono16k.size()) / 16.0 / direct->first;
}

// The size of a constant-bit-rate MP3 of the signal: 24 kbit/s, less a
// frame or two of padding at either end. A smaller file was cut short.
uintmax_t expected_mp3_bytes(size_t samples)
{
    constexpr uintmax_t frame_bytes = 108; // 576 samples at 16 kHz, 24 kbit/s
    return static_cast<uintmax_t>(samples) / 576 * frame_bytes - 2 * frame_bytes;
}

void bench_mp3(bench::BenchPcm const& pcm, int runs)
{
    testing::TempDir dir;
    // A WAV file, not raw samples: lame reads its input through libsndfile,
    // which may take raw samples for another format and stop early.
    auto wav = dir / "speech.wav";
    auto mp3 = dir / "speech.mp3";
    testing::write_pcm16_wav(wav, 16000, 1, pcm.mono16k);
    auto mono = bench::to_float(pcm.mono16k);
    size_t ours_bytes = 0;
    common::CommandRequest lame { { "lame", "--quiet", "-m", "m", "-b", "24", "-q", "5", wav.string(), mp3.string() },
        std::nullopt, std::chrono::seconds(120), {}, {} };
    uintmax_t const expected = expected_mp3_bytes(pcm.mono16k.size());
    uintmax_t lame_bytes = 0;
    // Every run writes a new file; a short one is no measurement of the
    // encoding and is run again (a few times at most), never counted.
    int rejected = 0;
    auto reference_run = [&] {
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::error_code error;
            std::filesystem::remove(mp3, error);
            auto start = Clock::now();
            auto output = common::system_command_runner().run(lame);
            double elapsed = milliseconds_since(start);
            lame_bytes = std::filesystem::file_size(mp3, error);
            if (output && output->success() && !error && lame_bytes >= expected)
                return elapsed;
            ++rejected;
        }
        return -1.0;
    };
    std::vector<double> ours_times, reference_times;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        ours_bytes = encode_with_thread_body({ 16000, 1, 16000, 1, 1, audio::AudioFormat::Mp3 }, mono);
        ours_times.push_back(milliseconds_since(start));
        double reference = reference_run();
        if (reference < 0) {
            fmt::print("encode_mp3_16k_mono skipped: the lame command failed or wrote {} bytes of at least {}\n", lame_bytes, expected);
            return;
        }
        reference_times.push_back(reference);
    }
    compare("encode_mp3_16k_mono", testing::median(ours_times), testing::median(reference_times),
        fmt::format("(lame command) ours_bytes={} lame_bytes={} lame_runs_rejected_as_short={}", ours_bytes, lame_bytes, rejected));
}

long status_kib(char const* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return 0;
}

struct RecordingFigures {
    double stop_ms = 0;
    double peak_rss_delta_mib = 0;
    size_t bytes = 0;
};

// A whole capture through start and stop, with the signal played faster than
// real time; the encoder keeps up as it does while a user speaks.
RecordingFigures record(std::shared_ptr<std::vector<float> const> const& signal, double seconds, double speed)
{
    testing::TestApp test;
    auto state = test.register_state();
    auto host = std::make_shared<bench::LoopingHost>(signal, seconds, speed);
    state->audio_host = host;
    state->permission_probe = std::make_shared<testing::FakePermissionProbe>();
    // Resets the peak resident size, so that it covers this recording only.
    std::ofstream("/proc/self/clear_refs") << "5";
    long baseline = status_kib("VmRSS:");
    if (!audio::start_audio_capture_with_permission(test.app(), *state, 16000, 1))
        return {};
    host->wait_until_played();
    auto start = Clock::now();
    auto result = audio::stop_audio_capture(*state);
    RecordingFigures figures;
    figures.stop_ms = milliseconds_since(start);
    figures.peak_rss_delta_mib = static_cast<double>(status_kib("VmHWM:") - baseline) / 1024.0;
    figures.bytes = result ? result->audio.size() : 0;
    return figures;
}

// The signal is played at a quarter of the encoder's own speed, so that the
// encoder keeps up as it does with a live microphone.
void bench_stop_latency(bench::BenchPcm const& pcm, double encoder_speed)
{
    auto signal = std::make_shared<std::vector<float> const>(bench::to_float(pcm.mono16k));
    double const speed = std::max(1.0, encoder_speed / 4.0);
    fmt::print("stop_latency playback_speed={:.1f}x_real_time\n", speed);
    for (double seconds : smoke ? std::vector<double> { 2.0, 4.0 } : std::vector<double> { 60.0, 600.0 }) {
        std::vector<double> stops;
        RecordingFigures last;
        for (int run = 0; run < (seconds > 100 ? 2 : 5); ++run) {
            last = record(signal, seconds, speed);
            stops.push_back(last.stop_ms);
        }
        std::sort(stops.begin(), stops.end());
        fmt::print("stop_latency recording_s={:.0f} median_ms={:.2f} max_ms={:.2f} runs={} bytes={} peak_rss_delta_mib={:.1f}\n", seconds,
            stops[stops.size() / 2], stops.back(), stops.size(), last.bytes, last.peak_rss_delta_mib);
    }
}

}

int main()
{
    double const seconds = smoke ? 2.0 : 60.0;
    int const runs = smoke ? 1 : 5;
    auto pcm = bench::make_bench_pcm(seconds);
    fmt::print("signal source={} seconds={:.0f}\n", pcm.source, seconds);
    double encoder_speed = bench_opus(pcm, runs);
    bench_mp3(pcm, runs);
    bench_stop_latency(pcm, encoder_speed);
    return 0;
}
