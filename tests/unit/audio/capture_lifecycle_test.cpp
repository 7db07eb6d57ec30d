/*
 * Takes captures through their whole life against a fake audio host: permission check, device
 * choice, stream opening, recording, encoding and shutdown. Tests set up the fakes and the store,
 * call `start`, usually wait for the feed to be delivered, and then stop the capture and decode
 * the result. The running capture sits in one slot of the app state, which must be empty after a
 * stop or a failed start. Thread and stream counts show that nothing is left running. Real threads
 * are involved, so waits have deadlines and the order of waiting and stopping matters.
 */
#include "audio/audio_capture.h"
#include "audio/capture_control.h"

#include "support/audio_oracles.h"
#include "support/fake_audio_host.h"
#include "support/fake_permission_probe.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <thread>
#include <numbers>

namespace murmaline::audio {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudioHost;
using testing::FakePermissionProbe;
using platform::SampleFormat;

// Linux lists one directory per thread of the process here, so counting the names that do not
// start with a dot gives the number of threads. It returns 0 if the directory cannot be opened.
size_t process_thread_count()
{
    size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

// Makes a 440 Hz sine for a 16000 Hz stream. At the default amplitude of 0.5 its RMS is about
// 0.354, or roughly -9 dBFS, the speech level that the first capture test expects.
std::vector<float> tone(size_t count, float amplitude = 0.5f)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000));
    return samples;
}

struct CaptureFixture : ::testing::Test {
    testing::TestApp test;
    std::shared_ptr<lib::AppState> state = test.register_state();
    std::shared_ptr<FakeAudioHost> host = FakeAudioHost::with_default_microphone();
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();

    CaptureFixture()
    {
        state->audio_host = host;
        state->permission_probe = probe;
        // The store's own thread exists before any thread is counted.
        test.store();
    }

    // The timeouts hold two limits, first for the audio thread to open its device and then for the
    // answer to a permission request.
    std::expected<void, std::string> start(uint32_t rate = 16000, uint16_t channels = 1, CaptureTimeouts timeouts = {})
    {
        return start_audio_capture_with_permission(test.app(), *state, rate, channels, timeouts);
    }

    std::shared_ptr<AudioCapture> active() { return state->active_capture.get(); }
};

TEST_F(CaptureFixture, RecordsEveryCapturedSampleIntoAValidOggOpusFile)
{
    // The block size of 333 does not divide 16000: 48 full blocks leave 16 samples over. A short
    // last block or a partly filled encoder frame must therefore not be lost.
    host->set_feed({ tone(16000), 333, FakeAudioHost::Pacing::Unpaced });
    ASSERT_TRUE(start());
    ASSERT_TRUE(host->wait_for_feed_delivered(5s));
    auto result = stop_audio_capture(*state);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->format, AudioFormat::OggOpus);
    EXPECT_EQ(result->sample_rate, 16000u);
    EXPECT_EQ(result->channels, 1);
    EXPECT_EQ(result->sample_count, 16000u);
    EXPECT_EQ(result->device_name, "Built-in Microphone");
    ASSERT_TRUE(result->level);
    // One second of sound in 50 level frames makes each frame 20 ms, or 320 samples.
    EXPECT_EQ(result->level->frame_count, 50u);
    EXPECT_NEAR(result->level->speech_level_dbfs, -9.0f, 0.5f);
    auto decoded = testing::decode_ogg_opus(result->audio);
    ASSERT_TRUE(decoded.opened) << decoded.error;
    // Opus is decoded at 48000 Hz, so one second gives 48000 samples although 16000 went in.
    EXPECT_EQ(decoded.pcm_total, 48000);

    EXPECT_EQ(host->opened_configs(), (std::vector<platform::StreamConfig> { { 16000, 1, SampleFormat::F32 } }));
    EXPECT_EQ(host->live_streams(), 0u);
    EXPECT_FALSE(active());
}

TEST_F(CaptureFixture, LevelsReachMainThenBadge)
{
    host->set_feed({ tone(3200), 320, FakeAudioHost::Pacing::Unpaced });
    ASSERT_TRUE(start());
    // Waits for both targets, since the levels are sent while the capture is running and not by
    // the call to `start`.
    ASSERT_TRUE(test.shell().wait_for_event("recording_audio_level", 2, 5s));
    ASSERT_TRUE(stop_audio_capture(*state));
    // The manual clock does not move, so only the first block sends.
    auto events = test.shell().events_named("recording_audio_level");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].target, "main");
    EXPECT_EQ(events[1].target, "badge");
    EXPECT_EQ(events[0].payload["timestamp_ms"], 1'700'000'000'000u);
    EXPECT_GT(events[0].payload["peak"].get<double>(), 0.1);
    EXPECT_EQ(events[0].payload, events[1].payload);
}

