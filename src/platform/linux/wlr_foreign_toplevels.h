#pragma once

// The windows of a wlroots desktop (zwlr_foreign_toplevel_manager_v1): each
// with its app_id and whether it is the activated one, so that the window in
// front can be remembered and activated again. Windows are named "wl:<n>",
// a number of ours that no later window reuses.
//
// Used on the connection's thread only.

#include "platform/linux/wayland_client.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace murmaline::platform::wayland {

class ForeignToplevels {
public:
    struct Toplevel {
        std::string name;
        std::string app_id;
        bool activated = false;
    };

    // Nothing when the compositor does not offer the protocol.
    static std::unique_ptr<ForeignToplevels> create(WaylandClient& client);
    ~ForeignToplevels();
    ForeignToplevels(ForeignToplevels const&) = delete;
    ForeignToplevels& operator=(ForeignToplevels const&) = delete;

    std::optional<Toplevel> activated() const;
    // Asks the compositor to activate the window `name`; the error is a
    // text for the user.
    std::expected<void, std::string> activate(std::string const& name);

private:
    struct Entry {
        zwlr_foreign_toplevel_handle_v1* handle;
        Toplevel shown;
        Toplevel pending;
    };

    ForeignToplevels(WaylandClient& client, zwlr_foreign_toplevel_manager_v1* manager);
    Entry* entry_of(zwlr_foreign_toplevel_handle_v1* handle);
    void add(zwlr_foreign_toplevel_handle_v1* handle);
    void remove(zwlr_foreign_toplevel_handle_v1* handle);

    static void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager, zwlr_foreign_toplevel_handle_v1* handle);
    static void on_finished(void* data, zwlr_foreign_toplevel_manager_v1* manager);
    static void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1* handle, char const* app_id);
    static void on_state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* state);
    static void on_done(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    static void on_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle);

    WaylandClient& m_client;
    zwlr_foreign_toplevel_manager_v1* m_manager;
    uint64_t m_next_number = 1;
    std::vector<std::unique_ptr<Entry>> m_entries;
};

}
