/*
 * Fires window events at the test shell of a TestApp and checks how on_window_event answers them.
 * An event goes from the shell through the handler set by install_handler to the application,
 * which answers with window requests, notifications or an exit, and keeps its flags and the badge
 * position in the settings store. The tests then read back what the shell recorded, what the store
 * holds and, where saving at once matters, the file itself. install_handler has to run before the
 * first event is fired.
 */
#include "lib/window_events.h"

#include "common/private_file.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace murmaline;
using namespace murmaline::lib;
using murmaline::testing::LogCapture;
using murmaline::testing::TestApp;

namespace {

// The text expected when a test stores no ui_locale.
constexpr char const* french_notice = "Murmaline reste actif dans la zone de notification : vos raccourcis fonctionnent toujours. Cliquez sur son icône pour rouvrir la fenêtre.";

shell::WindowEvent close_request(std::string label)
{
    return { std::move(label), shell::WindowEventKind::CloseRequested, {} };
}

shell::WindowEvent moved(std::string label, int x, int y)
{
    return { std::move(label), shell::WindowEventKind::Moved, { x, y } };
}

// A shell whose window events go to the application's handler.
void install_handler(TestApp& test)
{
    // The handler keeps a copy of this pointer, so it works after this function returns, but only
    // while the application in the TestApp exists.
    lib::AppHandle const* app = &test.app();
    test.shell().set_window_event_handler([app](shell::WindowEvent const& event) { on_window_event(*app, event); });
}

// Reads the file instead of the store's memory, which tells a saved value from one still waiting
// to be saved. A file that cannot be read gives a null value, and text that does not parse gives a
// discarded one instead of an exception.
Json stored_file(TestApp& test)
{
    auto text = common::read_file(test.store().path());
    return text ? Json::parse(*text, nullptr, false) : Json();
}

}

TEST(MainClose, HidesToTheTrayAndShowsTheNoticeOnlyTheFirstTime)
{
    TestApp test;
    install_handler(test);

    test.shell().fire_window_event(close_request("main"));
    // The whole list is compared, so the order counts and any further request fails the test.
    EXPECT_EQ(test.shell().window_requests(), (std::vector<std::string> { "prevent_close main", "hide main" }));
    EXPECT_TRUE(test.shell().has_window("main"));
    // This tests whether there is an exit code, not whether it is zero; a normal exit with 0 would
    // fail here too.
    EXPECT_FALSE(test.shell().exit_code());
    // An assertion that stops the test, because the next line indexes the list.
    ASSERT_EQ(test.shell().notifications().size(), 1u);
    EXPECT_EQ(test.shell().notifications()[0], std::make_pair(std::string("Murmaline"), std::string(french_notice)));
    // Saved at once, not only by the delayed save.
    EXPECT_EQ(stored_file(test).value("tray_hint_shown", Json()), Json(true));

    test.shell().fire_window_event(close_request("main"));
    // Still one notification after two closes: the stored flag suppressed the second.
    EXPECT_EQ(test.shell().notifications().size(), 1u);
    EXPECT_TRUE(test.shell().has_window("main"));
    EXPECT_FALSE(test.shell().is_window_visible("main"));
}

TEST(MainClose, WithoutATrayMinimisesInsteadOfHidingAndPromisesNoIcon)
{
    TestApp test;
    install_handler(test);
    test.shell().set_tray_shown(false);

    test.shell().fire_window_event(close_request("main"));
    EXPECT_EQ(test.shell().window_requests(), (std::vector<std::string> { "prevent_close main", "minimize main" }));
    // A minimised window still counts as visible in the test shell, which tells it from a hidden
    // one.
    EXPECT_TRUE(test.shell().is_window_visible("main"));
    EXPECT_FALSE(test.shell().exit_code());
    EXPECT_TRUE(test.shell().notifications().empty());
    // The notice is still owed for the first close with a tray.
    EXPECT_FALSE(test.store().get("tray_hint_shown"));

    // A panel that starts later brings the tray, and with it the usual close.
    test.shell().set_tray_shown(true);
    test.shell().fire_window_event(close_request("main"));
    EXPECT_FALSE(test.shell().is_window_visible("main"));
    EXPECT_EQ(test.shell().notifications().size(), 1u);

    // Closing still ends the application when the user asked for that.
    TestApp quitting;
    install_handler(quitting);
    quitting.shell().set_tray_shown(false);
    // This setting wins over the missing tray: the close ends the application with code 0 instead
    // of minimising.
    quitting.store().set("close_to_tray", false);
    quitting.shell().fire_window_event(close_request("main"));
    EXPECT_EQ(quitting.shell().exit_code(), 0);
}

