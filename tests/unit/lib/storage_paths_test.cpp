/*
 * Checks where the app puts its settings, database, recordings and logs, and under which name it
 * keeps its API key, given the command line, the environment and the development profile. The
 * decision table runs whole cases through decide() and compares the results as text. The later
 * tests pin single parts: the JSON form, the development identifier, the resolving of command line
 * paths and the hash. That hash goes into key names and identifiers, so a change to it would
 * change those names for existing profiles.
 */
#include "common/ids.h"
#include "lib/storage_paths.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::lib;

namespace {

struct PathCase {
    char const* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool dev = false;
    // Filled by position: custom flag, profile root, config, data and log folders, store file,
    // history database, recordings folder, key target.
    RuntimeStoragePaths expected;
};

RuntimeStoragePaths decide(PathCase const& test)
{
    common::MapEnv env(test.env);
    RuntimeProfileConfig profile;
    profile.dev_mode = test.dev;
    // The reason is set only together with the mode, so a normal profile keeps its default reason.
    if (test.dev)
        profile.dev_reason = DevIdentityReason::EnvVar;
    // The last value is the working folder, which relative paths are joined to and where the store
    // goes when there is no home.
    return parse_storage_paths(test.args, { env, dev_profile_root(profile, env), std::string("/w") });
}

std::string target_of(std::string const& store_path)
{
    // A 64-bit hash fills 16 hex digits. The expected name is computed with the program's own hash
    // function, so it cannot reveal a wrong hash; FnvVector does that with fixed numbers.
    return "MurmalineDesktopApiKey::" + common::hex_lower(common::fnv1a_64(store_path), 16);
}

}

