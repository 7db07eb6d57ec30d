#include "shell/tray/dbus_menu.h"

#include "platform/linux/glib_ptr.h"

#include <gio/gio.h>

#include <fmt/format.h>

namespace murmaline::shell::tray {

using platform::linux_desktop::GErrorPtr;

namespace {

constexpr char const* introspection_xml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)xml";

// The menu never changes after it is built, so its layout has one revision.
constexpr guint32 layout_revision = 1;
// The version of the menu protocol this object speaks.
constexpr guint32 protocol_version = 3;

// An underscore marks the access key in a menu label; the entries have
// none, so a literal underscore is doubled.
std::string menu_label(std::string_view label)
{
    std::string escaped;
    for (char const c : label) {
        escaped += c;
        if (c == '_')
            escaped += '_';
    }
    return escaped;
}

// Whether `name` is asked for: an empty list asks for every property.
bool wanted(GVariant* names, char const* name)
{
    if (!names || g_variant_n_children(names) == 0)
        return true;
    GVariantIter iter;
    g_variant_iter_init(&iter, names);
    char const* candidate = nullptr;
    while (g_variant_iter_next(&iter, "&s", &candidate))
        if (g_strcmp0(candidate, name) == 0)
            return true;
    return false;
}

void add_property(GVariantBuilder& builder, GVariant* names, char const* name, GVariant* value)
{
    if (wanted(names, name))
        g_variant_builder_add(&builder, "{sv}", name, value);
    else
        g_variant_unref(g_variant_ref_sink(value));
}

void return_unknown_id(GDBusMethodInvocation* invocation, int id)
{
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs", fmt::format("no menu entry has the id {}", id).c_str());
}

}

struct DbusMenuCalls {
    static void method(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        static_cast<DbusMenu*>(data)->call(method, parameters, invocation);
    }

    static GVariant* property(GDBusConnection*, char const*, char const*, char const*, char const* name, GError** error, gpointer)
    {
        std::string_view const property = name;
        if (property == "Version")
            return g_variant_new_uint32(protocol_version);
        if (property == "TextDirection")
            return g_variant_new_string("ltr");
        if (property == "Status")
            return g_variant_new_string("normal");
        if (property == "IconThemePath")
            return g_variant_new_strv(nullptr, 0);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return nullptr;
    }
};

namespace {

GDBusInterfaceVTable const vtable = { DbusMenuCalls::method, DbusMenuCalls::property, nullptr, { nullptr } };

}

DbusMenu::DbusMenu(GDBusConnection* connection, std::vector<TrayMenuItem> items, TrayMenuHandler on_menu)
    : m_connection(G_DBUS_CONNECTION(g_object_ref(connection)))
    , m_items(std::move(items))
    , m_on_menu(std::move(on_menu))
{
}

std::expected<std::unique_ptr<DbusMenu>, std::string> DbusMenu::create(GDBusConnection* connection, std::string_view object_path,
    std::vector<TrayMenuItem> items, TrayMenuHandler on_menu)
{
    std::unique_ptr<DbusMenu> menu(new DbusMenu(connection, std::move(items), std::move(on_menu)));
    GErrorPtr error;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, error.out());
    if (!node)
        return std::unexpected(platform::linux_desktop::error_text(error));
    menu->m_registration = g_dbus_connection_register_object(connection, std::string(object_path).c_str(), node->interfaces[0], &vtable, menu.get(), nullptr, error.out());
    g_dbus_node_info_unref(node);
    if (menu->m_registration == 0)
        return std::unexpected(fmt::format("the tray menu could not be exported: {}", platform::linux_desktop::error_text(error)));
    return menu;
}

DbusMenu::~DbusMenu()
{
    if (m_registration)
        g_dbus_connection_unregister_object(m_connection, m_registration);
    g_object_unref(m_connection);
}

GVariant* DbusMenu::properties(int id, GVariant* names) const
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        add_property(builder, names, "children-display", g_variant_new_string("submenu"));
        return g_variant_builder_end(&builder);
    }
    TrayMenuItem const& item = m_items[static_cast<size_t>(id - 1)];
    if (item.separator) {
        add_property(builder, names, "type", g_variant_new_string("separator"));
    } else {
        add_property(builder, names, "type", g_variant_new_string("standard"));
        add_property(builder, names, "label", g_variant_new_string(menu_label(item.label).c_str()));
    }
    add_property(builder, names, "enabled", g_variant_new_boolean(TRUE));
    add_property(builder, names, "visible", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&builder);
}

