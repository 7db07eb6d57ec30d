/*
 * Feeds sample blocks to a CaptureSink on the test's own thread and checks the three places its
 * results go: level messages in a channel, converted samples in a shared SampleBuffer, and a
 * shared count of values. A manual clock drives the sink, so the limit on level messages can be
 * tested to the millisecond. The last two tests leave the sink out and call the block measurement
 * and the buffer directly.
 */
#include "audio/capture_sink.h"

#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace murmaline::audio {
namespace {

using namespace std::chrono_literals;

struct SinkFixture : ::testing::Test {
    // Members are built in declaration order and sink is initialised from the four above it, so it
    // has to stay last.
    testing::ManualClock clock;
    std::shared_ptr<SampleBuffer> buffer = std::make_shared<SampleBuffer>();
    std::shared_ptr<CaptureSink::Counter> seen = std::make_shared<CaptureSink::Counter>(0);
    std::pair<Channel<AudioLevelSample>::Sender, Channel<AudioLevelSample>::Receiver> levels = Channel<AudioLevelSample>::create();
    CaptureSink sink { buffer, seen, levels.first, clock };

    // Drains the channel without blocking and stops at the first status that is not Value. Samples
    // are consumed, so a second call returns only what was sent since the first.
    std::vector<AudioLevelSample> received()
    {
        std::vector<AudioLevelSample> samples;
        std::optional<AudioLevelSample> sample;
        while (levels.second.try_receive(&sample) == ReceiveStatus::Value)
            samples.push_back(*sample);
        return samples;
    }
};

TEST_F(SinkFixture, SendsALevelAtMostEvery80MillisecondsOfTheMonotonicClock)
{
    std::vector<float> block(160, 0.5f);
    sink.audio_data_callback(block); // the first block always sends
    // 79 ms after the first send is still too early; one more millisecond reaches exactly 80 and
    // sends. The fourth block arrives at that same instant and is held back, which leaves two.
    clock.advance(79ms);
    sink.audio_data_callback(block);
    clock.advance(1ms);
    sink.audio_data_callback(block);
    sink.audio_data_callback(block);
    EXPECT_EQ(received().size(), 2u);

    // The wall clock going back an hour neither floods nor silences.
    clock.set_wall_ms(1'700'000'000'000 - 3'600'000);
    sink.audio_data_callback(block);
    clock.advance(80ms);
    sink.audio_data_callback(block);
    auto after_jump = received();
    ASSERT_EQ(after_jump.size(), 1u);
    // The interval is judged on monotonic time but the stamp is wall time, and advance moves both:
    // the wall clock set back an hour, plus 80 ms.
    EXPECT_EQ(after_jump[0].timestamp_ms, 1'700'000'000'000u - 3'600'000 + 80);
}

TEST_F(SinkFixture, LevelIsTheRmsAndPeakOfTheBlock)
{
    std::vector<float> block { 0.5f, -0.5f, 0.5f, -1.0f };
    sink.audio_data_callback(block);
    auto samples = received();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_FLOAT_EQ(samples[0].peak, 1.0f);
    // The squares sum to 3 * 0.25 + 1 = 1.75, and sqrt(1.75 / 4) is about 0.6614. The peak is a
    // magnitude, so -1.0 counts as 1.0.
    EXPECT_FLOAT_EQ(samples[0].rms, std::sqrt((0.25f * 3 + 1.0f) / 4));
    EXPECT_EQ(samples[0].timestamp_ms, 1'700'000'000'000u);
    EXPECT_EQ(to_json(samples[0]).dump(), R"({"rms":0.6614378094673157,"peak":1.0,"timestamp_ms":1700000000000})");
}

TEST_F(SinkFixture, ConvertsDeviceFormatsCountsAndBuffersEveryValue)
{
    std::vector<int16_t> i16 { 32767, -32767, 0 };
    std::vector<uint16_t> u16 { 0, 65535 };
    std::vector<float> f32 { std::nanf(""), 0.25f };
    sink.on_samples(std::span<int16_t const>(i16));
    sink.on_samples(std::span<uint16_t const>(u16));
    sink.on_samples(std::span<float const>(f32));
    // Values are counted, not blocks: 3 + 2 + 2 = 7.
    EXPECT_EQ(seen->load(), 7u);
    auto all = buffer->take_all();
    // Signed full scale maps to plus and minus 1, unsigned 0 and 65535 map to the same two ends,
    // and NaN is stored as 0.
    std::vector<float> expected { 1.0f, -1.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.25f };
    ASSERT_EQ(all.size(), expected.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_FLOAT_EQ(all[i], expected[i]) << i;
}

TEST(MeasureBlockLevel, EmptyBlockIsSilentAndNanIsLeftOutOfThePeak)
{
    auto empty = measure_block_level({});
    EXPECT_EQ(empty.rms, 0.0f);
    EXPECT_EQ(empty.peak, 0.0f);
    std::vector<float> block { std::nanf(""), -0.5f };
    EXPECT_FLOAT_EQ(measure_block_level(block).peak, 0.5f);
}

TEST(SampleBuffer, TakesFromTheFrontInOrderAcrossCompaction)
{
    SampleBuffer buffer;
    std::vector<float> values(200000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i);
    buffer.append(values);
    std::vector<float> taken, all;
    // 81920 is ten takes of 8192, so the extra append happens once, in the middle of draining. The
    // last take with data is a short one of 3397 values (200005 - 24 * 8192). Each take must
    // replace the contents of taken, or values would be collected twice.
    while (buffer.try_take(8192, taken) == SampleBuffer::TakeStatus::Taken && !taken.empty()) {
        all.insert(all.end(), taken.begin(), taken.end());
        if (all.size() == 81920)
            buffer.append(std::vector<float>(5, -1.0f));
    }
    ASSERT_EQ(all.size(), values.size() + 5);
    EXPECT_TRUE(std::equal(values.begin(), values.end(), all.begin()));
    EXPECT_EQ(all.back(), -1.0f);
    EXPECT_EQ(buffer.size(), 0u);
}

}
}
