/*
 * Brings up a headless mutter session under an unprivileged uid and drives programs inside it.
 * `start` prepares the folders and scripts, launches the session and polls until the bus address
 * and Xwayland's display and authority file are known; the client environment is complete only
 * from then on. Programs started later are wrapped to run under the same uid and kept in one list
 * until destruction. Results come back through files: each entry window writes its text to one,
 * and each background program has a log. The private runtime folder also serves as the mark by
 * which the session's processes are found in /proc.
 */
#include "support/mutter_desktop.h"

#include "support/native_entry.h"
#include "support/temp_dir.h"

#include <fmt/format.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace murmaline::testing {

namespace {

using namespace std::chrono_literals;

// `as_desktop_user` spells the same number out in its arguments, so the two have to change
// together; otherwise the session could not use the folders handed to this uid.
constexpr uid_t desktop_uid = 65534;

// The session bus of the desktop's user, which also lets root in.
constexpr char const* bus_config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default">
    <allow user="root"/>
    <allow user="nobody"/>
  </policy>
</busconfig>
)";

// Runs inside the session: mutter, then the activation environment the
// portal needs to come up with RemoteDesktop, then the bus address.
constexpr char const* session_script = R"(#!/bin/sh
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
mutter --headless --wayland --virtual-monitor 1280x720 > "$HOME/mutter.log" 2>&1 &
echo $! > "$HOME/mutter.pid"
while [ ! -S "$XDG_RUNTIME_DIR/wayland-0" ]; do sleep 0.1; done
export WAYLAND_DISPLAY=wayland-0
dbus-update-activation-environment XDG_CURRENT_DESKTOP WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_SESSION_TYPE
echo "$DBUS_SESSION_BUS_ADDRESS" > "$HOME/bus.tmp" && mv "$HOME/bus.tmp" "$HOME/bus"
wait
)";

// Answers the portal's dialog through AT-SPI: ticks "Allow remote
// interaction" (Share stays insensitive without it), then presses Share,
// again until the dialog is gone: a widget that is not shown yet ignores
// the action. Every call is bounded, so a client that does not answer its
// accessibility calls cannot hold up the search; what it saw and did goes to
// its log, and it says "approved" only once the dialog has closed.
constexpr char const* approve_script = R"py(
import sys, time, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
Atspi.set_timeout(1500, 5000)
start = time.time()
def log(text):
    print(f"{time.time() - start:6.1f}s {text}", flush=True)
def walk(node, out):
    try:
        out.append((node.get_role_name(), node.get_name() or "", node))
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), out)
    except Exception:
        pass
    return out
def states(node):
    try:
        return node.get_state_set()
    except Exception:
        return None
seen = set()
pressed = 0
deadline = start + float(sys.argv[1])
while time.time() < deadline:
    desktop = Atspi.get_desktop(0)
    nodes = []
    for i in range(desktop.get_child_count()):
        try:
            application = desktop.get_child_at_index(i)
            name = application.get_name()
        except Exception as error:
            application, name = None, f"(unreadable: {error})"
        if name not in seen:
            seen.add(name)
            log(f"application {name!r}")
        if application is not None:
            walk(application, nodes)
    shares = [n for role, name, n in nodes if role == "push button" and name.endswith("Share")]
    if not shares:
        if pressed:
            log("approved")
            sys.exit(0)
        time.sleep(0.2)
        continue
    for role, name, n in nodes:
        state = states(n) if role == "check box" and "remote interaction" in name.lower() else None
        if state is not None and not state.contains(Atspi.StateType.CHECKED):
            n.do_action(0)
            log("ticked the remote interaction box")
    time.sleep(0.3)
    state = states(shares[0])
    if state is not None and state.contains(Atspi.StateType.SENSITIVE):
        shares[0].do_action(0)
        pressed += 1
        log(f"pressed Share ({pressed})")
    time.sleep(0.7)
