#include "triggers/hotkey_action.h"

#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "triggers/trigger_action.h"

namespace murmaline::triggers {

namespace {

// A snapshot: the session may start or end between this answer and the call it selects.
bool recording_active(lib::AppHandle& app)
{
    return app.app_state()->recording_session.with([](auto const& session) { return session.has_value(); });
}

std::optional<uint64_t> stored_dual_profile_id(lib::AppHandle& app)
{
    auto store = app.open_settings_store();
    if (!store)
        return std::nullopt;
    return settings::store_u64(**store, "dual_profile_id");
}

}

void run_hotkey_action(lib::AppHandle& app, TriggerActions& actions, std::string const& action)
{
    TriggerAction parsed = parse_trigger_action(action);
    switch (parsed.kind) {
    case TriggerAction::Kind::VoiceForProfile:
        // The stop ignores the profile: "profile:7" ends a running session that was started for
        // profile 3.
        if (recording_active(app))
            actions.stop_voice_transcription(app);
        else
            actions.start_voice_transcription_flow(app, *parsed.profile_id);
        return;
    case TriggerAction::Kind::Voice:
        if (recording_active(app))
            actions.stop_voice_transcription(app);
        else
            actions.start_voice_transcription(app);
        return;
    case TriggerAction::Kind::DualWorkflow:
        if (recording_active(app))
            actions.stop_recording_workflow(app, stored_dual_profile_id(app));
        else
            actions.start_recording_workflow_flow(app);
        return;
    case TriggerAction::Kind::TextAction:
        actions.run_text_action(app);
        return;
    case TriggerAction::Kind::Ignored:
        return;
    }
}

}
