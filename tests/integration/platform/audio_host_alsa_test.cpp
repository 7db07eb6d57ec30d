/*
 * Drives the ALSA host with and without a usable sound device. Most cases write a temporary
 * configuration whose only listed PCM plays back a file of known samples, point ALSA at it, and
 * then list, open or capture from that PCM. The order of the locals matters: the temporary
 * directory comes first, then the configuration guard, then the host, so that destruction in
 * reverse keeps the file and the setting alive while ALSA is in use. The capture cases go through
 * the audio layer with a fake permission probe.
 */
#include "audio/capture_control.h"
#include "platform/linux/audio_host_alsa.h"

#include "support/audio_oracles.h"
#include "support/fake_permission_probe.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <thread>

namespace murmaline::platform {
namespace {

using namespace std::chrono_literals;

// Looks for ALSA's capture nodes, which are named like pcmC0D0c; a playback node ends in "p"
// instead. With the error code overload a missing /dev/snd gives an empty iteration, hence false,
// rather than an exception.
bool machine_has_capture_device()
{
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
        auto name = entry.path().filename().string();
        if (name.starts_with("pcmC") && name.ends_with("c"))
            return true;
    }
    return false;
}

// ALSA reads its configuration from the process environment; each case
// points it at its own file (or back at the system's) and drops the cached
// configuration so that the next call reads it again.
class AlsaConfiguration {
public:
    explicit AlsaConfiguration(std::optional<std::filesystem::path> const& file)
    {
        // The old value is copied into a string, since the pointer from getenv may no longer hold
        // after setenv changes the variable.
        if (char const* old = std::getenv("ALSA_CONFIG_PATH"))
            m_previous = old;
        if (file)
            ::setenv("ALSA_CONFIG_PATH", file->c_str(), 1);
        else
            ::unsetenv("ALSA_CONFIG_PATH");
        // This has to follow the change of the variable: ALSA keeps the parsed configuration
        // globally and would otherwise go on using the earlier one.
        snd_config_update_free_global();
    }
    ~AlsaConfiguration()
    {
        if (m_previous)
            ::setenv("ALSA_CONFIG_PATH", m_previous->c_str(), 1);
        else
            ::unsetenv("ALSA_CONFIG_PATH");
        // Without dropping the cache here too, a later test would still see the PCM of a file that
        // is about to be deleted.
        snd_config_update_free_global();
    }

private:
    std::optional<std::string> m_previous;
};

// A capture PCM "testcap" that reads raw 32-bit float mono samples from a
// file, listed with a description.
std::filesystem::path write_file_pcm_config(testing::TempDir const& dir, std::vector<float> const& samples)
{
    // The samples are written as they lie in memory, without a header. Both output streams are
    // temporaries that close at the end of their statement, so the files are complete before the
    // path is returned.
    auto raw = dir.path() / "in.raw";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<char const*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    auto config = dir.path() / "asound.conf";
    // The null slave stands in for hardware and "infile" supplies what a capture reads. The hint
    // block is what makes the PCM appear in ALSA's device list, and its description becomes the
    // device name the tests expect.
    std::ofstream(config) << "pcm.testcap {\n"
                             "    type file\n"
                             "    slave.pcm { type null }\n"
                             "    file \"/dev/null\"\n"
                             "    infile \""
                          << raw.string()
                          << "\"\n"
                             "    format \"raw\"\n"
                             "    hint { show on description \"Test capture from raw file\" }\n"
                             "}\n";
    return config;
}

// A 440 Hz sine at 16000 samples per second repeats exactly every 400 samples, so a skipped or
// repeated period would go unnoticed. The small ramp adds about 0.00004 per period, which makes
// each period distinct while the amplitude stays near 0.5.
std::vector<float> ramp_tone(size_t count)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000)) + static_cast<float>(i) * 1e-7f;
    return samples;
}

TEST(AlsaAudioHost, WithoutASoundDeviceThereIsNoInputDevice)
{
    // The expectation holds only on a machine without capture hardware, so the case is skipped
    // elsewhere.
    if (machine_has_capture_device())
        GTEST_SKIP() << "this machine has a capture device";
    AlsaConfiguration system(std::nullopt);
    AlsaAudioHost host;
    EXPECT_FALSE(host.default_input_device());

    testing::TestApp test;
    auto state = test.register_state();
    state->audio_host = std::make_shared<AlsaAudioHost>();
    state->permission_probe = std::make_shared<testing::FakePermissionProbe>();
    auto started = audio::start_audio_capture_with_permission(test.app(), *state, 16000, 1);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "no input device available");
    // A failed start must not leave a capture registered in the state.
    EXPECT_FALSE(state->active_capture.get());
}

