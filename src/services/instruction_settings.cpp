#include "services/instruction_settings.h"

#include "settings/settings_keys.h"
#include "settings/settings_store.h"

#include <algorithm>
#include <set>

namespace murmaline::services {

using common::describe_json_value;

OrderedJson instruction_settings_answer(InstructionSettings const& settings)
{
    // Built member by member to fix the order of the answer, apply_instructions first.
    OrderedJson answer = OrderedJson::object();
    answer["apply_instructions"] = settings.apply_instructions;
    answer["active_template_ids"] = settings.active_template_ids;
    return answer;
}

Json instruction_settings_body(InstructionSettings const& settings)
{
    return Json { { "active_template_ids", settings.active_template_ids }, { "apply_instructions", settings.apply_instructions } };
}

namespace {

std::expected<std::vector<uint64_t>, std::string> read_id_list(Json const& value)
{
    if (!value.is_array())
        return std::unexpected("invalid type: " + describe_json_value(value) + ", expected a sequence");
    std::vector<uint64_t> ids;
    ids.reserve(value.size());
    for (auto const& element : value) {
        auto id = common::expect_u64(element);
        // One bad element refuses the whole list, so an id is never dropped silently from what a
        // caller sent.
        if (!id)
            return std::unexpected(id.error());
        ids.push_back(*id);
    }
    return ids;
}

}

std::expected<InstructionSettings, std::string> read_instruction_settings(Json const& value)
{
    if (!value.is_object())
        return std::unexpected("invalid type: " + describe_json_value(value) + ", expected struct InstructionSettings");
    InstructionSettings settings;
    // A value of the wrong type is reported before a missing field, as the
    // reader meets the members before it checks for absent ones.
    auto const* ids = common::json_member(value, "active_template_ids");
    // Presence is tested again at the end. {"active_template_ids": "x"} is therefore reported as a
    // wrong type, not as missing apply_instructions, while {} reports apply_instructions first.
    if (ids) {
        auto read = read_id_list(*ids);
        if (!read)
            return std::unexpected(read.error());
        settings.active_template_ids = std::move(*read);
    }
    auto const* apply = common::json_member(value, "apply_instructions");
    if (apply) {
        auto read = common::expect_bool(*apply);
        if (!read)
            return std::unexpected(read.error());
        settings.apply_instructions = *read;
    }
    if (!apply)
        return std::unexpected(std::string("missing field `apply_instructions`"));
    if (!ids)
        return std::unexpected(std::string("missing field `active_template_ids`"));
    return settings;
}

bool is_unset(InstructionSettings const& settings)
{
    // Apply switched on with no ids counts as set, as does a list of ids with apply off; the
    // migration relies on this to tell whether a side holds anything.
    return !settings.apply_instructions && settings.active_template_ids.empty();
}

InstructionSettings sanitize_active_template_ids(InstructionSettings settings, Json const& templates)
{
    // Stays empty when the templates are not an array, and then every active id is dropped.
    // Entries without a usable id add nothing.
    std::set<uint64_t> known;
    if (templates.is_array()) {
        for (auto const& entry : templates) {
            if (auto id = common::json_member_u64(entry, "id"))
                known.insert(*id);
        }
    }
    std::vector<uint64_t> kept;
    for (uint64_t id : settings.active_template_ids) {
        // The limit counts ids that were kept, so unknown or repeated ones take no place. The
        // first occurrence decides the order: with templates 3 and 7, [7, 3, 7, 9] becomes [7, 3],
        // provided the limit allows two.
        if (kept.size() == max_active_templates)
            break;
        if (known.contains(id) && std::ranges::find(kept, id) == kept.end())
            kept.push_back(id);
    }
    settings.active_template_ids = std::move(kept);
    return settings;
}

InstructionSettings load_local_instruction_settings(settings::SettingsStore const& store)
{
    InstructionSettings settings;
    settings.apply_instructions = settings::store_bool(store, settings::keys::instruction_apply).value_or(false);
    auto ids = store.get(settings::keys::instruction_active_template_ids);
    if (ids && ids->is_array()) {
        for (auto const& element : *ids) {
            if (auto id = common::json_u64(element))
                settings.active_template_ids.push_back(*id);
        }
    }
    return settings;
}

std::expected<void, std::string> store_local_instruction_settings(settings::SettingsStore& store, InstructionSettings const& settings)
{
    store.set(settings::keys::instruction_apply, settings.apply_instructions);
    store.set(settings::keys::instruction_active_template_ids, Json(settings.active_template_ids));
    return store.save();
}

bool instruction_settings_migrated(settings::SettingsStore const& store)
{
    return settings::store_bool(store, settings::keys::instruction_settings_backend_migrated).value_or(false);
}

std::expected<void, std::string> mark_instruction_settings_migrated(settings::SettingsStore& store)
{
    store.set(settings::keys::instruction_settings_backend_migrated, true);
    return store.save();
}

}
