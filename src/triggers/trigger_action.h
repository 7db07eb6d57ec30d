#pragma once

// The action strings that the SpeechMike buttons and the modifier double taps
// produce.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::triggers {

struct TriggerAction {
    enum class Kind {
        VoiceForProfile, // "profile:{id}": toggle a voice dictation with that profile
        Voice,           // "trigger_voice_transcription": toggle one without a profile
        DualWorkflow,    // "dual_transcription_reconcile"
        TextAction,      // "llm_post_treatment_default"
        Ignored,         // anything else (still announced)
    };

    Kind kind = Kind::Ignored;
    std::optional<uint64_t> profile_id; // VoiceForProfile only

    bool operator==(TriggerAction const&) const = default;
};

// "profile:" followed by an unsigned 64-bit number (trimmed) gives that
// profile; a text that is not such a number is ignored.
TriggerAction parse_trigger_action(std::string_view action);

// "profile:{id}": the action a profile map installs for a button or a key.
std::string profile_action(uint64_t profile_id);

}
