/*
 * Covers reading WAV data, choosing a development WAV source from the environment, and running
 * start_input_stream on a real thread against a fake audio host. WAV files are assembled byte by
 * byte here, so malformed and unusual headers need no fixtures on disk. The thread tests share one
 * sequence: start with run, take the reply from the future, end capture through the stop channel,
 * join, and only then look at the buffer, the host or the log.
 */
#include "audio/capture_thread.h"
#include "audio/wav_reader.h"

#include "support/fake_audio_host.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace murmaline::audio {
namespace {

using namespace std::chrono_literals;

// Appends the low bytes of value, least significant first, as RIFF requires: 22050 (0x5622) in 2
// bytes becomes 22 56. bytes must not exceed 8, since a shift of 64 or more is undefined.
void put(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// Builds a whole WAV file in memory. Samples are written as 16-bit values whatever bits says, so
// callers that declare another width pass no samples.
std::string wav_bytes(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, std::vector<int16_t> const& samples, bool extra_chunk = false)
{
    std::string fmt;
    put(fmt, format, 2);
    put(fmt, channels, 2);
    put(fmt, rate, 4);
    // Bytes per second, then bytes per frame: 22050 Hz, 2 channels and 16 bits give 88200 and 4.
    put(fmt, rate * channels * bits / 8, 4);
    put(fmt, channels * bits / 8, 2);
    put(fmt, bits, 2);
    // The extensible form adds 22 bytes after the size field: 2 for valid bits, 4 for the channel
    // mask and 16 for the sub-format, whose first two bytes hold the real format code.
    if (format == 0xFFFE) {
        put(fmt, 22, 2);
        put(fmt, bits, 2);
        put(fmt, 0, 4);
        put(fmt, 1, 2); // PCM sub-format
        fmt.append(14, '\0');
    }
    std::string body = "WAVE";
    body += "fmt ";
    put(body, fmt.size(), 4);
    body += fmt;
    if (extra_chunk) {
        body += "LIST";
        // The stated length is 3, but chunks start at even offsets. A reader that skips only 3
        // bytes lands on the padding and misses the data chunk behind it.
        put(body, 3, 4);
        body += "abc";
        body.push_back('\0'); // padding to an even length
    }
    body += "data";
    put(body, samples.size() * 2, 4);
    for (int16_t sample : samples)
        put(body, static_cast<uint16_t>(sample), 2);
    std::string file = "RIFF";
    // The RIFF size counts everything after itself, starting with "WAVE".
    put(file, body.size(), 4);
    return file + body;
}

TEST(WavReader, ReadsSixteenBitPcmAndMixesFramesToMono)
{
    for (uint16_t format : { uint16_t(1), uint16_t(0xFFFE) }) {
        // Three stereo frames, each averaged to one value: (32767, 32767) gives 1, (-32767, 0)
        // gives -0.5 and (100, -100) cancels to 0. The odd LIST chunk sits before the data in both
        // rounds.
        auto wav = parse_wav(wav_bytes(format, 2, 22050, 16, { 32767, 32767, -32767, 0, 100, -100 }, true));
        ASSERT_TRUE(wav) << wav.error();
        EXPECT_EQ(wav->sample_rate, 22050u);
        EXPECT_EQ(wav->channels, 2);
        auto mono = wav->mono();
        ASSERT_EQ(mono.size(), 3u);
        EXPECT_FLOAT_EQ(mono[0], 1.0f);
        EXPECT_FLOAT_EQ(mono[1], -0.5f);
        EXPECT_FLOAT_EQ(mono[2], 0.0f);
    }
}

TEST(WavReader, RefusesWhatIsNotSixteenBitPcm)
{
    // Both the format code and the width have to fit: 8-bit PCM fails on the width, 32-bit data
    // with code 3 on both.
    EXPECT_EQ(parse_wav(wav_bytes(1, 1, 8000, 8, {})).error(), "expected 16-bit PCM");
    EXPECT_EQ(parse_wav(wav_bytes(3, 1, 8000, 32, {})).error(), "expected 16-bit PCM");
    EXPECT_FALSE(parse_wav("RIFF\x04\0\0\0WAVX"));
    EXPECT_FALSE(parse_wav(""));
}

TEST(DevelopmentSource, OnlyInDevelopmentIdentityWithAPath)
{
    common::MapEnv env;
    env.set("MURMALINE_DEV_AUDIO_WAV", " /tmp/voice.wav ");
    // The path is set, yet without the development identity it is ignored.
    EXPECT_FALSE(development_source(false, env));
    auto source = development_source(true, env);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->path, "/tmp/voice.wav");
    EXPECT_EQ(source->name, "Dev WAV file");
    env.set("MURMALINE_DEV_AUDIO_DEVICE_NAME", "  Test Voice ");
    EXPECT_EQ(development_source(true, env)->name, "Test Voice");
    // A blank path counts as absent, even though the device name is still set.
    env.set("MURMALINE_DEV_AUDIO_WAV", "   ");
    EXPECT_FALSE(development_source(true, env));
}

struct CaptureThreadFixture : ::testing::Test {
    testing::TempDir dir;
    testing::ManualClock clock;
    std::shared_ptr<testing::FakeAudioHost> host = testing::FakeAudioHost::with_default_microphone();
    std::shared_ptr<SampleBuffer> buffer = std::make_shared<SampleBuffer>();
    testing::LogCapture log;

    // What a test holds while capture runs. The thread has to be joined before this is destroyed,
    // because destroying a joinable std::thread terminates the process. stop is optional so that a
    // test can either send a signal or drop the sender.
    struct Running {
        std::future<CaptureReply> reply;
        std::optional<Channel<Signal>::Sender> stop;
        std::thread thread;
    };

