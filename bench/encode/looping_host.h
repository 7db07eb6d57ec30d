/*
 * Opening a stream starts a thread that hands blocks of the signal to the capture's callback, each
 * at its own due time. After the last block the thread raises the host's m_played, which releases
 * wait_until_played, and then idles until the stream is destroyed. Two mutexes are involved: the
 * host's guards m_played, the stream's guards its closing flag. A stream keeps a reference to its
 * host, so the host has to outlive it.
 */
#pragma once

// An audio system for the stop-latency benchmark: one device whose stream
// plays a given signal in a loop, in 20 ms blocks, faster than real time by
// a chosen factor, for a chosen length, then stays silent until closed.

#include "platform/audio_host.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace murmaline::bench {

// m_played is not reset, so a host serves one timed playback; take a new one per recording.
class LoopingHost final : public platform::AudioHost {
public:
    LoopingHost(std::shared_ptr<std::vector<float> const> signal, double seconds, double speed)
        : m_signal(std::move(signal))
        , m_seconds(seconds)
        , m_speed(speed)
    {
    }

    void wait_until_played()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_played; });
    }

    std::expected<std::vector<platform::AudioDevice>, std::string> input_devices() override { return std::vector { device() }; }
    std::optional<platform::AudioDevice> default_input_device() override { return device(); }
    std::expected<std::vector<platform::InputConfigRange>, std::string> supported_input_configs(platform::AudioDevice const&) override
    {
        return std::vector<platform::InputConfigRange> { { 1, 16000, 16000, platform::SampleFormat::F32 } };
    }
    std::expected<platform::StreamConfig, std::string> default_input_config(platform::AudioDevice const&) override
    {
        return platform::StreamConfig { 16000, 1, platform::SampleFormat::F32 };
    }
    std::expected<std::unique_ptr<platform::InputStream>, std::string> open_input_stream(
        platform::AudioDevice const&, platform::StreamConfig const&, platform::DataCallback on_data, platform::StreamErrorCallback) override
    {
        return std::make_unique<Stream>(*this, std::move(on_data));
    }

private:
    static platform::AudioDevice device() { return { "bench", "Bench Source" }; }

    class Stream final : public platform::InputStream {
    public:
        Stream(LoopingHost& host, platform::DataCallback on_data)
            : m_host(host)
            , m_on_data(std::move(on_data))
            , m_thread([this] { play(); })
        {
        }
        // Joining here means the callback is not called once the stream is gone. It also rules out
        // destroying the stream from inside that callback, as the thread would wait for itself.
        ~Stream() override
        {
            {
                std::lock_guard lock(m_mutex);
                m_closing = true;
            }
            m_wake.notify_all();
            m_thread.join();
        }

    private:
        void play()
        {
            constexpr size_t block = 320;
            auto const& signal = *m_host.m_signal;
            // 60 s gives 960000 / 320 = 3000 blocks; a part of a block at the end is dropped.
            size_t const blocks = static_cast<size_t>(m_host.m_seconds * 16000) / block;
            auto const interval = std::chrono::duration<double>(0.02 / m_host.m_speed);
            auto const start = std::chrono::steady_clock::now();
            size_t position = 0;
            for (size_t k = 0; k < blocks; ++k) {
                {
                    std::unique_lock lock(m_mutex);
                    // Due times count from the start, not from the previous block, so a late block
                    // does not delay the rest.
                    auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval * static_cast<double>(k));
                    if (m_wake.wait_until(lock, due, [&] { return m_closing; }))
                        return;
                }
                // A tail shorter than a block is skipped: with 1000 samples the blocks start at 0,
                // 320 and 640, then at 0 again.
                if (position + block > signal.size())
                    position = 0;
                m_on_data(std::span<float const>(signal).subspan(position, block));
                position += block;
            }
            {
                std::lock_guard lock(m_host.m_mutex);
                m_host.m_played = true;
            }
            m_host.m_changed.notify_all();
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_closing; });
        }

        LoopingHost& m_host;
        platform::DataCallback m_on_data;
        std::mutex m_mutex;
        std::condition_variable m_wake;
        bool m_closing = false;
        // Declared last so that the mutex, the condition and the flag exist before play uses them.
        std::thread m_thread;
    };

    std::shared_ptr<std::vector<float> const> m_signal;
    double m_seconds;
    double m_speed;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_played = false;
};

}
