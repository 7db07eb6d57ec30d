/*
 * Picks a WAV file from the environment in development mode and feeds its samples to the capture
 * sink at the pace of a live device, using the stop channel both as timer and as exit.
 */
#include "audio/dev_wav_source.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace murmaline::audio {

std::optional<DevelopmentSource> development_source(bool dev_mode, common::Env const& env)
{
    if (!dev_mode)
        return std::nullopt;
    auto path = env.trimmed_non_empty("MURMALINE_DEV_AUDIO_WAV");
    if (!path)
        return std::nullopt;
    auto name = env.trimmed_non_empty("MURMALINE_DEV_AUDIO_DEVICE_NAME");
    return DevelopmentSource { *path, name.value_or("Dev WAV file") };
}

void play_development_source(std::span<float const> mono, uint32_t sample_rate, CaptureSink& sink, Channel<Signal>::Receiver& stop)
{
    // Ten milliseconds of samples: 480 at 48000 Hz. The minimum of 1 keeps `position` advancing at
    // rates below 100.
    size_t chunk = std::max<size_t>(1, sample_rate / 100);
    std::vector<float> const silence(chunk, 0.0f);
    auto const start = std::chrono::steady_clock::now();
    size_t position = 0;
    for (uint64_t k = 1;; ++k) {
        if (position < mono.size()) {
            size_t count = std::min(chunk, mono.size() - position);
            sink.audio_data_callback(mono.subspan(position, count));
            position += count;
        } else {
            sink.audio_data_callback(silence);
        }
        // Deadlines from the start, not from the last wake-up, so the pace
        // does not drift with the time the callback takes.
        auto deadline = start + std::chrono::milliseconds(10 * k);
        // `Empty` means the deadline passed, so the next chunk is due; a signal or a closed
        // channel ends playback. After a slow callback the deadline may already lie in the past,
        // and the wait then returns at once until the pace is caught up.
        if (stop.receive_until(deadline) != ReceiveStatus::Empty)
            return;
    }
}

}
