/*
 * Reads action strings and builds the profile ones. Both directions share `profile_prefix`, so 7
 * becomes "profile:7" and parses back to `VoiceForProfile` with 7.
 */
#include "triggers/trigger_action.h"

#include "common/text.h"

namespace murmaline::triggers {

namespace {

constexpr std::string_view profile_prefix = "profile:";

}

TriggerAction parse_trigger_action(std::string_view action)
{
    using Kind = TriggerAction::Kind;
    // A bad number such as "profile:abc" ends here as `Ignored` and never reaches the comparisons
    // below.
    if (action.starts_with(profile_prefix)) {
        auto profile_id = common::parse_unsigned(common::trim_view(action.substr(profile_prefix.size())));
        if (!profile_id)
            return { Kind::Ignored, std::nullopt };
        return { Kind::VoiceForProfile, profile_id };
    }
    // The fixed names must match whole and in the same case; unlike the number above, they are not
    // trimmed.
    if (action == "trigger_voice_transcription")
        return { Kind::Voice, std::nullopt };
    if (action == "dual_transcription_reconcile")
        return { Kind::DualWorkflow, std::nullopt };
    if (action == "llm_post_treatment_default")
        return { Kind::TextAction, std::nullopt };
    return { Kind::Ignored, std::nullopt };
}

std::string profile_action(uint64_t profile_id)
{
    return std::string(profile_prefix) + std::to_string(profile_id);
}

}
