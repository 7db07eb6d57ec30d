/*
 * Checks how loudness is gathered and summarised. Samples are cut into frames of 20 ms (320 at
 * 16000 Hz), and each full frame is counted in a histogram bin by its whole decibels below full
 * scale. The summary then reads speech level and noise floor from that histogram and adds the peak
 * and the share of clipped samples. All state sits in the accumulator, so a recording may arrive
 * in blocks of any size.
 */
#include "audio/capture_sink.h"
#include "audio/level_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace murmaline::audio {
namespace {

std::vector<float> sine(size_t count, float amplitude, double frequency = 440.0, double rate = 16000.0)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return samples;
}

// Flips sign every 8 samples and has magnitude 1 throughout, so RMS and peak are both exactly full
// scale and every sample counts as clipped.
std::vector<float> square(size_t count)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = (i / 8) % 2 ? -1.0f : 1.0f;
    return samples;
}

std::vector<float> concat(std::vector<float> a, std::vector<float> const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One recording and its summary; an empty expected means that there was not a single full frame.
struct SummaryCase {
    char const* name;
    std::vector<float> samples;
    std::optional<AudioLevelSummary> expected;
};

TEST(LevelSummary, MatchesTheTableOfTypicalRecordings)
{
    // A 0.5 sine has an RMS of 0.3536 (-9.03 dBFS, bin 9) and a peak of
    // -6.02 dBFS; its silent second half sits in bin 100, more than 25 dB
    // below, and is left out of the speech level.
    std::vector<SummaryCase> cases {
        { "silence", std::vector<float>(32000, 0.0f), AudioLevelSummary { -100.0f, -100.0f, -100.0f, 0.0f, 100 } },
        { "shorter than one frame", std::vector<float>(319, 0.5f), std::nullopt },
        { "full-scale square wave", square(16000), AudioLevelSummary { 0.0f, 0.0f, 0.0f, 1.0f, 50 } },
        { "sine then silence", concat(sine(16000, 0.5f), std::vector<float>(16000, 0.0f)), AudioLevelSummary { -9.0f, -100.0f, -6.0206f, 0.0f, 100 } },
    };
    // Frame counts follow from the length: 32000 / 320 = 100 and 16000 / 320 = 50, while 319
    // samples give no frame and so no summary.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new accumulator for each row, since it keeps adding to what it already holds.
        LevelAccumulator accumulator(16000);
        accumulate_level_stats(accumulator, c.samples);
        auto summary = summarize_levels(accumulator);
        ASSERT_EQ(summary.has_value(), c.expected.has_value());
        if (!summary)
            continue;
        // Speech level and noise floor come from bins and are whole decibels, hence -9.0 for a
        // sine at -9.03. The peak is kept directly: 20 * log10(0.5) = -6.0206.
        EXPECT_NEAR(summary->speech_level_dbfs, c.expected->speech_level_dbfs, 1e-3);
        EXPECT_NEAR(summary->noise_floor_dbfs, c.expected->noise_floor_dbfs, 1e-3);
        EXPECT_NEAR(summary->peak_dbfs, c.expected->peak_dbfs, 0.01);
        EXPECT_NEAR(summary->clipped_ratio, c.expected->clipped_ratio, 1e-6);
        EXPECT_EQ(summary->frame_count, c.expected->frame_count);
    }
}

TEST(LevelSummary, FramesDoNotDependOnHowBlocksAreSplit)
{
    // Two halves with different loudness, so a frame cut at the wrong place would move counts
    // between bins.
    auto samples = concat(sine(8000, 0.25f), sine(8000, 0.9f, 300.0));
    LevelAccumulator whole(16000);
    accumulate_level_stats(whole, samples);
    LevelAccumulator pieces(16000);
    // The sizes run 1, 4, 13, 40, 121, 364, 96 and so on, some below and some above a frame of
    // 320. The added 1 keeps the size from reaching 0, which would loop forever. A partial frame
    // must survive in the accumulator between calls.
    for (size_t offset = 0, size = 1; offset < samples.size(); offset += size, size = size * 3 % 997 + 1)
        accumulate_level_stats(pieces, std::span(samples).subspan(offset, std::min(size, samples.size() - offset)));
    EXPECT_EQ(pieces.histogram, whole.histogram);
    EXPECT_EQ(pieces.total_samples, whole.total_samples);
    EXPECT_EQ(summarize_levels(pieces), summarize_levels(whole));
}

TEST(LevelSummary, NanSamplesDoNotBecomeThePeak)
{
    LevelAccumulator accumulator(16000);
    std::vector<float> samples(320, 0.25f);
    // One NaN among equal samples; only the peak is checked here, not the level of the frame that
    // holds it.
    samples[10] = std::nanf("");
    accumulate_level_stats(accumulator, samples);
    EXPECT_FLOAT_EQ(accumulator.peak, 0.25f);
}

TEST(LevelToDbfs, ClampsIntoTheRange)
{
    // Inputs whose logarithm is infinite or undefined (0, negative, NaN) give the floor of -100.
    // 1e-9 would be -180 dB and is raised to the floor, and 2.0 would be about +6 dB and is cut to
    // 0.
    EXPECT_EQ(level_to_dbfs(0.0), -100.0f);
    EXPECT_EQ(level_to_dbfs(-1.0), -100.0f);
    EXPECT_EQ(level_to_dbfs(1e-9), -100.0f);
    EXPECT_EQ(level_to_dbfs(2.0), 0.0f);
    EXPECT_NEAR(level_to_dbfs(0.1), -20.0f, 1e-5);
    EXPECT_EQ(level_to_dbfs(std::nan("")), -100.0f);
}

TEST(LevelHistogram, PercentileCountsFromEitherSide)
{
    // Bins are filled by hand: bin n stands for -n dBFS, so one frame lies at -3 and nine at -40.
    // frame_count must equal their sum.
    LevelAccumulator accumulator(16000);
    accumulator.histogram[3] = 1;
    accumulator.histogram[40] = 9;
    accumulator.frame_count = 10;
    // From the loud side, 5% of 10 frames is half a frame, which bin 3 already covers; 50% is five
    // frames and reaches bin 40. From the quiet side the count starts at bin 40. With no frames
    // the result is the floor.
    EXPECT_EQ(level_histogram_percentile(accumulator, 0.05, HistogramSide::Loud), -3.0f);
    EXPECT_EQ(level_histogram_percentile(accumulator, 0.5, HistogramSide::Loud), -40.0f);
    EXPECT_EQ(level_histogram_percentile(accumulator, 0.1, HistogramSide::Quiet), -40.0f);
    LevelAccumulator empty(16000);
    EXPECT_EQ(level_histogram_percentile(empty, 0.1, HistogramSide::Quiet), -100.0f);
}

TEST(LevelSummary, JsonKeepsFieldOrder)
{
    // The numbers are exact in binary, so they print without stray digits. Sorted keys would put
    // clipped_ratio first.
    auto json = to_json(AudioLevelSummary { -20.5f, -60.0f, -3.0f, 0.25f, 7 });
    EXPECT_EQ(json.dump(), R"({"speech_level_dbfs":-20.5,"noise_floor_dbfs":-60.0,"peak_dbfs":-3.0,"clipped_ratio":0.25,"frame_count":7})");
}

}
}
