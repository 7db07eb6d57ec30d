/*
 * Checks how API keys travel to and from the secret-tool program, with a stub script in its place.
 * A test installs a script body, stores or reads a key through the library, and then inspects the
 * arguments, input and environment the stub recorded. Reading answers an empty key on failure,
 * while storing returns an error text. Both take the key in trimmed form, and storing a blank key
 * turns into a deletion.
 */
#include "lib/api_key_storage.h"
#include "platform/secret_store.h"
#include "support/log_capture.h"
#include "support/stub_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace murmaline;
namespace support = murmaline::testing;

namespace {

constexpr char const* target = "MurmalineDesktopApiKey";
constexpr char const* secret = "mlk_live_3f9a-secret";

// A keychain over the real tool runner, so that the stub on PATH is what runs.
struct Keychain {
    explicit Keychain(std::chrono::milliseconds timeout = platform::secret_store_timeout)
        : secrets(platform::create_secret_store(common::system_command_runner(), timeout))
    {
    }
    // Declared before the store, so the stub folder is set up first and removed last.
    support::StubTools tools;
    std::unique_ptr<platform::SecretStore> secrets;
};

// Builds the arguments after the program name: the verb, any options, then the attribute pairs
// that identify the item. For "lookup" this gives lookup, service, the target, account, murmaline.
std::vector<std::string> expected_argv(std::string verb, std::vector<std::string> middle = {})
{
    std::vector<std::string> argv { std::move(verb) };
    argv.insert(argv.end(), middle.begin(), middle.end());
    for (std::string part : { "service", target, "account", "murmaline" })
        argv.push_back(part);
    return argv;
}

}

TEST(ApiKeyKeychain, StoringHandsTheKeyOverOnStandardInputOnly)
{
    ::setenv("DISPLAY", ":77", 1);
    Keychain keychain;
    keychain.tools.add("secret-tool", "exit 0");
    // Capturing starts before the key is stored, so that every line logged during the call can be
    // searched for it.
    support::LogCapture log;

    ASSERT_TRUE(lib::store_api_key(*keychain.secrets, target, std::string("  ") + secret + "\n"));

    auto runs = keychain.tools.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv, expected_argv("store", { "--label=Murmaline API key" }));
    EXPECT_EQ(runs[0].input, secret) << "trimmed, without a line feed";
    // Command lines can usually be read by other processes on the system, so the key may travel
    // only through standard input.
    for (auto const& argument : runs[0].argv)
        EXPECT_EQ(argument.find(secret), std::string::npos);
    EXPECT_EQ(runs[0].environment.find(secret), std::string::npos);
    // The variable was set at the start of the test, so its absence shows that it was removed for
    // the tool and was not simply missing.
    EXPECT_EQ(runs[0].environment.find("DISPLAY="), std::string::npos) << "no prompt may open on the screen";
    for (auto const& line : log.lines())
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    ::unsetenv("DISPLAY");
}

TEST(ApiKeyKeychain, ReadingTrimsTheToolsOutputAndTreatsEveryFailureAsNoKey)
{
    struct Case {
        std::string body;
        std::string key;
    };
    // In the fourth case printf emits the byte 0xFF, which is not valid UTF-8 and is replaced by
    // U+FFFD, the bytes EF BF BD. The last case ends the script by a signal, so there is no
    // ordinary exit status to judge.
    Case const cases[] = {
        { "printf '  mlk_abc \\n'", "mlk_abc" },
        { "printf '   '", "" },
        { "echo 'No such secret' >&2; exit 1", "" },
        { "printf 'mlk_\\377x'", "mlk_\xEF\xBF\xBDx" },
        { "kill -TERM $$", "" },
    };
    for (auto const& test : cases) {
        Keychain keychain;
        keychain.tools.add("secret-tool", test.body);
        EXPECT_EQ(lib::read_api_key(*keychain.secrets, target), test.key) << test.body;
        auto runs = keychain.tools.runs();
        // Exactly one run, so a failed lookup is not tried again.
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].argv, expected_argv("lookup"));
        EXPECT_EQ(runs[0].input, "");
    }
    Keychain missing;
    // Covers the tool not being found at all, as opposed to running and failing.
    missing.tools.hide_system_tools();
    EXPECT_EQ(lib::read_api_key(*missing.secrets, target), "");
}

TEST(ApiKeyKeychain, FailuresAnswerTheirTexts)
{
    {
        Keychain keychain;
        keychain.tools.add("secret-tool", "echo '  Cannot create an item in a locked collection  ' >&2; exit 3");
        auto stored = lib::store_api_key(*keychain.secrets, target, secret);
        ASSERT_FALSE(stored);
        // The message carries the exit status and the tool's error output with the blanks around
        // it removed.
        EXPECT_EQ(stored.error(), "Failed to store API key in Keychain (exit status: 3; stderr: Cannot create an item in a locked collection)");
    }
    {
        Keychain keychain;
        keychain.tools.hide_system_tools();
        auto stored = lib::store_api_key(*keychain.secrets, target, secret);
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error(), "Failed to store API key in Keychain: No such file or directory (os error 2)");
        // A blank key takes the deletion path, so the same cause is reported with a different
        // beginning.
        auto deleted = lib::store_api_key(*keychain.secrets, target, " ");
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error(), "Failed to delete API key from Keychain: No such file or directory (os error 2)");
    }
}

TEST(ApiKeyKeychain, BlankKeyDeletesTheItemAndAMissingItemIsNoError)
{
    Keychain keychain;
    // For "clear", an exit status of 1 without any error output is taken to mean that there was no
    // such item.
    keychain.tools.add("secret-tool", "exit 1");
    EXPECT_TRUE(lib::store_api_key(*keychain.secrets, target, " \t "));
    auto runs = keychain.tools.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv, expected_argv("clear"));
}

TEST(ApiKeyKeychain, ToolThatHangsIsStoppedAndReadsAsNoKey)
{
    Keychain keychain(std::chrono::milliseconds(200));
    // With exec the sleep replaces the shell, so stopping the tool stops the sleep itself and
    // leaves no child behind.
    keychain.tools.add("secret-tool", "exec sleep 5");
    support::LogCapture log;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(lib::read_api_key(*keychain.secrets, target), "");
    // Three seconds lies well between the 200 ms limit and the five seconds of the sleep, so
    // passing means the wait was cut short even on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_TRUE(log.contains("warning app_lib: API key lookup gave up: secret-tool did not answer within 200 ms"));

    // The same timeout that a read only logs is returned to the caller as an error when storing.
    auto stored = lib::store_api_key(*keychain.secrets, target, secret);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "Failed to store API key in Keychain: secret-tool did not answer within 200 ms");
}

TEST(ApiKeyKeychain, TargetThatLooksLikeAnOptionIsRefusedWithoutRunningTheTool)
{
    Keychain keychain;
    // The stub would report success, so the failures below can only come from the check of the
    // target.
    keychain.tools.add("secret-tool", "exit 0");
    EXPECT_EQ(lib::read_api_key(*keychain.secrets, "--all"), "");
    auto stored = lib::store_api_key(*keychain.secrets, "-x", secret);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "Failed to store API key in Keychain: invalid keychain target");
    EXPECT_FALSE(lib::store_api_key(*keychain.secrets, "-x", ""));
    // A leading dash would let the tool take the target for an option. Reading, storing and
    // deleting all stop before the tool is started.
    EXPECT_TRUE(keychain.tools.runs().empty());
}
