#pragma once

// The manifest of a release feed, one JSON object per channel:
//
//   {
//     "version": "1.4.0",
//     "notes": "What changed",                      (optional)
//     "pub_date": "2026-03-01T09:30:00Z",           (optional, RFC 3339)
//     "platforms": {
//       "linux-x86_64": { "url": "https://…/murmaline", "signature": "<Base64 of the .minisig file>" }
//     }
//   }
//
// A manifest without an entry for the running platform is not an error of
// the manifest: the feed simply has nothing for this machine.

#include "common/json.h"
#include "updates/semantic_version.h"

#include <expected>
#include <map>
#include <optional>
#include <string>

namespace murmaline::updater {

struct PlatformPackage {
    std::string url;
    std::string signature;
};

struct UpdateManifest {
    SemanticVersion version;
    std::string version_text;
    std::optional<std::string> notes;
    // "2026-03-01 9:30:00.0 +00:00:00": date, time and UTC offset.
    std::optional<std::string> date;
    std::map<std::string, PlatformPackage> platforms;
    // The manifest as received.
    OrderedJson raw;
};

// The error says what is wrong, for "Failed to check updates: {}".
std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text);

// An RFC 3339 timestamp written as date, time and offset separated by
// blanks; nothing when it is not RFC 3339.
std::optional<std::string> format_publication_date(std::string_view rfc3339);

// "linux-<machine>", for example "linux-x86_64": the key of this machine's
// entry in the manifests.
std::string current_platform_key();

}
