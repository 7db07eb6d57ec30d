#include "commands/command_table.h"
#include "common/private_file.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using namespace murmaline;
using murmaline::testing::TestApp;

namespace {

// Reduces the recorded requests to their argument vectors in the order they were made, so one
// comparison checks the program, its arguments and the number of launches.
std::vector<std::vector<std::string>> runs(TestApp& test)
{
    std::vector<std::vector<std::string>> argvs;
    for (auto const& request : test.runner().requests())
        argvs.push_back(request.argv);
    return argvs;
}

void expect_error(shell::CommandReply const& reply, std::string const& text)
{
    EXPECT_FALSE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, OrderedJson(text));
}

// Makes later runs end by a signal instead of an exit code; the lambda copies the number, so it
// stays valid after this helper returns.
void killed_by(TestApp& test, int signal)
{
    test.runner().set_script([signal](common::CommandRequest const&) -> std::expected<common::CommandOutput, std::string> {
        common::CommandOutput output;
        output.signal = signal;
        return output;
    });
}

}

TEST(OpenExternalUrl, OpensOnlyTrimmedHttpAddresses)
{
    TestApp test;
    auto reply = test.invoke("open_external_url", { { "url", "  HTTPS://Example.org/a b?q=1  " } });
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, OrderedJson(nullptr));
    // Trimming touches the outer blanks alone: the inner space and the upper-case scheme survive,
    // and the address stays one argument.
    EXPECT_EQ(runs(test), (std::vector<std::vector<std::string>> { { "xdg-open", "HTTPS://Example.org/a b?q=1" } }));

    expect_error(test.invoke("open_external_url", { { "url", " \t " } }), "URL is empty");
    expect_error(test.invoke("open_external_url", { { "url", "mailto:someone@example.org" } }), "Only http/https URLs are allowed");
    expect_error(test.invoke("open_external_url", { { "url", "file:///etc/passwd" } }), "Only http/https URLs are allowed");
    // An http address later in the text does not help; the scheme must come first, which also
    // keeps an option from reaching xdg-open.
    expect_error(test.invoke("open_external_url", { { "url", "--help https://x" } }), "Only http/https URLs are allowed");
    expect_error(test.invoke("open_external_url"), "command open_external_url missing required key url");
    // The total is still one, so none of the five refused calls started a process.
    EXPECT_EQ(runs(test).size(), 1u);
}

TEST(OpenExternalUrl, TellsALaunchFailureFromAFailedOpening)
{
    TestApp test;
    test.runner().fail_to_start("No such file or directory (os error 2)");
    expect_error(test.invoke("open_external_url", { { "url", "https://example.org" } }), "Failed to launch URL: No such file or directory (os error 2)");
    test.runner().answer(4);
    expect_error(test.invoke("open_external_url", { { "url", "https://example.org" } }), "Failed to open URL (exit status: 4)");
    killed_by(test, SIGKILL);
    // A signal takes the place of the exit code in the message: SIGKILL is shown as 9 with its
    // name.
    expect_error(test.invoke("open_external_url", { { "url", "https://example.org" } }), "Failed to open URL (exit status: signal: 9 (Killed))");
}

TEST(RevealInFileManager, OpensTheHoldingFolderWithoutAFileManagerOnTheBus)
{
    TestApp test;
    auto folder = test.dir().path() / "reports";
    std::filesystem::create_directories(folder);
    common::write_file_atomic(folder / "report.txt", "x").value();

    auto reply = test.invoke("reveal_in_file_manager", { { "path", "  " + (folder / "report.txt").string() + " " } });
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    test.invoke("reveal_in_file_manager", { { "path", folder.string() + "/" } });
    // A file opens the folder that holds it. A folder is itself the item to reveal, so "reports/"
    // opens its parent, and the trailing slash must not count as an empty last component.
    EXPECT_EQ(runs(test), (std::vector<std::vector<std::string>> { { "xdg-open", folder.string() }, { "xdg-open", test.dir().path().string() } }));
}

TEST(RevealInFileManager, RefusesMissingPathsBeforeRunningAnything)
{
    TestApp test;
    expect_error(test.invoke("reveal_in_file_manager", { { "path", "   " } }), "Path is empty");
    expect_error(test.invoke("reveal_in_file_manager", { { "path", (test.dir().path() / "missing.txt").string() } }), "Path does not exist");
    EXPECT_TRUE(runs(test).empty());

    // An existing path gets past the checks, so the two errors below can come only from the
    // launch.
    auto existing = test.dir().path().string();
    test.runner().fail_to_start("Permission denied (os error 13)");
    expect_error(test.invoke("reveal_in_file_manager", { { "path", existing } }), "Failed to reveal path: Permission denied (os error 13)");
    test.runner().answer(2);
    expect_error(test.invoke("reveal_in_file_manager", { { "path", existing } }), "Failed to reveal path (exit status: 2)");
}

TEST(OpenLogFolder, OpensTheLogDirectory)
{
    TestApp test;
    auto log_dir = *test.app().storage_paths().log_dir;
    auto reply = test.invoke("open_log_folder");
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(runs(test), (std::vector<std::vector<std::string>> { { "xdg-open", log_dir } }));

    test.runner().answer(3);
    expect_error(test.invoke("open_log_folder"), "Failed to open client log directory (exit status: 3)");
    test.runner().fail_to_start("No such file or directory (os error 2)");
    expect_error(test.invoke("open_log_folder"), "Failed to open client log directory: No such file or directory (os error 2)");

    // The runner is still set to fail, so getting the missing-directory message instead shows that
    // the directory is checked before the launch.
    std::filesystem::remove_all(log_dir);
    expect_error(test.invoke("open_log_folder"), "The client log directory does not exist: " + log_dir);
}

TEST(OpenLogFolder, WithoutALogDirectoryIsUnavailable)
{
    TestApp test;
    settings::SettingsStoreRegistry stores;
    lib::AppConfig const config = lib::build_app_config();
    lib::RuntimeStoragePaths paths = test.app().storage_paths();
    paths.log_dir.reset();
    lib::AppHandle app(lib::AppServices { test.shell(), test.runtime(), test.env(), test.clock(), test.sleeper(), test.runner(), stores, config, paths, {}, { "murmaline" }, "" });

    std::optional<shell::CommandReply> answer;
    ASSERT_TRUE(commands::command_table().dispatch(app, { "open_log_folder", Json::object(), "main" }, [&](shell::CommandReply reply) { answer = std::move(reply); }));
    ASSERT_TRUE(answer);
    expect_error(*answer, "The client log directory is unavailable");
    EXPECT_TRUE(runs(test).empty());
}
