#pragma once

// The duration of an audio file through libavformat, read from a file this
// process opened itself: the container is detected by content with the
// file name's extension as a hint, and nothing else is ever opened (no
// protocols, no playlists or references to other files).

#include "audio/audio_error.h"

#include <expected>
#include <string>

namespace murmaline::audio {

// Seconds of the default audio track: the track's own duration in its time
// base when the container gives one, else the end of its last packet.
// `name_hint` is the file's name (only its extension is used).
std::expected<double, AudioError> probe_audio_duration(int fd, std::string const& name_hint);

}
