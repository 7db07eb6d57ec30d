#include "backend/canned_answers.h"

// Each subsystem registers the canned answers of its own endpoints, here
// where the subsystems are wired together, as it registers its commands in
// command_registry.cpp. The service client core only declares this function.
#include "bug_report/bug_report_upload.h"
#include "services/account_device.h"
#include "services/account_sign_in.h"
#include "services/content_feed.h"
#include "services/context_service_client.h"
#include "services/context_vocabulary.h"
#include "services/feedback_instruction.h"
#include "services/instruction_requests.h"
#include "services/macro_requests.h"
#include "services/service_info.h"
#include "services/sync_requests.h"
#include "text_actions/text_action_request.h"
#include "updates/updater_commands.h"

namespace murmaline::backend {

// Later registrations win over earlier ones that match the same request, so
// the order below is part of the answers.
void register_all_canned_answers(CannedAnswers& answers)
{
    services::register_service_info_canned_answers(answers);
    services::register_sync_canned_answers(answers);
    services::register_context_canned_answers(answers);
    services::register_content_feed_canned_answers(answers);
    services::register_account_sign_in_canned_answers(answers);
    services::register_account_device_canned_answers(answers);
    services::register_instruction_canned_answers(answers);
    services::register_macro_canned_answers(answers);
    text_actions::register_text_action_canned_answers(answers);
    services::register_feedback_canned_answers(answers);
    bug_report::register_bug_report_canned_answers(answers);
    services::register_context_vocabulary_canned_answers(answers);
    updater::register_updater_canned_answers(answers);
}

}
