#pragma once

// The settings store: one JSON object in a file, held in memory with one
// instance per path. Saves are whole-file and atomic (temporary file, then
// rename) and serialised; a change also schedules a save 100 ms later. A file
// that cannot be parsed is set aside as "<name>.corrupt-<unix ms>" and the
// store starts empty.
//
// Thread-safe; `get` returns a copy.

#include "common/json.h"

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace murmaline::lib {

class SettingsStore {
public:
    static std::expected<std::shared_ptr<SettingsStore>, std::string> open(std::filesystem::path path);
    ~SettingsStore();

    std::filesystem::path const& path() const { return m_path; }

    std::optional<Json> get(std::string_view key) const;
    void set(std::string const& key, Json value);
    void remove(std::string_view key);
    bool has(std::string_view key) const;
    // The whole object, for diagnostics.
    Json snapshot() const;

    // Writes the whole file now.
    std::expected<void, std::string> save();

    // Delay of the automatic save after a change.
    static constexpr std::chrono::milliseconds autosave_delay { 100 };

    explicit SettingsStore(std::filesystem::path path, Json values);

private:
    void schedule_autosave();
    void autosave_loop();

    std::filesystem::path m_path;
    mutable std::mutex m_mutex;
    Json m_values;
    bool m_dirty = false;
    uint64_t m_generation = 0;

    std::mutex m_save_mutex;
    std::condition_variable m_autosave_wakeup;
    std::optional<std::chrono::steady_clock::time_point> m_autosave_due;
    bool m_stopping = false;
    std::thread m_autosave_thread;
};

// One store per path for the whole process.
class SettingsStoreRegistry {
public:
    std::expected<std::shared_ptr<SettingsStore>, std::string> open(std::filesystem::path const& path);

private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<SettingsStore>> m_stores;
};

SettingsStoreRegistry& settings_store_registry();

// Typed reads of a store value: a value of another JSON type counts as missing.
std::optional<std::string> store_text(SettingsStore const& store, std::string_view key);
std::optional<bool> store_bool(SettingsStore const& store, std::string_view key);
std::optional<uint64_t> store_u64(SettingsStore const& store, std::string_view key);
std::optional<int64_t> store_i64(SettingsStore const& store, std::string_view key);

}
