#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace murmaline::bug_report {

// Decodes standard base64 (alphabet "A-Za-z0-9+/", "=" padding) with
// OpenSSL. The error names what was wrong with the data.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}
