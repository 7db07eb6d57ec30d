#include "backend/canned_answers.h"

// Each subsystem registers the canned answers of its own endpoints.
#include "bug_report/bug_report_upload.h"
#include "services/context_service_client.h"
#include "services/service_info.h"
#include "services/sync_requests.h"

namespace murmaline::backend {

void register_all_canned_answers(CannedAnswers& answers)
{
    services::register_service_info_canned_answers(answers);
    services::register_sync_canned_answers(answers);
    services::register_context_canned_answers(answers);
    bug_report::register_bug_report_canned_answers(answers);
}

}
