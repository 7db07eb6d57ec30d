/*
 * Produces 16-bit PCM of a requested length in two layouts, so that an encoder can be fed the same
 * content at either rate. make_bench_pcm first tries the external tools, which hand their data
 * over through files in a temporary folder; if a command fails or leaves no samples, it computes
 * both layouts in memory instead. The two sources are never mixed within one result, and its
 * source field tells which one was used. to_float then turns either layout into floating point
 * samples.
 */
#pragma once

// The speech-like test signal of the encoding benchmark: espeak-ng reading a
// fixed text, converted by sox, or, without those tools, a fixed synthetic
// voice (a 120 Hz glottal tone through three formants, in syllables and
// pauses). The same signal at 16 kHz mono and 48 kHz stereo.

#include "common/command_runner.h"
#include "common/private_file.h"
#include "support/temp_dir.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace murmaline::bench {

struct BenchPcm {
    std::string source; // "espeak-ng" or "synthetic"
    std::vector<int16_t> mono16k;
    std::vector<int16_t> stereo48k;
};



inline constexpr char text[] = "Good morning. This is a dictation test for the transcription client. "
                        "The patient was seen today for a follow-up visit; blood pressure one hundred and twenty over eighty, "
                        "heart rate seventy two, no new complaints. Please schedule a review in three months, "
                        "and send a copy of this letter to the referring physician. Thank you, and best regards.";

inline std::optional<std::vector<int16_t>> read_raw(std::filesystem::path const& path)
{
    auto bytes = common::read_file(path);
    if (!bytes || bytes->empty())
        return std::nullopt;
    std::vector<int16_t> samples(bytes->size() / 2);
    // Low byte first, to match the -L given to sox in spoken. The casts to uint8_t keep a byte of
    // 0x80 or more from spreading its sign over the other half: 0x34 0x12 gives 0x1234, 0xFF 0xFF
    // gives -1. An odd last byte is dropped by the division above.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>((*bytes)[2 * i]) | static_cast<uint8_t>((*bytes)[2 * i + 1]) << 8);
    return samples;
}

inline bool run(std::vector<std::string> argv)
{
    auto output = common::system_command_runner().run({ std::move(argv), std::nullopt, std::chrono::seconds(60), {}, {} });
    return output && output->success();
}

inline std::optional<BenchPcm> spoken(double seconds)
{
    testing::TempDir dir;
    auto wav = (dir / "speech.wav").string();
    if (!run({ "espeak-ng", "-s", "165", "-w", wav, text }))
        return std::nullopt;
    auto length = fmt::format("{:.3f}", seconds);
    // "repeat -" loops the reading without end and trim cuts it at length, so a text shorter than
    // the requested seconds still fills the signal. Without the trim sox would not finish.
    auto convert = [&](std::string const& rate, std::string const& channels, std::string const& name) {
        auto out = (dir / name).string();
        if (!run({ "sox", wav, "-r", rate, "-c", channels, "-b", "16", "-e", "signed-integer", "-L", "-t", "raw", out, "repeat", "-", "trim", "0", length }))
            return std::optional<std::vector<int16_t>> {};
        return read_raw(out);
    };
    auto mono = convert("16000", "1", "mono16k.raw");
    auto stereo = convert("48000", "2", "stereo48k.raw");
    if (!mono || !stereo)
        return std::nullopt;
    return BenchPcm { "espeak-ng", std::move(*mono), std::move(*stereo) };
}

// A glottal pulse train at 120 Hz shaped by formants at 500, 1500 and
// 2500 Hz, in 250 ms syllables with a pause every fourth, plus faint noise.
inline double synthetic_voice(double t, std::mt19937& noise_source)
{
    std::normal_distribution<double> noise(0.0, 0.002);
    double syllable = std::fmod(t, 1.0) * 4.0;
    // At t = 0.8 syllable is 3.2, so its whole part 3 makes a pause; at t = 0.125 it is 0.5, the
    // peak of the squared sine. The curve is zero at both ends of a syllable, which avoids clicks.
    double envelope = static_cast<int>(syllable) == 3 ? 0.0 : std::pow(std::sin(std::numbers::pi * std::fmod(syllable, 1.0)), 2.0);
    double value = 0.0;
    // The last harmonic is 2880 Hz, past the highest formant and well below the 8 kHz limit of the
    // 16 kHz signal.
    for (int harmonic = 1; harmonic <= 24; ++harmonic) {
        double frequency = 120.0 * harmonic;
        double gain = 0.0;
        for (double formant : { 500.0, 1500.0, 2500.0 })
            gain += std::exp(-std::pow((frequency - formant) / 180.0, 2.0));
        value += gain / harmonic * std::sin(2 * std::numbers::pi * frequency * t);
    }
    return 0.3 * envelope * value + noise(noise_source);
}

inline BenchPcm synthetic(double seconds)
{
    BenchPcm pcm { "synthetic", {}, {} };
    // The fixed seed makes each run repeat the same samples. Both loops draw from this one
    // generator, so their order decides the noise each layout gets.
    std::mt19937 noise(42);
    auto sample = [](double value) { return static_cast<int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0)); };
    for (size_t i = 0; i < static_cast<size_t>(seconds * 16000); ++i)
        pcm.mono16k.push_back(sample(synthetic_voice(static_cast<double>(i) / 16000, noise)));
    for (size_t i = 0; i < static_cast<size_t>(seconds * 48000); ++i) {
        auto value = sample(synthetic_voice(static_cast<double>(i) / 48000, noise));
        pcm.stereo48k.push_back(value);
        pcm.stereo48k.push_back(value);
    }
    return pcm;
}

inline BenchPcm make_bench_pcm(double seconds)
{
    if (auto pcm = spoken(seconds))
        return std::move(*pcm);
    return synthetic(seconds);
}

inline std::vector<float> to_float(std::vector<int16_t> const& samples)
{
    std::vector<float> result(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        result[i] = static_cast<float>(samples[i]) / 32767.0f;
    return result;
}

}
