#pragma once

// Deleting chosen rows and purging the whole history at the user's request.
// The rows go in one transaction; the recordings' files are removed only
// after it committed, and only inside the recordings folder.

#include "common/json.h"
#include "history/history_paths.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace murmaline::history {

struct HistoryPurgePreview {
    uint64_t transcription_count = 0;
    uint64_t audio_count = 0;
    std::vector<std::string> audio_paths;
};

OrderedJson to_json(HistoryPurgePreview const& preview);

// Deletes the rows (duplicates count once) and the recordings no remaining
// row uses, then their files. Touches nothing with the kill switch on.
std::expected<void, std::string> delete_history_records(HistoryContext const& context, std::vector<int64_t> const& ids);

// What a purge would remove: zero counts without opening anything with the
// kill switch on; only the files inside the recordings folder are listed.
std::expected<HistoryPurgePreview, std::string> history_purge_preview(HistoryContext const& context);

// Deletes every row of every table, then the recordings' files.
std::expected<void, std::string> purge_all_history(HistoryContext const& context);

}
