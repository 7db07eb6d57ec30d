#pragma once

// The update found by the last check, kept in `AppState` until it is
// installed, and the record that describes it to the front end.

#include "common/json.h"

#include <optional>
#include <string>

namespace murmaline::updater {

struct PendingUpdate {
    std::string channel;
    bool allow_downgrades = false;
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    // The manifest entry of this machine.
    std::string platform_key;
    std::string package_url;
    std::string signature;
    // The manifest as received.
    OrderedJson raw_manifest;
};

// `UpdaterMetadata`: channel, allowDowngrades, currentVersion, version,
// date, body, rawJson, in this order.
OrderedJson updater_metadata(PendingUpdate const& update);

}