log("the dialog was not answered" if pressed else "no dialog with a Share button showed")
sys.exit(1)
)py";

// Strips the end only. Leading blanks, as in a lock file's padded pid, are left for `atoi` to
// skip.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The value of `name` in the environment of process `pid`.
std::optional<std::string> environment_of(pid_t pid, std::string const& name)
{
    // The file holds NAME=value entries separated by NUL bytes. For "A=1", NUL, "HOME=/x", NUL and
    // the name HOME, the second entry starts at 4 and ends at 11; the prefix takes 5, so the value
    // is the 2 characters from 9, "/x".
    std::string text = read_text_file(fmt::format("/proc/{}/environ", pid));
    std::string prefix = name + "=";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        // Compared only at the start of an entry and with the "=" included, so HOME matches
        // neither OLDHOME=... nor HOMEPAGE=...
        if (text.compare(start, prefix.size(), prefix) == 0)
            return text.substr(start + prefix.size(), end - start - prefix.size());
        start = end + 1;
    }
    return std::nullopt;
}

}

std::expected<std::unique_ptr<MutterDesktop>, std::string> MutterDesktop::start()
{
    for (char const* program : { "mutter", "dbus-run-session", "/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gnome", "/usr/bin/python3" }) {
        if (!program_installed(program))
            return std::unexpected(fmt::format("{} is not installed (scripts/setup-deps installs it)", program));
    }
    if (::geteuid() != 0)
        return std::unexpected(std::string("starting the desktop as another uid needs root"));
    // The constructor is private, so `make_unique` cannot reach it. Owning the object this early
    // means that every failing return below runs the destructor, which ends whatever was already
    // started.
    std::unique_ptr<MutterDesktop> desktop(new MutterDesktop());
    auto& dir = desktop->m_dir;
    // The desktop's uid has to pass through this folder to reach its home, its runtime folder and
    // the scripts.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    desktop->m_home = dir / "home";
    desktop->m_runtime = dir / "runtime";
    std::filesystem::create_directory(desktop->m_home);
    std::filesystem::create_directory(desktop->m_runtime);
    std::filesystem::create_directory(dir / "files");
    // A runtime folder is expected to be accessible to its owner alone. The files folder is open
    // to everyone because the entry windows, under the other uid, create, rename and remove files
    // in it.
    std::filesystem::permissions(desktop->m_runtime, std::filesystem::perms(0700));
    std::filesystem::permissions(dir / "files", std::filesystem::perms(0777));
    if (::chown(desktop->m_runtime.c_str(), desktop_uid, desktop_uid) != 0 || ::chown(desktop->m_home.c_str(), desktop_uid, desktop_uid) != 0)
        return std::unexpected(std::string("cannot hand the folders to uid 65534"));
    {
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before the session reads them.
        std::ofstream(dir / "bus.conf") << bus_config;
        std::ofstream(dir / "session.sh") << session_script;
        std::ofstream(dir / "entry.py") << native_entry_script;
        std::ofstream(dir / "approve.py") << approve_script;
    }
    // Only this script is executed directly; the Python ones are passed to the interpreter and
    // need no execute bit.
    std::filesystem::permissions(dir / "session.sh", std::filesystem::perms(0755));
    // Everything the session starts inherits this XDG_RUNTIME_DIR, and both `find_xwayland` and
    // the destructor recognise processes by it.
    auto env = minimal_environment({ { "XDG_RUNTIME_DIR", desktop->m_runtime.string() }, { "HOME", desktop->m_home.string() }, { "PATH", "/usr/bin:/bin" } });
    // `dbus-run-session` ends its bus when its command ends; the `wait` closing the session script
    // keeps both up for as long as mutter runs.
    auto session = ChildProcess::start(desktop->as_desktop_user({ "dbus-run-session", "--config-file", (dir / "bus.conf").string(), "--",
                                           (dir / "session.sh").string() }),
        env, (dir / "session.log").string());
    if (!session)
        return std::unexpected(std::string("the session could not be started"));
    desktop->m_session.emplace(std::move(*session));
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        // The script moves the bus file into place when it is finished, so once it exists its
        // content is whole. Xwayland is checked separately, since that file says nothing about it.
        if (std::filesystem::exists(desktop->m_home / "bus") && desktop->find_xwayland()) {
            desktop->m_bus = trimmed(read_text_file(desktop->m_home / "bus"));
            return desktop;
        }
        // A session that has ended cannot come up any more, so the logs are reported at once
        // instead of after the full 20 seconds.
        if (!desktop->m_session->running())
            break;
        std::this_thread::sleep_for(100ms);
    }
    return std::unexpected(fmt::format("mutter did not come up: {} {}", read_text_file(dir / "session.log").substr(0, 1000),
        read_text_file(desktop->m_home / "mutter.log").substr(0, 2000)));
}

