#pragma once

// A running ALSA capture: the PCM in non-blocking mode, read by a thread of
// its own that waits on the PCM's poll descriptors and a wake-up descriptor,
// recovers from overruns and suspends, and hands every block to the data
// callback. Closing reads what the device already holds, so the last
// fraction of a period is not lost.

#include "common/private_file.h"
#include "platform/audio_host.h"
#include "platform/linux/alsa_handles.h"

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace murmaline::platform {

class AlsaInputStream final : public InputStream {
public:
    static std::expected<std::unique_ptr<InputStream>, std::string> open(
        std::string const& id, StreamConfig const& config, DataCallback on_data, StreamErrorCallback on_error);

    AlsaInputStream(alsa::PcmHandle pcm, StreamConfig config, snd_pcm_uframes_t period_frames, common::UniqueFd wake,
        DataCallback on_data, StreamErrorCallback on_error);
    ~AlsaInputStream() override;

private:
    void reader_loop();
    bool wait_for_data();
    // Reads what is available, at most one period; false when the stream
    // cannot go on.
    bool read_available();
    bool recover(int error);
    void drain_tail();
    void deliver(size_t frames);

    alsa::PcmHandle m_pcm;
    StreamConfig m_config;
    snd_pcm_uframes_t m_period_frames;
    size_t m_bytes_per_frame;
    std::vector<unsigned char> m_block;
    common::UniqueFd m_wake;
    DataCallback m_on_data;
    StreamErrorCallback m_on_error;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

}
