#pragma once

#include "common/env.h"
#include "history/history_paths.h"
#include "history/history_records.h"
#include "history/sqlite_database.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace murmaline::testing {

// A history in a temporary folder: the database at <dir>/data/history.db
// (through MURMALINE_HISTORY_DB_PATH), the recordings beside it in
// <dir>/data/audio_records, an environment in memory and a manual clock.
class HistoryFixture {
public:
    HistoryFixture();

    history::HistoryContext context() const { return { m_env, m_clock, std::nullopt }; }
    common::MapEnv& env() { return m_env; }
    ManualClock& clock() { return m_clock; }
    TempDir const& dir() const { return m_dir; }
    std::filesystem::path db_path() const { return m_dir / "data" / "history.db"; }
    std::filesystem::path recordings() const { return m_dir / "data" / "audio_records"; }

    // Writes a small file into the recordings folder (or anywhere).
    std::filesystem::path make_file(std::filesystem::path const& path) const;
    std::filesystem::path make_recording(std::string const& name) const { return make_file(recordings() / name); }

    // A connection of its own, for looking at the file behind the code's back.
    history::SqliteDatabase raw() const;
    // Every row of `sql`, each column as text ("NULL" for NULL).
    std::vector<std::vector<std::string>> rows(std::string const& sql) const;
    std::string scalar(std::string const& sql) const;
    void execute(std::string const& sql) const;

    // A completed dictation at `timestamp` (UTC "%Y-%m-%d %H:%M:%S").
    static history::NewHistoryRecord dictation(std::string text, std::string const& timestamp);
    int64_t insert(history::NewHistoryRecord const& record) const;

private:
    TempDir m_dir;
    common::MapEnv m_env;
    ManualClock m_clock;
};

// A time point from "%Y-%m-%d %H:%M:%S" (UTC).
std::chrono::system_clock::time_point utc(std::string const& text);

// Sets TZ for the process for the life of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(char const* zone);
    ~ScopedTimeZone();

private:
    std::optional<std::string> m_previous;
};

}
