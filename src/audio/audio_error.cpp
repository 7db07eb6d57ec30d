/*
 * Builds an error's text from its kind, adding the detail where the kind carries one.
 */
#include "audio/audio_error.h"

namespace murmaline::audio {

std::string AudioError::to_string() const
{
    switch (kind) {
    case Kind::NoInputDevice:
        return "no input device available";
    case Kind::Capture:
        // The capture facility's own text, behind the name of the facility.
        return "audio capture error: " + detail;
    case Kind::Metadata:
        return "audio metadata error: " + detail;
    case Kind::ThreadStart:
        return "audio thread failed to start";
    case Kind::Opus:
        return "opus error: " + detail;
    case Kind::Ogg:
        return "ogg error: " + detail;
    case Kind::Mp3:
        return "mp3 error: " + detail;
    }
    // The switch has no default, so compilers can warn about an unhandled kind; only a value
    // outside the enumeration gets here.
    return detail;
}

}
