/*
 * Turns each typed settings record into the JSON object that commands answer. One overload per
 * record builds an ordered object, so the order of the assignments is the order of the output. The
 * member names are those of the record fields, not of the store keys, so this JSON cannot be
 * written back to the store key by key.
 */
#include "settings/settings_records.h"

namespace murmaline::settings {

OrderedJson to_json(StartupSettings const& settings)
{
    OrderedJson value = OrderedJson::object();
    value["minimize_to_tray_on_launch"] = settings.minimize_to_tray_on_launch;
    value["close_to_tray"] = settings.close_to_tray;
    value["badge_visibility"] = settings.badge_visibility;
    value["launch_at_login"] = settings.launch_at_login;
    return value;
}

OrderedJson to_json(HistorySettings const& settings)
{
    OrderedJson value = OrderedJson::object();
    value["enabled"] = settings.enabled;
    value["save_audio"] = settings.save_audio;
    // The member is present even without a retention: no value gives "retention_days": null,
    // whereas 0 stays the number 0.
    value["retention_days"] = common::json_or_null<OrderedJson>(settings.retention_days);
    return value;
}

OrderedJson to_json(SyncSettings const& settings)
{
    OrderedJson value = OrderedJson::object();
    value["enabled"] = settings.enabled;
    // A plain number, never null.
    value["retention_days"] = settings.retention_days;
    return value;
}

OrderedJson to_json(UpdateSettings const& settings)
{
    OrderedJson value = OrderedJson::object();
    value["channel"] = settings.channel;
    return value;
}

OrderedJson to_json(RecordingSettings const& settings)
{
    OrderedJson value = OrderedJson::object();
    value["audio_format"] = settings.audio_format;
    // The store key for this value is recording_max_seconds.
    value["max_recording_seconds"] = settings.max_recording_seconds;
    return value;
}

OrderedJson to_json(AdvancedSettings const& settings)
{
    OrderedJson value = OrderedJson::object();
    value["paste_delay_ms"] = settings.paste_delay_ms;
    value["insert_delay_ms"] = settings.insert_delay_ms;
    value["copy_delay_ms"] = settings.copy_delay_ms;
    value["paste_shortcut"] = settings.paste_shortcut;
    value["inject_method"] = settings.inject_method;
    return value;
}

}
