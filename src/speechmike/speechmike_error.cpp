/*
 * Turns an error into its text, adding the detail for failed reads and LED updates.
 */
#include "speechmike/speechmike_error.h"

namespace murmaline::speechmike {

std::string SpeechMikeError::to_string() const
{
    switch (kind) {
    case Kind::DeviceUnavailable:
        return "device unavailable";
    case Kind::ReadFailed:
        return "device read failed: " + detail;
    case Kind::LedFailed:
        return "led update failed: " + detail;
    }
    // Reached only when kind holds none of the enumerators.
    return "device unavailable";
}

}
