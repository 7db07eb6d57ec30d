#pragma once

// The instruction settings: whether the service applies the user's
// instructions and which templates are active. The service holds them; the
// settings store keeps a local copy that mock-service mode uses and that is
// handed to the service once, the first time the service has none.

#include "common/json.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace murmaline::settings {
class SettingsStore;
}


namespace murmaline::services {

struct InstructionSettings {
    bool apply_instructions = false;
    // The active templates, in the user's order.
    std::vector<uint64_t> active_template_ids;

    bool operator==(InstructionSettings const&) const = default;
};

// At most this many templates are active at once.
inline constexpr size_t max_active_templates = 5;

// The answer of the commands, in field order.
OrderedJson instruction_settings_answer(InstructionSettings const& settings);
// The body sent to the service (keys sorted).
Json instruction_settings_body(InstructionSettings const& settings);

// Reads the record from a command argument or a service answer. Both fields
// are required; the failure is the JSON reader's text ("missing field
// `apply_instructions`", "invalid type: ..., expected u64").
std::expected<InstructionSettings, std::string> read_instruction_settings(Json const& value);

// True when nothing is applied and no template is active.
bool is_unset(InstructionSettings const& settings);

// Keeps the active ids that name one of `templates` (by their non-negative
// integer `id`), each once, the first five in the order given.
InstructionSettings sanitize_active_template_ids(InstructionSettings settings, Json const& templates);

// The local copy: `instruction_apply` when it is a boolean (else false) and
// the non-negative integers of `instruction_active_template_ids` in order
// (other elements skipped; a value that is not an array gives none). Neither
// cleaned nor limited.
InstructionSettings load_local_instruction_settings(settings::SettingsStore const& store);
// Writes both local keys as given and saves the store.
std::expected<void, std::string> store_local_instruction_settings(settings::SettingsStore& store, InstructionSettings const& settings);

// Whether the local copy has already been handed to the service.
bool instruction_settings_migrated(settings::SettingsStore const& store);
// Records that it has, and saves the store.
std::expected<void, std::string> mark_instruction_settings_migrated(settings::SettingsStore& store);

}
