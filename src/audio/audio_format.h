#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmaline::audio {

enum class AudioFormat { OggOpus, Mp3 };

// "ogg" or "mp3".
std::string_view audio_format_name(AudioFormat format);

// The stored recording format (`recording_audio_format`): MP3 when it reads
// as "mp3", Ogg/Opus otherwise and when absent.
AudioFormat recording_format_from_text(std::optional<std::string> const& text);

}
