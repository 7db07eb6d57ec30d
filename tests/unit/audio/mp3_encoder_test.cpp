/*
 * Encodes generated tones with Mp3Encoder, decodes them with an independent decoder and compares
 * what survives a lossy codec: length, pitch, channel count and likeness of the channels. Each
 * encoder is used in one order: create, encode for zero or more blocks, then finish, which flushes
 * and returns the stream. The last test pins the texts that LAME's error codes are turned into.
 */
#include "audio/mp3_encoder.h"

#include "support/audio_oracles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace murmaline::audio {
namespace {

// Interleaved, with the same value in each channel. Its peak of 12000 leaves room for overshoot
// from the codec.
std::vector<int16_t> tone(size_t frames, uint32_t rate, int channels)
{
    std::vector<int16_t> samples;
    for (size_t i = 0; i < frames; ++i) {
        auto value = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 500.0 * static_cast<double>(i) / rate));
        for (int channel = 0; channel < channels; ++channel)
            samples.push_back(value);
    }
    return samples;
}

// Zero crossings per second of one channel, away from the encoder's delay
// and padding at both ends, with a little hysteresis against coding noise:
// a 500 Hz tone has 1000.
double crossings_per_second(std::vector<int16_t> const& pcm, int channels, int channel, long rate)
{
    size_t frames = pcm.size() / static_cast<size_t>(channels);
    // Only the middle half is examined: of 20000 frames, 5000 up to 15000.
    size_t first = frames / 4, last = frames * 3 / 4;
    size_t crossings = 0;
    int sign = 0;
    for (size_t i = first; i < last; ++i) {
        int16_t value = pcm[i * channels + channel];
        // Values within 2000 of zero keep the previous sign, so noise near a crossing is not
        // counted as several. The sign stays 0 until the first strong value, and the step away
        // from 0 is not counted as a crossing.
        int now = value > 2000 ? 1 : (value < -2000 ? -1 : sign);
        crossings += sign != 0 && now != sign;
        sign = now;
    }
    // Scales the count to one second: 500 crossings in 8000 frames at 16000 Hz give 1000.
    return static_cast<double>(crossings) * static_cast<double>(rate) / static_cast<double>(last - first);
}

// LAME's encoder delay plus the decoder's, at least one granule: what a
// complete stream decodes to beyond its input.
constexpr size_t minimum_delay = 576;

TEST(Mp3Encoder, MonoRecordingDecodesToTheSameTone)
{
    auto encoder = Mp3Encoder::create(16000, 1);
    ASSERT_TRUE(encoder) << encoder.error().to_string();
    auto pcm = tone(16000, 16000, 1);
    // 1000 divides 16000 evenly; with another length the last subspan would reach past the end. It
    // is not a multiple of the 576 samples in an MP3 frame at this rate, so the encoder has to
    // hold a remainder between calls.
    for (size_t offset = 0; offset < pcm.size(); offset += 1000)
        ASSERT_TRUE((*encoder)->encode(std::span(pcm).subspan(offset, 1000)));
    auto stream = (*encoder)->finish();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->sample_count, 16000u);
    // 24 kbit/s for one second, give or take a frame and the flush.
    EXPECT_GT(stream->bytes.size(), 2000u);
    // 24000 bits are 3000 bytes, and the two limits sit around that.
    EXPECT_LT(stream->bytes.size(), 4500u);

    auto decoded = testing::decode_mp3(stream->bytes);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.rate, 16000);
    EXPECT_EQ(decoded.channels, 1);
    // The whole second comes out, after the codec's delay.
    EXPECT_GE(decoded.pcm.size(), 16000u + minimum_delay);
    // The upper limit catches a stream with surplus frames, which the lower one would let through.
    EXPECT_LT(decoded.pcm.size(), 16000u + 3000u);
    EXPECT_NEAR(crossings_per_second(decoded.pcm, 1, 0, decoded.rate), 1000.0, 30.0);
}

TEST(Mp3Encoder, TwoChannelsHoldTheSameSignal)
{
    auto encoder = Mp3Encoder::create(16000, 2);
    ASSERT_TRUE(encoder);
    EXPECT_EQ((*encoder)->channels(), 2);
    auto pcm = tone(32000, 16000, 2);
    ASSERT_TRUE((*encoder)->encode(pcm));
    auto stream = (*encoder)->finish();
    ASSERT_TRUE(stream);
    // Counted per channel: 32000 frames, although 64000 values went in.
    EXPECT_EQ(stream->sample_count, 32000u);
    auto decoded = testing::decode_mp3(stream->bytes);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.channels, 2);
    // At 24 kbit/s LAME writes stereo at half the input rate.
    EXPECT_EQ(decoded.rate, 8000);
    // Two seconds at the halved rate of 8000 Hz are 16000 frames; the size is divided by 2 because
    // both channels are interleaved.
    EXPECT_GE(decoded.pcm.size() / 2, 16000u + minimum_delay);
    double difference = 0, level = 0;
    for (size_t i = 0; i + 1 < decoded.pcm.size(); i += 2) {
        difference += std::abs(decoded.pcm[i] - decoded.pcm[i + 1]);
        level += std::abs(decoded.pcm[i]);
    }
    // Coding is lossy, so the channels need not match exactly. The summed difference may be up to
    // 2% of the summed level, which does not depend on length or loudness.
    EXPECT_LT(difference, level * 0.02);
    // Looks at the second channel. The pitch must be unchanged by the lower rate: 500 Hz still
    // crosses zero 1000 times a second.
    EXPECT_NEAR(crossings_per_second(decoded.pcm, 2, 1, decoded.rate), 1000.0, 30.0);
}

TEST(Mp3Encoder, ChannelCountIsClampedAndAnEmptyRecordingStillFinishes)
{
    // Counts outside 1 to 2 are moved to the nearer end and not refused.
    EXPECT_EQ((*Mp3Encoder::create(16000, 0))->channels(), 1);
    EXPECT_EQ((*Mp3Encoder::create(16000, 6))->channels(), 2);
    auto encoder = Mp3Encoder::create(16000, 1);
    // finish without any encode call must succeed too, as for a recording stopped at once.
    auto stream = (*encoder)->finish();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->sample_count, 0u);
}

TEST(Mp3Encoder, ErrorCodesHaveTheirTexts)
{
    EXPECT_EQ(lame_init_error_text(-10), "alloc failure");
    EXPECT_EQ(lame_init_error_text(-11), "bad bitrate");
    EXPECT_EQ(lame_init_error_text(-12), "bad sample frequency");
    EXPECT_EQ(lame_init_error_text(-13), "internal error");
    // A code without a text of its own falls back to its number. Creation and encoding have
    // separate tables: creation knows -10 to -13, encoding -1 to -4.
    EXPECT_EQ(lame_init_error_text(-99), "error code=-99");
    EXPECT_EQ(lame_encode_error_text(-1), "output buffer is insufficient for encoder output");
    EXPECT_EQ(lame_encode_error_text(-2), "alloc failure");
    EXPECT_EQ(lame_encode_error_text(-3), "attempt to use uninitialized encoder");
    EXPECT_EQ(lame_encode_error_text(-4), "psycho acoustic problems");
    EXPECT_EQ(lame_encode_error_text(-5), "error code=-5");
    EXPECT_EQ(AudioError::mp3("bad bitrate").to_string(), "mp3 error: bad bitrate");
}

}
}
