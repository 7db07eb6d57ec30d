#include "platform/linux/wlr_foreign_toplevels.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <fmt/format.h>

namespace murmaline::platform::wayland {

namespace {

zwlr_foreign_toplevel_handle_v1_listener const handle_listener {
    .title = [](void*, zwlr_foreign_toplevel_handle_v1*, char const*) { },
    .app_id = nullptr,
    .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { },
    .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { },
    .state = nullptr,
    .done = nullptr,
    .closed = nullptr,
    .parent = [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) { },
};

}

std::unique_ptr<ForeignToplevels> ForeignToplevels::create(WaylandClient& client)
{
    auto global = client.global(zwlr_foreign_toplevel_manager_v1_interface.name);
    if (!global)
        return nullptr;
    auto* manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(client.bind(*global, &zwlr_foreign_toplevel_manager_v1_interface, 3));
    std::unique_ptr<ForeignToplevels> toplevels(new ForeignToplevels(client, manager));
    static zwlr_foreign_toplevel_manager_v1_listener const listener { .toplevel = on_toplevel, .finished = on_finished };
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, &listener, toplevels.get());
    // The windows that exist already arrive now.
    client.roundtrip();
    return toplevels;
}

ForeignToplevels::ForeignToplevels(WaylandClient& client, zwlr_foreign_toplevel_manager_v1* manager)
    : m_client(client)
    , m_manager(manager)
{
}

ForeignToplevels::~ForeignToplevels()
{
    for (auto& entry : m_entries)
        zwlr_foreign_toplevel_handle_v1_destroy(entry->handle);
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_stop(m_manager);
    wl_display_flush(m_client.display());
}

std::optional<ForeignToplevels::Toplevel> ForeignToplevels::activated() const
{
    for (auto const& entry : m_entries) {
        if (entry->shown.activated)
            return entry->shown;
    }
    return std::nullopt;
}

std::expected<void, std::string> ForeignToplevels::activate(std::string const& name)
{
    for (auto const& entry : m_entries) {
        if (entry->shown.name != name)
            continue;
        if (!m_client.seat())
            return std::unexpected(std::string("no seat"));
        zwlr_foreign_toplevel_handle_v1_activate(entry->handle, m_client.seat());
        if (!m_client.roundtrip())
            return std::unexpected(std::string("the compositor connection was lost"));
        return {};
    }
    return std::unexpected(fmt::format("the window '{}' no longer exists", name));
}

ForeignToplevels::Entry* ForeignToplevels::entry_of(zwlr_foreign_toplevel_handle_v1* handle)
{
    for (auto& entry : m_entries) {
        if (entry->handle == handle)
            return entry.get();
    }
    return nullptr;
}

void ForeignToplevels::add(zwlr_foreign_toplevel_handle_v1* handle)
{
    static zwlr_foreign_toplevel_handle_v1_listener const listener = [] {
        auto listener = handle_listener;
        listener.app_id = on_app_id;
        listener.state = on_state;
        listener.done = on_done;
        listener.closed = on_closed;
        return listener;
    }();
    auto entry = std::make_unique<Entry>(Entry { handle, {}, {} });
    entry->pending.name = fmt::format("wl:{}", m_next_number++);
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, this);
    m_entries.push_back(std::move(entry));
}

void ForeignToplevels::remove(zwlr_foreign_toplevel_handle_v1* handle)
{
    std::erase_if(m_entries, [handle](auto const& entry) { return entry->handle == handle; });
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

void ForeignToplevels::on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
{
    static_cast<ForeignToplevels*>(data)->add(handle);
}

void ForeignToplevels::on_finished(void* data, zwlr_foreign_toplevel_manager_v1* manager)
{
    auto* self = static_cast<ForeignToplevels*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    self->m_manager = nullptr;
}

void ForeignToplevels::on_app_id(void* data, zwlr_foreign_toplevel_handle_v1* handle, char const* app_id)
{
    if (auto* entry = static_cast<ForeignToplevels*>(data)->entry_of(handle))
        entry->pending.app_id = app_id ? app_id : "";
}

void ForeignToplevels::on_state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* state)
{
    auto* entry = static_cast<ForeignToplevels*>(data)->entry_of(handle);
    if (!entry)
        return;
    entry->pending.activated = false;
    auto const* values = static_cast<uint32_t const*>(state->data);
    for (size_t index = 0; index < state->size / sizeof(uint32_t); ++index) {
        if (values[index] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
            entry->pending.activated = true;
    }
}

void ForeignToplevels::on_done(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    if (auto* entry = static_cast<ForeignToplevels*>(data)->entry_of(handle))
        entry->shown = entry->pending;
}

void ForeignToplevels::on_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    static_cast<ForeignToplevels*>(data)->remove(handle);
}

}
