/*
 * Answers other clients' requests for the clipboard text this window owns. `take` sets the text;
 * `on_selection_request` checks a request, lets `answer` write the property and ends with
 * `notify`, so a refused request gets a reply too. Texts over one chunk become a `Transfer`, which
 * `on_property_notify` moves on and `expire` drops when it stalls. A transfer shares ownership of
 * its text, so a later `take` or `lose` leaves it intact.
 */
#include "platform/linux/selection_server.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace murmaline::platform::x11 {

ClipboardAtoms ClipboardAtoms::intern(xcb_connection_t* connection)
{
    // The atoms are read by position below, so a name added or moved here needs the same change in
    // the assignments.
    auto atoms = xcb_intern_atoms(connection, { "CLIPBOARD", "TARGETS", "UTF8_STRING", "TEXT", "TIMESTAMP", "INCR", "MURMALINE_CLIPBOARD", "MURMALINE_TIMESTAMP" });
    ClipboardAtoms result;
    result.clipboard = atoms[0];
    result.targets = atoms[1];
    result.utf8_string = atoms[2];
    result.text = atoms[3];
    result.timestamp = atoms[4];
    result.incr = atoms[5];
    result.transfer_property = atoms[6];
    result.time_property = atoms[7];
    return result;
}

bool ClipboardAtoms::complete() const
{
    for (xcb_atom_t atom : { clipboard, targets, utf8_string, text, timestamp, incr, transfer_property, time_property })
        if (atom == XCB_ATOM_NONE)
            return false;
    return true;
}

// The length of a character comes from its lead byte alone. "é" (C3 A9) gives (3 << 6) | 0x29 =
// 0xE9, one byte; a three- or four-byte character gives a single "?".
std::string latin1_from_utf8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            result.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Stray continuation bytes count as one character each.
        size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A two-byte lead at the very end has no partner: it becomes "?", and the step past the
        // end stops the loop.
        if (length == 2 && i + 1 < text.size()) {
            unsigned code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            // Two bytes reach up to U+07FF, hence the range check: "ā" (C4 81) gives 0x101, which
            // does not fit and becomes "?".
            result.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
        } else {
            result.push_back('?');
        }
        i += length;
    }
    return result;
}

std::string utf8_from_latin1(std::string_view bytes)
{
    std::string result;
    result.reserve(bytes.size());
    for (char c : bytes) {
        auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            result.push_back(c);
        } else {
            // The upper half needs two bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            result.push_back(static_cast<char>(0xC0 | (code >> 6)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return result;
}

void SelectionServer::take(std::string text, xcb_timestamp_t time)
{
    m_text = std::make_shared<std::string const>(std::move(text));
    // The cached Latin-1 form belongs to the previous text; the next STRING request builds it
    // anew.
    m_latin1.reset();
    m_time = time;
}

void SelectionServer::on_selection_request(xcb_selection_request_event_t const& request)
{
    // Clients from before ICCCM 2 leave the property out; the target then
    // names the property.
    xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    bool ours = m_text && request.selection == m_atoms.clipboard && request.owner == m_window;
    // A request from before we owned the selection is for an older owner.
    bool current = request.time == XCB_CURRENT_TIME || request.time >= m_time;
    bool answered = ours && current && answer(request, property);
    // XCB_ATOM_NONE as the property tells the requestor that the conversion was refused.
    notify(request, answered ? property : xcb_atom_t(XCB_ATOM_NONE));
}

// Must run before `notify`, because the requestor reads the property as soon as it is notified.
bool SelectionServer::answer(xcb_selection_request_event_t const& request, xcb_atom_t property)
{
    xcb_atom_t target = request.target;
    if (target == m_atoms.targets) {
        // This list has to match the branches below, since requestors choose their target from it.
        std::array<xcb_atom_t, 5> targets { m_atoms.targets, m_atoms.timestamp, m_atoms.utf8_string, XCB_ATOM_STRING, m_atoms.text };
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, targets.size(), targets.data());
        return true;
    }
    if (target == m_atoms.timestamp) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &m_time);
        return true;
    }
    if (target == m_atoms.utf8_string || target == m_atoms.text) {
        // TEXT leaves the encoding to the owner, so the property's type names UTF8_STRING instead
        // of repeating the target.
        put_data(request.requestor, property, m_atoms.utf8_string, m_text);
        // Counted when the reply is queued; for an incremental transfer that is its start, not its
        // end.
        m_deliveries.delivered();
        return true;
    }
    if (target == XCB_ATOM_STRING) {
        if (!m_latin1)
            m_latin1 = std::make_shared<std::string const>(latin1_from_utf8(*m_text));
        put_data(request.requestor, property, XCB_ATOM_STRING, m_latin1);
        m_deliveries.delivered();
        return true;
    }
    return false;
}

