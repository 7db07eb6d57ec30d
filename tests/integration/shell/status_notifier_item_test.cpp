#include "shell/tray/status_notifier_item.h"

#include "lib/tray.h"
#include "lib/window_icon.h"
#include "support/fake_status_notifier_watcher.h"
#include "support/glib_loop_thread.h"
#include "support/private_session_bus.h"
#include "support/status_notifier_client.h"
#include "support/test_app.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <thread>
#include <unistd.h>

using namespace murmaline;
using namespace murmaline::testing;
using shell::tray::StatusNotifierItem;
using Entry = StatusNotifierClient::MenuEntry;

namespace {

constexpr std::chrono::seconds timeout { 10 };

// An item served from a loop of its own on a private bus, its clicks and
// menu entries going to the application of a test app (whose shell records
// what they do) the way the desktop shell hands them over.
class ItemOnBus {
public:
    ItemOnBus(std::string const& bus_address, TestApp& test, shell::TraySpec const& spec)
    {
        m_loop.run([&] {
            auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
            m_connection = g_dbus_connection_new_for_address_sync(bus_address.c_str(), flags, nullptr, nullptr, nullptr);
            if (!m_connection)
                return;
            g_dbus_connection_set_exit_on_close(m_connection, FALSE);
            lib::AppHandle const* app = &test.app();
            auto item = StatusNotifierItem::create(m_connection, { "com.murmaline.desktop", "com.murmaline.desktop" }, spec,
                [app](std::string const& id) { lib::on_tray_menu_event(*app, id); },
                [app](shell::TrayIconEvent const& event) { lib::on_tray_icon_event(*app, event); });
            if (item)
                m_item = std::move(*item);
        });
    }
    ~ItemOnBus()
    {
        m_loop.run([&] {
            m_item.reset();
            if (m_connection) {
                g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
                g_object_unref(m_connection);
            }
        });
    }

    bool ready() const { return m_item != nullptr; }
    std::string name() const { return m_item->bus_name(); }
    bool registered()
    {
        bool registered = false;
        m_loop.run([&] { registered = m_item->is_registered(); });
        return registered;
    }
    // Waits until whatever the item's last answered call set off has run.
    void settle()
    {
        m_loop.run([] { });
    }
    bool wait_registered(bool wanted)
    {
        auto const until = std::chrono::steady_clock::now() + timeout;
        while (registered() != wanted) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    GlibLoopThread m_loop;
    GDBusConnection* m_connection = nullptr;
    std::unique_ptr<StatusNotifierItem> m_item;
};

struct BusFixture {
    std::unique_ptr<PrivateSessionBus> bus = PrivateSessionBus::start();
    std::unique_ptr<StatusNotifierClient> client = bus ? StatusNotifierClient::connect(bus->address()) : nullptr;
    bool ready() const { return bus && client; }
};

shell::TraySpec french_spec()
{
    return lib::tray_spec(lib::InterfaceLanguage::French, {}, lib::default_window_icon());
}

std::string text_of(std::expected<platform::linux_desktop::GVariantPtr, std::string> const& value)
{
    if (!value)
        return "error: " + value.error();
    return g_variant_is_of_type(value->get(), G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value->get(), G_VARIANT_TYPE_OBJECT_PATH)
        ? g_variant_get_string(value->get(), nullptr)
        : platform::linux_desktop::GCharPtr(g_variant_print(value->get(), FALSE)).get();
}

std::vector<std::string> navigations(TestApp& test)
{
    std::vector<std::string> sections;
    for (auto const& event : test.shell().events_named("tray_navigate"))
        sections.push_back(event.target + " " + event.payload.get<std::string>());
    return sections;
}

}

TEST(StatusNotifierItem, RegistersWithTheWatcherAndShowsItsPropertiesAndIcon)
{
    BusFixture fixture;
    ASSERT_TRUE(fixture.ready()) << "no private session bus (dbus-daemon) could be started";
    auto watcher = FakeStatusNotifierWatcher::start(fixture.bus->address());
    ASSERT_TRUE(watcher);
    TestApp test;
    ItemOnBus item(fixture.bus->address(), test, french_spec());
    ASSERT_TRUE(item.ready());

    ASSERT_TRUE(watcher->wait_for_registrations(1, timeout));
    EXPECT_EQ(watcher->registrations()[0].service, item.name());
    EXPECT_TRUE(item.name().starts_with(fmt::format("org.kde.StatusNotifierItem-{}-", ::getpid())));
    EXPECT_TRUE(item.wait_registered(true));

    std::string const service = watcher->registrations()[0].service;
    auto& client = *fixture.client;
    std::vector<std::pair<std::string, std::string>> const expected = {
        { "Category", "ApplicationStatus" },
        { "Id", "com.murmaline.desktop" },
        { "Title", "Murmaline" },
        { "Status", "Active" },
        { "ItemIsMenu", "false" },
        { "Menu", "/MenuBar" },
        // With an image the pixmap is the icon; the themed name stays empty.
        { "IconName", "" },
        { "ToolTip", "('', [], 'Murmaline', '')" },
    };
    for (auto const& [name, value] : expected)
        EXPECT_EQ(text_of(client.item_property(service, name)), value) << name;

    auto pixmaps = client.item_property(service, "IconPixmap");
    ASSERT_TRUE(pixmaps) << pixmaps.error();
    ASSERT_EQ(g_variant_n_children(pixmaps->get()), 1u);
    gint32 width = 0;
    gint32 height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps->get(), 0, "(ii@ay)", &width, &height, &bytes);
    platform::linux_desktop::GVariantPtr owned(bytes);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    gsize size = 0;
    auto const* argb = static_cast<unsigned char const*>(g_variant_get_fixed_array(bytes, &size, 1));
    auto const icon = lib::default_window_icon();
    ASSERT_EQ(size, icon.pixels.size());
    // Network byte order: alpha first, then red, green, blue.
    for (size_t pixel : { size_t { 0 }, size_t { 16 * 32 + 16 }, size_t { 16 * 32 + 2 }, size_t { 31 * 32 + 16 } }) {
        unsigned char const* rgba = &icon.pixels[pixel * 4];
        EXPECT_EQ((std::vector<int> { argb[pixel * 4], argb[pixel * 4 + 1], argb[pixel * 4 + 2], argb[pixel * 4 + 3] }),
            (std::vector<int> { rgba[3], rgba[0], rgba[1], rgba[2] }))
            << "pixel " << pixel;
    }
}