// The custom flag and the key target go together. The plain target name appears only while the
// flag is false. Once an option or the development root applies, the flag is true and the target
// gets a hash of the store path, unless the command line names a target itself, such as "k".
TEST(StoragePaths, DecisionTable)
{
    std::string const config = "/home/u/.config/com.murmaline.desktop";
    std::string const data = "/home/u/.local/share/com.murmaline.desktop";
    std::string const logs = "/home/u/.local/state/com.murmaline.desktop/logs";
    std::string const dev_root = "/home/u/.local/share/com.murmaline.desktop.dev";
    // Some rows hold rules that are easy to break. Giving just a log folder in development mode
    // switches off the development root, so config and data return to their normal places. A
    // relative store path is resolved to "/w/rel/s.json", but the target hashes "rel/s.json" as it
    // was typed. An empty option value is skipped without swallowing the next option. Without a
    // usable home the folders are absent, the store goes to the working folder, and the flag stays
    // false even in development mode.
    std::vector<PathCase> cases = {
        { "defaults", { "murmaline" }, { { "HOME", "/home/u" } }, false,
            { false, std::nullopt, config, data, logs, config + "/murmaline-store.json", data + "/history.db", data + "/audio_records", "MurmalineDesktopApiKey" } },
        { "xdg variables", { "murmaline" }, { { "HOME", "/home/u" }, { "XDG_CONFIG_HOME", "/c" }, { "XDG_DATA_HOME", "/d" }, { "XDG_STATE_HOME", "/s" } }, false,
            { false, std::nullopt, "/c/com.murmaline.desktop", "/d/com.murmaline.desktop", "/s/com.murmaline.desktop/logs", "/c/com.murmaline.desktop/murmaline-store.json",
                "/d/com.murmaline.desktop/history.db", "/d/com.murmaline.desktop/audio_records", "MurmalineDesktopApiKey" } },
        { "profile root joined", { "murmaline", "--murmaline-profile-root=/p" }, { { "HOME", "/home/u" } }, false,
            { true, "/p", "/p/config", "/p/data", "/p/logs", "/p/config/murmaline-store.json", "/p/data/history.db", "/p/data/audio_records", target_of("/p/config/murmaline-store.json") } },
        { "development default root", { "murmaline" }, { { "HOME", "/home/u" } }, true,
            { true, dev_root, dev_root + "/config", dev_root + "/data", dev_root + "/logs", dev_root + "/config/murmaline-store.json", dev_root + "/data/history.db",
                dev_root + "/data/audio_records", target_of(dev_root + "/config/murmaline-store.json") } },
        { "development with only a log folder", { "murmaline", "--murmaline-log-dir", "/l" }, { { "HOME", "/home/u" } }, true,
            { true, std::nullopt, config, data, "/l", config + "/murmaline-store.json", data + "/history.db", data + "/audio_records", target_of(config + "/murmaline-store.json") } },
        { "only a keychain target", { "murmaline", "--murmaline-api-key-target=k" }, { { "HOME", "/home/u" } }, false,
            { true, std::nullopt, config, data, logs, config + "/murmaline-store.json", data + "/history.db", data + "/audio_records", "k" } },
        { "relative store path", { "murmaline", "--murmaline-store-path", "rel/s.json" }, { { "HOME", "/home/u" } }, false,
            { true, std::nullopt, config, data, logs, "/w/rel/s.json", data + "/history.db", data + "/audio_records", target_of("rel/s.json") } },
        { "later value wins", { "murmaline", "--murmaline-data-dir=/a", "--murmaline-data-dir", "/b" }, { { "HOME", "/home/u" } }, false,
            { true, std::nullopt, config, "/b", logs, config + "/murmaline-store.json", "/b/history.db", "/b/audio_records", target_of(config + "/murmaline-store.json") } },
        { "empty value is skipped", { "murmaline", "--murmaline-config-dir", "", "--murmaline-log-dir=/l" }, { { "HOME", "/home/u" } }, false,
            { true, std::nullopt, config, data, "/l", config + "/murmaline-store.json", data + "/history.db", data + "/audio_records", target_of(config + "/murmaline-store.json") } },
        { "no home", { "murmaline" }, {}, false,
            { false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/w/murmaline-store.json", std::nullopt, std::nullopt, "MurmalineDesktopApiKey" } },
        { "blank home", { "murmaline" }, { { "HOME", "  " } }, true,
            { false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/w/murmaline-store.json", std::nullopt, std::nullopt, "MurmalineDesktopApiKey" } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // Comparing the text forms shows the fields of both sides when a row fails.
        EXPECT_EQ(debug_text(decide(test)), debug_text(test.expected));
    }
}

TEST(StoragePaths, JsonFormHasNineKeysInOrder)
{
    // Only the two fields that are not optional get a value. The absent ones must still appear, as
    // null.
    RuntimeStoragePaths paths;
    paths.store_path = "/s";
    paths.api_key_target = "t";
    EXPECT_EQ(to_json(paths).dump(),
        R"({"using_custom_paths":false,"profile_root":null,"config_dir":null,"data_dir":null,"log_dir":null,"store_path":"/s","history_db_path":null,"recordings_dir":null,"api_key_target":"t"})");
}

TEST(StoragePaths, DevelopmentIdentifier)
{
    RuntimeProfileConfig normal;
    EXPECT_EQ(dev_bundle_identifier(normal, "com.murmaline.desktop"), "com.murmaline.desktop");
    // Without a profile root the suffix is a plain ".dev"; the roots below add a hash to it.
    RuntimeProfileConfig dev { std::nullopt, true, false, DevIdentityReason::EnvVar };
    EXPECT_EQ(dev_bundle_identifier(dev, "com.murmaline.desktop"), "com.murmaline.desktop.dev");

    // Three spellings of one folder that must share an identifier. They differ in letter case, a
    // leading space, a trailing separator and the direction of the slashes, and all come down to
    // "/users/a/prof".
    RuntimeProfileConfig a { std::string("/Users/A/Prof/"), true, false, DevIdentityReason::ProfileRoot };
    RuntimeProfileConfig b { std::string(" /users/a/prof"), true, false, DevIdentityReason::ProfileRoot };
    RuntimeProfileConfig c { std::string("\\users\\a\\prof\\"), true, false, DevIdentityReason::ProfileRoot };
    std::string id = dev_bundle_identifier(a, "com.murmaline.desktop");
    EXPECT_EQ(id, dev_bundle_identifier(b, "com.murmaline.desktop"));
    EXPECT_EQ(id, dev_bundle_identifier(c, "com.murmaline.desktop"));
    uint64_t hash = common::fnv1a_64("/users/a/prof");
    // The upper and lower half of the 64-bit hash are combined by XOR into 32 bits, which gives
    // the 8 hex digits of the suffix.
    EXPECT_EQ(id, "com.murmaline.desktop.dev-" + common::hex_lower((hash >> 32) ^ (hash & 0xffffffff), 8));
}

TEST(StoragePaths, ResolveCliPath)
{
    // Paths that start with a slash, two backslashes or a drive letter count as absolute on any
    // platform and are returned unchanged. Others are joined to the base folder, or stay relative
    // when there is none.
    EXPECT_EQ(resolve_cli_path("/a", "/w"), "/a");
    EXPECT_EQ(resolve_cli_path("//server/x", "/w"), "//server/x");
    EXPECT_EQ(resolve_cli_path("\\\\server\\x", "/w"), "\\\\server\\x");
    EXPECT_EQ(resolve_cli_path("C:/x", "/w"), "C:/x");
    EXPECT_EQ(resolve_cli_path("a/b", "/w"), "/w/a/b");
    EXPECT_EQ(resolve_cli_path("a/b", std::nullopt), "a/b");
}

TEST(StoragePaths, FnvVector)
{
    // Fixed numbers, independent of the program, guard the hash that the other tests here use to
    // compute their expected names.
    EXPECT_EQ(common::fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(common::fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
}