GVariant* DbusMenu::layout(int id, int depth, GVariant* names) const
{
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // A depth of -1 asks for the whole tree, 0 for the entry alone.
    if (id == 0 && depth != 0)
        for (size_t index = 1; index <= m_items.size(); ++index)
            g_variant_builder_add(&children, "v", layout(static_cast<int>(index), depth - 1, names));
    return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

void DbusMenu::call(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation)
{
    if (method == "GetLayout")
        get_layout(parameters, invocation);
    else if (method == "GetGroupProperties")
        get_group_properties(parameters, invocation);
    else if (method == "GetProperty")
        get_property(parameters, invocation);
    else if (method == "Event")
        event(parameters, invocation);
    else if (method == "EventGroup")
        event_group(parameters, invocation);
    else if (method == "AboutToShow")
        about_to_show(parameters, invocation);
    else if (method == "AboutToShowGroup")
        about_to_show_group(parameters, invocation);
    else
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
}

void DbusMenu::get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) const
{
    gint32 parent = 0;
    gint32 depth = 0;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    if (has_id(parent))
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", layout_revision, layout(parent, depth, names)));
    else
        return_unknown_id(invocation, parent);
    g_variant_unref(names);
}

void DbusMenu::get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) const
{
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    std::vector<int> chosen;
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    gint32 id = 0;
    while (g_variant_iter_next(&iter, "i", &id))
        if (has_id(id))
            chosen.push_back(id);
    // No ids at all asks for every entry.
    if (g_variant_n_children(ids) == 0)
        for (int every = 0; every <= static_cast<int>(m_items.size()); ++every)
            chosen.push_back(every);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    for (int const entry : chosen)
        g_variant_builder_add(&builder, "(i@a{sv})", entry, properties(entry, names));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
    g_variant_unref(ids);
    g_variant_unref(names);
}

void DbusMenu::get_property(GVariant* parameters, GDBusMethodInvocation* invocation) const
{
    gint32 id = 0;
    char const* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    if (!has_id(id)) {
        return_unknown_id(invocation, id);
        return;
    }
    GVariant* all = g_variant_ref_sink(properties(id, nullptr));
    GVariant* value = g_variant_lookup_value(all, name, nullptr);
    g_variant_unref(all);
    if (!value) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs", fmt::format("menu entry {} has no property {}", id, name).c_str());
        return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
}

std::optional<std::string> DbusMenu::clicked_entry(int id, std::string_view event) const
{
    if (event != "clicked" || id <= 0 || !has_id(id))
        return std::nullopt;
    TrayMenuItem const& item = m_items[static_cast<size_t>(id - 1)];
    if (item.separator)
        return std::nullopt;
    return item.id;
}

void DbusMenu::event(GVariant* parameters, GDBusMethodInvocation* invocation)
{
    gint32 id = 0;
    char const* event_id = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
    if (!has_id(id)) {
        return_unknown_id(invocation, id);
        return;
    }
    auto const entry = clicked_entry(id, event_id);
    // Answered first: the entry may end the program.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (entry && m_on_menu)
        m_on_menu(*entry);
}

void DbusMenu::event_group(GVariant* parameters, GDBusMethodInvocation* invocation)
{
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    size_t const total = g_variant_iter_n_children(events);
    std::vector<std::string> chosen;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    size_t known = 0;
    gint32 id = 0;
    char const* event_id = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
        if (!has_id(id)) {
            g_variant_builder_add(&errors, "i", id);
            continue;
        }
        ++known;
        if (auto entry = clicked_entry(id, event_id))
            chosen.push_back(std::move(*entry));
    }
    g_variant_iter_free(events);
    if (known == 0 && total > 0) {
        g_variant_builder_clear(&errors);
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no event names a menu entry");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (auto const& entry : chosen)
        if (m_on_menu)
            m_on_menu(entry);
}

void DbusMenu::about_to_show(GVariant* parameters, GDBusMethodInvocation* invocation) const
{
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (!has_id(id)) {
        return_unknown_id(invocation, id);
        return;
    }
    // The menu is built once and never changes before it opens.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

void DbusMenu::about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) const
{
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai)", &ids);
    GVariantBuilder updates;
    GVariantBuilder errors;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id))
        if (!has_id(id))
            g_variant_builder_add(&errors, "i", id);
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
}

}
