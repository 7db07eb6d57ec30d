#pragma once

// The settings store: one JSON object in a file, held in memory with one
// instance per path. Saves are whole-file and atomic (temporary file, then
// rename), mode 0600, and serialised with each other; a change also schedules
// a save 100 ms later on the store's own thread. A missing file is an empty
// store. A file that cannot be parsed is set aside as "<name>.corrupt-<unix ms>"
// and the store starts empty; a file that cannot be read is an open error.
//
// Thread-safe; `get` returns a copy.

#include "common/json.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace murmaline::settings {

class SettingsStore {
public:
    // Loads the file at `path`. Fails only when the file exists and cannot be
    // read; the text names the path and the system's error.
    static std::expected<std::shared_ptr<SettingsStore>, std::string> open(std::filesystem::path path);

    // Stops the autosave thread and writes a change that is still pending.
    ~SettingsStore();
    SettingsStore(SettingsStore const&) = delete;
    SettingsStore& operator=(SettingsStore const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

    std::optional<Json> get(std::string_view key) const;
    void set(std::string_view key, Json value);
    void remove(std::string_view key);
    bool has(std::string_view key) const;
    // The whole object, for diagnostics.
    Json snapshot() const;

    // Writes the whole file now. Fails with a text naming the path and the
    // system's error; the file on disk then keeps its previous content.
    std::expected<void, std::string> save();

    // True while a change has not reached the file.
    bool has_unsaved_changes() const;

    // Delay of the automatic save after a change.
    static constexpr std::chrono::milliseconds autosave_delay { 100 };

    // Starts the autosave thread; use `open` to load a file.
    SettingsStore(std::filesystem::path path, Json values);

private:
    void changed(std::unique_lock<std::mutex> const& held);
    void autosave_loop();

    std::filesystem::path m_path;

    // Guards the values, the change counters and the autosave schedule.
    mutable std::mutex m_mutex;
    Json m_values;
    // Counts changes; the file holds the values of `m_saved_generation`.
    uint64_t m_generation = 0;
    uint64_t m_saved_generation = 0;
    std::condition_variable m_autosave_wakeup;
    std::optional<std::chrono::steady_clock::time_point> m_autosave_due;
    bool m_stopping = false;

    // Serialises explicit saves and autosaves.
    std::mutex m_save_mutex;
    std::thread m_autosave_thread;
};

// One store per path for the whole process.
class SettingsStoreRegistry {
public:
    // The loaded store of `path`, loading it at the first call. A failed load
    // is not remembered: the next call tries again.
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
