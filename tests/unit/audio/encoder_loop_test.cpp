/*
 * Drives the step from captured floats to a finished recording: samples leave a SampleBuffer, are
 * mixed to mono, resampled, measured and encoded as Ogg Opus or MP3. The tests enter it at
 * different depths: pass by pass, block by block through process, through the encoder thread with
 * its stop flag and finish channel, and through a single call for a complete buffer. finish comes
 * last and yields the bytes, sample count and level, which independent decoders then check.
 */
#include "audio/encoder_loop.h"

#include "support/audio_oracles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

namespace murmaline::audio {
namespace {

using Pass = EncoderLoop::Pass;

// Interleaved stereo whose right side is the left inverted at half strength, so the mono mix is a
// quarter of the left: a peak of 0.4 becomes 0.1.
std::vector<float> stereo_tone(size_t frames, double rate)
{
    std::vector<float> samples;
    for (size_t i = 0; i < frames; ++i) {
        auto value = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * 300.0 * static_cast<double>(i) / rate));
        samples.push_back(value);
        samples.push_back(-value * 0.5f);
    }
    return samples;
}

EncoderConfig config(uint32_t capture_rate, uint16_t capture_channels, uint32_t target_rate, AudioFormat format = AudioFormat::OggOpus)
{
    return { capture_rate, capture_channels, target_rate, 1, 1, format };
}

TEST(EncoderLoop, DrainsTheBufferPassByPassThenFinishes)
{
    auto buffer = std::make_shared<SampleBuffer>();
    auto loop = EncoderLoop::create(config(16000, 1, 16000), buffer);
    ASSERT_TRUE(loop);
    // An empty buffer means Idle while capture may still add samples, and Drained once the
    // argument says that it has stopped.
    EXPECT_EQ(*loop->pass(false), Pass::Idle);
    buffer->append(std::vector<float>(20000, 0.1f));
    EXPECT_EQ(*loop->pass(false), Pass::Worked);
    // One pass takes at most max_take samples. The 20000 need three working passes, and a fourth
    // finds nothing and reports Drained.
    EXPECT_EQ(buffer->size(), 20000u - EncoderLoop::max_take);
    EXPECT_EQ(*loop->pass(true), Pass::Worked);
    EXPECT_EQ(*loop->pass(true), Pass::Worked);
    EXPECT_EQ(*loop->pass(true), Pass::Drained);
    auto result = loop->finish();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sample_count, 20000u);
    EXPECT_EQ(result->format, AudioFormat::OggOpus);
    ASSERT_TRUE(result->level);
    // Levels are measured in frames of 320 samples at 16000 Hz: 20000 / 320 = 62.5, and the
    // unfinished half frame is not counted.
    EXPECT_EQ(result->level->frame_count, 62u);
    auto decoded = testing::decode_ogg_opus(result->bytes);
    ASSERT_TRUE(decoded.opened);
    // Opus is decoded at 48 kHz, three times the input rate: 20000 * 3 = 60000.
    EXPECT_EQ(decoded.pcm_total, 60000);
}

TEST(EncoderLoop, MixesAndResamples48KilohertzStereoTo16KilohertzMono)
{
    auto buffer = std::make_shared<SampleBuffer>();
    auto loop = EncoderLoop::create(config(48000, 2, 16000), buffer);
    ASSERT_TRUE(loop);
    // The blocks have 999 values, an odd number, so a left sample is often parted from its right
    // one. The loop has to keep the odd value for the next call, or the channels would swap from
    // there on.
    auto input = stereo_tone(48000, 48000);
    // Blocks that split stereo frames.
    for (size_t offset = 0; offset < input.size(); offset += 999)
        ASSERT_TRUE(loop->process(std::span(input).subspan(offset, std::min<size_t>(999, input.size() - offset))));
    auto result = loop->finish();
    ASSERT_TRUE(result);
    // 48000 frames at a third of the rate are exactly 16000, which holds only if finish also
    // flushes what the resampler still keeps back.
    EXPECT_EQ(result->sample_count, 16000u);
    auto decoded = testing::decode_ogg_opus(result->bytes);
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.channels, 1);
    // The stream header names the rate after resampling, not the capture rate.
    EXPECT_EQ(decoded.input_rate, 16000u);
    // 0.4 on the left and -0.2 on the right mix to 0.1.
    ASSERT_TRUE(result->level);
    EXPECT_NEAR(result->level->peak_dbfs, 20 * std::log10(0.1), 0.1);
}

