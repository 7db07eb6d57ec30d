/*
 * Plays scripted audio to the code under test. A test sets up devices, errors and a feed; opening
 * a stream copies the current feed into a Stream, whose own thread cuts it into blocks and passes
 * them to the data callback in the stream's sample format. A stream reports back when its feed is
 * used up and again when it is destroyed, which wakes the waiting methods. The host's mutex guards
 * the host's state, a stream's mutex guards its closing flag, and the two are not held together.
 */
#include "support/fake_audio_host.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace murmaline::testing {

using platform::SampleFormat;

class FakeAudioHost::Stream final : public platform::InputStream {
public:
    // The thread starts in the body, once the other members are initialised, so the data callback
    // may run before the constructor returns.
    Stream(FakeAudioHost& host, platform::StreamConfig config, Feed feed, platform::DataCallback on_data, platform::StreamErrorCallback on_error)
        : m_host(host)
        , m_config(config)
        , m_feed(std::move(feed))
        , m_on_data(std::move(on_data))
        , m_on_error(std::move(on_error))
    {
        m_thread = std::thread([this] { run(); });
    }

    // Must not run on the stream's own thread, which it joins. The host is told after the join, so
    // once the stream has left the host's list no data callback is running or will follow.
    ~Stream() override
    {
        {
            // Setting the flag under the lock keeps run() from testing it, missing the
            // notification and then sleeping on.
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        m_thread.join();
        m_host.stream_closed(this);
    }

    void report_error(std::string const& error) { m_on_error(error); }

private:
    void run()
    {
        // A block of zero values would never advance the loop.
        size_t const block = std::max<size_t>(1, m_feed.block_values);
        // Values over channels gives frames, and frames over the rate gives seconds: 320 stereo
        // values at 16000 Hz are 160 frames, or 10 ms.
        auto const interval = std::chrono::duration<double>(static_cast<double>(block) / m_config.channels / m_config.sample_rate);
        auto const start = std::chrono::steady_clock::now();
        size_t blocks = 0;
        for (size_t offset = 0; offset < m_feed.samples.size(); offset += block) {
            if (m_feed.pacing == Pacing::RealTime) {
                // Due times count from the start, not from the previous block, so slow callbacks
                // do not add up to a drift. The first block is due at once.
                auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval * static_cast<double>(blocks));
                std::unique_lock lock(m_mutex);
                // True means the stream is closing; a time-out with the flag still clear means the
                // block is due.
                if (m_wake.wait_until(lock, due, [&] { return m_closing; }))
                    return;
            } else if (closing()) {
                return;
            }
            // The last block may be short: 1000 values in blocks of 320 end with one of 40.
            size_t count = std::min(block, m_feed.samples.size() - offset);
            deliver(std::span<float const>(m_feed.samples).subspan(offset, count));
            ++blocks;
        }
        // Reached only if closing did not cut the feed short. An empty feed counts as delivered
        // right away.
        m_host.stream_finished_feed();
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_closing; });
    }

    bool closing()
    {
        std::lock_guard lock(m_mutex);
        return m_closing;
    }

    void deliver(std::span<float const> samples)
    {
        // The spans point into the feed or a local buffer, so a callback that keeps samples must
        // copy them.
        switch (m_config.format) {
        case SampleFormat::F32:
            m_on_data(samples);
            return;
        case SampleFormat::I16: {
            // Clamping comes first because larger values would not fit: 1.0 gives 32767, -1.0
            // gives -32767 and 0.5 gives 16384.
            std::vector<int16_t> converted(samples.size());
            for (size_t i = 0; i < samples.size(); ++i)
                converted[i] = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
            m_on_data(std::span<int16_t const>(converted));
            return;
        }
        case SampleFormat::U16: {
            // Moves -1..1 to 0..1 before scaling: -1.0 gives 0, 0.0 gives 32768 and 1.0 gives
            // 65535.
            std::vector<uint16_t> converted(samples.size());
            for (size_t i = 0; i < samples.size(); ++i)
                converted[i] = static_cast<uint16_t>(std::lround((std::clamp(samples[i], -1.0f, 1.0f) + 1.0f) / 2.0f * 65535.0f));
            m_on_data(std::span<uint16_t const>(converted));
            return;
        }
        case SampleFormat::Other:
            return;
        }
    }

    FakeAudioHost& m_host;
    platform::StreamConfig m_config;
    Feed m_feed;
    platform::DataCallback m_on_data;
    platform::StreamErrorCallback m_on_error;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_closing = false;
    std::thread m_thread;
};

std::shared_ptr<FakeAudioHost> FakeAudioHost::with_default_microphone()
{
    auto host = std::make_shared<FakeAudioHost>();
    Device device;
    device.device = { "default", "Built-in Microphone" };
    device.ranges = { { 1, 16000, 48000, SampleFormat::F32 }, { 2, 16000, 48000, SampleFormat::F32 } };
    host->add_device(device);
    host->set_default_device("default");
    return host;
}

void FakeAudioHost::add_device(Device device)
{
    std::lock_guard lock(m_mutex);
    m_devices.push_back(std::move(device));
}

void FakeAudioHost::set_default_device(std::optional<std::string> id)
{
    std::lock_guard lock(m_mutex);
    m_default_id = std::move(id);
}

