/*
 * Builds the application's permission table and checks how many commands each group holds and
 * which of them `permits` lets through. Being listed is not enough: the updater's commands are in
 * the table, yet they are refused.
 */
#include "lib/app_config.h"
#include "shell/dialog_request.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace murmaline::lib {
namespace {

TEST(PermissionTable, HoldsTheBuiltInsOfEveryGroupOnce)
{
    std::map<std::string, size_t> const expected = {
        { "application", 8 },
        { "dialogs", 3 },
        { "events", 4 },
        { "images", 5 },
        { "menus", 22 },
        { "notifications", 17 },
        { "paths", 8 },
        { "process", 2 },
        { "resources", 1 },
        { "tray", 12 },
        { "updater", 4 },
        { "web views", 4 },
        { "windows", 29 },
    };
    std::map<std::string, size_t> counts;
    std::set<std::string> names;
    size_t total = 0;
    for (auto const& group : build_app_config().permissions) {
        // A group name that came up twice would overwrite its count here, while `total` still adds
        // both, so the total of 119 would be missed.
        counts[group.name] = group.allowed.size();
        total += group.allowed.size();
        names.insert(group.allowed.begin(), group.allowed.end());
    }
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(total, 119u);
    // The set drops repeated names, so it is as large as the total just when no name repeats,
    // within a group or across groups.
    EXPECT_EQ(names.size(), total) << "no command is listed twice";
}

TEST(PermissionTable, ThePagesGetTheListedBuiltInsButNeverTheUpdatersOrUnlistedOnes)
{
    AppConfig const config = build_app_config();
    for (auto const& group : config.permissions) {
        for (auto const& name : group.allowed)
            EXPECT_EQ(config.permits(name), group.name != "updater") << name;
    }
    for (std::string_view refused : { "store:allow-get", "window-state:allow-save-window-state", "log:allow-log", "window:allow-start-dragging",
             "window:allow-show", "window:allow-hide", "window:allow-set-position", "window:allow-set-title", "updater:allow-check", "" })
        EXPECT_FALSE(config.permits(refused)) << refused;
}

TEST(PermissionTable, EveryDialogTheBridgeServesIsGranted)
{
    AppConfig const config = build_app_config();
    for (std::string_view kind : { "open", "save", "message" }) {
        // A message request is given its text; the other two kinds are parsed with null options.
        Json options = kind == "message" ? Json { { "text", "x" } } : Json(nullptr);
        auto request = shell::parse_dialog_request(kind, options);
        ASSERT_TRUE(request) << request.error();
        EXPECT_TRUE(config.permits(shell::dialog_permission(*request))) << kind;
    }
}

}
}
