/*
 * Turns a pending update into the JSON record for the front end, leaving out the platform key,
 * package address and signature as keys of their own.
 */
#include "updates/pending_update.h"

namespace murmaline::updater {

namespace {

// An absent text becomes an explicit null, so the key is still present in the record.
OrderedJson text_or_null(std::optional<std::string> const& text)
{
    return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

}

OrderedJson updater_metadata(PendingUpdate const& update)
{
    OrderedJson metadata = OrderedJson::object();
    metadata["channel"] = update.channel;
    metadata["allowDowngrades"] = update.allow_downgrades;
    metadata["currentVersion"] = update.current_version;
    metadata["version"] = update.version;
    metadata["date"] = text_or_null(update.date);
    metadata["body"] = text_or_null(update.body);
    metadata["rawJson"] = update.raw_manifest;
    return metadata;
}

}
