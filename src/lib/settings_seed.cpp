/*
 * Fills the gaps in the settings store at start-up and tells the caller whether anything was
 * written. seed_settings_store wraps the store in one Seeder and passes it through the backend
 * address, the device, the profile ids, history and sync, and the triggers. Writes go through
 * Seeder::write, which raises the flag that becomes the return value. The checks differ by key:
 * some replace blank text, some replace a value of the wrong JSON type, and some look only at
 * whether the key is there.
 */
#include "lib/settings_seed.h"

#include "common/ids.h"
#include "common/text.h"
#include "lib/backend_url.h"
#include "settings/settings_keys.h"
#include "settings/settings_values.h"
#include "settings/settings_store.h"

#include <charconv>

namespace murmaline::lib {

namespace {

// Counts the keys written by one seeding pass.
class Seeder {
public:
    explicit Seeder(settings::SettingsStore& store)
        : m_store(store)
    {
    }

    // Raises the flag even when the new value equals the old one, so callers check first; a
    // needless write would make the caller save at every start.
    void write(std::string_view key, Json value)
    {
        m_store.set(key, std::move(value));
        m_wrote = true;
    }

    // True for a missing key, for a value that is not text and for text that is blank after
    // trimming.
    bool is_blank_text(std::string_view key) const
    {
        auto text = store_text(m_store, key);
        return !text || common::trim_view(*text).empty();
    }

    template<typename Check>
    bool lacks(std::string_view key, Check is_right_type) const
    {
        auto value = m_store.get(key);
        return !value || !is_right_type(*value);
    }

    settings::SettingsStore& store() { return m_store; }
    bool wrote() const { return m_wrote; }

private:
    // Held by reference, so the store must outlive the Seeder.
    settings::SettingsStore& m_store;
    bool m_wrote = false;
};

bool is_uint(Json const& value) { return common::json_u64(value).has_value(); }
bool is_bool(Json const& value) { return value.is_boolean(); }
bool is_object(Json const& value) { return value.is_object(); }

// Accepts only text that is one whole decimal number within 64 bits: 42 is read, while 42x, -1 and
// 18446744073709551616 give nothing.
std::optional<uint64_t> parse_u64(std::optional<std::string> const& text)
{
    if (!text || text->empty())
        return std::nullopt;
    uint64_t number = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    // from_chars reports success once it has read some digits, so the end pointer is checked too:
    // for 42x it stops at the x.
    if (error != std::errc {} || end != text->data() + text->size())
        return std::nullopt;
    return number;
}

void seed_device(Seeder& seeder, common::Env const& env, HostNameSources const& host_names)
{
    // A generated id stays the same on later starts once the caller has saved the store.
    if (seeder.is_blank_text(settings::keys::device_id))
        seeder.write(settings::keys::device_id, env.trimmed_non_empty("MURMALINE_DEVICE_ID").value_or(common::uuid_v4()));

    auto requested = env.trimmed_non_empty("MURMALINE_DEVICE_PLATFORM");
    auto stored = store_text(seeder.store(), settings::keys::device_platform);
    std::string platform = normalize_device_platform(requested ? requested : stored);
    // A missing key compares unequal to any platform text and is written. A stored value that is
    // already in normal form is left alone, so it does not cause a save.
    if (stored != platform)
        seeder.write(settings::keys::device_platform, platform);

    if (seeder.is_blank_text(settings::keys::device_label)) {
        auto label = env.trimmed_non_empty("MURMALINE_DEVICE_LABEL");
        if (!label)
            label = resolve_device_label(env, host_names);
        if (label)
            seeder.write(settings::keys::device_label, *label);
    }
}

void seed_profile_ids(Seeder& seeder, common::Env const& env)
{
    std::pair<std::string_view, char const*> const profiles[] = {
        { settings::keys::voice_profile_id, "MURMALINE_VOICE_PROFILE_ID" },
        { settings::keys::dual_profile_id, "MURMALINE_DUAL_PROFILE_ID" },
        { settings::keys::text_action_profile_id, "MURMALINE_TEXT_ACTION_PROFILE_ID" },
    };
    for (auto const& [key, variable] : profiles) {
        if (!seeder.lacks(key, is_uint))
            continue;
        // There is no default id: when the variable is unset or not a number, the key stays as it
        // was.
        if (auto id = parse_u64(env.trimmed_non_empty(variable)))
            seeder.write(key, *id);
    }
}

void seed_history_and_sync(Seeder& seeder)
{
    if (seeder.lacks(settings::keys::history_enabled, is_bool))
        seeder.write(settings::keys::history_enabled, true);
    if (seeder.lacks(settings::keys::history_save_audio, is_bool))
        seeder.write(settings::keys::history_save_audio, true);
    // Only presence counts here, so unlike the switches above, a retention value of the wrong type
    // is not replaced.
    if (!seeder.store().has(settings::keys::history_retention_days))
        seeder.write(settings::keys::history_retention_days, settings::default_history_retention_days);
    if (seeder.lacks(settings::keys::sync_enabled, is_bool))
        seeder.write(settings::keys::sync_enabled, true);
    if (!seeder.store().has(settings::keys::sync_retention_days))
        seeder.write(settings::keys::sync_retention_days, settings::default_sync_retention_days);
}

void seed_triggers(Seeder& seeder, common::Env const& env)
{
    if (seeder.lacks(settings::keys::start_minimized_to_tray, is_bool))
        seeder.write(settings::keys::start_minimized_to_tray, false);
    if (seeder.lacks(settings::keys::speechmike_profile_map, is_object))
        seeder.write(settings::keys::speechmike_profile_map, Json::object());
    if (seeder.lacks(settings::keys::double_tap_profile_map, is_object))
        seeder.write(settings::keys::double_tap_profile_map, Json::object());
    // A stored hotkeys value of whatever type wins, even an empty object; the variables matter
    // only while the key is missing.
    if (seeder.store().has(settings::keys::hotkeys))
        return;
    std::pair<char const*, char const*> const hotkeys[] = {
        { "MURMALINE_HOTKEY_VOICE", "trigger_voice_transcription" },
        { "MURMALINE_HOTKEY_DUAL", "dual_transcription_reconcile" },
        { "MURMALINE_HOTKEY_TEXT_ACTION", "llm_post_treatment_default" },
    };
    Json map = Json::object();
    for (auto const& [variable, action] : hotkeys) {
        // The combination is the member name, so two variables with the same combination leave one
        // entry, holding the later action.
        if (auto combination = env.trimmed_non_empty(variable))
            map[*combination] = action;
    }
    // An empty map is not written, because the key would then exist and variables set for a later
    // start would be ignored.
    if (!map.empty())
        seeder.write(settings::keys::hotkeys, std::move(map));
}

}

bool seed_settings_store(settings::SettingsStore& store, common::Env const& env, HostNameSources const& host_names)
{
    Seeder seeder(store);
    if (seeder.is_blank_text(settings::keys::backend_url))
        seeder.write(settings::keys::backend_url, resolve_backend_url(env));
    seed_device(seeder, env, host_names);
    seed_profile_ids(seeder, env);
    seed_history_and_sync(seeder);
    seed_triggers(seeder, env);
    return seeder.wrote();
}

}
