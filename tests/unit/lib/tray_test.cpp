/*
 * Checks how the tray menu is described and what a click on it does. The first tests go from a
 * stored locale to a language and from a language to a menu specification, without any shell. The
 * later ones build the tray inside a TestApp, send clicks through its shell and read back the
 * window requests, the tray_navigate events and the exit code that the shell recorded. Since a
 * click needs a tray to land on, those tests assert that build_tray succeeded before they click.
 */
#include "lib/tray.h"

#include "support/test_app.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::lib;
using murmaline::testing::TestApp;

namespace {

// Flattens the menu into one string per entry, so that a single comparison covers the order, the
// ids and the labels. A separator becomes "---" whatever its id and label hold.
std::vector<std::string> labels_of(shell::TraySpec const& spec)
{
    std::vector<std::string> labels;
    for (auto const& item : spec.items)
        labels.push_back(item.separator ? "---" : item.id + "=" + item.label);
    return labels;
}

// Returns the payloads in the order the shell lists the events, and checks on the way that each
// one is addressed to "*". A payload that is not a string makes get throw, which fails the test.
std::vector<std::string> navigations(TestApp& test)
{
    std::vector<std::string> sections;
    for (auto const& event : test.shell().events_named("tray_navigate")) {
        EXPECT_EQ(event.target, "*");
        sections.push_back(event.payload.get<std::string>());
    }
    return sections;
}

}

TEST(InterfaceLanguage, FollowsTheLowerCasedPrefixOfTheStoredLocale)
{
    struct Case {
        std::optional<Json> locale;
        InterfaceLanguage expected;
    };
    // The locale is lower-cased and matched by its prefix, so "NL-be" gives Dutch and even
    // "denglish" gives German. Nothing is trimmed: " de" starts with a space and falls back to
    // French, as do missing, empty and non-string values. The last two rows put a two-byte UTF-8
    // character inside and after the prefix.
    std::vector<Case> const cases = {
        { std::nullopt, InterfaceLanguage::French },
        { Json(42), InterfaceLanguage::French },
        { Json(nullptr), InterfaceLanguage::French },
        { Json("NL-be"), InterfaceLanguage::Dutch },
        { Json("de-CH"), InterfaceLanguage::German },
        { Json(" de"), InterfaceLanguage::French },
        { Json("EN"), InterfaceLanguage::English },
        { Json("fr-FR"), InterfaceLanguage::French },
        { Json("nl_NL.UTF-8"), InterfaceLanguage::Dutch },
        { Json("denglish"), InterfaceLanguage::German },
        { Json(""), InterfaceLanguage::French },
        { Json("\xC3\x89N"), InterfaceLanguage::French },
        { Json("DE\xC3\x9F"), InterfaceLanguage::German },
    };
    // A missing locale has no JSON to dump, so the failure message needs its own word for it.
    for (auto const& test : cases)
        EXPECT_EQ(interface_language_from_locale(test.locale), test.expected) << (test.locale ? test.locale->dump() : "missing");
}

TEST(TraySpec, HasTheLocalisedMenuTheTooltipOfTheProfileAndTheIcon)
{
    RuntimeProfileConfig normal;
    RuntimeProfileConfig development;
    development.dev_mode = true;
    common::RgbaImage icon { 1, 1, { 1, 2, 3, 4 } };

    auto french = tray_spec(InterfaceLanguage::French, normal, icon);
    EXPECT_EQ(labels_of(french), (std::vector<std::string> { "tray_open=Ouvrir Murmaline", "tray_settings=Préférences", "tray_history=Historique", "---", "tray_quit=Quitter Murmaline" }));
    EXPECT_EQ(french.tooltip, "Murmaline");
    // Stops the test here if there is no image, since the next check dereferences it.
    ASSERT_TRUE(french.image);
    EXPECT_EQ(french.image->pixels, icon.pixels);

    // Development mode shows in the tooltip alone; the labels carry no "(dev)". Without an icon
    // the specification has no image at all, rather than an empty one.
    auto dutch = tray_spec(InterfaceLanguage::Dutch, development, std::nullopt);
    EXPECT_EQ(labels_of(dutch), (std::vector<std::string> { "tray_open=Murmaline openen", "tray_settings=Voorkeuren", "tray_history=Geschiedenis", "---", "tray_quit=Murmaline afsluiten" }));
    EXPECT_EQ(dutch.tooltip, "Murmaline (dev)");
    EXPECT_FALSE(dutch.image);

    EXPECT_EQ(labels_of(tray_spec(InterfaceLanguage::German, normal, std::nullopt)),
        (std::vector<std::string> { "tray_open=Murmaline öffnen", "tray_settings=Präferenzen", "tray_history=Verlauf", "---", "tray_quit=Murmaline beenden" }));
    EXPECT_EQ(labels_of(tray_spec(InterfaceLanguage::English, normal, std::nullopt)),
        (std::vector<std::string> { "tray_open=Open Murmaline", "tray_settings=Preferences", "tray_history=History", "---", "tray_quit=Quit Murmaline" }));
}

