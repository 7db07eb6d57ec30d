/*
 * Hands each sample from the level channel to a callback until the channel yields nothing more,
 * and builds the callback that emits a sample as a JSON event to two windows.
 */
#include "audio/level_forwarding.h"

#include "lib/app_handle.h"
#include "shell/shell.h"

namespace murmaline::audio {

void level_forwarding_thread(Channel<AudioLevelSample>::Receiver receiver, LevelCallback const& callback)
{
    while (auto sample = receiver.receive())
        callback(*sample);
}

void emit_recording_audio_level(lib::AppHandle const& app, std::string_view label, AudioLevelSample const& sample)
{
    app.emit_to(label, "recording_audio_level", to_json(sample));
}

LevelCallback window_level_callback(lib::AppHandle const& app)
{
    // The callback holds `app` by reference, so it must not outlive it.
    return [&app](AudioLevelSample const& sample) {
        emit_recording_audio_level(app, shell::main_window, sample);
        emit_recording_audio_level(app, shell::badge_window, sample);
    };
}

}
