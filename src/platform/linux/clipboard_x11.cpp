/*
 * Runs one X11 connection on a thread that both serves our text to other clients and reads theirs.
 * A public call queues a job, writes to an eventfd and blocks on a future; the thread's loop
 * dispatches events, expires stalled transfers and runs the queued jobs in turn. A job that waits
 * for an answer keeps dispatching the events that are not its own, so our selection stays served
 * meanwhile. The mutex guards the job queue and the stopping flag, while the broken flag belongs
 * to the clipboard thread alone.
 */
#include "platform/linux/clipboard_x11.h"

#include "common/command_runner.h"
#include "common/log.h"
#include "common/panic.h"
#include "common/text.h"

#include <sys/eventfd.h>
#include <cerrno>
#include <unistd.h>

namespace murmaline::platform {

std::expected<std::shared_ptr<ClipboardBackend>, ClipboardError> create_system_clipboard(std::string const& display)
{
    auto clipboard = x11::X11Clipboard::create(display);
    if (!clipboard)
        return std::unexpected(clipboard.error());
    return std::shared_ptr<ClipboardBackend>(std::move(*clipboard));
}

}

namespace murmaline::platform::x11 {

namespace {

ClipboardError not_supported()
{
    return ClipboardError::backend(ClipboardFailure::NotSupported);
}

// Enough for any property: the reply is not bound by the request size.
constexpr uint32_t whole_property = 0x1fffffff;

}

std::expected<std::shared_ptr<X11Clipboard>, ClipboardError> X11Clipboard::create(std::string const& display_name)
{
    auto display = xcb_open_display(display_name);
    if (!display) {
        logging::debug(logging::Target::App, "X11 clipboard not usable: {}", display.error());
        return std::unexpected(not_supported());
    }
    xcb_connection_t* connection = display->connection.get();
    auto atoms = ClipboardAtoms::intern(connection);
    if (!atoms.complete())
        return std::unexpected(not_supported());

    // An unmapped window of our own: the owner of what we put on the
    // clipboard and the requestor of what we read.
    xcb_window_t window = xcb_generate_id(connection);
    // server_time() and read_incrementally() wait for PropertyNotify on this window; without the
    // mask they would run into their timeouts. Selection events need no mask.
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The checked request returns its error here; unchecked, it would turn up later as an event
    // that dispatch() drops.
    auto created = xcb_request_check(connection,
        xcb_create_window_checked(connection, XCB_COPY_FROM_PARENT, window, display->screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, display->screen->root_visual, XCB_CW_EVENT_MASK, &mask));
    if (created) {
        std::free(created);
        return std::unexpected(not_supported());
    }
    // The probe: the server answers for the CLIPBOARD selection.
    XcbPointer<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atoms.clipboard), nullptr));
    // An unowned selection still yields a reply, with owner None, so an empty clipboard passes
    // this test.
    if (!owner)
        return std::unexpected(not_supported());

    // Nonblocking, because wait_for_work() reads it after every wake, also when only X traffic or
    // a timeout ended the sleep. A blocking read would hang the thread there.
    int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0)
        return std::unexpected(ClipboardError::backend(ClipboardFailure::Other, common::os_error_text(errno)));
    return std::make_shared<X11Clipboard>(std::move(*display), window, atoms, wake_fd);
}

X11Clipboard::X11Clipboard(XcbDisplay display, xcb_window_t window, ClipboardAtoms atoms, int wake_fd)
    : m_display(std::move(display))
    , m_connection(m_display.connection.get())
    , m_window(window)
    , m_atoms(atoms)
    , m_server(m_connection, window, atoms, m_deliveries)
    , m_wake_fd(wake_fd)
{
    // Started in the body, when every member run() uses has been constructed.
    m_thread = std::thread([this] {
        if (!common::run_guarded([this] { run(); })) {
            // The thread is gone; every later call must still get an answer.
            std::lock_guard lock(m_mutex);
            // Set under the lock that submit() takes: a job is either already queued and answered
            // below, or refused there.
            m_stopping = true;
            for (auto& job : m_jobs)
                job->result.set_value(std::unexpected(not_supported()));
            m_jobs.clear();
        }
    });
}

