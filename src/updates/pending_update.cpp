/*
 * Flattens the remembered update into the ordered JSON record for the front end; the platform key,
 * package address and signature get no field of their own, only what `rawJson` carries.
 */
#include "updates/pending_update.h"

namespace murmaline::updater {

OrderedJson updater_metadata(PendingUpdate const& update)
{
    OrderedJson metadata = OrderedJson::object();
    metadata["channel"] = update.channel;
    metadata["allowDowngrades"] = update.allow_downgrades;
    metadata["currentVersion"] = update.current_version;
    metadata["version"] = update.version;
    metadata["date"] = common::json_or_null<OrderedJson>(update.date);
    metadata["body"] = common::json_or_null<OrderedJson>(update.body);
    metadata["rawJson"] = update.raw_manifest;
    return metadata;
}

}