// Polled by `start` until both the display and the authority file are found. What one call stores
// stays for the next, so the two may appear at different times.
bool MutterDesktop::find_xwayland()
{
    // Xwayland's lock file names its display and pid; ours runs in our
    // private runtime folder.
    for (auto const& entry : std::filesystem::directory_iterator("/tmp")) {
        auto name = entry.path().filename().string();
        if (!name.starts_with(".X") || !name.ends_with("-lock"))
            continue;
        // Text that is not a number gives 0, which the next check drops. A process whose
        // environment lacks the variable gives no value, which never equals our folder, so another
        // X server's lock is passed over.
        pid_t pid = std::atoi(trimmed(read_text_file(entry.path())).c_str());
        if (pid <= 0 || environment_of(pid, "XDG_RUNTIME_DIR") != m_runtime.string())
            continue;
        // Cuts the 2 characters of ".X" and the 5 of "-lock": ".X12-lock" has 9 characters, which
        // leaves 2 from position 2, giving ":12".
        m_display = ":" + name.substr(2, name.size() - 2 - 5);
    }
    if (m_display.empty())
        return false;
    for (auto const& entry : std::filesystem::directory_iterator(m_runtime)) {
        if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth"))
            m_authority = entry.path().string();
    }
    return !m_authority.empty();
}

MutterDesktop::~MutterDesktop()
{
    // Clients are dropped before the session, which provides the bus and the compositor they use.
    m_clients.clear();
    // Everything the session started runs in our private runtime folder.
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        // Names that are not numbers give 0. The check for a positive pid matters for more than
        // speed: `kill` with 0 would signal the test's own process group.
        pid_t pid = std::atoi(entry.path().filename().c_str());
        // The session's own process carries the same variable but is left out here, as it gets its
        // signal and a bounded wait below.
        if (pid > 0 && (!m_session || pid != m_session->pid()) && environment_of(pid, "XDG_RUNTIME_DIR") == m_runtime.string())
            ::kill(pid, SIGTERM);
    }
    if (m_session) {
        m_session->kill(SIGTERM);
        if (!m_session->wait(5s))
            m_session->kill(SIGKILL);
    }
    // Gives processes that are not covered by the wait above a moment to act on SIGTERM; the
    // second pass then kills whatever still carries our runtime folder, this time without
    // excepting the session's process.
    std::this_thread::sleep_for(300ms);
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid > 0 && environment_of(pid, "XDG_RUNTIME_DIR") == m_runtime.string())
            ::kill(pid, SIGKILL);
    }
}

