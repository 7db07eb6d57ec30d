/*
 * Table-style checks of the decisions made before an input stream is opened, with no audio host
 * involved. One function finds a device by part of its name, one picks the wanted name from the
 * stored setting or the environment, and one picks a stream configuration from the ranges a device
 * offers. The last ranks ranges by extra channels, then by distance from the wanted rate, then by
 * sample format, and reports whether software must convert the result.
 */
#include "audio/device_choice.h"

#include <gtest/gtest.h>

namespace murmaline::audio {
namespace {

using platform::InputConfigRange;
using platform::SampleFormat;

TEST(FindDeviceByName, MatchesAPartOfTheNameInAnyCase)
{
    // The first device has no name, so the search has to step over it. Its id is still asked for
    // below, to show that ids are not searched.
    std::vector<platform::AudioDevice> devices {
        { "hw:0", std::nullopt },
        { "default", "Default Audio Device" },
        { "hw:1", "USB Audio CODEC" },
        { "hw:2", "Second USB Audio CODEC" },
    };
    struct Case {
        char const* requested;
        std::optional<size_t> expected;
    };
    // "usb" fits both indexes 2 and 3, and the earlier one wins; "second" fits only index 3.
    // "hw:0" is just an id, so it finds nothing.
    for (auto const& c : std::vector<Case> { { "usb", 2 }, { "USB AUDIO codec", 2 }, { "default", 1 }, { "second", 3 }, { "hdmi", std::nullopt }, { "hw:0", std::nullopt } }) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(find_device_by_name(devices, c.requested), c.expected);
    }
}

TEST(RequestedDeviceName, StoredNameWinsOverTheEnvironmentAndBlankCountsAsAbsent)
{
    // Both inputs are trimmed before they are judged, so a stored name of spaces falls through to
    // the environment. When both are blank or missing the result is nullopt, not an empty string.
    EXPECT_EQ(requested_device_name("  USB  ", "Env Mic"), "USB");
    EXPECT_EQ(requested_device_name("   ", " Env Mic "), "Env Mic");
    EXPECT_EQ(requested_device_name(std::nullopt, ""), std::nullopt);
    EXPECT_EQ(requested_device_name(std::nullopt, std::nullopt), std::nullopt);
}

// One row of the table below. An empty expected means that no range is usable; software_conversion
// is then not compared.
struct ConfigCase {
    char const* name;
    std::vector<InputConfigRange> ranges;
    uint32_t rate;
    uint16_t channels;
    std::optional<platform::StreamConfig> expected;
    bool software_conversion;
};

TEST(ChooseInputConfig, ScoresChannelsThenRateThenFormat)
{
    // The wanted rate is clamped into each range, and the distance is what the clamp moved it: for
    // 16000 Hz, 8000 to 11025 is 4975 away and 44100 is 28100 away, so 11025 wins. Channels come
    // first, so mono at 44100 beats stereo at exactly 16000. Ranges with fewer channels than
    // wanted, or with format Other, are dropped. The conversion flag follows rate and channels
    // alone: an exact I16 match needs none.
    std::vector<ConfigCase> cases {
        { "exact match", { { 1, 8000, 48000, SampleFormat::I16 } }, 16000, 1, platform::StreamConfig { 16000, 1, SampleFormat::I16 }, false },
        { "only 48 kHz stereo for 16 kHz mono", { { 2, 48000, 48000, SampleFormat::F32 } }, 16000, 1, platform::StreamConfig { 48000, 2, SampleFormat::F32 }, true },
        { "fewer extra channels beat a closer rate", { { 2, 16000, 16000, SampleFormat::F32 }, { 1, 44100, 48000, SampleFormat::F32 } }, 16000, 1,
            platform::StreamConfig { 44100, 1, SampleFormat::F32 }, true },
        { "f32 beats i16", { { 1, 16000, 48000, SampleFormat::I16 }, { 1, 16000, 48000, SampleFormat::F32 } }, 16000, 1, platform::StreamConfig { 16000, 1, SampleFormat::F32 }, false },
        { "i16 beats u16", { { 1, 16000, 48000, SampleFormat::U16 }, { 1, 16000, 48000, SampleFormat::I16 } }, 16000, 1, platform::StreamConfig { 16000, 1, SampleFormat::I16 }, false },
        { "rate clamped up into the range", { { 1, 22050, 96000, SampleFormat::F32 } }, 16000, 1, platform::StreamConfig { 22050, 1, SampleFormat::F32 }, true },
        { "rate clamped down into the range", { { 1, 8000, 12000, SampleFormat::F32 } }, 16000, 1, platform::StreamConfig { 12000, 1, SampleFormat::F32 }, true },
        { "the nearer range wins", { { 1, 44100, 44100, SampleFormat::F32 }, { 1, 8000, 11025, SampleFormat::F32 } }, 16000, 1,
            platform::StreamConfig { 11025, 1, SampleFormat::F32 }, true },
        { "first of equal ranges wins", { { 2, 48000, 48000, SampleFormat::I16 }, { 2, 48000, 48000, SampleFormat::I16 } }, 16000, 1,
            platform::StreamConfig { 48000, 2, SampleFormat::I16 }, true },
        { "too few channels", { { 1, 16000, 48000, SampleFormat::F32 } }, 16000, 2, std::nullopt, false },
        { "unusable format only", { { 1, 16000, 48000, SampleFormat::Other } }, 16000, 1, std::nullopt, false },
        { "no ranges", {}, 16000, 1, std::nullopt, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto chosen = choose_input_config(c.ranges, c.rate, c.channels);
        // ASSERT leaves the whole test at the first row that disagrees, and it also guards the
        // read of expected further down.
        ASSERT_EQ(chosen.has_value(), c.expected.has_value());
        if (!chosen)
            continue;
        EXPECT_EQ(chosen->config, *c.expected);
        EXPECT_EQ(chosen->software_conversion, c.software_conversion);
    }
}

TEST(ChooseInputConfig, TheFirstOfEqualRangesIsTheOneReturned)
{
    // Equal scores, different positions: the earlier range's rate window
    // clamps differently from the later one's, which shows which was taken.
    std::vector<InputConfigRange> ranges { { 1, 8000, 16000, SampleFormat::F32 }, { 1, 16000, 48000, SampleFormat::F32 } };
    auto chosen = choose_input_config(ranges, 16000, 1);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->config.sample_rate, 16000u);
    // 24000 and 8000 are both 8000 Hz away from 16000, so only the position decides, and the
    // result shows which range was taken.
    std::vector<InputConfigRange> reversed { { 1, 24000, 48000, SampleFormat::F32 }, { 1, 8000, 8000, SampleFormat::F32 } };
    EXPECT_EQ(choose_input_config(reversed, 16000, 1)->config.sample_rate, 24000u);
}

}
}