X11Clipboard::~X11Clipboard()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // The flag is set before the wake, so the woken loop sees it. Jobs still queued are answered
    // before the thread ends, and the descriptor is closed only after the join because the thread
    // polls it.
    eventfd_write(m_wake_fd, 1);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_wake_fd);
}

// Blocks until the clipboard thread answers, so that thread must not call it: it would wait for
// itself.
X11Clipboard::Result X11Clipboard::submit(Operation operation, std::string text_to_set)
{
    auto job = std::make_shared<Job>();
    job->operation = operation;
    job->text_to_set = std::move(text_to_set);
    auto answer = job->result.get_future();
    {
        std::lock_guard lock(m_mutex);
        // run() leaves only when it sees the flag and an empty queue under this same lock, so a
        // job pushed past this check is still answered.
        if (m_stopping)
            return std::unexpected(not_supported());
        m_jobs.push_back(job);
    }
    // The eventfd counter keeps the wake even when the thread is busy and not yet sleeping.
    eventfd_write(m_wake_fd, 1);
    return answer.get();
}

std::expected<void, ClipboardError> X11Clipboard::set_text(std::string const& text)
{
    auto result = submit(Operation::SetClipboard, text);
    if (!result)
        return std::unexpected(result.error());
    return {};
}

std::expected<std::string, ClipboardError> X11Clipboard::get_text()
{
    auto result = submit(Operation::ReadClipboard);
    if (!result)
        return std::unexpected(result.error());
    // The outer result tells whether the read worked, the inner one whether there was text;
    // get_text() reports missing text as an error, get_selected_text() passes it on as nothing.
    if (!*result)
        return std::unexpected(ClipboardError::backend(ClipboardFailure::NoTextContent));
    return std::move(**result);
}

std::expected<std::optional<std::string>, ClipboardError> X11Clipboard::get_selected_text()
{
    return submit(Operation::ReadPrimary);
}

void X11Clipboard::run()
{
    for (;;) {
        while (!m_broken) {
            XcbEvent event(xcb_poll_for_event(m_connection));
            if (!event)
                break;
            dispatch(event.get());
        }
        // A null event means either an empty queue or a dead connection, so the connection is
        // asked. Once broken it stays so, and the thread lives on only to refuse jobs.
        if (!m_broken && xcb_connection_has_error(m_connection)) {
            logging::warn(logging::Target::App, "X11 clipboard connection lost");
            m_broken = true;
        }
        m_server.expire(std::chrono::steady_clock::now());
        bool ran = run_pending_jobs();
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping && m_jobs.empty())
                return;
        }
        // Answers awaited by the jobs may have queued events: look again
        // before sleeping.
        if (!ran)
            wait_for_work();
    }
}

// Takes the whole queue at once and releases the lock, so callers can queue more while a slow
// owner holds up a job. Those wait for the next pass.
bool X11Clipboard::run_pending_jobs()
{
    std::deque<std::shared_ptr<Job>> jobs;
    {
        std::lock_guard lock(m_mutex);
        jobs.swap(m_jobs);
    }
    for (auto& job : jobs) {
        // This answer stands when the connection is broken or the job throws.
        Result result = std::unexpected(not_supported());
        // Every caller gets an answer, even when a job fails unexpectedly.
        common::run_guarded([&] {
            if (!m_broken)
                result = run_job(*job);
        });
        job->result.set_value(std::move(result));
    }
    return !jobs.empty();
}

void X11Clipboard::wait_for_work()
{
    // Replies written while dispatching may still sit in the output buffer; without the flush the
    // other client would wait through our sleep.
    xcb_flush(m_connection);
    // A dead connection's socket can stay readable, which would turn the loop into a spin, so only
    // the wake descriptor is watched.
    if (m_broken) {
        xcb_wait_readable(nullptr, m_wake_fd, std::chrono::milliseconds(-1));
    } else {
        // Stalled incremental transfers are dropped on a later pass.
        auto timeout = m_server.has_transfers() ? stalled_transfer_timeout : std::chrono::milliseconds(-1);
        xcb_wait_readable(m_connection, m_wake_fd, timeout);
    }
    eventfd_t ignored;
    // One read resets the counter: three submits make it 3, one read makes it 0, and the next pass
    // takes all three jobs together.
    eventfd_read(m_wake_fd, &ignored);
}

