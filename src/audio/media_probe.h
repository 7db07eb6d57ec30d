#pragma once

// The duration of an audio file through libavformat, read from a file this
// process opened itself: the container is detected by content with the
// file name's extension as a hint, and nothing else is ever opened (no
// protocols, no playlists or references to other files).
//
// libavformat and its codecs cost tens of milliseconds and megabytes to
// load, and only file transcription needs them, so they live in a module of
// their own ("murmaline-media-probe.so", media_probe_libav.cpp) that is
// opened on the first probe.

#include "audio/audio_error.h"
#include "common/loadable_module.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::audio {

inline constexpr std::string_view media_probe_module_name = "murmaline-media-probe.so";
inline constexpr char const* media_probe_symbol = "murmaline_probe_audio_duration";
extern "C" {
// 1 with `*seconds` set, or 0 with the reason in `error` (cut to fit).
using ProbeAudioDurationFunction = int(int fd, char const* name_hint, double* seconds, char* error, size_t error_size);
}

class MediaProber {
public:
    // The module from `directories`; the error says why it cannot be used.
    static std::expected<MediaProber, std::string> open(std::vector<std::filesystem::path> const& directories);
    // The program's own module.
    static std::expected<MediaProber, std::string> open_program();

    // Seconds of the default audio track: the track's own duration in its
    // time base when the container gives one, else the end of its last
    // packet. `name_hint` is the file's name (only its extension is used).
    // Any thread.
    std::expected<double, AudioError> duration(int fd, std::string const& name_hint) const;

private:
    static std::expected<MediaProber, std::string> from(std::expected<common::LoadedModule, std::string> module);
    explicit MediaProber(ProbeAudioDurationFunction* probe)
        : m_probe(probe)
    {
    }
    ProbeAudioDurationFunction* m_probe;
};

// The same through the program's prober, opened on the first call; without the module every probe is a `Metadata` error.
std::expected<double, AudioError> probe_audio_duration(int fd, std::string const& name_hint);

}
