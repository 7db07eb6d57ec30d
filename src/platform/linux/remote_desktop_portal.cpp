#include "platform/linux/remote_desktop_portal.h"

#include "common/env.h"

#include <fmt/format.h>

#include <filesystem>

#include <thread>

#include <linux/input-event-codes.h>

namespace murmaline::platform::linux_desktop {

namespace {

constexpr char const* portal_name = "org.freedesktop.portal.Desktop";
constexpr char const* portal_path = "/org/freedesktop/portal/desktop";
constexpr char const* remote_desktop = "org.freedesktop.portal.RemoteDesktop";
constexpr uint32_t keyboard_device = 1;
// Persist until the user revokes it.
constexpr uint32_t persist_until_revoked = 2;

struct Response {
    bool arrived = false;
    uint32_t code = 2;
    GVariantPtr results;
};

void on_response(GDBusConnection*, char const*, char const*, char const*, char const*, GVariant* parameters, gpointer data)
{
    auto* response = static_cast<Response*>(data);
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response->code, &results);
    response->results.reset(results);
    response->arrived = true;
}

// The part of our unique bus name the portal puts into request paths.
std::string sender_part(GDBusConnection* connection)
{
    std::string name = g_dbus_connection_get_unique_name(connection);
    if (!name.empty() && name[0] == ':')
        name.erase(0, 1);
    for (auto& c : name) {
        if (c == '.')
            c = '_';
    }
    return name;
}

std::optional<std::string> string_result(GVariant* results, char const* key)
{
    char const* value = nullptr;
    if (results && g_variant_lookup(results, key, "&s", &value) && value)
        return std::string(value);
    return std::nullopt;
}

}

std::expected<std::unique_ptr<RemoteDesktopPortal>, std::string> RemoteDesktopPortal::connect(std::string const& address, PortalTokenStore tokens)
{
    GErrorPtr error;
    GObjectPtr<GDBusConnection> connection(address.empty()
            ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out())
            : g_dbus_connection_new_for_address_sync(address.c_str(),
                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr, nullptr, error.out()));
    if (!connection)
        return std::unexpected(fmt::format("no session bus: {}", error_text(error)));
    GVariantPtr reply(g_dbus_connection_call_sync(connection.get(), portal_name, portal_path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", remote_desktop, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out()));
    if (!reply)
        return std::unexpected(fmt::format("the desktop portal offers no RemoteDesktop: {}", error_text(error)));
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    GVariantPtr value(boxed);
    uint32_t version = value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value.get()) : 0;
    if (version == 0)
        return std::unexpected(std::string("the desktop portal offers no RemoteDesktop"));
    return std::unique_ptr<RemoteDesktopPortal>(new RemoteDesktopPortal(std::move(connection), version, std::move(tokens)));
}

}

