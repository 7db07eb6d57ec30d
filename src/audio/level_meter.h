#pragma once

// Level statistics of a whole recording, gathered by the encoder thread over
// the resampled mono stream in 20 ms frames, and the summary in dBFS that the
// stop flow uses for its microphone notices and telemetry.

#include "common/json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace murmaline::audio {

struct AudioLevelSummary {
    float speech_level_dbfs = -100.0f;
    float noise_floor_dbfs = -100.0f;
    float peak_dbfs = -100.0f;
    float clipped_ratio = 0.0f;
    uint64_t frame_count = 0;

    bool operator==(AudioLevelSummary const&) const = default;
};

OrderedJson to_json(AudioLevelSummary const& summary);

struct LevelAccumulator {
    static constexpr size_t bin_count = 101;

    explicit LevelAccumulator(uint32_t target_rate);

    size_t frame_size;
    size_t frame_samples = 0;
    double frame_sum_squares = 0.0;
    // Bin i counts the frames whose level rounds to -i dBFS.
    std::array<uint64_t, bin_count> histogram {};
    uint64_t frame_count = 0;
    uint64_t total_samples = 0;
    double total_sum_squares = 0.0;
    uint64_t clipped_samples = 0;
    float peak = 0.0f;

    // Linear RMS of everything accumulated, 0 when nothing was.
    double overall_rms() const;
};

enum class HistogramSide { Loud, Quiet };

void accumulate_level_stats(LevelAccumulator& accumulator, std::span<float const> samples);
std::optional<AudioLevelSummary> summarize_levels(LevelAccumulator const& accumulator);
float level_histogram_percentile(LevelAccumulator const& accumulator, double fraction, HistogramSide side);
// 20·log10(x) within [-100, 0]; -100 for x ≤ 0.
float level_to_dbfs(double linear);

}
