#pragma once

// Shared shapes of the settings-record commands.

#include "commands/command_table.h"
#include "commands/record_reader.h"
#include "lib/app_handle.h"
#include "settings/settings_records.h"

#include <functional>
#include <string>
#include <string_view>

namespace murmaline::commands {

// Reads the `settings` argument with `read`, which fills a record from a
// RecordReader; answers the "invalid args" text on the first bad field.
template<typename Record, typename Read>
std::expected<Record, std::string> settings_argument(CommandContext const& context, std::string_view record_name, Read read)
{
    auto raw = context.args.value("settings");
    if (!raw)
        return std::unexpected(raw.error());
    RecordReader reader(*raw, record_name);
    // `read` runs to its end even after a bad field, so it must have no side effects; the
    // half-filled record is then dropped.
    Record record = read(reader);
    if (reader.error())
        return std::unexpected(context.args.invalid("settings", *reader.error()));
    return record;
}

template<typename Record>
using Setter = std::function<std::expected<OrderedJson, std::string>(CommandContext const&, Record const&)>;

// Callers name `Record` explicitly, since it cannot be deduced from a lambda. The returned body
// keeps `record_name` as a view, so its text must outlive the command, as a string literal does.
template<typename Record, typename Read>
CommandBody settings_setter(std::string_view record_name, Read read, Setter<Record> apply)
{
    return [record_name, read, apply](CommandContext const& context) -> CommandResult {
        auto record = settings_argument<Record>(context, record_name, read);
        if (!record)
            return std::unexpected(record.error());
        return apply(context, *record);
    };
}

template<typename Load>
CommandBody settings_getter(Load load)
{
    return [load](CommandContext const& context) -> CommandResult { return settings::to_json(load(context.app)); };
}

}
