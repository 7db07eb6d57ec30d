#pragma once

#include <string>
#include <string_view>

namespace murmaline::backend {

// The content type of a file by its extension, from the system's standard
// extension table (/etc/mime.types): "audio/ogg" for ".ogg", "audio/mpeg" for
// ".mp3", "application/octet-stream" for an unknown or missing extension.
std::string guess_content_type(std::string_view file_name);

}