TEST_F(CaptureFixture, ASecondStartKeepsTheRunningCapture)
{
    ASSERT_TRUE(start());
    // Holding this pointer keeps the first capture alive, so a replacement could not reuse its
    // address and pass the comparison below.
    auto first = active();
    ASSERT_TRUE(first);
    // A second start reports success even with another rate and channel count, but it changes
    // nothing: the running stream keeps its settings.
    ASSERT_TRUE(start(48000, 2));
    EXPECT_EQ(active(), first);
    EXPECT_EQ(host->opened_configs().size(), 1u);
    ASSERT_TRUE(stop_audio_capture(*state));
}

TEST_F(CaptureFixture, RefusedMicrophoneEmitsTheNoticeAndOpensNothing)
{
    for (int64_t status : { 1, 2 }) {
        SCOPED_TRACE(status);
        // Without this, the second pass would also count the notice from the first.
        test.shell().clear_events();
        probe->set_microphone_value(status);
        auto started = start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), "macOS Microphone permission is required for audio capture");
        auto errors = test.shell().events_named("recording_error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].target, "*");
        EXPECT_EQ(errors[0].payload.dump(), R"({"message":"Murmaline a besoin de l'autorisation Microphone macOS pour enregistrer la dictée."})");
        EXPECT_FALSE(active());
        EXPECT_TRUE(host->opened_configs().empty());
        // With these statuses the refusal is already settled, so the user is not asked again.
        EXPECT_EQ(probe->microphone_requests(), 0u);
    }
}

TEST_F(CaptureFixture, UnansweredMicrophoneRequestTimesOut)
{
    probe->set_microphone_value(0);
    probe->set_request_answer(FakePermissionProbe::Answer::Never);
    // Only the 30 ms permission limit can expire here; the device is not reached.
    auto started = start(16000, 1, CaptureTimeouts { 10s, 30ms });
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Timed out waiting for macOS Microphone permission");
    EXPECT_TRUE(host->opened_configs().empty());
}

TEST_F(CaptureFixture, GrantedRequestStartsTheCapture)
{
    probe->set_microphone_value(0);
    probe->set_request_answer(FakePermissionProbe::Answer::Immediately, true);
    ASSERT_TRUE(start());
    EXPECT_EQ(probe->microphone_requests(), 1u);
    ASSERT_TRUE(stop_audio_capture(*state));
}

TEST_F(CaptureFixture, FailuresToOpenLeaveNoThreadBehind)
{
    struct Case {
        char const* name;
        std::function<void()> arrange;
        char const* error;
    };
    std::vector<Case> cases {
        { "stream refused", [&] { host->fail_open("Device or resource busy"); }, "audio capture error: Device or resource busy" },
        { "no default device", [&] { host->set_default_device(std::nullopt); }, "no input device available" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Counted after the case is arranged, so the difference covers the call to `start` alone.
        size_t threads_before = process_thread_count();
        auto started = start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), c.error);
        // Compared without waiting, so a failed start must have ended its thread before it
        // returns.
        EXPECT_EQ(process_thread_count(), threads_before);
        EXPECT_FALSE(active());
        EXPECT_EQ(host->live_streams(), 0u);
    }
}

TEST_F(CaptureFixture, DefaultConfigInAFormatWeCannotReadIsRefused)
{
    FakeAudioHost::Device odd;
    odd.device = { "odd", "Odd Interface" };
    // The failed listing leaves only the default configuration to choose from, and its format
    // cannot be read.
    odd.ranges_error = "cannot list";
    odd.default_config = { 44100, 2, SampleFormat::Other };
    host->add_device(odd);
    // The lower-case name must still find "Odd Interface"; falling back to the fixture's default
    // microphone would let the start succeed.
    test.store().set("audio_input_device", "odd interface");
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "audio capture error: unsupported sample format");
}

TEST_F(CaptureFixture, AHangingDeviceIsGivenUpAndClosedWhenItReturns)
{
    host->hold_open();
    // The open call is held far beyond the 50 ms limit, so `start` gives up while its thread is
    // still stuck in the host.
    auto started = start(16000, 1, CaptureTimeouts { 50ms, 60s });
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "audio thread failed to start");
    EXPECT_FALSE(active());
    host->release_open();
    // The stream the stuck thread finally opens is closed again at once.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Waits for the late opening first. Checking for live streams straight away could succeed
    // before the stream had been opened at all.
    while (host->opened_configs().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(host->opened_configs().size(), 1u);
    EXPECT_TRUE(host->wait_for_no_live_streams(5s));
}

TEST_F(CaptureFixture, StopWithoutACaptureAnswersNoActiveCapture)
{
    auto result = stop_audio_capture(*state);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no active capture");
}