// `setpriv` replaces itself with the program, so the child's pid is that of the program. The "--"
// keeps options in `argv` from being read as its own. Changing the uid is why `start` insists on
// root.
std::vector<std::string> MutterDesktop::as_desktop_user(std::vector<std::string> argv) const
{
    std::vector<std::string> wrapped { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--" };
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// GDK_BACKEND keeps GTK clients on Wayland, where they might otherwise choose Xwayland. The
// display name is the socket the session script waits for.
std::map<std::string, std::string> MutterDesktop::client_environment() const
{
    return minimal_environment({ { "XDG_RUNTIME_DIR", m_runtime.string() }, { "WAYLAND_DISPLAY", "wayland-0" }, { "GDK_BACKEND", "wayland" },
        { "HOME", m_home.string() }, { "DBUS_SESSION_BUS_ADDRESS", m_bus }, { "PATH", "/usr/bin:/bin" } });
}

// The title serves as the file name, so it must be a single path component, and two windows of the
// same title would write to the same file.
std::filesystem::path MutterDesktop::file_of(std::string const& title) const
{
    return m_dir / "files" / title;
}

bool MutterDesktop::open_entry(std::string const& title)
{
    // The last, empty argument is the initial text; the script reads it unconditionally and would
    // fail without it.
    auto window = ChildProcess::start(as_desktop_user({ "/usr/bin/python3", (m_dir / "entry.py").string(), title, file_of(title).string(), "" }),
        client_environment(), (m_dir / (title + ".log")).string());
    if (!window)
        return false;
    m_clients.push_back(std::move(*window));
    // A new window gets the focus once it shows.
    bool running = wait_for_text(title, "", 15s);
    // The script saves its text once before it shows the window, so the file alone does not prove
    // that the window is up and focused.
    std::this_thread::sleep_for(500ms);
    return running;
}

// Returns as soon as the approver has started, with the timeout passed on as the script's own
// deadline. The outcome is read later through `remote_control_approved`, so the caller can trigger
// the dialog in between.
bool MutterDesktop::approve_remote_control(std::chrono::seconds timeout)
{
    auto approver = ChildProcess::start(as_desktop_user({ "/usr/bin/python3", (m_dir / "approve.py").string(), std::to_string(timeout.count()) }),
        client_environment(), (m_dir / "approve.log").string());
    if (!approver)
        return false;
    m_clients.push_back(std::move(*approver));
    return true;
}

bool MutterDesktop::remote_control_approved() const
{
    // A log line reads like "   3.2s approved". The space before and the newline after tie the
    // match to that message; a logged application name ends in a quote and cannot match.
    return log("approve.log").find(" approved\n") != std::string::npos;
}

std::string MutterDesktop::portal_log() const
{
    std::string text = log("session.log");
    constexpr size_t tail = 4000;
    // Keeps the end, where the latest messages are: of 5000 bytes, those from 1000 on.
    return text.size() > tail ? text.substr(text.size() - tail) : text;
}

// A variable in `extra` replaces the session's value of the same name. The log lies in the same
// folder as session.log and approve.log, so `log_name` must differ from the names already used
// there.
bool MutterDesktop::start_as_user(std::vector<std::string> argv, std::map<std::string, std::string> extra, std::string const& log_name)
{
    auto env = client_environment();
    for (auto& [name, value] : extra)
        env[name] = value;
    auto child = ChildProcess::start(as_desktop_user(std::move(argv)), env, (m_dir / log_name).string());
    if (!child)
        return false;
    m_clients.push_back(std::move(*child));
    return true;
}

// Unlike `start_as_user`, this adds nothing to the client list and writes no log of its own; the
// result is handed straight back.
std::expected<std::string, std::string> MutterDesktop::run_as_user(std::vector<std::string> argv, std::chrono::seconds timeout)
{
    return run_for_output(as_desktop_user(std::move(argv)), client_environment(), timeout);
}

std::string MutterDesktop::log(std::string const& log_name) const
{
    return read_text_file(m_dir / log_name);
}

// The entry renames a finished temporary file over this one, so a read sees a whole text and not a
// partly written one.
std::string MutterDesktop::window_text(std::string const& title) const
{
    return read_text_file(file_of(title));
}

bool MutterDesktop::wait_for_text(std::string const& title, std::string const& expected, std::chrono::milliseconds timeout) const
{
    return wait_for_file_text(file_of(title), expected, timeout);
}

}
