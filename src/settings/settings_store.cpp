/*
 * Keeps a JSON object in memory and writes it back to its file, either on request or from a
 * background thread. Opening clears leftover temporaries, loads the values and constructs the
 * store, which starts the thread. A mutation raises a generation counter and arms a deadline; the
 * thread waits for that deadline and then runs the same save that callers can invoke. Comparing
 * the current generation with the saved one tells whether the file is behind. The registry shares
 * one store per normalised path, and the typed readers at the end go through `get`.
 */
#include "settings/settings_store.h"

#include "common/clock.h"
#include "common/log.h"
#include "common/private_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace murmaline::settings {

namespace fs = std::filesystem;

namespace {

// Compared with the time since last modification: a temporary written 9 seconds ago is kept, one
// written 10 seconds ago is removed.
constexpr auto stale_temporary_age = std::chrono::seconds(10);

// Moves an unreadable store out of the way so that the next save does not
// overwrite what the user may still want to recover.
void set_aside_corrupt_file(fs::path const& path)
{
    fs::path target = path;
    // `+=` appends to the file name without a separator, so "a.json" becomes "a.json.corrupt-"
    // plus the time. The time keeps a later corrupt file from replacing one set aside earlier.
    target += fmt::format(".corrupt-{}", common::unix_time_ms());
    std::error_code error;
    fs::rename(path, target, error);
    if (error) {
        logging::warn(logging::Target::App, "settings store {} is not valid JSON and could not be set aside: {}", path.string(), error.message());
        return;
    }
    logging::warn(logging::Target::App, "settings store {} is not valid JSON; moved to {} and starting empty", path.string(), target.string());
}

// A temporary of a save is "<store file>.tmp-" and eight hex digits.
bool is_own_temporary_name(std::string_view name, std::string_view store_name)
{
    std::string const prefix = std::string(store_name) + ".tmp-";
    // The length test also keeps the iterator arithmetic below in range. For the store "a.json",
    // "a.json.tmp-00ffa1b2" passes, while "a.json.tmp-12" fails on its length.
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 8)
        return false;
    return std::all_of(name.begin() + static_cast<ptrdiff_t>(prefix.size()), name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// A save that was killed between writing its temporary and the rename
// leaves the temporary behind. Those are removed when the store is opened:
// only regular files of exactly that name, and only once they are old
// enough that no save of another process can still be writing them.
void remove_stale_temporaries(fs::path const& path)
{
    std::error_code error;
    // A bare file name has an empty parent path, which cannot be iterated; "." stands for the same
    // folder.
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::string const store_name = path.filename().string();
    auto const now = fs::file_time_type::clock::now();
    // The error-code overloads keep a missing or unreadable folder from throwing: the walk ends
    // and opening goes on, since this clean-up is optional.
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string const name = it->path().filename().string();
        if (!is_own_temporary_name(name, store_name))
            continue;
        // The entry itself, a link not followed; an entry that cannot be
        // read is left alone and the walk goes on.
        std::error_code entry_error;
        bool const regular = it->symlink_status(entry_error).type() == fs::file_type::regular;
        // This call overwrites `entry_error`, which loses nothing: when the status call above
        // fails, its type is not `regular`, so the entry is skipped anyway.
        auto modified = fs::last_write_time(it->path(), entry_error);
        if (entry_error || !regular || now - modified < stale_temporary_age)
            continue;
        if (fs::remove(it->path(), entry_error))
            logging::info(logging::Target::App, "removed stale settings store temporary {}", it->path().string());
    }
}

// Gives an empty object for a missing or corrupt file, and an error only when reading fails. The
// difference matters because an empty result may later be saved over the path.
std::expected<Json, std::string> load_values(fs::path const& path)
{
    std::error_code error;
    // The link itself is examined, so a dangling symbolic link does not count as a missing file
    // and goes on to the read.
    if (fs::symlink_status(path, error).type() == fs::file_type::not_found)
        return Json::object();
    auto text = common::read_file(path);
    if (!text)
        return std::unexpected(fmt::format("failed to read settings store {}: {}", path.string(), text.error()));
    auto values = common::parse_untrusted_json(*text);
    // The store needs an object at the top, so a file holding just [1] is set aside like one that
    // does not parse.
    if (!values || !values->is_object()) {
        set_aside_corrupt_file(path);
        return Json::object();
    }
    return std::move(*values);
}

}

std::expected<std::shared_ptr<SettingsStore>, std::string> SettingsStore::open(fs::path path)
{
    remove_stale_temporaries(path);
    auto values = load_values(path);
    if (!values)
        return std::unexpected(values.error());
    return std::make_shared<SettingsStore>(std::move(path), std::move(*values));
}

SettingsStore::SettingsStore(fs::path path, Json values)
    : m_path(std::move(path))
    , m_values(std::move(values))
{
    // `set` indexes the values by key, which throws on an array or a number, so anything but an
    // object is replaced first.
    if (!m_values.is_object())
        m_values = Json::object();
    // Started in the body, after every member is initialised, because the loop uses the mutex, the
    // condition variable and the counters at once.
    m_autosave_thread = std::thread([this] { autosave_loop(); });
}

