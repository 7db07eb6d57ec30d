/*
 * Checks the audio helpers one by one: the sample rate converter, the mixer that averages channels
 * into one, and the conversions between integer and float samples. The converter and the mixer
 * carry unfinished input from one call to the next, so their tests feed blocks and look at what
 * comes out of each call. A call replaces the contents of its output vector, so results that
 * belong together are gathered in a second one. A stream through the converter ends with a flush.
 */
#include "audio/channel_mixer.h"
#include "audio/linear_resampler.h"
#include "audio/sample_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace murmaline::audio {
namespace {

std::vector<float> ramp(size_t count)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(i) / static_cast<float>(count);
    return samples;
}

std::vector<float> resample_whole(uint32_t from, uint32_t to, std::vector<float> const& input)
{
    LinearResampler resampler(from, to);
    // flush overwrites the vector it is given, so the tail needs its own or the samples from
    // process would be lost.
    std::vector<float> out, tail;
    resampler.process(input, out);
    resampler.flush(tail);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

TEST(LinearResampler, TakesEveryThirdSampleFrom48To16Kilohertz)
{
    auto input = ramp(30);
    auto out = resample_whole(48000, 16000, input);
    ASSERT_EQ(out.size(), 10u);
    // One output step is 48000 / 16000 = 3 input samples, so each output falls exactly on an input
    // sample and nothing is interpolated: output 9 is input 27.
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_FLOAT_EQ(out[i], input[3 * i]);
}

TEST(LinearResampler, EqualRatesPassSamplesThroughUnchanged)
{
    auto input = ramp(1000);
    input[7] = -0.75f;
    EXPECT_EQ(resample_whole(16000, 16000, input), input);
}

TEST(LinearResampler, InterpolatesBetweenNeighbours)
{
    // The step is 8000 / 16000 = 0.5, so outputs stand at positions 0, 0.5, 1, 1.5, 2 and 2.5.
    // Position 0.5 gives (0 + 1) / 2 = 0.5.
    std::vector<float> input { 0.0f, 1.0f, 0.0f };
    auto out = resample_whole(8000, 16000, input);
    // The lone last sample is repeated at flush, so it comes out at both
    // half steps.
    std::vector<float> expected { 0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f };
    EXPECT_EQ(out, expected);
}

TEST(LinearResampler, RandomBlockSizesGiveTheSameOutputAsOneBlock)
{
    // The fixed seed gives the engine the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> input(48000);
    for (auto& value : input)
        value = sample(random);
    struct Rates {
        uint32_t from;
        uint32_t to;
    };
    for (auto const [from, to] : { Rates { 48000, 16000 }, Rates { 44100, 16000 }, Rates { 16000, 48000 }, Rates { 22050, 16000 }, Rates { 96000, 8000 } }) {
        SCOPED_TRACE(::testing::Message() << from << " -> " << to);
        auto whole = resample_whole(from, to, input);
        for (size_t max_block : { 1u, 2u, 7u, 512u }) {
            std::uniform_int_distribution<size_t> block_size(1, max_block);
            LinearResampler resampler(from, to);
            std::vector<float> pieces, out;
            for (size_t offset = 0; offset < input.size();) {
                // The draw is at least 1, so the loop moves on each time, and the min cuts the
                // last block to what is left.
                size_t size = std::min(block_size(random), input.size() - offset);
                resampler.process(std::span(input).subspan(offset, size), out);
                pieces.insert(pieces.end(), out.begin(), out.end());
                offset += size;
            }
            resampler.flush(out);
            pieces.insert(pieces.end(), out.begin(), out.end());
            // The sizes must agree exactly, which also keeps the indexing below in range; the
            // values may differ by 1e-6.
            ASSERT_EQ(pieces.size(), whole.size()) << "blocks up to " << max_block;
            for (size_t i = 0; i < whole.size(); ++i)
                ASSERT_NEAR(pieces[i], whole[i], 1e-6) << "sample " << i << ", blocks up to " << max_block;
        }
    }
}

TEST(LinearResampler, FlushLetsALoneSampleOut)
{
    LinearResampler resampler(48000, 16000);
    std::vector<float> out;
    // A single sample has no right-hand neighbour yet, so process holds it back. flush lets it out
    // as it is and leaves nothing for a second flush.
    resampler.process(std::vector<float> { 0.25f }, out);
    EXPECT_TRUE(out.empty());
    resampler.flush(out);
    EXPECT_EQ(out, std::vector<float> { 0.25f });
    resampler.flush(out);
    EXPECT_TRUE(out.empty());
}

TEST(ChannelMixer, AveragesFramesAndKeepsSplitFramesForTheNextBlock)
{
    ChannelMixer mixer(2);
    std::vector<float> out;
    // The frame 1.0, 0.0 averages to 0.5 and the odd 0.5 waits. The next block completes it, (0.5
    // + 0.5) / 2 = 0.5, and then gives (-1.0 - 0.5) / 2 = -0.75.
    mixer.mix(std::vector<float> { 1.0f, 0.0f, 0.5f }, out);
    EXPECT_EQ(out, std::vector<float> { 0.5f });
    mixer.mix(std::vector<float> { 0.5f, -1.0f, -0.5f }, out);
    EXPECT_EQ(out, (std::vector<float> { 0.5f, -0.75f }));

    ChannelMixer three(3);
    three.mix(std::vector<float> { 0.3f }, out);
    EXPECT_TRUE(out.empty());
    three.mix(std::vector<float> { 0.3f, 0.3f, 0.9f, 0.0f, 0.0f }, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0], 0.3f);
    EXPECT_FLOAT_EQ(out[1], 0.3f);

    ChannelMixer mono(1);
    mono.mix(std::vector<float> { 0.1f, 0.2f }, out);
    EXPECT_EQ(out, (std::vector<float> { 0.1f, 0.2f }));
}

TEST(SampleConversion, FloatTo16BitSaturatesTruncatesAndSilencesNan)
{
    struct Case {
        float input;
        int16_t expected;
    };
    float const infinity = std::numeric_limits<float>::infinity();
    // The scale is 32767 and the fraction is cut toward zero: 0.99999 becomes 32766.67 and so
    // 32766, -0.5 becomes -16383.5 and so -16383. Inputs beyond 1.0 either way, infinities
    // included, stop at 32767 or -32767, so -32768 does not come out.
    for (auto const& c : std::vector<Case> { { 0.0f, 0 }, { 1.0f, 32767 }, { -1.0f, -32767 }, { 2.5f, 32767 }, { -7.0f, -32767 }, { 0.99999f, 32766 },
             { -0.5f, -16383 }, { 1.0f / 32767.0f * 1.5f, 1 }, { std::nanf(""), 0 }, { infinity, 32767 }, { -infinity, -32767 } }) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(f32_to_i16(c.input), c.expected);
    }
}

TEST(SampleConversion, DeviceFormatsToFloat)
{
    EXPECT_FLOAT_EQ(i16_to_f32(32767), 1.0f);
    // The divisor is 32767 for both signs, so the lowest integer lands slightly below -1.0.
    EXPECT_FLOAT_EQ(i16_to_f32(-32768), -32768.0f / 32767.0f);
    EXPECT_FLOAT_EQ(u16_to_f32(0), -1.0f);
    EXPECT_FLOAT_EQ(u16_to_f32(65535), 1.0f);
    // The range 0 to 65535 has its middle at 32767.5, so no integer maps to exactly zero; 32768
    // gives about 0.000015.
    EXPECT_NEAR(u16_to_f32(32768), 0.0f, 1e-4);
}

}
}
