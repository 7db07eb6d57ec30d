/*
 * Implements the clipboard on the wlr data-control protocol: it tracks the compositor's offers as
 * events arrive, reads them through pipes, and publishes its own contents as a source. The public
 * calls run their work through m_client->call, and the listener callbacks get the object back from
 * their data pointer. Reading starts from m_selection or m_primary, whose types on_offer collected
 * in m_offers. Writing adds an entry to m_sources, which serve looks up when a reader asks. bind
 * has to succeed first, since it makes the device and fetches the current selections.
 */
#include "platform/linux/clipboard_wlr_data_control.h"

#include "common/log.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace murmaline::platform::wayland {

namespace {

// The text types, best first; we offer all of them.
constexpr std::array<char const*, 5> text_types { "text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT" };

// Some compositors first announce a destroyed source with garbage names.
bool printable(std::string const& type)
{
    if (type.empty())
        return false;
    for (unsigned char c : type) {
        // Keeps printable ASCII only: a name with a control character or a byte such as 0xC3 is
        // dropped whole.
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

ClipboardContents text_contents(std::string const& text)
{
    ClipboardContents contents;
    for (char const* type : text_types)
        contents.formats.emplace_back(type, text);
    return contents;
}

// Writes everything to `fd` and closes it; gives up when the reader stalls.
// How long a reader is given to take in what it read before the next
// selection may replace it.
constexpr auto reader_settle_delay = std::chrono::milliseconds(40);

void write_all(int fd, std::string const& bytes)
{
    // A reader that went away must not end the program with SIGPIPE.
    sigset_t pipe_signal;
    // The mask covers only the calling thread and is not restored, which suits the writer threads
    // that run this. A reader that closed its end then shows up as a failed write, which ends the
    // loop.
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    size_t written = 0;
    while (written < bytes.size()) {
        pollfd ready { fd, POLLOUT, 0 };
        // The five seconds apply to each wait, not to the whole transfer, so a slow reader that
        // keeps taking bytes is served to the end.
        if (::poll(&ready, 1, 5000) <= 0)
            break;
        ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            break;
        written += static_cast<size_t>(count);
    }
    ::close(fd);
}

}

std::expected<std::shared_ptr<DataControlClipboard>, ClipboardError> DataControlClipboard::create(std::string const& display)
{
    auto client = WaylandClient::shared(display);
    if (!client)
        return std::unexpected(ClipboardError::backend(ClipboardFailure::Other, client.error()));
    auto clipboard = std::make_shared<DataControlClipboard>(*client);
    // The listeners keep the object's raw address, so it is built in its final place before bind
    // hands that out. On failure the only reference is dropped and the destructor destroys what
    // bind had created.
    if (!(*client)->call([&] { return clipboard->bind(); }))
        return std::unexpected(ClipboardError::backend(ClipboardFailure::NotSupported));
    return clipboard;
}

DataControlClipboard::DataControlClipboard(std::shared_ptr<WaylandClient> client)
    : m_client(std::move(client))
{
}

DataControlClipboard::~DataControlClipboard()
{
    // With the sources destroyed, no further send event can start a writer, so the joins below see
    // the complete list. The null checks cover a device already destroyed in on_finished and a
    // bind that stopped early.
    m_client->call([this] {
        for (auto& [offer, types] : m_offers)
            zwlr_data_control_offer_v1_destroy(offer);
        for (auto& source : m_sources)
            zwlr_data_control_source_v1_destroy(source.source);
        if (m_device)
            zwlr_data_control_device_v1_destroy(m_device);
        if (m_manager)
            zwlr_data_control_manager_v1_destroy(m_manager);
        wl_display_flush(m_client->display());
    });
    for (auto& writer : m_writers)
        writer.thread.join();
}

bool DataControlClipboard::bind()
{
    auto global = m_client->global(zwlr_data_control_manager_v1_interface.name);
    if (!global || !m_client->seat())
        return false;
    m_manager = static_cast<zwlr_data_control_manager_v1*>(m_client->bind(*global, &zwlr_data_control_manager_v1_interface, 2));
    m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_client->seat());
    static zwlr_data_control_device_v1_listener const listener {
        .data_offer = on_data_offer,
        .selection = on_selection,
        .finished = on_finished,
        .primary_selection = on_primary_selection,
    };
    zwlr_data_control_device_v1_add_listener(m_device, &listener, this);
    // The current selections arrive now.
    return m_client->roundtrip();
}

void DataControlClipboard::on_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    static zwlr_data_control_offer_v1_listener const listener { .offer = on_offer };
    // Creates the empty type list right away, so an offer that never names a type is still
    // destroyed with the rest.
    static_cast<DataControlClipboard*>(data)->m_offers[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &listener, data);
}

