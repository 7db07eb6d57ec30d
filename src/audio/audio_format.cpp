#include "audio/audio_format.h"

#include "common/text.h"

namespace murmaline::audio {

std::string_view audio_format_name(AudioFormat format)
{
    return format == AudioFormat::Mp3 ? "mp3" : "ogg";
}

AudioFormat recording_format_from_text(std::optional<std::string> const& text)
{
    if (!text)
        return AudioFormat::OggOpus;
    std::string_view value = common::trim_view(*text);
    while (!value.empty() && value.front() == '.')
        value.remove_prefix(1);
    return common::ascii_lower(value) == "mp3" ? AudioFormat::Mp3 : AudioFormat::OggOpus;
}

}