TEST(MainClose, NoticeFollowsTheLanguageAtTheTimeItIsShown)
{
    struct Case {
        std::string locale;
        std::string body;
    };
    // The locale is matched whatever its case and region: "NL-be" has to find the Dutch text and
    // "en-GB" the English one.
    std::vector<Case> const cases = {
        { "NL-be", "Murmaline blijft actief in het systeemvak: uw sneltoetsen blijven werken. Klik op het pictogram om het venster te openen." },
        { "de", "Murmaline läuft im Infobereich weiter: Ihre Tastenkürzel bleiben aktiv. Klicken Sie auf das Symbol, um das Fenster zu öffnen." },
        { "en-GB", "Murmaline keeps running in the notification area so your shortcuts still work. Click its icon to reopen the window." },
    };
    for (auto const& entry : cases) {
        TestApp test;
        install_handler(test);
        // Set after the application is built, so a language picked at startup would give the wrong
        // text.
        test.store().set("ui_locale", entry.locale);
        test.shell().fire_window_event(close_request("main"));
        ASSERT_EQ(test.shell().notifications().size(), 1u) << entry.locale;
        EXPECT_EQ(test.shell().notifications()[0].second, entry.body);
    }
}

TEST(MainClose, OnlyTheBooleanFalseEndsTheApplication)
{
    TestApp test;
    install_handler(test);
    test.store().set("close_to_tray", false);
    test.shell().fire_window_event(close_request("main"));
    EXPECT_EQ(test.shell().exit_code(), 0);
    EXPECT_TRUE(test.shell().notifications().empty());
    // The close is not prevented.
    EXPECT_FALSE(test.shell().has_window("main"));

    TestApp text_false;
    install_handler(text_false);
    // The text "false" is not the boolean, so the window hides as if the setting were absent.
    text_false.store().set("close_to_tray", "false");
    text_false.shell().fire_window_event(close_request("main"));
    EXPECT_FALSE(text_false.shell().exit_code());
    EXPECT_EQ(text_false.shell().window_requests(), (std::vector<std::string> { "prevent_close main", "hide main" }));
}

TEST(MainClose, AHintFlagThatIsNotTheBooleanTrueStillShowsTheNotice)
{
    TestApp test;
    install_handler(test);
    test.store().set("tray_hint_shown", "true");
    test.shell().fire_window_event(close_request("main"));
    EXPECT_EQ(test.shell().notifications().size(), 1u);
    // The text "true" did not count as shown, and the boolean has now replaced it.
    EXPECT_EQ(test.store().get("tray_hint_shown"), Json(true));
}

TEST(MainClose, AFailedNotificationIsLoggedAndNotRetried)
{
    LogCapture log;
    TestApp test;
    install_handler(test);
    test.shell().set_notify_failure("no notification service");
    test.shell().fire_window_event(close_request("main"));
    auto lines = log.containing("Tray hint notification failed: no notification service");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, spdlog::level::warn);
    EXPECT_EQ(lines[0].target, "app_lib");
    // The flag is set although nothing was shown; that is what keeps the next close from trying
    // again.
    EXPECT_EQ(test.store().get("tray_hint_shown"), Json(true));
}

TEST(MainClose, WithoutAStoreHidesToTheTrayWithoutNotice)
{
    TestApp test;
    install_handler(test);
    // A folder where the store file should be: the store cannot be read.
    std::filesystem::create_directories(test.app().storage_paths().store_path);
    // Neither close_to_tray nor the hint flag can be read now. The window must still hide, since
    // ending the application would be the wrong answer to a broken store.
    test.shell().fire_window_event(close_request("main"));
    EXPECT_EQ(test.shell().window_requests(), (std::vector<std::string> { "prevent_close main", "hide main" }));
    EXPECT_TRUE(test.shell().notifications().empty());
    EXPECT_FALSE(test.shell().exit_code());
}

TEST(WindowEvents, BadgeCloseIsNotInterceptedAndOtherEventsAreLeftAlone)
{
    TestApp test;
    install_handler(test);
    test.shell().fire_window_event({ "main", shell::WindowEventKind::Focused, {} });
    test.shell().fire_window_event(moved("main", 5, 5));
    test.shell().fire_window_event(close_request("badge"));
    // The focus and the move of the main window add nothing to the list. No prevent_close stands
    // before the badge's close, so it went through.
    EXPECT_EQ(test.shell().window_requests(), (std::vector<std::string> { "close badge" }));
    EXPECT_FALSE(test.shell().has_window("badge"));
    EXPECT_TRUE(test.shell().has_window("main"));
    EXPECT_FALSE(test.shell().exit_code());
    // The main window's move to 5, 5 must not be taken for the badge's position.
    EXPECT_FALSE(test.store().has("badge_position_x"));
}

TEST(WindowEvents, EveryBadgeMoveIsStoredAtOnceWithNegativeCoordinates)
{
    TestApp test;
    install_handler(test);
    test.shell().fire_window_event(moved("badge", 40, 50));
    // A window on a monitor to the left of the main one has a negative x, so the sign has to
    // survive storing.
    test.shell().fire_window_event(moved("badge", -1920, 300));
    EXPECT_EQ(test.store().get("badge_position_x"), Json(-1920));
    EXPECT_EQ(test.store().get("badge_position_y"), Json(300));
    // Read straight after the events, without waiting, so a position left to a delayed save would
    // be missed.
    Json const file = stored_file(test);
    EXPECT_EQ(file.value("badge_position_x", Json()), Json(-1920));
    EXPECT_EQ(file.value("badge_position_y", Json()), Json(300));
}
