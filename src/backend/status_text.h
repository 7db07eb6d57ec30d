#pragma once

#include <string>

namespace murmaline::backend {

// An HTTP status as logs write it: its code and its standard reason phrase
// ("404 Not Found"); the code alone when the status has no standard phrase.
std::string status_with_reason(long status);

}
