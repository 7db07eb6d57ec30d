/*
 * Fills a registry of canned answers by calling the subsystems in turn; canned_answers() runs it
 * on first use.
 */
#include "backend/canned_answers.h"

// Each subsystem registers the canned answers of its own endpoints.
#include "services/context_service_client.h"
#include "services/service_info.h"
#include "services/sync_requests.h"
#include "updates/updater_commands.h"

namespace murmaline::backend {

void register_all_canned_answers(CannedAnswers& answers)
{
    // Where patterns overlap, a later call wins over an earlier one.
    services::register_service_info_canned_answers(answers);
    services::register_sync_canned_answers(answers);
    services::register_context_canned_answers(answers);
    updater::register_updater_canned_answers(answers);
}

}
