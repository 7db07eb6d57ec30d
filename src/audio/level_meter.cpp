/*
 * Turns a stream of float samples into a histogram of frame levels with running totals, and that
 * into a summary in dBFS. Blocks may have any length, since the open frame's sum and count stay in
 * the accumulator between calls. A partial frame at the end stays out of the histogram, though its
 * samples count in the totals.
 */
#include "audio/level_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace murmaline::audio {

namespace {

constexpr float clip_threshold = 0.99f;

void close_frame(LevelAccumulator& accumulator)
{
    // The root of the mean square is the frame's RMS. A level of -23.4 dBFS rounds to bin 23, and
    // silence at -100 goes to the last bin.
    float level = level_to_dbfs(std::sqrt(accumulator.frame_sum_squares / static_cast<double>(accumulator.frame_size)));
    auto bin = std::min<long>(std::lround(-level), 100);
    ++accumulator.histogram[static_cast<size_t>(std::max<long>(bin, 0))];
    ++accumulator.frame_count;
    accumulator.frame_samples = 0;
    accumulator.frame_sum_squares = 0.0;
}

// The power mean of bins 0..=last, as dBFS.
float power_mean_dbfs(LevelAccumulator const& accumulator, size_t last)
{
    double power = 0.0;
    double frames = 0.0;
    for (size_t i = 0; i <= last; ++i) {
        auto count = static_cast<double>(accumulator.histogram[i]);
        // Bins are averaged as power, not as decibels, so loud frames dominate: one frame in bin 0
        // and one in bin 20 give (1 + 0.01) / 2 = 0.505, about -3 dBFS.
        power += count * std::pow(10.0, -static_cast<double>(i) / 10.0);
        frames += count;
    }
    if (frames == 0.0)
        return -100.0f;
    return level_to_dbfs(std::sqrt(power / frames));
}

}

// At 16000 Hz a frame is 320 samples. Rates below 50 would give 0 without the minimum, and no
// frame would close.
LevelAccumulator::LevelAccumulator(uint32_t target_rate)
    : frame_size(std::max<size_t>(1, static_cast<size_t>(target_rate) * 20 / 1000))
{
}

double LevelAccumulator::overall_rms() const
{
    if (total_samples == 0)
        return 0.0;
    return std::sqrt(total_sum_squares / static_cast<double>(total_samples));
}

OrderedJson to_json(AudioLevelSummary const& summary)
{
    OrderedJson json = OrderedJson::object();
    json["speech_level_dbfs"] = summary.speech_level_dbfs;
    json["noise_floor_dbfs"] = summary.noise_floor_dbfs;
    json["peak_dbfs"] = summary.peak_dbfs;
    json["clipped_ratio"] = summary.clipped_ratio;
    json["frame_count"] = summary.frame_count;
    return json;
}

float level_to_dbfs(double linear)
{
    // Written as a negation so that NaN also takes the floor.
    if (!(linear > 0.0))
        return -100.0f;
    auto level = static_cast<float>(20.0 * std::log10(linear));
    return std::clamp(level, -100.0f, 0.0f);
}

void accumulate_level_stats(LevelAccumulator& accumulator, std::span<float const> samples)
{
    for (float sample : samples) {
        float magnitude = std::fabs(sample);
        if (!std::isnan(magnitude)) {
            accumulator.peak = std::max(accumulator.peak, magnitude);
            if (magnitude >= clip_threshold)
                ++accumulator.clipped_samples;
        }
        double square = static_cast<double>(sample) * static_cast<double>(sample);
        accumulator.total_sum_squares += square;
        accumulator.frame_sum_squares += square;
        if (++accumulator.frame_samples == accumulator.frame_size)
            close_frame(accumulator);
    }
    uint64_t added = samples.size();
    accumulator.total_samples = accumulator.total_samples > std::numeric_limits<uint64_t>::max() - added
        ? std::numeric_limits<uint64_t>::max()
        : accumulator.total_samples + added;
}

float level_histogram_percentile(LevelAccumulator const& accumulator, double fraction, HistogramSide side)
{
    // At least one frame is required, or an empty bin would already pass the test. With 200
    // frames, a fraction of 0.05 asks for 10, so the walk stops at the bin holding the tenth frame
    // from the chosen end.
    auto need = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(accumulator.frame_count))));
    uint64_t sum = 0;
    for (size_t step = 0; step < LevelAccumulator::bin_count; ++step) {
        size_t bin = side == HistogramSide::Loud ? step : LevelAccumulator::bin_count - 1 - step;
        sum += accumulator.histogram[bin];
        if (sum >= need)
            return -static_cast<float>(bin);
    }
    return -100.0f;
}

std::optional<AudioLevelSummary> summarize_levels(LevelAccumulator const& accumulator)
{
    if (accumulator.frame_count == 0)
        return std::nullopt;
    AudioLevelSummary summary;
    // The average takes in frames down to 25 dB below the level the loudest 5 percent reach, which
    // leaves out quiet pauses: a loud bin of 20 covers bins 0 to 45.
    auto loud_bin = static_cast<size_t>(-level_histogram_percentile(accumulator, 0.05, HistogramSide::Loud));
    summary.speech_level_dbfs = power_mean_dbfs(accumulator, std::min<size_t>(loud_bin + 25, 100));
    summary.noise_floor_dbfs = level_histogram_percentile(accumulator, 0.1, HistogramSide::Quiet);
    summary.peak_dbfs = level_to_dbfs(accumulator.peak);
    summary.clipped_ratio = static_cast<float>(static_cast<double>(accumulator.clipped_samples)
        / static_cast<double>(std::max<uint64_t>(1, accumulator.total_samples)));
    summary.frame_count = accumulator.frame_count;
    return summary;
}

}
