#include "settings/settings_store.h"
#include "support/deep_json.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

using namespace murmaline;
using settings::SettingsStore;
using settings::SettingsStoreRegistry;
namespace support = murmaline::testing;
using support::TempDir;

namespace fs = std::filesystem;

namespace {

std::shared_ptr<SettingsStore> open_store(fs::path const& path)
{
    auto store = SettingsStore::open(path);
    EXPECT_TRUE(store.has_value()) << (store ? "" : store.error());
    return store ? *store : nullptr;
}

Json file_json(fs::path const& path)
{
    return Json::parse(support::read_text_file(path), nullptr, false);
}

bool eventually(std::function<bool()> condition)
{
    for (int i = 0; i < 200; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<fs::path> corrupt_copies(fs::path const& folder)
{
    std::vector<fs::path> found;
    for (auto const& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("murmaline-store.json.corrupt-"))
            found.push_back(entry.path());
    }
    return found;
}

}

TEST(SettingsStore, MissingFileIsAnEmptyStoreAndTheFirstSaveCreatesAPrivateFile)
{
    TempDir dir;
    auto path = dir / "murmaline-store.json";
    auto store = open_store(path);
    EXPECT_EQ(store->snapshot(), Json::object());
    EXPECT_FALSE(fs::exists(path));

    store->set("history_enabled", false);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(file_json(path), Json({ { "history_enabled", false } }));
    EXPECT_EQ(support::file_mode(path), 0600u);
    EXPECT_FALSE(store->has_unsaved_changes());

    auto reopened = open_store(path);
    EXPECT_EQ(reopened->get("history_enabled"), Json(false));
}

TEST(SettingsStore, AChangeIsSavedShortlyAfterwardsWithoutAnExplicitSave)
{
    TempDir dir;
    auto path = dir / "murmaline-store.json";
    auto store = open_store(path);
    auto before = std::chrono::steady_clock::now();
    store->set("ui_locale", "de");
    store->set("update_channel", "beta");
    ASSERT_TRUE(eventually([&] { return fs::exists(path); }));
    EXPECT_GE(std::chrono::steady_clock::now() - before, SettingsStore::autosave_delay);
    EXPECT_EQ(file_json(path), Json({ { "ui_locale", "de" }, { "update_channel", "beta" } }));
    EXPECT_TRUE(eventually([&] { return !store->has_unsaved_changes(); }));

    store->remove("ui_locale");
    ASSERT_TRUE(eventually([&] { return !file_json(path).contains("ui_locale"); }));
}

TEST(SettingsStore, APendingChangeIsWrittenWhenTheStoreGoesAway)
{
    TempDir dir;
    auto path = dir / "murmaline-store.json";
    open_store(path)->set("tray_hint_shown", true);
    EXPECT_EQ(file_json(path), Json({ { "tray_hint_shown", true } }));
}

TEST(SettingsStore, OneInstancePerPath)
{
    TempDir dir;
    SettingsStoreRegistry registry;
    auto first = registry.open(dir / "config" / "murmaline-store.json");
    auto again = registry.open(dir / "config" / "." / "murmaline-store.json");
    auto other = registry.open(dir / "other.json");
    ASSERT_TRUE(first && again && other);
    EXPECT_EQ(first->get(), again->get());
    EXPECT_NE(first->get(), other->get());

    (*first)->set("voice_profile_id", 4);
    EXPECT_EQ((*again)->get("voice_profile_id"), Json(4));
    EXPECT_FALSE(registry.open("").has_value());

    // The folder of a store is created by its first save.
    ASSERT_TRUE((*first)->save());
    EXPECT_EQ(file_json(dir / "config" / "murmaline-store.json"), Json({ { "voice_profile_id", 4 } }));
    EXPECT_EQ(support::file_mode(dir / "config"), 0700u);
}

TEST(SettingsStore, UnparsableFileIsSetAsideAndTheStoreStartsEmpty)
{
    // Nesting far past the limit of untrusted JSON counts as unparsable.
    std::string const contents[] = { "{\"history_enabled\": tru", "[1, 2]", "\"text\"", "{\"a\": \"\xff\"}", "",
        "{\"a\":" + support::nested_json(300'000, support::Nesting::Objects) + "}" };
    for (auto const& content : contents) {
        TempDir dir;
        auto path = dir / "murmaline-store.json";
        support::write_text_file(path, content);
        support::LogCapture log;

        auto store = open_store(path);
        EXPECT_EQ(store->snapshot(), Json::object()) << content;
        auto copies = corrupt_copies(dir.path());
        ASSERT_EQ(copies.size(), 1u) << content;
        EXPECT_EQ(support::read_text_file(copies[0]), content);
        std::string suffix = copies[0].filename().string().substr(std::string("murmaline-store.json.corrupt-").size());
        EXPECT_FALSE(suffix.empty());
        EXPECT_EQ(suffix.find_first_not_of("0123456789"), std::string::npos) << suffix;
        EXPECT_TRUE(log.contains("warning app_lib: settings store")) << content;
        EXPECT_FALSE(fs::exists(path));

        // The next save starts a new file and leaves the copy alone.
        store->set("ui_locale", "en");
        ASSERT_TRUE(store->save());
        EXPECT_EQ(support::read_text_file(copies[0]), content);
    }
}

TEST(SettingsStore, DeepButBoundedNestingLoads)
{
    TempDir dir;
    auto path = dir / "murmaline-store.json";
    std::string deep = support::nested_json(250);
    support::write_text_file(path, "{\"history_enabled\":true,\"deep\":" + deep + "}");
    auto store = open_store(path);
    EXPECT_EQ(store->snapshot()["deep"].dump(), deep);
    EXPECT_TRUE(corrupt_copies(dir.path()).empty());
}

TEST(SettingsStore, FileThatCannotBeReadIsAnOpenError)
{
    TempDir dir;
    auto path = dir / "murmaline-store.json";
    fs::create_directories(path);
    auto store = SettingsStore::open(path);
    ASSERT_FALSE(store.has_value());
    EXPECT_NE(store.error().find(path.string()), std::string::npos) << store.error();
    EXPECT_NE(store.error().find("os error"), std::string::npos) << store.error();
    EXPECT_TRUE(corrupt_copies(dir.path()).empty());

    if (::geteuid() != 0) {
        auto locked = dir / "locked.json";
        support::write_text_file(locked, "{}");
        ::chmod(locked.c_str(), 0);
        EXPECT_FALSE(SettingsStore::open(locked).has_value());
        EXPECT_TRUE(fs::exists(locked));
    }
}

TEST(SettingsStore, SaveThatFailsHalfWayLeavesThePreviousFileIntact)
{
    TempDir dir;
    auto path = dir / "murmaline-store.json";
    auto store = open_store(path);
    store->set("ui_locale", "nl");
    ASSERT_TRUE(store->save());
    std::string previous = support::read_text_file(path);

    // A file-size limit makes the write of the temporary file fail after its
    // first bytes, whoever runs the test.
    store->set("hotkeys", Json({ { "big", std::string(64 * 1024, 'x') } }));
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit {};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto saved = store->save();
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(saved.has_value());
    EXPECT_NE(saved.error().find("failed to save settings store"), std::string::npos) << saved.error();
    EXPECT_EQ(support::read_text_file(path), previous);
    EXPECT_TRUE(store->has_unsaved_changes());
    size_t files = 0;
    for ([[maybe_unused]] auto const& entry : fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u) << "the temporary file is removed";

    if (::geteuid() != 0) {
        ::chmod(dir.path().c_str(), 0500);
        EXPECT_FALSE(store->save().has_value());
        ::chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(support::read_text_file(path), previous);
    }
    ASSERT_TRUE(store->save());
    EXPECT_EQ(file_json(path)["hotkeys"]["big"].get<std::string>().size(), 64u * 1024);
}

TEST(SettingsStore, ConcurrentWritersAndSavesLeaveAWholeFile)
{
    TempDir dir;
    auto path = dir / "murmaline-store.json";
    auto store = open_store(path);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                store->set("key_" + std::to_string(t), i);
                if (i % 10 == 0) {
                    EXPECT_TRUE(store->save());
                }
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    ASSERT_TRUE(store->save());
    EXPECT_EQ(file_json(path), store->snapshot());
    EXPECT_EQ(store->snapshot().size(), 4u);
}

TEST(SettingsStore, OpeningRemovesOnlyItsOwnStaleTemporaries)
{
    TempDir dir;
    auto path = dir / "murmaline-store.json";
    support::write_text_file(path, R"({"ui_locale":"fr"})");
    auto const old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    auto stale = [&](std::string const& name) {
        support::write_text_file(dir / name, "{\"half");
        fs::last_write_time(dir / name, old);
        return dir / name;
    };
    fs::path killed = stale("murmaline-store.json.tmp-0a1b2c3d");
    fs::path killed_too = stale("murmaline-store.json.tmp-ffffffff");
    // Not ours: other names, a fresh temporary a save may still be writing,
    // a folder and a link of the right name, the file a link points at.
    fs::path other_store = stale("other-store.json.tmp-0a1b2c3d");
    fs::path longer = stale("murmaline-store.json.tmp-0a1b2c3d9");
    fs::path not_hex = stale("murmaline-store.json.tmp-0a1b2c3z");
    support::write_text_file(dir / "murmaline-store.json.tmp-12345678", "fresh");
    fs::create_directory(dir / "murmaline-store.json.tmp-aaaaaaaa");
    fs::path target = stale("linked-file");
    fs::create_symlink(target, dir / "murmaline-store.json.tmp-bbbbbbbb");

    auto store = open_store(path);
    EXPECT_EQ(store->get("ui_locale"), Json("fr"));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(killed_too));
    for (auto const& kept : { other_store, longer, not_hex, dir / "murmaline-store.json.tmp-12345678", dir / "murmaline-store.json.tmp-aaaaaaaa", target })
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(dir / "murmaline-store.json.tmp-bbbbbbbb"));
}
