#include "audio/device_choice.h"

#include "common/text.h"

#include <algorithm>
#include <tuple>

namespace murmaline::audio {

using platform::SampleFormat;

// An empty `requested` matches the first device that has a name, so callers should pass a
// non-blank one, as requested_device_name returns.
std::optional<size_t> find_device_by_name(std::span<platform::AudioDevice const> devices, std::string_view requested)
{
    std::string needle = common::ascii_lower(requested);
    for (size_t i = 0; i < devices.size(); ++i) {
        auto const& name = devices[i].name;
        if (name && common::ascii_lower(*name).find(needle) != std::string::npos)
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> requested_device_name(std::optional<std::string> const& stored, std::optional<std::string> const& from_environment)
{
    if (auto name = common::non_blank(stored))
        return name;
    return common::non_blank(from_environment);
}

namespace {

// Lower is better; no rank excludes the range altogether.
std::optional<int> format_rank(SampleFormat format)
{
    switch (format) {
    case SampleFormat::F32:
        return 0;
    case SampleFormat::I16:
        return 1;
    case SampleFormat::U16:
        return 2;
    case SampleFormat::Other:
        break;
    }
    return std::nullopt;
}

uint64_t rate_distance(platform::InputConfigRange const& range, uint32_t rate)
{
    // The comparisons come before the subtractions because unsigned values would wrap around.
    if (rate < range.min_rate)
        return range.min_rate - rate;
    if (rate > range.max_rate)
        return rate - range.max_rate;
    return 0;
}

}

std::optional<ChosenConfig> choose_input_config(std::span<platform::InputConfigRange const> ranges, uint32_t rate, uint16_t channels)
{
    using Score = std::tuple<uint32_t, uint64_t, int>;
    std::optional<Score> best_score;
    platform::InputConfigRange const* best = nullptr;
    for (auto const& range : ranges) {
        auto rank = format_rank(range.format);
        // Dropping ranges with too few channels keeps the subtraction below from going negative,
        // and dropping inverted ones is needed because std::clamp requires min <= max.
        if (!rank || range.channels < channels || range.min_rate > range.max_rate)
            continue;
        // For 16000 Hz mono, a mono f32 range of 44100 to 48000 scores (0, 28100, 0) and beats a
        // stereo one of 8000 to 48000 with (1, 0, 0): spare channels outweigh any rate distance.
        // The mono range is then opened at 44100.
        Score score { static_cast<uint32_t>(range.channels - channels), rate_distance(range, rate), *rank };
        if (!best_score || score < *best_score) {
            best_score = score;
            best = &range;
        }
    }
    if (!best)
        return std::nullopt;
    ChosenConfig chosen;
    chosen.config = { std::clamp(rate, best->min_rate, best->max_rate), best->channels, best->format };
    // A format other than f32 alone does not count as software conversion.
    chosen.software_conversion = std::get<0>(*best_score) > 0 || std::get<1>(*best_score) > 0;
    return chosen;
}

std::string_view sample_format_name(SampleFormat format)
{
    switch (format) {
    case SampleFormat::F32:
        return "f32";
    case SampleFormat::I16:
        return "i16";
    case SampleFormat::U16:
        return "u16";
    case SampleFormat::Other:
        break;
    }
    return "other";
}

}