TEST_F(CaptureFixture, MockHardwareGivesAnEmptyValidRecordingWithoutADevice)
{
    state->mock_hardware = true;
    // This status would refuse an ordinary start, so success shows that mock hardware skips the
    // permission check too.
    probe->set_microphone_value(2);
    ASSERT_TRUE(start());
    auto result = stop_audio_capture(*state);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(host->opened_configs().empty());
    EXPECT_EQ(result->device_name, std::nullopt);
    EXPECT_EQ(result->level, std::nullopt);
    EXPECT_EQ(result->sample_count, 0u);
    auto decoded = testing::decode_ogg_opus(result->audio);
    // The file must open although it holds no sound, so the Ogg headers are written even for an
    // empty recording.
    ASSERT_TRUE(decoded.opened) << decoded.error;
    EXPECT_EQ(decoded.pcm_total, 0);
}

TEST_F(CaptureFixture, StoredFormatAndDeviceAreUsed)
{
    FakeAudioHost::Device usb;
    usb.device = { "hw:1", "USB Audio CODEC" };
    // The device offers only 48000 Hz, so the 16000 Hz asked for below has to come from
    // resampling.
    usb.ranges = { { 2, 48000, 48000, SampleFormat::I16 } };
    host->add_device(usb);
    // The stored texts are untidy on purpose: a part of the device name in another case with
    // spaces around it, and a format with leading dots and capitals. Both must still be
    // understood.
    test.store().set("audio_input_device", "  usb ");
    test.store().set("recording_audio_format", " ..MP3");
    auto stereo = std::vector<float>(48000 * 2, 0.25f);
    host->set_feed({ stereo, 960, FakeAudioHost::Pacing::Unpaced });
    ASSERT_TRUE(start(16000, 2));
    ASSERT_TRUE(host->wait_for_feed_delivered(5s));
    auto result = stop_audio_capture(*state);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(host->opened_devices(), std::vector<std::string> { "hw:1" });
    EXPECT_EQ(host->opened_configs()[0], (platform::StreamConfig { 48000, 2, SampleFormat::I16 }));
    EXPECT_EQ(result->format, AudioFormat::Mp3);
    EXPECT_EQ(result->channels, 2);
    // One second at 48000 Hz becomes 16000 samples at 16000 Hz. The count is per channel; counting
    // the interleaved stereo values would give 32000.
    EXPECT_EQ(result->sample_count, 16000u);
    EXPECT_EQ(result->device_name, "USB Audio CODEC");
    auto decoded = testing::decode_mp3(result->audio);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.channels, 2);
}

TEST_F(CaptureFixture, UnknownDeviceNameFallsBackToTheDefault)
{
    // No device has this name, so the capture uses the default one instead of failing.
    test.env().set("MURMALINE_AUDIO_DEVICE", "Studio Mic");
    ASSERT_TRUE(start());
    EXPECT_EQ(host->opened_devices(), std::vector<std::string> { "default" });
    ASSERT_TRUE(stop_audio_capture(*state));
}

TEST_F(CaptureFixture, StreamErrorsDoNotStopTheCapture)
{
    // In real time these 1600 samples take about 0.1 seconds, which lets the error arrive while
    // sound is still being fed. The full count afterwards shows that the capture carried on.
    host->set_feed({ tone(1600), 160, FakeAudioHost::Pacing::RealTime });
    ASSERT_TRUE(start());
    host->report_stream_error("input overrun; samples were lost");
    ASSERT_TRUE(host->wait_for_feed_delivered(5s));
    auto result = stop_audio_capture(*state);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sample_count, 1600u);
}

TEST_F(CaptureFixture, DroppingTheStateEndsARunningCapture)
{
    // Ten seconds of real-time sound, so the capture is still busy when it is dropped.
    host->set_feed({ tone(160000), 320, FakeAudioHost::Pacing::RealTime });
    ASSERT_TRUE(start());
    size_t threads_running = process_thread_count();
    // Emptying the slot must close the stream and end its threads before returning, because the
    // checks follow without a wait. The thread check asks for fewer, not for an exact number.
    state->active_capture.set(nullptr);
    EXPECT_EQ(host->live_streams(), 0u);
    EXPECT_LT(process_thread_count(), threads_running);
}

TEST(CaptureResultJson, KeepsFieldOrderAndWritesBytesAsNumbers)
{
    // The values agree with each other: 24000 samples at 16000 Hz last 1.5 seconds. The missing
    // level must appear as null instead of being left out.
    AudioCaptureResult result { { 79, 103, 0 }, 1.5, 16000, 1, 24000, AudioFormat::Mp3, std::nullopt, "Mic" };
    EXPECT_EQ(to_json(result).dump(),
        R"({"audio":[79,103,0],"duration_secs":1.5,"sample_rate":16000,"channels":1,"sample_count":24000,"format":"mp3","level":null,"device_name":"Mic"})");
}

}
}
