#pragma once

// What the service says about itself and about the key's owner: version,
// health, client information and the transcription profiles. Each is one GET
// whose JSON answer is passed on unchanged.

#include "backend/backend_client.h"
#include "backend/backend_error.h"
#include "common/json.h"

#include <expected>

namespace murmaline::backend {
class CannedAnswers;
}

namespace murmaline::services {

using ServiceAnswer = std::expected<Json, backend::BackendError>;

// Trims, removes every trailing "/", and puts "https://" in front unless the
// address begins with "http://" or "https://" (exact case).
using backend::normalize_base_url;

// GET {base}/version.
ServiceAnswer get_backend_version(backend::BackendClient const& client);
// GET {base}/me; a failure status also logs "Backend client_info failed …".
ServiceAnswer get_client_info(backend::BackendClient const& client);
// GET {base}/health.
ServiceAnswer get_backend_health(backend::BackendClient const& client);
// GET {base}/profiles/default.
ServiceAnswer get_default_dictation_profile(backend::BackendClient const& client);
// GET {base}/profiles, which must answer a JSON array; a failure status also
// logs "Backend list_profiles failed …".
ServiceAnswer list_profiles(backend::BackendClient const& client);

// The answers of mock-service mode.
Json mock_backend_version();
Json mock_client_info();
Json mock_health();
Json mock_default_dictation_profile();
Json mock_profiles();

// The same answers for the canned transport, so that every caller of these
// endpoints gets them in mock-service mode.
void register_service_info_canned_answers(backend::CannedAnswers& answers);

}