TEST(AlsaAudioHost, ListsTheFilePcmWithItsDescriptionAndItsRanges)
{
    testing::TempDir dir;
    AlsaConfiguration config(write_file_pcm_config(dir, ramp_tone(16000)));
    AlsaAudioHost host;
    auto devices = host.input_devices();
    ASSERT_TRUE(devices) << devices.error();
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ((*devices)[0].id, "testcap");
    EXPECT_EQ((*devices)[0].name, "Test capture from raw file");

    auto ranges = host.supported_input_configs((*devices)[0]);
    ASSERT_TRUE(ranges) << ranges.error();
    // The plug-in accepts any channel count; the list stops at 32.
    EXPECT_EQ(ranges->size(), 32u * 3);
    // There are three ranges for each of the 32 channel counts, 96 in all. The upper limit
    // 4294967295 is the largest unsigned 32-bit value, passed on as the plug-in reports it.
    EXPECT_EQ(ranges->front(), (InputConfigRange { 1, 1, 4294967295u, SampleFormat::F32 }));
    EXPECT_EQ(ranges->back().channels, AlsaAudioHost::max_channels);

    auto missing = host.supported_input_configs({ "no-such-pcm", std::nullopt });
    EXPECT_FALSE(missing);
}

TEST(AlsaAudioHost, StreamDeliversTheFileContent)
{
    testing::TempDir dir;
    auto samples = ramp_tone(4000);
    AlsaConfiguration config(write_file_pcm_config(dir, samples));
    AlsaAudioHost host;
    // The mutex and both vectors are declared before the stream because its callbacks hold
    // references to them, and they must outlive it.
    std::mutex mutex;
    std::vector<float> received;
    std::vector<std::string> errors;
    auto stream = host.open_input_stream({ "testcap", std::nullopt }, { 16000, 1, SampleFormat::F32 },
        [&](RawSamples const& block) {
            // std::get throws if the block holds another sample type, so this also requires that
            // the stream delivers the F32 format it was opened with.
            auto const& floats = std::get<std::span<float const>>(block);
            std::lock_guard lock(mutex);
            received.insert(received.end(), floats.begin(), floats.end());
        },
        [&](std::string const& error) {
            std::lock_guard lock(mutex);
            errors.push_back(error);
        });
    ASSERT_TRUE(stream) << stream.error();
    // Polls until all 4000 samples have arrived, and gives up after five seconds so that a silent
    // stream fails the size check instead of hanging the test.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::lock_guard lock(mutex);
        if (received.size() >= samples.size())
            break;
    }
    // The stream is ended before the samples are examined, since the checks below read the vector
    // without taking the lock.
    stream->reset();
    ASSERT_GE(received.size(), samples.size());
    // More samples than the file holds may have arrived, so only the first 4000 are compared. The
    // size check above keeps std::equal from reading past the end.
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), received.begin()));
}

TEST(AlsaAudioHost, CaptureRoundTripThroughTheFilePcm)
{
    testing::TempDir dir;
    AlsaConfiguration config(write_file_pcm_config(dir, ramp_tone(16000)));
    testing::TestApp test;
    auto state = test.register_state();
    state->audio_host = std::make_shared<AlsaAudioHost>();
    state->permission_probe = std::make_shared<testing::FakePermissionProbe>();
    // The setting is only a lower-case part of the description, yet the result must carry the full
    // device name.
    test.store().set("audio_input_device", "test capture");
    ASSERT_TRUE(audio::start_audio_capture_with_permission(test.app(), *state, 16000, 1));
    auto result = audio::stop_audio_capture(*state);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->device_name, "Test capture from raw file");
    EXPECT_GT(result->sample_count, 0u);
    auto decoded = testing::decode_ogg_opus(result->audio);
    ASSERT_TRUE(decoded.opened) << decoded.error;
    // Opus decodes at 48000 samples per second and the capture ran at 16000, so each captured
    // sample becomes three; 1600 captured samples would decode to 4800.
    EXPECT_EQ(decoded.pcm_total, static_cast<int64_t>(result->sample_count * 3));
}

TEST(AlsaAudioHost, UnknownDeviceFailsToOpenWithAlsasText)
{
    testing::TempDir dir;
    AlsaConfiguration config(write_file_pcm_config(dir, ramp_tone(160)));
    AlsaAudioHost host;
    auto stream = host.open_input_stream({ "no-such-pcm", std::nullopt }, { 16000, 1, SampleFormat::F32 }, [](RawSamples const&) { }, [](std::string const&) { });
    ASSERT_FALSE(stream);
    // The error is ALSA's own text for the code, passed on without a prefix.
    EXPECT_EQ(stream.error(), "No such file or directory");
}

}
}
