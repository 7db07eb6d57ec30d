/*
 * Checks how the reveal_in_file_manager command shows an item: it asks the file manager on the
 * session bus first, and opens the holding folder with xdg-open when that fails or nobody answers.
 * Each test starts a private bus and passes its address through the app's environment, so the
 * user's own session is not involved. A fake file manager records the D-Bus calls, while the app's
 * test runner records the programs that would have been started.
 */
#include "common/private_file.h"
#include "support/fake_dbus_service.h"
#include "support/private_session_bus.h"
#include "support/test_app.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

using namespace murmaline;
using murmaline::testing::FakeDbusService;
using murmaline::testing::PrivateSessionBus;
using murmaline::testing::TestApp;

namespace {

// The two arguments are the list of item URIs and a startup id, which together give the signature
// (ass) that the handler unpacks.
constexpr char const* file_manager_interface = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// A file manager on the bus that records what it was asked to show, and
// refuses when told to.
struct FakeFileManager {
    // Guards the list and the refuse flag, which the bus handler and the test body both use.
    std::mutex mutex;
    std::vector<std::string> shown;
    bool refuse = false;
    // Declared last so that it is destroyed first, while the members its handler uses through the
    // captured this still exist. It stays null if the service could not start, which the test
    // checks.
    std::unique_ptr<FakeDbusService> service;

    explicit FakeFileManager(std::string const& bus)
    {
        service = FakeDbusService::start(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", file_manager_interface,
            [this](std::string const& method, GVariant* parameters) -> GVariant* {
                std::lock_guard lock(mutex);
                // A null answer is how this fake lets the call fail.
                if (method != "ShowItems" || refuse)
                    return nullptr;
                GVariantIter* uris = nullptr;
                char const* startup = nullptr;
                // The "as" part allocates an iterator that has to be freed below. The "&s" parts
                // only borrow text from the parameters, so each string is copied when it is
                // stored.
                g_variant_get(parameters, "(as&s)", &uris, &startup);
                char const* uri = nullptr;
                while (g_variant_iter_next(uris, "&s", &uri))
                    shown.push_back(uri);
                g_variant_iter_free(uris);
                // Added after the URIs, so a request for one item leaves exactly two entries.
                shown.push_back(std::string("startup=") + startup);
                return g_variant_new("()");
            });
    }
};

std::vector<std::vector<std::string>> runs(TestApp& test)
{
    std::vector<std::vector<std::string>> argvs;
    for (auto const& request : test.runner().requests())
        argvs.push_back(request.argv);
    return argvs;
}

}

TEST(RevealInFileManager, AsksTheFileManagerOnTheSessionBusToSelectTheItem)
{
    auto bus = PrivateSessionBus::start();
    ASSERT_TRUE(bus);
    FakeFileManager manager(bus->address());
    ASSERT_TRUE(manager.service);

    TestApp test;
    test.env().set("DBUS_SESSION_BUS_ADDRESS", bus->address());
    // The blank and the accented letter test the URI encoding: a blank becomes %20 and é becomes
    // its two UTF-8 bytes, %C3%A9.
    auto folder = test.dir().path() / "Mes rapports";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(common::write_file_atomic(folder / "rapport é.txt", "x"));

    auto reply = test.invoke("reveal_in_file_manager", { { "path", (folder / "rapport é.txt").string() } });
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    {
        std::lock_guard lock(manager.mutex);
        ASSERT_EQ(manager.shown.size(), 2u);
        EXPECT_TRUE(manager.shown[0].starts_with("file:///")) << manager.shown[0];
        EXPECT_TRUE(manager.shown[0].ends_with("/Mes%20rapports/rapport%20%C3%A9.txt")) << manager.shown[0];
        EXPECT_EQ(manager.shown[1], "startup=");
    }
    // No program may be started when the file manager has accepted the request.
    EXPECT_TRUE(runs(test).empty());

    // A file manager that fails: the holding folder is opened instead.
    {
        // The lock is held only for this block. Keeping it during the next invoke would block the
        // handler, which takes the same mutex.
        std::lock_guard lock(manager.mutex);
        manager.refuse = true;
    }
    reply = test.invoke("reveal_in_file_manager", { { "path", (folder / "rapport é.txt").string() } });
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    // One entry in total, since the earlier successful call started nothing.
    EXPECT_EQ(runs(test), (std::vector<std::vector<std::string>> { { "xdg-open", folder.string() } }));
}

TEST(RevealInFileManager, ABusWithoutFileManagerOpensTheHoldingFolder)
{
    auto bus = PrivateSessionBus::start();
    ASSERT_TRUE(bus);
    TestApp test;
    test.env().set("DBUS_SESSION_BUS_ADDRESS", bus->address());
    auto reply = test.invoke("reveal_in_file_manager", { { "path", test.dir().path().string() } });
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    // The item here is the temporary directory itself, so the folder that holds it is its parent.
    EXPECT_EQ(runs(test), (std::vector<std::vector<std::string>> { { "xdg-open", test.dir().path().parent_path().string() } }));
}
