#include "lib/runtime_identity.h"

namespace murmaline::lib {

namespace {

// A null pointer and an empty text both count as "not provided".
std::optional<std::string> build_text(char const* value)
{
    std::string text = value ? value : "";
    if (text.empty())
        return std::nullopt;
    return text;
}

}

RuntimeIdentity runtime_identity(std::string const& app_version)
{
    // Filled by position, so the order here must follow the order of the struct's fields.
    return RuntimeIdentity {
        app_version,
        "linux",
        build_text(MURMALINE_RELEASE_TAG),
        build_text(MURMALINE_GIT_REF),
        build_text(MURMALINE_GIT_SHA),
        build_text(MURMALINE_BUILD_RUN_ID),
        build_text(MURMALINE_BUILD_RUN_ATTEMPT),
        build_text(MURMALINE_BUILD_ARTIFACT_NAME),
    };
}

OrderedJson to_json(RuntimeIdentity const& identity)
{
    OrderedJson value = OrderedJson::object();
    value["app_version"] = identity.app_version;
    value["platform"] = identity.platform;
    value["release_tag"] = common::json_or_null<OrderedJson>(identity.release_tag);
    value["git_ref"] = common::json_or_null<OrderedJson>(identity.git_ref);
    value["git_sha"] = common::json_or_null<OrderedJson>(identity.git_sha);
    value["build_run_id"] = common::json_or_null<OrderedJson>(identity.build_run_id);
    value["build_run_attempt"] = common::json_or_null<OrderedJson>(identity.build_run_attempt);
    value["build_artifact_name"] = common::json_or_null<OrderedJson>(identity.build_artifact_name);
    return value;
}

}
