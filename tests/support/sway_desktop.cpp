/*
 * Starts a headless sway under an unprivileged uid and drives it from the root test process
 * through command-line tools and files. Each window has a file named after its title, where its
 * text is read back, and an entry also takes commands through a neighbouring ".cmd" file. Child
 * processes are wrapped by as_desktop_user and, apart from sway itself, get client_environment,
 * which depends on the socket that start() finds. Readiness is established by polling with
 * deadlines, since neither sway nor the windows report back directly.
 */
#include "support/sway_desktop.h"

#include "support/native_entry.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace murmaline::testing {

namespace {

using namespace std::chrono_literals;

// The unprivileged uid and gid sway and the windows run as ("nobody").
constexpr char const* desktop_uid = "65534";

}

std::expected<std::unique_ptr<SwayDesktop>, std::string> SwayDesktop::start()
{
    // The check comes first so that a missing tool gives a readable reason before anything is
    // created or launched.
    for (char const* program : { "sway", "setpriv", "swaymsg", "foot", "wl-copy", "/usr/bin/python3" }) {
        if (!program_installed(program))
            return std::unexpected(fmt::format("{} is not installed (scripts/setup-deps installs it)", program));
    }
    if (::geteuid() != 0)
        return std::unexpected(std::string("starting sway as another uid needs root"));
    std::unique_ptr<SwayDesktop> desktop(new SwayDesktop());
    // mkdtemp makes the folder accessible to its owner alone, here root; uid 65534 must be able to
    // enter it and read the configuration and the script.
    std::filesystem::permissions(desktop->m_dir.path(), std::filesystem::perms(0755));
    desktop->m_runtime = desktop->m_dir / "runtime";
    std::filesystem::create_directory(desktop->m_runtime);
    std::filesystem::permissions(desktop->m_runtime, std::filesystem::perms(0700));
    // A runtime folder has to belong to its user and be closed to others. Root can still look
    // inside, which the socket search below relies on.
    if (::chown(desktop->m_runtime.c_str(), 65534, 65534) != 0)
        return std::unexpected(std::string("cannot hand the runtime folder to uid 65534"));
    std::filesystem::path files = desktop->m_dir / "files";
    std::filesystem::create_directory(files);
    // Windows running as uid 65534 create their files here, while this process writes the ".cmd"
    // files as root, so both need write access.
    std::filesystem::permissions(files, std::filesystem::perms(0777));
    {
        // The inner scope closes both streams, which flushes them to disk before sway and python
        // read the files.
        std::ofstream config(desktop->m_dir / "sway.conf");
        config << "output HEADLESS-1 resolution 1280x720\nxwayland disable\nfocus_on_window_activation focus\n";
        std::ofstream script(desktop->m_dir / "entry.py");
        script << native_entry_script;
    }
    // Headless output, software rendering and no required input devices let sway run without a GPU
    // or a seat.
    auto env = minimal_environment({ { "XDG_RUNTIME_DIR", desktop->m_runtime.string() }, { "WLR_BACKENDS", "headless" },
        { "WLR_RENDERER", "pixman" }, { "WLR_LIBINPUT_NO_DEVICES", "1" }, { "HOME", desktop->m_dir.str() } });
    auto sway = ChildProcess::start(desktop->as_desktop_user({ "sway", "-c", (desktop->m_dir / "sway.conf").string() }), env,
        (desktop->m_dir / "sway.log").string());
    if (!sway)
        return std::unexpected(std::string("sway could not be started"));
    // Stored before the wait, so that every failing return below destroys `desktop` and thereby
    // stops sway.
    desktop->m_sway.emplace(std::move(*sway));
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // sway picks the socket's name itself, so the folder is searched: "wayland-1" is taken,
        // "wayland-1.lock" is not. The absolute path is kept, which WAYLAND_DISPLAY also accepts.
        for (auto const& entry : std::filesystem::directory_iterator(desktop->m_runtime)) {
            auto name = entry.path().filename().string();
            if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket())
                desktop->m_socket = entry.path().string();
        }
        // A socket file alone does not prove that sway is serving; an answered get_version does.
        if (!desktop->m_socket.empty() && desktop->run_tool({ "swaymsg", "-t", "get_version" }))
            return desktop;
        // If sway has already exited, waiting out the ten seconds is pointless, and its log goes
        // into the error at once.
        if (!desktop->m_sway->running())
            break;
        std::this_thread::sleep_for(50ms);
    }
    return std::unexpected(fmt::format("sway did not come up: {}", read_text_file(desktop->m_dir / "sway.log").substr(0, 2000)));
}

SwayDesktop::~SwayDesktop()
{
    // Windows are let go before their compositor. This body runs before the members are destroyed,
    // and m_dir, declared first, goes last, so the folder still exists while sway shuts down.
    m_windows.clear();
    if (m_sway) {
        m_sway->kill(SIGTERM);
        // sway gets five seconds to end on SIGTERM before it is killed.
        if (!m_sway->wait(5s))
            m_sway->kill(SIGKILL);
    }
}