SettingsStore::~SettingsStore()
{
    {
        // Setting the flag under the mutex means the thread cannot test it, miss the change and
        // then wait with no further notification coming.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_autosave_wakeup.notify_all();
    if (m_autosave_thread.joinable())
        m_autosave_thread.join();
    // Checked only after the join, when no autosave can still be running. The loop leaves without
    // serving a pending deadline, so a change made just before destruction is written here.
    if (has_unsaved_changes()) {
        if (auto saved = save(); !saved)
            logging::warn(logging::Target::App, "{}", saved.error());
    }
}

std::optional<Json> SettingsStore::get(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

void SettingsStore::set(std::string_view key, Json value)
{
    std::unique_lock lock(m_mutex);
    // Storing a value equal to the old one still counts as a change and schedules a save.
    m_values[std::string(key)] = std::move(value);
    changed(lock);
}

void SettingsStore::remove(std::string_view key)
{
    std::unique_lock lock(m_mutex);
    auto it = m_values.find(key);
    // Removing an absent key leaves the generation alone, so it causes no write.
    if (it == m_values.end())
        return;
    m_values.erase(it);
    changed(lock);
}

bool SettingsStore::has(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

Json SettingsStore::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

bool SettingsStore::has_unsaved_changes() const
{
    std::lock_guard lock(m_mutex);
    return m_generation != m_saved_generation;
}

// Called with `m_mutex` held. The first change after a save arms the timer;
// later changes ride along, so a steady stream of changes cannot postpone the
// save for ever.
void SettingsStore::changed(std::unique_lock<std::mutex> const&)
{
    ++m_generation;
    // With a change at 0 ms and another at 60 ms, the deadline stays at 100 ms and one save covers
    // both.
    if (!m_autosave_due) {
        m_autosave_due = std::chrono::steady_clock::now() + autosave_delay;
        m_autosave_wakeup.notify_all();
    }
}

std::expected<void, std::string> SettingsStore::save()
{
    // Lock order is `m_save_mutex` first, then `m_mutex`. The second is held only to copy the text
    // and to update the counter, so readers and writers of values do not wait for the disk.
    std::lock_guard save_lock(m_save_mutex);
    std::string text;
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // Replacing invalid UTF-8 keeps a save from failing on one bad value.
        text = m_values.dump(2, ' ', false, Json::error_handler_t::replace);
        // Taken under the same lock as the text, so it names exactly the values being written. If
        // the text is of generation 5 and a `set` makes it 6 during the write, 5 is recorded as
        // saved and the change still counts as unsaved.
        generation = m_generation;
    }
    text += '\n';
    if (auto created = common::create_private_dirs(m_path.parent_path()); !created)
        return std::unexpected(fmt::format("failed to save settings store {}: {}", m_path.string(), created.error()));
    if (auto written = common::write_file_atomic(m_path, text, common::FileMode::Private); !written)
        return std::unexpected(fmt::format("failed to save settings store {}: {}", m_path.string(), written.error()));
    std::lock_guard lock(m_mutex);
    if (generation > m_saved_generation)
        m_saved_generation = generation;
    return {};
}

void SettingsStore::autosave_loop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // Each wait returns to the top of the loop, so spurious wake-ups and a stop request are
        // handled by the same tests.
        if (!m_autosave_due) {
            m_autosave_wakeup.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < *m_autosave_due) {
            m_autosave_wakeup.wait_until(lock, *m_autosave_due);
            continue;
        }
        // Cleared before the save so that a change arriving during the write arms a new deadline
        // instead of relying on this one.
        m_autosave_due.reset();
        // An explicit save does not disarm the deadline, so the values may already be on disk when
        // it expires.
        if (m_generation == m_saved_generation)
            continue;
        // `save` locks `m_mutex` itself, and the mutex is not recursive. A failed save arms no new
        // deadline; the next change or the destructor leads to another attempt.
        lock.unlock();
        if (auto saved = save(); !saved)
            logging::warn(logging::Target::App, "settings store autosave failed: {}", saved.error());
        lock.lock();
    }
}

std::expected<std::shared_ptr<SettingsStore>, std::string> SettingsStoreRegistry::open(fs::path const& path)
{
    if (path.empty())
        return std::unexpected(std::string("settings store path is empty"));
    // Normalisation is purely textual: "a/./b" and "a/b" share a store, but symbolic links are not
    // resolved and a relative path is not made absolute.
    std::string key = path.lexically_normal().string();
    // Held during the load as well, so two threads opening the same path at once cannot create two
    // stores that overwrite each other's file.
    std::lock_guard lock(m_mutex);
    if (auto it = m_stores.find(key); it != m_stores.end())
        return it->second;
    auto store = SettingsStore::open(path);
    if (!store)
        return std::unexpected(store.error());
    // This reference keeps the store alive after its callers let go, until the registry itself is
    // destroyed.
    m_stores.emplace(key, *store);
    return *store;
}

SettingsStoreRegistry& settings_store_registry()
{
    static SettingsStoreRegistry registry;
    return registry;
}

std::optional<std::string> store_text(SettingsStore const& store, std::string_view key)
{
    if (auto value = store.get(key))
        return common::json_string(*value);
    return std::nullopt;
}

std::optional<bool> store_bool(SettingsStore const& store, std::string_view key)
{
    if (auto value = store.get(key))
        return common::json_bool(*value);
    return std::nullopt;
}

std::optional<uint64_t> store_u64(SettingsStore const& store, std::string_view key)
{
    if (auto value = store.get(key))
        return common::json_u64(*value);
    return std::nullopt;
}

std::optional<int64_t> store_i64(SettingsStore const& store, std::string_view key)
{
    if (auto value = store.get(key))
        return common::json_i64(*value);
    return std::nullopt;
}

}
