#pragma once

// The port of the web-view shell: windows, events to the pages, the main
// thread, the tray, notifications and process exit. Two implementations:
// `HeadlessShell` (no display, or --headless) and `GtkShell`.
//
// Threads: `post_to_main` and the emit functions may be called from any
// thread; every other function runs on the main thread only (post to it).

#include "common/json.h"
#include "common/rgba_image.h"
#include "shell/dialog_request.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::shell {

inline constexpr std::string_view main_window = "main";
inline constexpr std::string_view badge_window = "badge";

// Where an event goes: every window ("*"), or one window by label.
struct EventTarget {
    std::string label; // "*" for every window
    static EventTarget all() { return { "*" }; }
    static EventTarget window(std::string_view label) { return { std::string(label) }; }
    bool is_all() const { return label == "*"; }
};

struct WindowPosition {
    int x = 0;
    int y = 0;
};

struct WindowSize {
    int width = 0;
    int height = 0;
};

// A monitor's area on the desktop, physical pixels.
struct MonitorArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

enum class WindowEventKind {
    CloseRequested,
    Moved,
    Focused,
    Unfocused,
    Destroyed,
};

struct WindowEvent {
    std::string label;
    WindowEventKind kind;
    WindowPosition position; // Moved: the new outer position, physical pixels
};

struct TrayMenuItem {
    std::string id;
    std::string label;
    bool separator = false;
};

struct TraySpec {
    std::string tooltip;
    std::vector<TrayMenuItem> items;
    // The icon's image; without one the icon is created blank.
    std::optional<common::RgbaImage> image;
};

// A request from a page or the automation socket to run a command.
struct CommandCall {
    std::string command;
    Json args; // an object; null when the caller gave none
    std::string window; // the calling window's label
};

// The answer of one command: `ok` with a value, or an error value.
struct CommandReply {
    bool ok = true;
    OrderedJson value;
};

using ReplyFunction = std::function<void(CommandReply)>;
// Returns false when no command of that name exists (the shell then answers
// "Command {} not found").
using CommandHandler = std::function<bool(CommandCall, ReplyFunction)>;
using WindowEventHandler = std::function<void(WindowEvent const&)>;
// What the user chose in a dialog: the path, the list of paths, null when
// cancelled, or for a message box whether OK was pressed; or why no dialog
// could be shown.
using DialogAnswer = std::function<void(std::expected<OrderedJson, std::string>)>;
using TrayMenuHandler = std::function<void(std::string const& item_id)>;
// What happened on the tray icon: a button press or release, a double click,
// or the pointer entering, moving over or leaving it.
enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Down, Up };
struct TrayIconEvent {
    TrayIconEventKind kind = TrayIconEventKind::Click;
    MouseButton button = MouseButton::Left;
    MouseButtonState state = MouseButtonState::Up;
};
// Every icon event; the shell opens the menu itself on a right click.
using TrayClickHandler = std::function<void(TrayIconEvent const&)>;
// Called by the single-instance guard with a later launch's arguments.
using SecondInstanceHandler = std::function<void(std::vector<std::string> const& args, std::string const& cwd)>;

class Shell {
public:
    virtual ~Shell() = default;

    // Runs `task` on the main thread, in order. Safe from any thread.
    virtual void post_to_main(std::function<void()> task) = 0;
    virtual bool is_main_thread() const = 0;

    // Emits an event; safe from any thread. The payload reaches the pages and
    // every automation client as JSON.
    virtual void emit(EventTarget const& target, std::string_view event, OrderedJson const& payload) = 0;

    // Windows (main thread). Requests on a missing window are ignored.
    virtual bool has_window(std::string_view label) const = 0;
    virtual void show_window(std::string_view label) = 0;
    virtual void hide_window(std::string_view label) = 0;
    virtual void unminimize_window(std::string_view label) = 0;
    // Iconifies the window: it stays on the desktop's task list.
    virtual void minimize_window(std::string_view) { }
    virtual void focus_window(std::string_view label) = 0;
    virtual bool is_window_visible(std::string_view label) const = 0;
    virtual void move_window(std::string_view label, WindowPosition position) = 0;
    virtual std::optional<WindowPosition> window_position(std::string_view label) const = 0;
    virtual void center_window(std::string_view label) = 0;
    virtual void reload_window(std::string_view label) = 0;
    virtual std::expected<void, std::string> start_window_drag(std::string_view label) = 0;
    // Called by the window-event handler while it handles a close request:
    // the window stays open (the handler usually hides it instead). Without
    // it the window closes once the handler returns.
    virtual void prevent_close(std::string_view) { }

    // Display queries (main thread), physical pixels. A shell without a
    // display has no monitors and no window sizes.
    virtual std::expected<std::optional<MonitorArea>, std::string> primary_monitor() const { return std::nullopt; }
    virtual std::expected<std::optional<MonitorArea>, std::string> window_monitor(std::string_view) const { return std::nullopt; }
    virtual std::expected<std::vector<MonitorArea>, std::string> available_monitors() const { return std::vector<MonitorArea> {}; }
    virtual std::expected<WindowSize, std::string> window_outer_size(std::string_view) const
    {
        return std::unexpected(std::string("no display is available"));
    }

    // Tray (main thread). An error text when no tray can be shown.
    virtual std::expected<void, std::string> create_tray(TraySpec const& spec, TrayMenuHandler on_menu, TrayClickHandler on_click) = 0;
    // Whether the tray icon is on the desktop now, so that a hidden window
    // can be brought back through it. It may come and go with the desktop's
    // tray (a panel that starts after the program, or restarts).
    virtual bool tray_is_shown() const { return false; }
    // A desktop notification; the error text when it could not be shown.
    virtual std::expected<void, std::string> notify(std::string const& title, std::string const& body) = 0;

    // Shows a native dialog, modal to the window `window`, without blocking
    // the event loop; the dialog itself always runs on the main thread.
    // `answer` is called once, when the user has closed it (main thread),
    // or at once when it cannot be shown.
    virtual void show_dialog(std::string_view window, DialogRequest request, DialogAnswer answer) = 0;

    // Ends the event loop; `run` then returns `code`.
    virtual void exit(int code) = 0;

    // Handlers, installed before `run`.
    virtual void set_command_handler(CommandHandler handler) = 0;
    virtual void set_window_event_handler(WindowEventHandler handler) = 0;
    virtual void set_second_instance_handler(SecondInstanceHandler handler) = 0;

    // Creates the windows, calls `setup` on the main thread before any other
    // event, then runs the event loop until `exit`. A setup error ends the
    // process (the caller reports it). Returns the exit code.
    virtual int run(std::function<std::expected<void, std::string>()> setup) = 0;

    // Convenience forms of `emit`.
    void emit_all(std::string_view event, OrderedJson const& payload) { emit(EventTarget::all(), event, payload); }
    void emit_all_text(std::string_view event, std::string_view text) { emit(EventTarget::all(), event, OrderedJson(std::string(text))); }
    void emit_to(std::string_view label, std::string_view event, OrderedJson const& payload) { emit(EventTarget::window(label), event, payload); }
    // Every window, then badge, then main.
    void emit_all_badge_main(std::string_view event, OrderedJson const& payload)
    {
        emit_all(event, payload);
        emit_to(badge_window, event, payload);
        emit_to(main_window, event, payload);
    }
};

}