TEST(StatusNotifierItem, WithoutAnImageNamesTheThemedIconAndShowsTheDevelopmentTooltip)
{
    BusFixture fixture;
    ASSERT_TRUE(fixture.ready()) << "no private session bus (dbus-daemon) could be started";
    TestApp test;
    lib::RuntimeProfileConfig development;
    development.dev_mode = true;
    ItemOnBus item(fixture.bus->address(), test, lib::tray_spec(lib::InterfaceLanguage::French, development, std::nullopt));
    ASSERT_TRUE(item.ready());
    auto& client = *fixture.client;
    EXPECT_EQ(text_of(client.item_property(item.name(), "IconName")), "com.murmaline.desktop");
    EXPECT_EQ(text_of(client.item_property(item.name(), "IconPixmap")), "[]");
    EXPECT_EQ(text_of(client.item_property(item.name(), "Title")), "Murmaline (dev)");
}

TEST(StatusNotifierItem, TheMenuHasTheFiveEntriesInTheLanguageOfTheStoredLocale)
{
    BusFixture fixture;
    ASSERT_TRUE(fixture.ready()) << "no private session bus (dbus-daemon) could be started";
    struct Case {
        std::optional<std::string> locale;
        std::vector<std::string> labels;
    };
    std::vector<Case> const cases = {
        { std::nullopt, { "Ouvrir Murmaline", "Préférences", "Historique", "Quitter Murmaline" } },
        { "NL-be", { "Murmaline openen", "Voorkeuren", "Geschiedenis", "Murmaline afsluiten" } },
        { "de-AT", { "Murmaline öffnen", "Präferenzen", "Verlauf", "Murmaline beenden" } },
    };
    for (auto const& entry : cases) {
        TestApp test;
        if (entry.locale)
            test.store().set("ui_locale", *entry.locale);
        // The tray the application builds at setup, as the shell received it.
        ASSERT_TRUE(lib::build_tray(test.app(), test.app().profile()));
        ASSERT_TRUE(test.shell().tray());
        ItemOnBus item(fixture.bus->address(), test, *test.shell().tray());
        ASSERT_TRUE(item.ready());
        auto menu = fixture.client->menu(item.name());
        ASSERT_TRUE(menu) << menu.error();
        EXPECT_EQ(*menu, (std::vector<Entry> {
                             { 1, "standard", entry.labels[0], true },
                             { 2, "standard", entry.labels[1], true },
                             { 3, "standard", entry.labels[2], true },
                             { 4, "separator", "", true },
                             { 5, "standard", entry.labels[3], true },
                         }))
            << entry.locale.value_or("missing");
    }
}

