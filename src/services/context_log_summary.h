#pragma once

// The one-line summaries the context tasks log about what was captured.

#include "common/json.h"

#include <string>

namespace murmaline::services {

std::string context_snapshot_summary(std::string const& workflow_id, Json const& snapshot);
std::string document_scan_summary(std::string const& workflow_id, Json const& scan);

// The first or last `count` characters (Unicode scalar values) of a text.
std::string first_characters(std::string const& text, size_t count);
std::string last_characters(std::string const& text, size_t count);
size_t character_count(std::string const& text);

}
