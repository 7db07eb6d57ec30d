#pragma once

#include <string>

namespace murmaline::services {

// A status as its code and standard reason phrase, "500 Internal Server
// Error"; a code without a standard phrase gives "599 <unknown status code>".
std::string http_status_text(long status);

}
