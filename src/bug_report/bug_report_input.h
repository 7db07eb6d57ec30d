#pragma once

// The argument of `create_bug_report_bundle`, read with the messages of the
// JSON reader ("missing field `title`", "invalid type: ..., expected ...").

#include "common/json.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::bug_report {

struct BugReportSelectedTranscriptionInput {
    int64_t id = 0;
    bool include_audio = false;
};

struct BugReportImageInput {
    std::string filename;
    std::string mime_type;
    // Standard base64 with padding, no data-URL prefix.
    std::string bytes_base64;
    // The size the front end declares, if any.
    std::optional<uint64_t> size_bytes;
};

struct CreateBugReportBundleInput {
    std::string title;
    std::string description;
    std::string locale;
    std::vector<BugReportSelectedTranscriptionInput> selected_transcriptions;
    std::vector<BugReportImageInput> clipboard_images;
};

// Unknown keys are ignored.
std::expected<CreateBugReportBundleInput, std::string> parse_bug_report_input(Json const& value);

}