void SelectionServer::put_data(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, std::shared_ptr<std::string const> data)
{
    // 65536 bytes still go out in one piece; 65537 start a transfer.
    if (data->size() <= selection_chunk_bytes) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, static_cast<uint32_t>(data->size()), data->data());
        return;
    }
    // A newer request on the same property replaces an unfinished transfer.
    std::erase_if(m_transfers, [&](Transfer const& transfer) { return transfer.requestor == requestor && transfer.property == property; });
    // Watching starts before the INCR property is written: the requestor's first deletion calls
    // for the first chunk, and it would go unseen if it came earlier.
    watch_requestor(requestor, true);
    // The INCR value is only a lower bound of the size, so capping it at 32 bits is allowed.
    auto size = static_cast<uint32_t>(std::min<size_t>(data->size(), UINT32_MAX));
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, m_atoms.incr, 32, 1, &size);
    m_transfers.push_back({ requestor, property, type, std::move(data), 0, std::chrono::steady_clock::now() });
}

void SelectionServer::notify(xcb_selection_request_event_t const& request, xcb_atom_t property)
{
    xcb_selection_notify_event_t event {};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = request.time;
    event.requestor = request.requestor;
    event.selection = request.selection;
    event.target = request.target;
    event.property = property;
    // XCB copies 32 bytes from the event.
    char buffer[32] {};
    std::memcpy(buffer, &event, sizeof event);
    xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, buffer);
    xcb_flush(m_connection);
}

bool SelectionServer::on_property_notify(xcb_property_notify_event_t const& event)
{
    // Our own writes raise property events too, with another state; only a deletion asks for the
    // next chunk.
    if (event.state != XCB_PROPERTY_DELETE)
        return false;
    auto it = std::find_if(m_transfers.begin(), m_transfers.end(), [&](Transfer const& transfer) {
        return transfer.requestor == event.window && transfer.property == event.atom;
    });
    if (it == m_transfers.end())
        return false;
    // A text of 150000 bytes goes out as 65536, 65536, 18928 and 0 bytes, one for each of four
    // deletions.
    size_t length = std::min(selection_chunk_bytes, it->data->size() - it->offset);
    // The last chunk is empty: it tells the requestor that the text is whole.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8, static_cast<uint32_t>(length), it->data->data() + it->offset);
    it->offset += length;
    it->last_progress = std::chrono::steady_clock::now();
    if (length == 0) {
        // Copied first because `erase` ends the iterator's life. The transfer must be gone before
        // `watch_requestor` looks for others of the same window.
        xcb_window_t requestor = it->requestor;
        m_transfers.erase(it);
        watch_requestor(requestor, false);
    }
    xcb_flush(m_connection);
    return true;
}

void SelectionServer::expire(std::chrono::steady_clock::time_point now)
{
    // Windows are collected first, because `watch_requestor` searches `m_transfers`, which must
    // not happen while `erase_if` is moving its elements.
    std::vector<xcb_window_t> dropped;
    std::erase_if(m_transfers, [&](Transfer const& transfer) {
        bool stalled = now - transfer.last_progress > stalled_transfer_timeout;
        if (stalled)
            dropped.push_back(transfer.requestor);
        return stalled;
    });
    for (xcb_window_t requestor : dropped)
        watch_requestor(requestor, false);
}

void SelectionServer::watch_requestor(xcb_window_t requestor, bool watch)
{
    // The event mask belongs to the window, not to a transfer, so it stays while another property
    // of the same requestor is still being sent.
    if (!watch && std::any_of(m_transfers.begin(), m_transfers.end(), [&](Transfer const& transfer) { return transfer.requestor == requestor; }))
        return;
    // Our event mask on the requestor's window; an error for a window that
    // is gone arrives as an event and is ignored.
    uint32_t mask = watch ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(m_connection, requestor, XCB_CW_EVENT_MASK, &mask);
}

}
