#pragma once

// The local side of cloud sync: the rows a pull writes, and the demotion of
// rows the service no longer holds.

#include "history/history_paths.h"
#include "history/sqlite_database.h"
#include "history/sqlite_transaction.h"
#include "services/sync_items.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::services {

// Writes the items of one pull on one connection, in transactions of a few
// hundred items, and keeps the ids it saw in a TEMP table so that a full
// pull can demote the rest in one statement whatever their number. What was
// written before a failure stays written; the next pull writes it again.
class SyncPullWriter {
public:
    static std::expected<std::unique_ptr<SyncPullWriter>, std::string> open(history::HistoryContext const& context);

    // Notes the id as seen and inserts or updates its row. On failure the
    // items before it are committed and the error is answered.
    std::expected<void, std::string> write(PulledItem const& item);
    // Commits what the open batch holds.
    std::expected<void, std::string> finish();
    // Sets every "cloud" row whose sync id this pull did not see to "local".
    std::expected<void, std::string> demote_unseen();

    static constexpr size_t batch_size = 500;

    SyncPullWriter(history::SqliteDatabase database, history::SqliteStatement seen, history::SqliteStatement select, history::SqliteStatement update,
        history::SqliteStatement insert);

private:
    std::expected<void, std::string> upsert(PulledItem const& item);
    std::expected<void, std::string> update(int64_t row_id, PulledItem const& item);
    std::expected<void, std::string> insert(PulledItem const& item);

    history::SqliteDatabase m_database;
    std::optional<history::SqliteTransaction> m_batch;
    size_t m_in_batch = 0;
    history::SqliteStatement m_seen;
    history::SqliteStatement m_select;
    history::SqliteStatement m_update;
    history::SqliteStatement m_insert;
};

// Sets every "cloud" row whose sync id is not in `keep` to "local" (with
// an empty `keep`, every "cloud" row). Success without opening anything
// with the history kill switch on.
std::expected<void, std::string> demote_cloud_rows_to_local(history::HistoryContext const& context, std::vector<std::string> const& keep);

}
