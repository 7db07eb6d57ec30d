/*
 * Pairs a failure kind, which code can test, with a detail text, from which to_string makes the
 * readable message. Errors are built through the factories, which keep kind and detail consistent,
 * and two errors are equal when both fields are.
 */
#pragma once

#include <string>

namespace murmaline::audio {

// A failure of capture or encoding. `to_string` gives the text that callers
// of the capture receive.
struct AudioError {
    enum class Kind {
        NoInputDevice,
        Capture,
        Metadata,
        ThreadStart,
        Opus,
        Ogg,
        Mp3,
    };

    Kind kind;
    // Left empty by the factories for NoInputDevice and ThreadStart, whose messages are fixed.
    std::string detail;

    static AudioError no_input_device() { return { Kind::NoInputDevice, {} }; }
    static AudioError capture(std::string text) { return { Kind::Capture, std::move(text) }; }
    static AudioError metadata(std::string text) { return { Kind::Metadata, std::move(text) }; }
    static AudioError thread_start() { return { Kind::ThreadStart, {} }; }
    static AudioError opus(std::string text) { return { Kind::Opus, std::move(text) }; }
    static AudioError ogg(std::string text) { return { Kind::Ogg, std::move(text) }; }
    static AudioError mp3(std::string text) { return { Kind::Mp3, std::move(text) }; }

    std::string to_string() const;
    bool operator==(AudioError const&) const = default;
};

}