namespace murmaline::platform {

bool user_session_bus_exists(common::Env const& env)
{
    if (env.trimmed_non_empty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    auto runtime = env.trimmed_non_empty("XDG_RUNTIME_DIR");
    std::error_code error;
    return runtime && std::filesystem::exists(std::filesystem::path(*runtime) / "bus", error);
}

}

namespace murmaline::platform::linux_desktop {

RemoteDesktopPortal::RemoteDesktopPortal(GObjectPtr<GDBusConnection> connection, uint32_t version, PortalTokenStore tokens)
    : m_connection(std::move(connection))
    , m_version(version)
    , m_tokens(std::move(tokens))
{
}

RemoteDesktopPortal::~RemoteDesktopPortal()
{
    if (m_session) {
        g_dbus_connection_call_sync(m_connection.get(), portal_name, m_session->c_str(), "org.freedesktop.portal.Session", "Close",
            nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    }
}

std::string RemoteDesktopPortal::next_token()
{
    return fmt::format("murmaline{}", ++m_next_token);
}

std::expected<GVariantPtr, std::string> RemoteDesktopPortal::request(char const* method, GVariant* arguments, std::string const& token, std::chrono::milliseconds timeout)
{
    GVariantPtr owned(g_variant_ref_sink(arguments));
    // Responses are dispatched in a context of our own, iterated here.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Response response;
    std::string path = fmt::format("{}/request/{}/{}", portal_path, sender_part(m_connection.get()), token);
    // Subscribed before the call, so that a quick answer is not missed; the
    // path holds our own unique name and a token of ours.
    guint subscription = g_dbus_connection_signal_subscribe(m_connection.get(), nullptr, "org.freedesktop.portal.Request", "Response",
        path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &response, nullptr);
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_sync(m_connection.get(), portal_name, portal_path, remote_desktop, method, owned.get(),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, error.out()));
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (reply && !response.arrived && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(context, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_dbus_connection_signal_unsubscribe(m_connection.get(), subscription);
    while (g_main_context_iteration(context, FALSE)) { }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (!reply)
        return std::unexpected(fmt::format("the portal refused {}: {}", method, error_text(error)));
    if (!response.arrived)
        return std::unexpected(fmt::format("the portal did not answer {} in time", method));
    if (response.code == 1)
        return std::unexpected(std::string("the remote control of the keyboard was not allowed"));
    if (response.code != 0)
        return std::unexpected(fmt::format("the portal failed {}", method));
    return std::move(response.results);
}

std::expected<void, std::string> RemoteDesktopPortal::open_session()
{
    auto create_token = next_token();
    GVariantBuilder create;
    g_variant_builder_init(&create, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&create, "{sv}", "handle_token", g_variant_new_string(create_token.c_str()));
    g_variant_builder_add(&create, "{sv}", "session_handle_token", g_variant_new_string(next_token().c_str()));
    auto created = request("CreateSession", g_variant_new("(a{sv})", &create), create_token, std::chrono::seconds(10));
    if (!created)
        return std::unexpected(created.error());
    auto session = string_result(created->get(), "session_handle");
    if (!session)
        return std::unexpected(std::string("the portal opened no session"));

    auto select_token = next_token();
    GVariantBuilder select;
    g_variant_builder_init(&select, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&select, "{sv}", "handle_token", g_variant_new_string(select_token.c_str()));
    g_variant_builder_add(&select, "{sv}", "types", g_variant_new_uint32(keyboard_device));
    // Version 2 can keep the approval: the user is asked once for good.
    if (m_version >= 2) {
        g_variant_builder_add(&select, "{sv}", "persist_mode", g_variant_new_uint32(persist_until_revoked));
        if (auto token = m_tokens.load ? m_tokens.load() : std::nullopt)
            g_variant_builder_add(&select, "{sv}", "restore_token", g_variant_new_string(token->c_str()));
    }
    auto selected = request("SelectDevices", g_variant_new("(oa{sv})", session->c_str(), &select), select_token, std::chrono::seconds(10));
    if (!selected)
        return std::unexpected(selected.error());

    auto start_token = next_token();
    GVariantBuilder start;
    g_variant_builder_init(&start, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&start, "{sv}", "handle_token", g_variant_new_string(start_token.c_str()));
    auto started = request("Start", g_variant_new("(osa{sv})", session->c_str(), "", &start), start_token, portal_approval_timeout);
    if (!started)
        return std::unexpected(started.error());
    uint32_t devices = 0;
    if (!g_variant_lookup(started->get(), "devices", "u", &devices) || !(devices & keyboard_device))
        return std::unexpected(std::string("the remote control of the keyboard was not allowed"));
    // Each token is good for one restore: keep the newest.
    if (auto token = string_result(started->get(), "restore_token"); token && m_tokens.save)
        m_tokens.save(*token);
    m_session = std::move(*session);
    m_ready_at = std::chrono::steady_clock::now() + portal_settle_delay;
    m_primed = false;
    return {};
}

std::expected<void, std::string> RemoteDesktopPortal::send_chord(std::vector<int32_t> const& chord)
{
    std::lock_guard lock(m_mutex);
    if (!m_session) {
        if (auto opened = open_session(); !opened)
            return opened;
    }
    std::this_thread::sleep_until(m_ready_at);
    auto key = [&](int32_t code, uint32_t state) {
        GErrorPtr error;
        GVariantPtr reply(g_dbus_connection_call_sync(m_connection.get(), portal_name, portal_path, remote_desktop, "NotifyKeyboardKeycode",
            g_variant_new("(oa{sv}iu)", m_session->c_str(), nullptr, code, state), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out()));
        return reply != nullptr;
    };
    bool sent = true;
    if (!m_primed) {
        // A new portal device loses its first key: a lone Shift tap does no
        // harm anywhere.
        sent = key(KEY_LEFTSHIFT, 1) && key(KEY_LEFTSHIFT, 0);
        m_primed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int32_t code : chord)
        sent = key(code, 1) && sent;
    for (auto code = chord.rbegin(); code != chord.rend(); ++code)
        sent = key(*code, 0) && sent;
    if (!sent) {
        // The session may have been closed by the user: open a new one next time.
        m_session.reset();
        return std::unexpected(std::string("the portal did not take the keys"));
    }
    return {};
}

}
