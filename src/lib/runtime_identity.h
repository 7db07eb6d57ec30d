/*
 * Declares the record that describes the running build, with one function to fill it and one to
 * write it as JSON.
 */
#pragma once

#include "common/json.h"

#include <optional>
#include <string>

namespace murmaline::lib {

// The build identity.
struct RuntimeIdentity {
    std::string app_version;
    std::string platform;
    // This field and those below are empty when the build supplied no text.
    std::optional<std::string> release_tag;
    std::optional<std::string> git_ref;
    std::optional<std::string> git_sha;
    std::optional<std::string> build_run_id;
    std::optional<std::string> build_run_attempt;
    std::optional<std::string> build_artifact_name;
};

RuntimeIdentity runtime_identity(std::string const& app_version);
OrderedJson to_json(RuntimeIdentity const& identity);

}
