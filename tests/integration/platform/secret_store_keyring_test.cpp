// The keychain layer against a real Secret Service: a private D-Bus session
// with an unlocked GNOME Keyring in a temporary home.

#include "lib/api_key_storage.h"
#include "platform/secret_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace murmaline;
namespace support = murmaline::testing;
namespace fs = std::filesystem;

namespace {

bool have(char const* path)
{
    return fs::exists(path);
}

// Sets a variable of this process for the object's lifetime.
class ScopedVariable {
public:
    // Keeps the earlier value as a copy, so that an unset variable can be told apart from an empty
    // one at the end. The name is kept as a bare pointer and must outlive the object, as the
    // literals used here do.
    ScopedVariable(char const* name, std::string const& value)
        : m_name(name)
    {
        if (char const* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    char const* m_name;
    std::optional<std::string> m_old;
};

}

TEST(ApiKeyKeyring, StoreReadReplaceAndDeleteThroughTheSecretService)
{
    if (!have("/usr/bin/dbus-daemon") || !have("/usr/bin/gnome-keyring-daemon") || !have("/usr/bin/secret-tool"))
        GTEST_SKIP() << "needs dbus-daemon, gnome-keyring-daemon and secret-tool";
    support::TempDir dir;
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "runtime");
    // The XDG base directory rules require a runtime directory that only its owner can access.
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    // The address is chosen here and handed to the daemon, so the clients can use it without
    // reading it from the daemon's output.
    std::string address = "unix:path=" + (dir / "bus").string();
    auto bus = support::ChildProcess::start({ "/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address },
        support::minimal_environment({}), (dir / "bus.log").string());
    ASSERT_TRUE(bus);
    // The socket file appears once the daemon listens. Waiting 200 times 10 ms allows it about two
    // seconds.
    for (int i = 0; i < 200 && !fs::exists(dir / "bus"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(dir / "bus"));

    // These must be set before the keyring daemon starts, so that it joins the private bus and
    // keeps its files in the temporary home. Leaving the test restores them in reverse order.
    ScopedVariable bus_address("DBUS_SESSION_BUS_ADDRESS", address);
    ScopedVariable home("HOME", (dir / "home").string());
    ScopedVariable runtime("XDG_RUNTIME_DIR", (dir / "runtime").string());
    auto& runner = common::system_command_runner();
    // The password goes in on standard input, where --unlock expects it; in a new home this
    // creates the login keyring already unlocked, so no prompt is needed.
    auto keyring = runner.run({ { "gnome-keyring-daemon", "--unlock", "--components=secrets" }, std::string("test-password"), std::chrono::seconds(10), {}, {} });
    ASSERT_TRUE(keyring && keyring->success()) << (keyring ? keyring->stderr_text : keyring.error());

    auto secrets = platform::create_secret_store(runner);
    std::string const target = "MurmalineDesktopApiKey::keyring-test";
    EXPECT_EQ(lib::read_api_key(*secrets, target), "");
    // The blanks around the key are removed before it is stored, as the next read shows.
    ASSERT_TRUE(lib::store_api_key(*secrets, target, " mlk_first "));
    EXPECT_EQ(lib::read_api_key(*secrets, target), "mlk_first");
    ASSERT_TRUE(lib::store_api_key(*secrets, target, "mlk_second"));
    EXPECT_EQ(lib::read_api_key(*secrets, target), "mlk_second");
    // A key belongs to its exact target; a longer name that begins the same finds nothing.
    EXPECT_EQ(lib::read_api_key(*secrets, target + "-other"), "");
    // Storing an empty key deletes the item instead of saving an empty one.
    ASSERT_TRUE(lib::store_api_key(*secrets, target, ""));
    EXPECT_EQ(lib::read_api_key(*secrets, target), "");
    EXPECT_TRUE(lib::store_api_key(*secrets, target, "")) << "deleting twice is no error";

    // The keyring daemon leaves with its bus.
    bus->kill(SIGTERM);
    // The bounded wait comes before the temporary directory is removed, where the bus keeps its
    // socket and log.
    bus->wait(std::chrono::seconds(5));
}
