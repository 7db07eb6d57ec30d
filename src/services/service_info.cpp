/*
 * Asks the service about itself through GET requests that share one helper, and supplies fixed
 * answers for mock mode. The mock functions serve two users: the command layer returns them
 * directly, and the canned transport serves them by path. Each path is written both in its request
 * function and in the registration at the end, and the two must agree for the canned answer to be
 * found.
 */
#include "services/service_info.h"

#include "backend/backend_request.h"
#include "backend/canned_answers.h"

namespace murmaline::services {

namespace {

using backend::BackendClient;

using backend::AnswerShape;

// One GET on the configured service. `failure_name`, when given, names the
// operation in the log line written before a failure status becomes an error.
ServiceAnswer service_get(BackendClient const& client, std::string_view path, std::optional<std::string_view> failure_name, AnswerShape shape)
{
    // A new set of options for each request, so the shape and log name of one can't carry over to
    // another.
    backend::JsonRequestOptions options;
    options.shape = shape;
    options.failure_log_name = failure_name;
    return backend::backend_json_request(client, backend::HttpMethod::Get, path, std::nullopt, options);
}

}

ServiceAnswer get_backend_version(BackendClient const& client)
{
    return service_get(client, "/version", std::nullopt, AnswerShape::Any);
}

ServiceAnswer get_client_info(BackendClient const& client)
{
    return service_get(client, "/me", "client_info", AnswerShape::Any);
}

ServiceAnswer get_backend_health(BackendClient const& client)
{
    return service_get(client, "/health", std::nullopt, AnswerShape::Any);
}

ServiceAnswer get_default_dictation_profile(BackendClient const& client)
{
    return service_get(client, "/profiles/default", std::nullopt, AnswerShape::Any);
}

ServiceAnswer list_profiles(BackendClient const& client)
{
    // The one request here that insists on a shape; the others accept whatever JSON the service
    // sends.
    return service_get(client, "/profiles", "list_profiles", AnswerShape::Array);
}

Json mock_backend_version()
{
    return Json { { "mock", true }, { "version", "mock-backend-v0.0.0" } };
}

Json mock_client_info()
{
    // The two null members are present on purpose of the shape: a reader finds the keys, with no
    // value set.
    return Json { { "client_name", "Mock client" }, { "key_expiry", nullptr }, { "max_devices", nullptr } };
}

Json mock_health()
{
    return Json { { "mock", true }, { "status", "ok" } };
}

Json mock_default_dictation_profile()
{
    return Json { { "profile", nullptr }, { "status", "unset" } };
}

Json mock_profiles()
{
    // Has to stay an array, because list_profiles asks for that shape.
    return Json::array({ Json { { "id", 1 }, { "name", "Mock Profile A" } }, Json { { "id", 2 }, { "name", "Mock Profile B" } } });
}

void register_service_info_canned_answers(backend::CannedAnswers& answers)
{
    using backend::HttpMethod;
    answers.add_json(HttpMethod::Get, "/version", mock_backend_version());
    answers.add_json(HttpMethod::Get, "/me", mock_client_info());
    answers.add_json(HttpMethod::Get, "/health", mock_health());
    // Both profile paths are registered in full, without a pattern, so the list and the default
    // profile keep separate answers.
    answers.add_json(HttpMethod::Get, "/profiles", mock_profiles());
    answers.add_json(HttpMethod::Get, "/profiles/default", mock_default_dictation_profile());
}

}