TEST(BuildTray, UsesTheStoredLanguageAndTheConfiguredIcon)
{
    TestApp test;
    test.store().set("ui_locale", "de-DE");
    ASSERT_TRUE(build_tray(test.app(), test.app().profile()));
    auto const* tray = test.shell().tray();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->items[0].label, "Murmaline öffnen");
    ASSERT_TRUE(tray->image);
    EXPECT_EQ(tray->image->width, 32);
    // 4096 bytes are 32 × 32 pixels of four bytes each, so this also fixes the height, which is
    // not checked by itself.
    EXPECT_EQ(tray->image->pixels.size(), 4096u);

    // Later changes of the language leave the built labels alone.
    test.store().set("ui_locale", "en");
    // The tray is fetched again instead of reusing the pointer above, so a tray rebuilt by the
    // change of language would be noticed too.
    EXPECT_EQ(test.shell().tray()->items[0].label, "Murmaline öffnen");
}

TEST(BuildTray, PassesTheShellsErrorOn)
{
    TestApp test;
    // Has to be set before the build. The text must then come back exactly, with nothing put
    // before or after it.
    test.shell().set_tray_failure("no tray here");
    auto built = build_tray(test.app(), test.app().profile());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "no tray here");
}

TEST(TrayMenu, EachEntryShowsMainThenNavigatesOrQuits)
{
    struct Case {
        // The loop below dereferences this without a test, so every case listed there must have
        // one; tray_quit, which has none, is handled apart.
        std::string id;
        std::optional<std::string> section;
    };
    // Each entry gets a fresh TestApp because the shell accumulates its requests and events, and
    // the comparisons below expect those of one click.
    for (auto const& entry : std::vector<Case> { { "tray_open", "accueil" }, { "tray_settings", "avance" }, { "tray_history", "historique" } }) {
        TestApp test;
        ASSERT_TRUE(build_tray(test.app(), test.app().profile()));
        test.shell().click_tray_item(entry.id);
        EXPECT_EQ(test.shell().window_requests(), (std::vector<std::string> { "unminimize main", "show main", "focus main" })) << entry.id;
        EXPECT_EQ(navigations(test), (std::vector<std::string> { *entry.section })) << entry.id;
        EXPECT_FALSE(test.shell().exit_code());
    }

    TestApp test;
    ASSERT_TRUE(build_tray(test.app(), test.app().profile()));
    // An unknown id must do nothing. The same application is then used for quitting, so the empty
    // lists at the end cover both clicks.
    test.shell().click_tray_item("tray_unknown");
    EXPECT_TRUE(test.shell().window_requests().empty());
    test.shell().click_tray_item("tray_quit");
    // The exit code is optional: this holds only if one was set and it is 0.
    EXPECT_EQ(test.shell().exit_code(), 0);
    EXPECT_TRUE(test.shell().window_requests().empty());
    EXPECT_TRUE(navigations(test).empty());
}

TEST(TrayMenu, WithoutMainShowsNothingAndSendsNoNavigation)
{
    TestApp test;
    ASSERT_TRUE(build_tray(test.app(), test.app().profile()));
    // Removed after the build, so the entry exists but its window is gone. The navigation must
    // then be dropped too, not sent without a window to show it.
    test.shell().remove_window("main");
    test.shell().click_tray_item("tray_history");
    EXPECT_TRUE(test.shell().window_requests().empty());
    EXPECT_TRUE(navigations(test).empty());
}

TEST(TrayIcon, OnlyTheReleaseOfTheLeftButtonShowsMain)
{
    using shell::MouseButton;
    using shell::MouseButtonState;
    using shell::TrayIconEventKind;
    // Each of these differs from the accepted event, a click of the left button going up, in
    // exactly one field: the kind, the button or the state.
    std::vector<shell::TrayIconEvent> const ignored = {
        { TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Down },
        { TrayIconEventKind::Click, MouseButton::Right, MouseButtonState::Up },
        { TrayIconEventKind::Click, MouseButton::Middle, MouseButtonState::Up },
        { TrayIconEventKind::DoubleClick, MouseButton::Left, MouseButtonState::Up },
        { TrayIconEventKind::Enter, MouseButton::Left, MouseButtonState::Up },
        { TrayIconEventKind::Move, MouseButton::Left, MouseButtonState::Up },
        { TrayIconEventKind::Leave, MouseButton::Left, MouseButtonState::Up },
    };
    TestApp test;
    ASSERT_TRUE(build_tray(test.app(), test.app().profile()));
    for (auto const& event : ignored)
        test.shell().click_tray_icon(event);
    EXPECT_TRUE(test.shell().window_requests().empty());

    test.shell().click_tray_icon({ TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Up });
    EXPECT_EQ(test.shell().window_requests(), (std::vector<std::string> { "unminimize main", "show main", "focus main" }));
    // The icon brings the window back where it was, whereas the menu entry tray_open also
    // navigates to "accueil".
    EXPECT_TRUE(navigations(test).empty());
}