void X11Clipboard::dispatch(xcb_generic_event_t const* event)
{
    switch (xcb_event_type(event)) {
    case XCB_SELECTION_REQUEST:
        m_server.on_selection_request(*reinterpret_cast<xcb_selection_request_event_t const*>(event));
        break;
    case XCB_SELECTION_CLEAR: {
        auto const* clear = reinterpret_cast<xcb_selection_clear_event_t const*>(event);
        if (clear->selection == m_atoms.clipboard && clear->owner == m_window)
            m_server.lose();
        break;
    }
    case XCB_PROPERTY_NOTIFY:
        m_server.on_property_notify(*reinterpret_cast<xcb_property_notify_event_t const*>(event));
        break;
    default:
        // Errors of requests whose answer we do not wait for (a requestor
        // window that went away) and everything else.
        break;
    }
}

// Returns the first event that matches and dispatches the others. An empty result means the
// deadline passed or the connection broke; m_broken tells which.
XcbEvent X11Clipboard::wait_for_event(Deadline deadline, EventMatch const& match)
{
    for (;;) {
        while (XcbEvent event { xcb_poll_for_event(m_connection) }) {
            if (match(event.get()))
                return event;
            dispatch(event.get());
        }
        if (xcb_connection_has_error(m_connection)) {
            m_broken = true;
            return {};
        }
        auto now = std::chrono::steady_clock::now();
        // Checked after the queue was drained, so an answer that has already arrived wins over an
        // expired deadline.
        if (now >= deadline)
            return {};
        xcb_flush(m_connection);
        // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would give 0 and spin until
        // the deadline.
        xcb_wait_readable(m_connection, -1, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
}

std::optional<xcb_timestamp_t> X11Clipboard::server_time()
{
    // Appending nothing to a property of our window makes the server send a
    // PropertyNotify that carries its current time.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_atoms.time_property, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_connection);
    auto event = wait_for_event(std::chrono::steady_clock::now() + owner_answer_timeout, [this](xcb_generic_event_t const* event) {
        if (xcb_event_type(event) != XCB_PROPERTY_NOTIFY)
            return false;
        auto const* notify = reinterpret_cast<xcb_property_notify_event_t const*>(event);
        return notify->window == m_window && notify->atom == m_atoms.time_property;
    });
    if (!event)
        return std::nullopt;
    return reinterpret_cast<xcb_property_notify_event_t const*>(event.get())->time;
}

// A failed query looks the same as a selection without an owner.
xcb_window_t X11Clipboard::selection_owner(xcb_atom_t selection)
{
    XcbPointer<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
}

X11Clipboard::Result X11Clipboard::take_selection(std::string const& text)
{
    // ICCCM asks for a real server timestamp when taking a selection, not CurrentTime.
    auto time = server_time();
    if (!time)
        return std::unexpected(m_broken ? not_supported() : ClipboardError::backend(ClipboardFailure::Other, "the X server did not report its time"));
    xcb_set_selection_owner(m_connection, m_window, m_atoms.clipboard, *time);
    // SetSelectionOwner has no reply, and the server silently ignores a time older than the last
    // change, so only asking back shows whether we won. Requests arriving meanwhile stay queued
    // until the text is stored below.
    if (selection_owner(m_atoms.clipboard) != m_window)
        return std::unexpected(ClipboardError::backend(ClipboardFailure::HeldByAnotherParty));
    m_server.take(text, *time);
    // An empty string only marks success; set_text() drops it.
    return std::string();
}

X11Clipboard::Result X11Clipboard::run_job(Job const& job)
{
    switch (job.operation) {
    case Operation::SetClipboard:
        return take_selection(job.text_to_set);
    case Operation::ReadClipboard:
        return read_selection(m_atoms.clipboard);
    case Operation::ReadPrimary:
        return read_selection(XCB_ATOM_PRIMARY);
    }
    return std::unexpected(not_supported());
}

X11Clipboard::Result X11Clipboard::read_selection(xcb_atom_t selection)
{
    xcb_window_t owner = selection_owner(selection);
    if (owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // Only CLIPBOARD is ever ours.
    if (owner == m_window && selection == m_atoms.clipboard) {
        // Our own text needs no round trip through the server.
        if (auto text = m_server.owned_text())
            return *text;
    }
    for (xcb_atom_t target : { m_atoms.utf8_string, xcb_atom_t(XCB_ATOM_STRING) }) {
        auto text = convert(selection, target);
        // An error ends the read, so a silent owner costs one timeout, not two. Only a refusal or
        // an answer that is no text moves on to the next target.
        if (!text)
            return std::unexpected(text.error());
        if (*text)
            return std::move(*text);
    }
    return std::nullopt;
}

std::expected<std::optional<std::string>, ClipboardError> X11Clipboard::convert(xcb_atom_t selection, xcb_atom_t target)
{
    // Removes what an earlier transfer may have left, so it can't be taken for this answer.
    xcb_delete_property(m_connection, m_window, m_atoms.transfer_property);
    xcb_convert_selection(m_connection, m_window, selection, target, m_atoms.transfer_property, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    auto event = wait_for_event(std::chrono::steady_clock::now() + owner_answer_timeout, [this, selection](xcb_generic_event_t const* event) {
        if (xcb_event_type(event) != XCB_SELECTION_NOTIFY)
            return false;
        auto const* notify = reinterpret_cast<xcb_selection_notify_event_t const*>(event);
        return notify->requestor == m_window && notify->selection == selection;
    });
    if (!event)
        return std::unexpected(ClipboardError::backend(ClipboardFailure::HeldByAnotherParty));
    // Property None is the owner's refusal of this target, not a failure: the caller may try
    // another.
    if (reinterpret_cast<xcb_selection_notify_event_t const*>(event.get())->property == XCB_ATOM_NONE)
        return std::nullopt;

    auto property = take_transfer_property();
    if (!property)
        return std::unexpected(property.error());
    auto [type, bytes] = std::move(*property);
    if (type == m_atoms.incr) {
        // Deleting the INCR property (done by the read above) asks for the
        // first chunk.
        auto whole = read_incrementally();
        if (!whole)
            return std::unexpected(whole.error());
        bytes = std::move(*whole);
        // The chunks' own types are not kept, so the requested target decides the decoding below.
        type = target;
    }
    // STRING is Latin-1 by ICCCM: the byte E9 (é) becomes C3 A9 in UTF-8.
    if (type == XCB_ATOM_STRING)
        return utf8_from_latin1(bytes);
    if (type == m_atoms.utf8_string || type == m_atoms.text)
        return common::utf8_lossy(bytes);
    // Some owners answer every target with what they hold (an image): that
    // is no text.
    return std::nullopt;
}

// The time limit applies to each chunk, not the whole: five chunks at 900 ms each succeed after
// 4.5 s.
std::expected<std::string, ClipboardError> X11Clipboard::read_incrementally()
{
    std::string data;
    auto new_chunk = [this](xcb_generic_event_t const* event) {
        if (xcb_event_type(event) != XCB_PROPERTY_NOTIFY)
            return false;
        auto const* notify = reinterpret_cast<xcb_property_notify_event_t const*>(event);
        // Our own deletion of the property also raises a PropertyNotify, with the state Deleted;
        // it must not count as a chunk.
        return notify->window == m_window && notify->atom == m_atoms.transfer_property && notify->state == XCB_PROPERTY_NEW_VALUE;
    };
    for (;;) {
        if (!wait_for_event(std::chrono::steady_clock::now() + owner_answer_timeout, new_chunk))
            return std::unexpected(ClipboardError::backend(ClipboardFailure::HeldByAnotherParty));
        auto chunk = take_transfer_property();
        if (!chunk)
            return std::unexpected(chunk.error());
        // A chunk of zero length marks the end of an INCR transfer.
        if (chunk->second.empty())
            return data;
        data += chunk->second;
    }
}

std::expected<std::pair<xcb_atom_t, std::string>, ClipboardError> X11Clipboard::take_transfer_property()
{
    // The 1 asks for deletion, which tells an incremental owner to send the next chunk. The server
    // deletes only when the reply leaves no bytes behind, hence the large length, counted in units
    // of four bytes.
    XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 1, m_window, m_atoms.transfer_property, XCB_GET_PROPERTY_TYPE_ANY, 0, whole_property), nullptr));
    if (!reply)
        return std::unexpected(ClipboardError::backend(ClipboardFailure::Other, "the clipboard property could not be read"));
    auto const* value = static_cast<char const*>(xcb_get_property_value(reply.get()));
    return std::pair { reply->type, std::string(value, static_cast<size_t>(xcb_get_property_value_length(reply.get()))) };
}

}