void DataControlClipboard::on_offer(void* data, zwlr_data_control_offer_v1* offer, char const* mime_type)
{
    std::string type = mime_type ? mime_type : "";
    if (printable(type))
        static_cast<DataControlClipboard*>(data)->m_offers[offer].push_back(std::move(type));
}

void DataControlClipboard::forget_offer(zwlr_data_control_offer_v1* offer)
{
    // A change of one selection must not destroy an offer the other still holds. Null is a
    // selection that was empty.
    if (!offer || offer == m_selection || offer == m_primary)
        return;
    m_offers.erase(offer);
    zwlr_data_control_offer_v1_destroy(offer);
}

void DataControlClipboard::on_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    auto* self = static_cast<DataControlClipboard*>(data);
    // The slot has to change first: forget_offer keeps whatever m_selection still names, so
    // calling it before the exchange would leave the old offer alive. A null offer means the
    // clipboard is now empty.
    auto* old = std::exchange(self->m_selection, offer);
    self->forget_offer(old);
}

void DataControlClipboard::on_primary_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    auto* self = static_cast<DataControlClipboard*>(data);
    auto* old = std::exchange(self->m_primary, offer);
    self->forget_offer(old);
}

void DataControlClipboard::on_finished(void* data, zwlr_data_control_device_v1* device)
{
    auto* self = static_cast<DataControlClipboard*>(data);
    zwlr_data_control_device_v1_destroy(device);
    self->m_device = nullptr;
}

void DataControlClipboard::on_send(void* data, zwlr_data_control_source_v1* source, char const* mime_type, int32_t fd)
{
    static_cast<DataControlClipboard*>(data)->serve(source, mime_type ? mime_type : "", fd);
}

void DataControlClipboard::on_cancelled(void* data, zwlr_data_control_source_v1* source)
{
    auto* self = static_cast<DataControlClipboard*>(data);
    std::erase_if(self->m_sources, [source](Source const& entry) { return entry.source == source; });
    zwlr_data_control_source_v1_destroy(source);
}

// Takes over fd: for a known type the writer closes it in write_all, otherwise the close at the
// end gives the reader an empty answer.
void DataControlClipboard::serve(zwlr_data_control_source_v1* source, std::string const& mime_type, int fd)
{
    join_finished_writers();
    for (auto const& entry : m_sources) {
        if (entry.source != source)
            continue;
        for (auto const& [type, bytes] : entry.contents->formats) {
            if (type != mime_type)
                continue;
            // The read counts once the reader has all of the text: a toolkit
            // that sees the selection change while its read is still open
            // may paste the old text again on the next paste (GTK does).
            auto done = std::make_shared<std::atomic<bool>>(false);
            // A thread per request keeps events flowing while a reader is slow. When receive reads
            // our own source, writing here could block for good, because text larger than the
            // pipe's buffer needs that read to continue. The copied contents pointer keeps bytes,
            // a reference into it, valid after on_cancelled removes the entry.
            m_writers.push_back({ std::thread([this, fd, contents = entry.contents, &bytes, done] {
                                     write_all(fd, bytes);
                                     std::this_thread::sleep_for(reader_settle_delay);
                                     m_deliveries.delivered();
                                     done->store(true);
                                 }),
                done });
            return;
        }
    }
    ::close(fd);
}

void DataControlClipboard::join_finished_writers()
{
    std::erase_if(m_writers, [](Writer& writer) {
        if (!writer.done->load())
            return false;
        // Erasing a std::thread that is still joinable would terminate the program. done is the
        // last thing the thread sets, so this join barely waits.
        writer.thread.join();
        return true;
    });
}

std::expected<void, ClipboardError> DataControlClipboard::offer(ClipboardContents contents)
{
    if (!m_device)
        return std::unexpected(ClipboardError::backend(ClipboardFailure::NotSupported));
    static zwlr_data_control_source_v1_listener const listener { .send = on_send, .cancelled = on_cancelled };
    auto* source = zwlr_data_control_manager_v1_create_data_source(m_manager);
    zwlr_data_control_source_v1_add_listener(source, &listener, this);
    // The types have to be named before set_selection; the protocol forbids adding them
    // afterwards.
    for (auto const& [type, bytes] : contents.formats)
        zwlr_data_control_source_v1_offer(source, type.c_str());
    // Registered before the roundtrip, during which a send event may already look the source up.
    // Earlier sources stay listed until their own cancelled event.
    m_sources.push_back({ source, std::make_shared<ClipboardContents const>(std::move(contents)) });
    zwlr_data_control_device_v1_set_selection(m_device, source);
    // Afterwards the selection event names our own offer, so a read right
    // after this one sees the new text.
    if (!m_client->roundtrip())
        return std::unexpected(ClipboardError::backend(ClipboardFailure::Other, "the compositor connection was lost"));
    return {};
}