    // Starts capture with a request for 16000 Hz mono and a sink that has no level channel. It
    // reads the host member at call time, so a test that wants another host must replace it first.
    Running run(CaptureSourceSettings source)
    {
        auto [stop_sender, stop_receiver] = Channel<Signal>::create();
        std::promise<CaptureReply> promise;
        // The future has to be taken here, before the promise is moved into the thread's inputs.
        Running running { promise.get_future(), std::move(stop_sender), {} };
        auto sink = std::make_shared<CaptureSink>(buffer, std::make_shared<CaptureSink::Counter>(0), std::nullopt, clock);
        running.thread = std::thread(start_input_stream, CaptureThreadInputs { std::move(promise), std::move(stop_receiver), std::move(source), 16000, 1, sink, host });
        return running;
    }

    bool logged(std::string const& text) { return log.contains(text); }
};

TEST_F(CaptureThreadFixture, DevelopmentWavPlaysInsteadOfTheMicrophoneThenSilence)
{
    std::vector<int16_t> frames;
    for (int i = 0; i < 400; ++i) {
        // Left is 50i and right is -10i, so the mono mix is 20i: frame 100 holds 5000 and -1000
        // and mixes to 2000 / 32767. The largest value, 19950, fits in 16 bits.
        frames.push_back(static_cast<int16_t>(i * 50));
        frames.push_back(static_cast<int16_t>(-i * 10));
    }
    auto path = dir.path() / "voice.wav";
    std::ofstream(path, std::ios::binary) << wav_bytes(1, 2, 8000, 16, frames);

    auto running = run({ DevelopmentSource { path.string(), "Test Voice" }, false, std::nullopt });
    // A bounded wait turns a thread that never replies into a failed test, not a hang.
    ASSERT_EQ(running.reply.wait_for(5s), std::future_status::ready);
    auto reply = running.reply.get();
    ASSERT_TRUE(reply);
    // The reply carries the file's own rate and the mixed channel count, not the 16000 Hz that was
    // requested.
    EXPECT_EQ(reply->sample_rate, 8000u);
    EXPECT_EQ(reply->channels, 1);
    EXPECT_EQ(reply->device_name, "Test Voice");
    // 400 frames in 80-sample chunks of 10 ms, then zeros.
    while (buffer->size() < 560)
        std::this_thread::sleep_for(5ms);
    // By now the 400 frames and at least two silent chunks of 80 have arrived. Joining before the
    // buffer is taken ensures that nothing is appended afterwards.
    running.stop->send(Signal {});
    running.thread.join();
    auto samples = buffer->take_all();
    ASSERT_GE(samples.size(), 560u);
    for (size_t i = 0; i < 400; ++i)
        ASSERT_FLOAT_EQ(samples[i], static_cast<float>(i * 50 - i * 10) / (2 * 32767.0f)) << i;
    // The file is played once and does not loop: everything from index 400 on is zero.
    for (size_t i = 400; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], 0.0f);
    EXPECT_TRUE(host->opened_configs().empty());
    EXPECT_TRUE(logged("Development audio source: recording from " + path.string() + " as \"Test Voice\" instead of a microphone"));
}

TEST_F(CaptureThreadFixture, UnusableWavFallsBackToTheMicrophone)
{
    auto path = dir.path() / "eight-bit.wav";
    std::ofstream(path, std::ios::binary) << wav_bytes(1, 1, 8000, 8, {});
    auto running = run({ DevelopmentSource { path.string(), "Dev WAV file" }, true, std::nullopt });
    auto reply = running.reply.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->device_name, "Built-in Microphone");
    // Dropping the sender closes the channel, which ends capture just as a sent signal does.
    running.stop.reset();
    running.thread.join();
    EXPECT_TRUE(logged("Development audio source ignored (" + path.string() + "): expected 16-bit PCM"));
    EXPECT_TRUE(logged("Audio input candidate: Built-in Microphone"));
    EXPECT_TRUE(logged("Audio input device: Built-in Microphone"));
    EXPECT_TRUE(logged("Audio input config: sample_rate=16000 channels=1 format=f32"));
    // Checked after the join, when the capture thread has ended and should have left no stream
    // open.
    EXPECT_EQ(host->live_streams(), 0u);
}

TEST_F(CaptureThreadFixture, LogsTheSoftwareConversionAndTheMissingDevice)
{
    auto stereo_only = std::make_shared<testing::FakeAudioHost>();
    testing::FakeAudioHost::Device device;
    device.device = { "hw:0", "Line In" };
    // The only range is 48000 Hz stereo, so the 16000 Hz mono request cannot be met by the device
    // itself.
    device.ranges = { { 2, 48000, 48000, platform::SampleFormat::I16 } };
    stereo_only->add_device(device);
    stereo_only->set_default_device("hw:0");
    host = stereo_only;
    auto running = run({ std::nullopt, false, "USB" });
    auto reply = running.reply.get();
    ASSERT_TRUE(reply);
    // The reply reports what is really captured, so whoever receives it knows what has to be
    // converted.
    EXPECT_EQ(reply->sample_rate, 48000u);
    EXPECT_EQ(reply->channels, 2);
    running.stop.reset();
    running.thread.join();
    EXPECT_TRUE(logged("Audio device 'USB' not found; using default input."));
    EXPECT_TRUE(logged("Requested audio config 16000 Hz 1 ch unavailable; capturing at 48000 Hz 2 ch (software resample)."));
}

}
}
