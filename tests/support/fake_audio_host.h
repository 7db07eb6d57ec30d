#pragma once

#include "platform/audio_host.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::testing {

// An audio system for tests: devices with the ranges they claim, and streams
// that push given samples from a thread of their own, in blocks of a chosen
// size, paced like a device or as fast as possible, then nothing more until
// they are closed. Samples are given as floats and delivered in the stream's
// format.
class FakeAudioHost final : public platform::AudioHost {
public:
    struct Device {
        platform::AudioDevice device;
        std::vector<platform::InputConfigRange> ranges;
        std::optional<std::string> ranges_error;
        platform::StreamConfig default_config { 48000, 2, platform::SampleFormat::F32 };
    };

    enum class Pacing { Unpaced, RealTime };

    struct Feed {
        std::vector<float> samples;
        // Values (all channels) per callback.
        size_t block_values = 320;
        Pacing pacing = Pacing::Unpaced;
    };

    // A host with one device "Built-in Microphone" (id "default") offering
    // 16000..48000 Hz, 1..2 channels, f32.
    static std::shared_ptr<FakeAudioHost> with_default_microphone();

    void add_device(Device device);
    void set_default_device(std::optional<std::string> id);
    void fail_listing(std::string error);
    void fail_open(std::string error);
    // Opening blocks until `release_open` (a device that hangs).
    void hold_open();
    void release_open();
    void set_feed(Feed feed);
    // Reports a stream error on every live stream.
    void report_stream_error(std::string const& error);

    std::vector<platform::StreamConfig> opened_configs() const;
    std::vector<std::string> opened_devices() const;
    size_t live_streams() const;
    bool wait_for_no_live_streams(std::chrono::milliseconds timeout) const;
    // True once a stream has pushed its whole feed.
    bool wait_for_feed_delivered(std::chrono::milliseconds timeout) const;
    // True once `streams` streams in all have pushed their whole feed.
    bool wait_for_feeds_delivered(size_t streams, std::chrono::milliseconds timeout) const;
    size_t delivered_feeds() const;

    std::expected<std::vector<platform::AudioDevice>, std::string> input_devices() override;
    std::optional<platform::AudioDevice> default_input_device() override;
    std::expected<std::vector<platform::InputConfigRange>, std::string> supported_input_configs(platform::AudioDevice const& device) override;
    std::expected<platform::StreamConfig, std::string> default_input_config(platform::AudioDevice const& device) override;
    std::expected<std::unique_ptr<platform::InputStream>, std::string> open_input_stream(platform::AudioDevice const& device,
        platform::StreamConfig const& config, platform::DataCallback on_data, platform::StreamErrorCallback on_error) override;

    class Stream;

private:
    friend class Stream;
    Device const* find(std::string const& id) const;
    void stream_finished_feed();
    void stream_closed(Stream* stream);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Device> m_devices;
    std::optional<std::string> m_default_id;
    std::optional<std::string> m_listing_error;
    std::optional<std::string> m_open_error;
    bool m_hold_open = false;
    Feed m_feed;
    std::vector<platform::StreamConfig> m_opened_configs;
    std::vector<std::string> m_opened_devices;
    std::vector<Stream*> m_live;
    size_t m_delivered_streams = 0;
};

}