std::expected<std::string, ClipboardError> DataControlClipboard::receive(zwlr_data_control_offer_v1* offer, std::string const& mime_type, size_t limit)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(ClipboardError::backend(ClipboardFailure::Other, "cannot create a pipe"));
    zwlr_data_control_offer_v1_receive(offer, mime_type.c_str(), fds[1]);
    // The request has to leave before we wait for its answer. Our copy of the write end is then
    // closed, since read would never report the end of the data while it stayed open.
    wl_display_flush(m_client->display());
    ::close(fds[1]);
    std::string bytes;
    std::vector<pollfd> pipe { { fds[0], POLLIN, 0 } };
    auto deadline = std::chrono::steady_clock::now() + owner_answer_timeout;
    for (;;) {
        // Events keep flowing meanwhile: the offer may be our own source.
        if (!m_client->pump(pipe, deadline) || std::chrono::steady_clock::now() >= deadline) {
            ::close(fds[0]);
            return std::unexpected(ClipboardError::backend(ClipboardFailure::Other, "the clipboard owner did not answer"));
        }
        if (!(pipe[0].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[65536];
        ssize_t count = ::read(fds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(count));
        if (bytes.size() > limit) {
            ::close(fds[0]);
            return std::unexpected(ClipboardError::backend(ClipboardFailure::Other, "the clipboard content is too large"));
        }
        // Renewed after each chunk, so the timeout limits the owner's silence and not the length
        // of the transfer.
        deadline = std::chrono::steady_clock::now() + owner_answer_timeout;
    }
    ::close(fds[0]);
    return bytes;
}

std::expected<std::optional<std::string>, ClipboardError> DataControlClipboard::read_text(zwlr_data_control_offer_v1* offer)
{
    if (!offer)
        return std::nullopt;
    auto const& types = m_offers[offer];
    // The outer loop runs over our own order, so an owner listing TEXT before UTF8_STRING is still
    // read as UTF8_STRING.
    for (char const* text_type : text_types) {
        for (auto const& type : types) {
            if (type != text_type)
                continue;
            auto text = receive(offer, type, largest_format_bytes);
            if (!text)
                return std::unexpected(text.error());
            return std::move(*text);
        }
    }
    return std::nullopt;
}

std::expected<void, ClipboardError> DataControlClipboard::set_text(std::string const& text)
{
    return m_client->call([&] { return offer(text_contents(text)); });
}

std::expected<std::string, ClipboardError> DataControlClipboard::get_text()
{
    auto text = m_client->call([&] { return read_text(m_selection); });
    if (!text)
        return std::unexpected(text.error());
    // Covers both an empty clipboard and one holding only other types, such as an image.
    if (!*text)
        return std::unexpected(ClipboardError::backend(ClipboardFailure::NoTextContent));
    return std::move(**text);
}

std::expected<std::optional<std::string>, ClipboardError> DataControlClipboard::get_selected_text()
{
    // Unlike in get_text, finding no text is a normal result here: an empty optional, not an
    // error.
    return m_client->call([&] { return read_text(m_primary); });
}

std::expected<std::optional<ClipboardContents>, ClipboardError> DataControlClipboard::get_contents()
{
    return m_client->call([&]() -> std::expected<std::optional<ClipboardContents>, ClipboardError> {
        if (!m_selection)
            return std::nullopt;
        ClipboardContents contents;
        // A copy, because receive dispatches events and a selection change among them can erase
        // this entry from m_offers during the loop.
        auto const types = m_offers[m_selection];
        for (auto const& type : types) {
            auto bytes = receive(m_selection, type, largest_format_bytes);
            if (!bytes) {
                // One failed format does not lose the others: of three types with one timeout, two
                // are returned.
                logging::debug(logging::Target::Commands, "Clipboard format {} left out: {}", type, bytes.error().to_string());
                continue;
            }
            contents.formats.emplace_back(type, std::move(*bytes));
        }
        if (contents.formats.empty())
            return std::nullopt;
        return contents;
    });
}

std::expected<void, ClipboardError> DataControlClipboard::set_contents(ClipboardContents const& contents)
{
    // offer takes its argument by value, so the caller's contents are copied and stay usable.
    return m_client->call([&] { return offer(contents); });
}

}

namespace murmaline::platform {

std::expected<std::shared_ptr<ClipboardBackend>, ClipboardError> create_wayland_clipboard(std::string const& display)
{
    auto clipboard = wayland::DataControlClipboard::create(display);
    if (!clipboard)
        return std::unexpected(clipboard.error());
    return std::move(*clipboard);
}

}