void FakeAudioHost::fail_listing(std::string error)
{
    std::lock_guard lock(m_mutex);
    m_listing_error = std::move(error);
}

void FakeAudioHost::fail_open(std::string error)
{
    std::lock_guard lock(m_mutex);
    m_open_error = std::move(error);
}

void FakeAudioHost::hold_open()
{
    std::lock_guard lock(m_mutex);
    m_hold_open = true;
}

void FakeAudioHost::release_open()
{
    {
        std::lock_guard lock(m_mutex);
        m_hold_open = false;
    }
    m_changed.notify_all();
}

// Affects streams opened later; a running stream plays its own copy.
void FakeAudioHost::set_feed(Feed feed)
{
    std::lock_guard lock(m_mutex);
    m_feed = std::move(feed);
}

void FakeAudioHost::report_stream_error(std::string const& error)
{
    std::lock_guard lock(m_mutex);
    // A stream being destroyed needs this mutex in stream_closed(), so it stays usable during the
    // loop. The callbacks run under the lock and must not call the host.
    for (auto* stream : m_live)
        stream->report_error(error);
}

std::vector<platform::StreamConfig> FakeAudioHost::opened_configs() const
{
    std::lock_guard lock(m_mutex);
    return m_opened_configs;
}

std::vector<std::string> FakeAudioHost::opened_devices() const
{
    std::lock_guard lock(m_mutex);
    return m_opened_devices;
}

size_t FakeAudioHost::live_streams() const
{
    std::lock_guard lock(m_mutex);
    return m_live.size();
}

bool FakeAudioHost::wait_for_no_live_streams(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_live.empty(); });
}

bool FakeAudioHost::wait_for_feed_delivered(std::chrono::milliseconds timeout) const
{
    return wait_for_feeds_delivered(1, timeout);
}

// The count covers the host's whole life, closed streams included, so waiting for a second feed
// means passing 2.
bool FakeAudioHost::wait_for_feeds_delivered(size_t streams, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_delivered_streams >= streams; });
}

size_t FakeAudioHost::delivered_feeds() const
{
    std::lock_guard lock(m_mutex);
    return m_delivered_streams;
}

// The caller must hold m_mutex for as long as it uses the pointer, since add_device() can move the
// elements. The first device wins if ids repeat.
FakeAudioHost::Device const* FakeAudioHost::find(std::string const& id) const
{
    for (auto const& device : m_devices) {
        if (device.device.id == id)
            return &device;
    }
    return nullptr;
}

std::expected<std::vector<platform::AudioDevice>, std::string> FakeAudioHost::input_devices()
{
    std::lock_guard lock(m_mutex);
    if (m_listing_error)
        return std::unexpected(*m_listing_error);
    std::vector<platform::AudioDevice> devices;
    for (auto const& device : m_devices)
        devices.push_back(device.device);
    return devices;
}

std::optional<platform::AudioDevice> FakeAudioHost::default_input_device()
{
    std::lock_guard lock(m_mutex);
    if (!m_default_id)
        return std::nullopt;
    // A default id that matches no device reads as no default.
    if (auto const* device = find(*m_default_id))
        return device->device;
    return std::nullopt;
}

std::expected<std::vector<platform::InputConfigRange>, std::string> FakeAudioHost::supported_input_configs(platform::AudioDevice const& device)
{
    std::lock_guard lock(m_mutex);
    auto const* found = find(device.id);
    if (!found)
        return std::unexpected("no such device");
    if (found->ranges_error)
        return std::unexpected(*found->ranges_error);
    return found->ranges;
}

std::expected<platform::StreamConfig, std::string> FakeAudioHost::default_input_config(platform::AudioDevice const& device)
{
    std::lock_guard lock(m_mutex);
    auto const* found = find(device.id);
    if (!found)
        return std::unexpected("no such device");
    return found->default_config;
}

std::expected<std::unique_ptr<platform::InputStream>, std::string> FakeAudioHost::open_input_stream(platform::AudioDevice const& device,
    platform::StreamConfig const& config, platform::DataCallback on_data, platform::StreamErrorCallback on_error)
{
    Feed feed;
    {
        std::unique_lock lock(m_mutex);
        // The gate comes before the error check and the feed copy, so settings changed while an
        // open is held still apply to it.
        m_changed.wait(lock, [&] { return !m_hold_open; });
        if (m_open_error)
            return std::unexpected(*m_open_error);
        // Device and config are recorded as asked for, without a check against the added devices.
        // Failed opens leave no record.
        m_opened_configs.push_back(config);
        m_opened_devices.push_back(device.id);
        feed = m_feed;
    }
    // The stream's thread is already running here, so the feed may be finished before
    // live_streams() counts the stream.
    auto stream = std::make_unique<Stream>(*this, config, std::move(feed), std::move(on_data), std::move(on_error));
    {
        std::lock_guard lock(m_mutex);
        m_live.push_back(stream.get());
    }
    m_changed.notify_all();
    return stream;
}

void FakeAudioHost::stream_finished_feed()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_delivered_streams;
    }
    m_changed.notify_all();
}

void FakeAudioHost::stream_closed(Stream* stream)
{
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_live, stream);
    }
    m_changed.notify_all();
}

}
