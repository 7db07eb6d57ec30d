#pragma once

// The desktop clipboard on X11: our own CLIPBOARD owner on a connection and
// thread of its own. Setting a text takes the selection and keeps serving it
// until another client takes it; reading asks the current owner for
// UTF8_STRING (then STRING), incrementally when the owner sends it so. The
// selected text is read the same way from the PRIMARY selection, which we
// never take.
//
// `set_text`, `get_text` and `get_selected_text` may be called from any
// thread: they hand the work to the clipboard thread and wait for it, so
// operations never overlap.

#include "platform/clipboard_backend.h"
#include "platform/linux/selection_server.h"

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace murmaline::platform::x11 {

class X11Clipboard final : public ClipboardBackend {
public:
    // Connects and checks that the CLIPBOARD selection can be queried; the
    // selection itself is left alone.
    static std::expected<std::shared_ptr<X11Clipboard>, ClipboardError> create(std::string const& display);

    X11Clipboard(XcbDisplay display, xcb_window_t window, ClipboardAtoms atoms, int wake_fd);
    ~X11Clipboard() override;
    X11Clipboard(X11Clipboard const&) = delete;
    X11Clipboard& operator=(X11Clipboard const&) = delete;

    std::expected<void, ClipboardError> set_text(std::string const& text) override;
    std::expected<std::string, ClipboardError> get_text() override;
    std::expected<std::optional<std::string>, ClipboardError> get_selected_text() override;
    std::optional<uint64_t> text_deliveries() override { return m_deliveries.count(); }
    bool wait_for_delivery(uint64_t seen, std::chrono::milliseconds timeout) override { return m_deliveries.wait_beyond(seen, timeout); }

    // How long one answer of another owner (a conversion, one chunk) may take.
    static constexpr std::chrono::milliseconds owner_answer_timeout { 1000 };

private:
    // A text read, or nothing when the selection holds no text.
    using Result = std::expected<std::optional<std::string>, ClipboardError>;
    enum class Operation { SetClipboard, ReadClipboard, ReadPrimary };
    struct Job {
        Operation operation;
        std::string text_to_set;
        std::promise<Result> result;
    };
    using Deadline = std::chrono::steady_clock::time_point;
    using EventMatch = std::function<bool(xcb_generic_event_t const*)>;

    Result submit(Operation operation, std::string text_to_set = {});

    // Clipboard thread.
    void run();
    bool run_pending_jobs();
    void wait_for_work();
    void dispatch(xcb_generic_event_t const* event);
    XcbEvent wait_for_event(Deadline deadline, EventMatch const& match);
    Result run_job(Job const& job);
    Result take_selection(std::string const& text);
    // The text of `selection` (CLIPBOARD or PRIMARY); nothing without an
    // owner or when the owner has no text.
    Result read_selection(xcb_atom_t selection);
    // The owner's text of `selection` for `target`; nothing when the owner
    // refused it.
    std::expected<std::optional<std::string>, ClipboardError> convert(xcb_atom_t selection, xcb_atom_t target);
    std::expected<std::string, ClipboardError> read_incrementally();
    // Reads and deletes the property conversions are delivered to: its type
    // and bytes.
    std::expected<std::pair<xcb_atom_t, std::string>, ClipboardError> take_transfer_property();
    std::optional<xcb_timestamp_t> server_time();
    xcb_window_t selection_owner(xcb_atom_t selection);

    XcbDisplay m_display;
    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    ClipboardAtoms m_atoms;
    DeliveryCounter m_deliveries;
    SelectionServer m_server;
    int m_wake_fd;
    bool m_broken = false;

    std::mutex m_mutex;
    std::deque<std::shared_ptr<Job>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

}
