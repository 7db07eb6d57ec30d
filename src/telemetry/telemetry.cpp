#include "telemetry/telemetry.h"

#include "common/text.h"
#include "common/xdg_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

namespace murmaline::telemetry {

namespace fs = std::filesystem;

namespace {

constexpr char const* shared_fallback_folder = "/tmp";

TelemetryContext process_context()
{
    return TelemetryContext { common::system_env(), common::system_clock(), lib::stored_storage_paths() };
}

bool is_shared_fallback(fs::path const& path)
{
    // Compares the whole path, so a custom path that spells this same file gets the strict checks
    // too.
    return path == fs::path(shared_fallback_folder) / telemetry_file_name;
}

// Opens the file for appending, 0600 when created. In the shared temporary
// folder a link is refused, and so is a file that another user created there
// first (it would receive our lines).
std::optional<common::UniqueFd> open_file(fs::path const& path)
{
    bool shared = is_shared_fallback(path);
    auto fd = common::open_private_append(path, shared ? common::NoFollow::Yes : common::NoFollow::No);
    if (!fd)
        return std::nullopt;
    common::UniqueFd file(*fd);
    if (shared) {
        struct stat status {};
        // fstat looks at the open descriptor, not at the path, so the file that is checked is the
        // very one that will be written.
        if (::fstat(file.get(), &status) != 0 || status.st_uid != ::geteuid() || !S_ISREG(status.st_mode))
            return std::nullopt;
    }
    return file;
}

}

bool telemetry_enabled(common::Env const& env)
{
    return env.switch_on("MURMALINE_TELEMETRY");
}

fs::path telemetry_file_path(common::Env const& env, std::optional<lib::RuntimeStoragePaths> const& paths)
{
    if (auto custom = env.get("MURMALINE_TELEMETRY_PATH"); custom && !common::trim_view(*custom).empty())
        return *custom;
    if (paths && paths->log_dir)
        return fs::path(*paths->log_dir) / telemetry_file_name;
    if (auto state_home = common::xdg_state_home(env))
        return fs::path(*state_home) / lib::app_identifier / telemetry_file_name;
    return fs::path(shared_fallback_folder) / telemetry_file_name;
}

fs::path telemetry_file_path()
{
    auto context = process_context();
    return telemetry_file_path(context.env, context.paths);
}

bool TelemetrySink::ensure_open(TelemetryContext const& context)
{
    std::lock_guard lock(m_mutex);
    return open_locked(context);
}

// The caller must hold m_mutex. It is not recursive, so record() calls this method and not
// ensure_open(), which would lock it a second time.
bool TelemetrySink::open_locked(TelemetryContext const& context)
{
    if (m_file.valid())
        return true;
    auto file = open_file(telemetry_file_path(context.env, context.paths));
    if (!file)
        return false;
    m_file = std::move(*file);
    return true;
}

void TelemetrySink::record(TelemetryContext const& context, std::string_view event, Json fields)
{
    if (!telemetry_enabled(context.env))
        return;
    std::lock_guard lock(m_mutex);
    if (!open_locked(context))
        return;
    Json line = Json::object();
    line["event"] = event;
    line["fields"] = std::move(fields);
    line["ts_ms"] = context.clock.wall_ms();
    // Replacing invalid UTF-8 means a line can always be written.
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    text += '\n';
    // One write per line: other processes appending to the same file cannot
    // split it either. A failed write loses this line only.
    (void)common::write_all(m_file.get(), text);
}

bool TelemetrySink::is_open() const
{
    std::lock_guard lock(m_mutex);
    return m_file.valid();
}

TelemetrySink* telemetry_sink()
{
    if (!telemetry_enabled(common::system_env()))
        return nullptr;
    // Reached only with the switch on, so no sink is built while telemetry stays off. The
    // initialisation of a local static is thread-safe, so concurrent first events get the same
    // sink.
    static TelemetrySink sink;
    return &sink;
}

void record_telemetry_event(std::string_view event, Json fields)
{
    if (auto* sink = telemetry_sink())
        sink->record(process_context(), event, std::move(fields));
}

void open_telemetry_file()
{
    if (auto* sink = telemetry_sink())
        sink->ensure_open(process_context());
}

}