TEST(StatusNotifierItem, TheMenuAnswersTheOtherCallsOfHostsAndRefusesUnknownEntries)
{
    BusFixture fixture;
    ASSERT_TRUE(fixture.ready()) << "no private session bus (dbus-daemon) could be started";
    TestApp test;
    ItemOnBus item(fixture.bus->address(), test, french_spec());
    ASSERT_TRUE(item.ready());
    auto& client = *fixture.client;
    auto const printed = [](std::expected<platform::linux_desktop::GVariantPtr, std::string> const& reply) {
        return reply ? std::string(platform::linux_desktop::GCharPtr(g_variant_print(reply->get(), FALSE)).get()) : "error";
    };
    struct Case {
        std::string method;
        GVariant* parameters;
        std::string reply;
    };
    std::vector<Case> const cases = {
        { "GetProperty", g_variant_new("(is)", 3, "label"), "(<'Historique'>,)" },
        { "GetProperty", g_variant_new("(is)", 4, "type"), "(<'separator'>,)" },
        { "GetProperty", g_variant_new("(is)", 9, "label"), "error" },
        { "GetGroupProperties", g_variant_new("(@ai@as)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, std::array<gint32, 2> { 5, 42 }.data(), 2, 4), g_variant_new_strv(std::array<char const*, 1> { "label" }.data(), 1)),
            "([(5, {'label': <'Quitter Murmaline'>})],)" },
        { "GetLayout", g_variant_new("(ii@as)", 2, -1, g_variant_new_strv(nullptr, 0)), "(1, (2, {'type': <'standard'>, 'label': <'Préférences'>, 'enabled': <true>, 'visible': <true>}, []))" },
        { "GetLayout", g_variant_new("(ii@as)", 7, -1, g_variant_new_strv(nullptr, 0)), "error" },
        { "AboutToShow", g_variant_new("(i)", 0), "(false,)" },
        { "AboutToShow", g_variant_new("(i)", 12), "error" },
        { "AboutToShowGroup", g_variant_new("(@ai)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, std::array<gint32, 2> { 0, 12 }.data(), 2, 4)), "([], [12])" },
        { "Event", g_variant_new("(isvu)", 77, "clicked", g_variant_new_int32(0), 0u), "error" },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(printed(client.menu_call(item.name(), entry.method, entry.parameters)), entry.reply) << entry.method;

    item.settle();
    EXPECT_TRUE(test.shell().events_named("tray_navigate").empty());
    EXPECT_FALSE(test.shell().exit_code());
}

TEST(StatusNotifierItem, ActivateAndEachMenuEntryDoWhatTheTrayDoes)
{
    BusFixture fixture;
    ASSERT_TRUE(fixture.ready()) << "no private session bus (dbus-daemon) could be started";
    TestApp test;
    ItemOnBus item(fixture.bus->address(), test, french_spec());
    ASSERT_TRUE(item.ready());
    auto& client = *fixture.client;
    auto& shell = test.shell();

    // The primary click shows main and nothing else; the other clicks do
    // nothing (hosts draw the menu themselves).
    shell.hide_window("main");
    for (std::string method : { "ContextMenu", "SecondaryActivate" })
        ASSERT_TRUE(client.item_call(item.name(), method)) << method;
    item.settle();
    EXPECT_FALSE(shell.is_window_visible("main"));
    ASSERT_TRUE(client.item_call(item.name(), "Activate"));
    item.settle();
    EXPECT_TRUE(shell.is_window_visible("main"));
    EXPECT_TRUE(shell.events_named("tray_navigate").empty());

    struct Case {
        int id;
        std::string section;
    };
    for (auto const& entry : std::vector<Case> { { 1, "accueil" }, { 2, "avance" }, { 3, "historique" } }) {
        shell.hide_window("main");
        shell.clear_events();
        ASSERT_TRUE(client.menu_event(item.name(), entry.id, "hovered"));
        ASSERT_TRUE(client.menu_event(item.name(), entry.id));
        item.settle();
        EXPECT_TRUE(shell.is_window_visible("main")) << entry.section;
        EXPECT_EQ(navigations(test), (std::vector<std::string> { "* " + entry.section }));
    }

    // The separator does nothing; a group of events runs each click.
    shell.clear_events();
    ASSERT_TRUE(client.menu_event(item.name(), 4));
    auto group = client.menu_call(item.name(), "EventGroup",
        g_variant_new_parsed("([(3, 'clicked', <0>, uint32 0), (99, 'clicked', <0>, uint32 0), (1, 'opened', <0>, uint32 0)],)"));
    ASSERT_TRUE(group) << group.error();
    EXPECT_EQ(platform::linux_desktop::GCharPtr(g_variant_print(group->get(), FALSE)).get(), std::string("([99],)"));
    item.settle();
    EXPECT_EQ(navigations(test), (std::vector<std::string> { "* historique" }));
    EXPECT_FALSE(shell.exit_code());

    ASSERT_TRUE(client.menu_event(item.name(), 5));
    item.settle();
    EXPECT_EQ(shell.exit_code(), 0);
}

TEST(StatusNotifierItem, AWatcherThatStartsLaterOrStartsAgainGetsTheItem)
{
    BusFixture fixture;
    ASSERT_TRUE(fixture.ready()) << "no private session bus (dbus-daemon) could be started";
    TestApp test;
    ItemOnBus item(fixture.bus->address(), test, french_spec());
    ASSERT_TRUE(item.ready());
    EXPECT_FALSE(item.registered());

    auto watcher = FakeStatusNotifierWatcher::start(fixture.bus->address());
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(watcher->wait_for_registrations(1, timeout));
    EXPECT_EQ(watcher->registrations()[0].service, item.name());
    EXPECT_TRUE(item.wait_registered(true));

    watcher.reset();
    EXPECT_TRUE(item.wait_registered(false));

    auto restarted = FakeStatusNotifierWatcher::start(fixture.bus->address());
    ASSERT_TRUE(restarted);
    ASSERT_TRUE(restarted->wait_for_registrations(1, timeout));
    EXPECT_EQ(restarted->registrations()[0].service, item.name());
    EXPECT_TRUE(item.wait_registered(true));
    EXPECT_EQ(restarted->registrations().size(), 1u);
}