TEST(EncoderLoop, Mp3TargetOfTwoChannelsHoldsTheMonoMixTwice)
{
    auto buffer = std::make_shared<SampleBuffer>();
    EncoderConfig stereo { 16000, 1, 16000, 2, 2, AudioFormat::Mp3 };
    auto loop = EncoderLoop::create(stereo, buffer);
    ASSERT_TRUE(loop);
    std::vector<float> mono(16000);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000));
    ASSERT_TRUE(loop->process(mono));
    auto result = loop->finish();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->format, AudioFormat::Mp3);
    // Counted per channel: 16000, although the stream holds each value twice.
    EXPECT_EQ(result->sample_count, 16000u);
    auto decoded = testing::decode_mp3(result->bytes);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.channels, 2);
}

TEST(EncoderLoop, AnOpusRateOf44100FailsAtOnce)
{
    // The rate is checked on creation, before any sample is taken, so a bad configuration cannot
    // fail halfway through a recording.
    auto loop = EncoderLoop::create(config(44100, 1, 44100), std::make_shared<SampleBuffer>());
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().to_string(), "opus error: Invalid Sample Rate: 44100");
}

TEST(EncoderThread, KeepsEverySampleAppendedBeforeTheStopFlag)
{
    auto buffer = std::make_shared<SampleBuffer>();
    auto stop_flag = std::make_shared<std::atomic<bool>>(false);
    // finish stays open and unused until the test ends. Closing it would also stop the encoder,
    // and the flag would no longer be what is tested.
    auto [finish, finish_receiver] = Channel<Signal>::create();
    std::thread encoder;
    // Starts as an error, so the check at the end passes only if the thread has stored a result.
    // The main thread reads it after join, which makes the access free of a race.
    std::expected<EncoderResult, AudioError> result = std::unexpected(AudioError::thread_start());
    encoder = std::thread([&, receiver = std::move(finish_receiver)]() mutable {
        result = audio_encoder_thread({ std::move(receiver), buffer, stop_flag, config(16000, 1, 16000) });
    });
    for (int i = 0; i < 50; ++i)
        buffer->append(std::vector<float>(320, 0.2f));
    // All 50 * 320 = 16000 samples are in the buffer before the flag is set. The encoder must
    // therefore empty the buffer once more after it sees the flag, or the last blocks could be
    // lost.
    stop_flag->store(true);
    encoder.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sample_count, 16000u);
}

TEST(EncoderThread, FinishSignalOrClosedChannelEndsIt)
{
    // The first round sends a signal and then closes the channel, the second only closes it. The
    // stop flag stays false in both, so the channel alone ends the thread, and the 1600 samples
    // queued beforehand must still be encoded.
    for (bool send : { true, false }) {
        auto buffer = std::make_shared<SampleBuffer>();
        buffer->append(std::vector<float>(1600, 0.0f));
        auto [finish, finish_receiver] = Channel<Signal>::create();
        std::expected<EncoderResult, AudioError> result = std::unexpected(AudioError::thread_start());
        std::thread encoder([&, receiver = std::move(finish_receiver)]() mutable {
            result = audio_encoder_thread({ std::move(receiver), buffer, std::make_shared<std::atomic<bool>>(false), config(16000, 1, 16000, AudioFormat::Mp3) });
        });
        if (send)
            finish.send(Signal {});
        finish.release();
        encoder.join();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->sample_count, 1600u);
        EXPECT_EQ(result->format, AudioFormat::Mp3);
    }
}

TEST(EncodeCapturedSamples, EmptyBufferGivesAValidStreamWithoutLevel)
{
    auto result = encode_captured_samples(config(16000, 1, 16000), {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sample_count, 0u);
    EXPECT_FALSE(result->level);
    auto inspection = testing::inspect_ogg(result->bytes);
    ASSERT_TRUE(inspection.valid) << inspection.error;
    // Two header packets and one audio packet: a stream needs a last page to carry the end mark,
    // even with no sound. It decodes to zero samples.
    EXPECT_EQ(inspection.packets.size(), 3u);
    EXPECT_TRUE(inspection.pages.back().end);
    auto decoded = testing::decode_ogg_opus(result->bytes);
    ASSERT_TRUE(decoded.opened) << decoded.error;
    EXPECT_EQ(decoded.pcm_total, 0);
}

}
}
