/*
 * Converts between the format enum and its short text; text that does not normalize to "mp3"
 * becomes Ogg/Opus.
 */
#include "audio/audio_format.h"

#include "settings/settings_values.h"

namespace murmaline::audio {

std::string_view audio_format_name(AudioFormat format)
{
    return format == AudioFormat::Mp3 ? "mp3" : "ogg";
}

AudioFormat recording_format_from_text(std::optional<std::string> const& text)
{
    return settings::normalize_audio_format(text) == "mp3" ? AudioFormat::Mp3 : AudioFormat::OggOpus;
}

}