std::vector<std::string> SwayDesktop::as_desktop_user(std::vector<std::string> argv) const
{
    // Root's supplementary groups are dropped too, and "--" stops setpriv from reading the
    // program's options as its own. {"foot"} becomes setpriv --reuid=65534 --regid=65534
    // --clear-groups -- foot.
    std::vector<std::string> wrapped { "/usr/bin/setpriv", fmt::format("--reuid={}", desktop_uid), fmt::format("--regid={}", desktop_uid), "--clear-groups", "--" };
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

std::map<std::string, std::string> SwayDesktop::client_environment() const
{
    std::map<std::string, std::string> extra { { "XDG_RUNTIME_DIR", m_runtime.string() }, { "WAYLAND_DISPLAY", m_socket },
        { "GDK_BACKEND", "wayland" }, { "HOME", m_dir.str() }, { "NO_AT_BRIDGE", "1" } };
    // swaymsg finds the compositor through SWAYSOCK. That name varies from run to run, so it is
    // looked up at each call and left unset while no such file exists.
    for (auto const& entry : std::filesystem::directory_iterator(m_runtime)) {
        if (entry.path().filename().string().starts_with("sway-ipc."))
            extra["SWAYSOCK"] = entry.path().string();
    }
    return minimal_environment(extra);
}

std::expected<std::string, std::string> SwayDesktop::run_tool(std::vector<std::string> argv, std::string const& input)
{
    return run_for_output(as_desktop_user(std::move(argv)), client_environment(), 10s, input);
}

std::optional<std::string> SwayDesktop::focused_title()
{
    auto tree = run_tool({ "swaymsg", "-t", "get_tree" });
    if (!tree)
        return std::nullopt;
    auto json = nlohmann::json::parse(*tree, nullptr, false);
    // Depth-first walk with an explicit stack. It holds pointers into `json`, which must therefore
    // stay unchanged until the walk ends.
    std::vector<nlohmann::json const*> nodes { &json };
    while (!nodes.empty()) {
        auto const* node = nodes.back();
        nodes.pop_back();
        // The name can be null in sway's tree, hence the string test. Workspaces are nodes as
        // well, so a focused empty workspace yields its own name.
        if (node->value("focused", false) && node->contains("name") && (*node)["name"].is_string())
            return (*node)["name"].get<std::string>();
        for (char const* key : { "nodes", "floating_nodes" }) {
            if (node->contains(key))
                for (auto const& child : (*node)[key])
                    nodes.push_back(&child);
        }
    }
    return std::nullopt;
}

bool SwayDesktop::wait_for_focus(std::string const& title, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // An empty optional never equals a title, so a failed swaymsg call counts as "not yet" and
        // is retried.
        if (focused_title() == title)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The title serves as a file name, so it must be unique among the open windows and contain no
// slash. open_terminal also puts the path in single quotes for sh, so it must contain no quote
// either.
std::filesystem::path SwayDesktop::file_of(std::string const& title) const
{
    return m_dir / "files" / title;
}

bool SwayDesktop::open_entry(std::string const& title, std::string const& initial_text)
{
    auto window = ChildProcess::start(as_desktop_user({ "/usr/bin/python3", (m_dir / "entry.py").string(), title, file_of(title).string(), initial_text }),
        client_environment(), (m_dir / (title + ".log")).string());
    if (!window)
        return false;
    // Kept for the life of the desktop; the local handle would otherwise be destroyed on return.
    m_windows.push_back(std::move(*window));
    // The entry has its file once it runs; focus follows a new window.
    return wait_for_text(title, initial_text, 10s) && wait_for_focus(title, 10s);
}

bool SwayDesktop::open_terminal(std::string const& title)
{
    // Raw mode without echo lets bytes through unaltered. The empty file is created only after
    // stty has run, so its existence tells the loop below that the terminal is set up.
    std::string program = fmt::format("stty raw -echo; : > '{}'; exec cat > '{}'", file_of(title).string(), file_of(title).string());
    auto window = ChildProcess::start(as_desktop_user({ "foot", "--title", title, "sh", "-c", program }), client_environment(),
        (m_dir / (title + ".log")).string());
    if (!window)
        return false;
    m_windows.push_back(std::move(*window));
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(file_of(title)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    return std::filesystem::exists(file_of(title)) && wait_for_focus(title, 10s);
}

std::string SwayDesktop::window_text(std::string const& title) const
{
    return read_text_file(file_of(title));
}

bool SwayDesktop::wait_for_text(std::string const& title, std::string const& expected, std::chrono::milliseconds timeout) const
{
    return wait_for_file_text(file_of(title), expected, timeout);
}

bool SwayDesktop::hold_clipboard(std::string const& mime_type, std::filesystem::path const& file)
{
    // exec makes the started process wl-copy itself, and --foreground keeps it from forking away,
    // so the stored handle controls the clipboard's owner. The shell opens `file` as uid 65534,
    // which must be able to read it; neither argument may contain a single quote.
    std::string program = fmt::format("exec wl-copy --foreground --type '{}' < '{}'", mime_type, file.string());
    auto owner = ChildProcess::start(as_desktop_user({ "sh", "-c", program }), client_environment(), (m_dir / "wl-copy.log").string());
    if (!owner)
        return false;
    m_windows.push_back(std::move(*owner));
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto types = run_tool({ "wl-paste", "--list-types" });
        // This is a substring match on the listed types: "text/plain" is also satisfied by
        // "text/plain;charset=utf-8".
        if (types && types->find(mime_type) != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

bool SwayDesktop::command(std::string const& title, std::string const& line)
{
    std::ofstream out(file_of(title).string() + ".cmd");
    out << line << "\n";
    return static_cast<bool>(out);
}

bool SwayDesktop::select_all(std::string const& title)
{
    if (!command(title, "select"))
        return false;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // The disappearance of the ".cmd" file is taken as the sign that the window has picked up the
    // command; the fixed pause after it leaves time for the selection to reach the compositor.
    while (std::filesystem::exists(file_of(title).string() + ".cmd") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(30ms);
    std::this_thread::sleep_for(200ms);
    return true;
}

}
