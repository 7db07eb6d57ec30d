#pragma once

// HTTP status codes as people read them: "404 Not Found".

#include <string>

namespace murmaline::backend {

// The code followed by its standard reason phrase; a code without a
// registered phrase is written alone.
std::string status_with_reason(long status);

}
