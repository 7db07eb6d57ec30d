#pragma once

#include <chrono>
#include <string>

namespace murmaline::common {

// The instant in UTC as RFC 3339 text with a "+00:00" offset and as many
// fraction digits as it needs (none, 3, 6 or 9):
// "2024-05-01T12:30:00+00:00", "2024-05-01T12:30:00.250+00:00".
std::string format_rfc3339(std::chrono::system_clock::time_point instant);

}
