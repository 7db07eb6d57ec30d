#pragma once

// The level thread of a capture: it passes every live level sample to the
// windows, and ends when the capture's level sender is gone.

#include "audio/capture_sink.h"
#include "audio/channel.h"

#include <functional>
#include <string_view>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::audio {

using LevelCallback = std::function<void(AudioLevelSample const&)>;

void level_forwarding_thread(Channel<AudioLevelSample>::Receiver receiver, LevelCallback const& callback);

// `recording_audio_level` with the sample, to one window.
void emit_recording_audio_level(lib::AppHandle const& app, std::string_view label, AudioLevelSample const& sample);

// Emits to `main`, then to `badge`.
LevelCallback window_level_callback(lib::AppHandle const& app);

}
