#pragma once

// The serving half of our CLIPBOARD owner: answers other clients' requests
// for the text we own (TARGETS, UTF8_STRING, STRING, TEXT, TIMESTAMP), and
// sends texts larger than one chunk incrementally (INCR), one chunk each time
// the requestor deletes the property.
//
// Used only on the clipboard thread, which owns the connection.

#include "platform/clipboard_backend.h"
#include "platform/linux/xcb_support.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::platform::x11 {

struct ClipboardAtoms {
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t targets = XCB_ATOM_NONE;
    xcb_atom_t utf8_string = XCB_ATOM_NONE;
    xcb_atom_t text = XCB_ATOM_NONE;
    xcb_atom_t timestamp = XCB_ATOM_NONE;
    xcb_atom_t incr = XCB_ATOM_NONE;
    // Our own properties: where conversions are delivered to us, and the one
    // we touch to learn the server time.
    xcb_atom_t transfer_property = XCB_ATOM_NONE;
    xcb_atom_t time_property = XCB_ATOM_NONE;

    static ClipboardAtoms intern(xcb_connection_t* connection);
    bool complete() const;
};

// Texts above this size go out incrementally, in chunks of this size; well
// below the smallest maximum request size a server may have.
inline constexpr size_t selection_chunk_bytes = 64 * 1024;

// An incremental transfer whose requestor stops deleting the property is
// dropped after this long.
inline constexpr std::chrono::milliseconds stalled_transfer_timeout { 5000 };

// ISO Latin-1, the encoding of the STRING target. Characters above U+00FF
// become "?".
std::string latin1_from_utf8(std::string_view text);
std::string utf8_from_latin1(std::string_view bytes);

class SelectionServer {
public:
    // `deliveries` counts each text handed out; it outlives the server.
    SelectionServer(xcb_connection_t* connection, xcb_window_t window, ClipboardAtoms const& atoms, DeliveryCounter& deliveries)
        : m_connection(connection)
        , m_window(window)
        , m_atoms(atoms)
        , m_deliveries(deliveries)
    {
    }

    // We became the owner at server time `time` with `text`.
    void take(std::string text, xcb_timestamp_t time);
    // Another client took the selection.
    void lose() { m_text.reset(); }
    std::shared_ptr<std::string const> owned_text() const { return m_text; }

    void on_selection_request(xcb_selection_request_event_t const& request);
    // True when the event moved one of our incremental transfers on.
    bool on_property_notify(xcb_property_notify_event_t const& event);
    // Drops stalled transfers.
    void expire(std::chrono::steady_clock::time_point now);
    bool has_transfers() const { return !m_transfers.empty(); }

private:
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        std::shared_ptr<std::string const> data;
        size_t offset = 0;
        std::chrono::steady_clock::time_point last_progress;
    };

    // The property written for `target`, or false to refuse the request.
    bool answer(xcb_selection_request_event_t const& request, xcb_atom_t property);
    void put_data(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, std::shared_ptr<std::string const> data);
    void notify(xcb_selection_request_event_t const& request, xcb_atom_t property);
    void watch_requestor(xcb_window_t requestor, bool watch);

    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    ClipboardAtoms m_atoms;
    DeliveryCounter& m_deliveries;
    std::shared_ptr<std::string const> m_text;
    std::shared_ptr<std::string const> m_latin1;
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
    std::vector<Transfer> m_transfers;
};

}
