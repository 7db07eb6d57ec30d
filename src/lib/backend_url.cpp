#include "lib/backend_url.h"

#include "backend_instances.h"
#include "common/json.h"
#include "common/text.h"

namespace murmaline::lib {

std::optional<std::string> instance_address(std::string_view instances_json, std::string_view id)
{
    Json document = common::parse_untrusted_json(instances_json).value_or(Json(nullptr));
    auto const* instances = common::json_member(document, "instances");
    if (!instances || !instances->is_array())
        return std::nullopt;
    for (auto const& instance : *instances) {
        auto instance_id = common::json_member_string(instance, "id");
        if (!instance_id || common::trim_view(*instance_id) != id)
            continue;
        auto address = common::json_member_string(instance, "address");
        std::string trimmed = address ? common::trim(*address) : std::string {};
        if (trimmed.empty())
            return std::nullopt;
        if (trimmed.starts_with("http://") || trimmed.starts_with("https://"))
            return trimmed;
        return "https://" + trimmed;
    }
    return std::nullopt;
}

std::string resolve_backend_url(common::Env const& env, std::string_view instances_json, std::string_view default_url)
{
    if (auto url = env.trimmed_non_empty("MURMALINE_BACKEND_URL"))
        return *url;
    if (auto url = env.trimmed_non_empty("MURMALINE_DEFAULT_BACKEND_URL"))
        return *url;
    if (auto url = instance_address(instances_json, production_instance_id))
        return *url;
    return std::string(default_url);
}

std::string resolve_backend_url(common::Env const& env)
{
    return resolve_backend_url(env, build::backend_instances_json, build::default_backend_url);
}

}
