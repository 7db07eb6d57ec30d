/*
 * Starts the real program, sends it batches of fuzzed request lines over its socket and counts the
 * answers. Each batch is sent completely, then read back until it has as many answers as lines, so
 * a lost answer shows up as a timeout in its own batch. A plain request before and after the
 * fuzzing shows that the program serves normally at both ends.
 */
#include "commands/command_table.h"
#include "support/program_launch.h"
#include "support/request_fuzzer.h"
#include "support/socket_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

using namespace murmaline;
using namespace murmaline::testing;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Commands that start other programs, open the desktop's settings or
// install an update: nothing a test should set off at random.
std::vector<std::string> fuzzed_commands()
{
    // The names come from the live command table, so a new command is fuzzed without a change
    // here; one with effects outside the program must be added to this set.
    std::set<std::string> const left_out { "open_external_url", "open_log_folder", "open_microphone_settings", "open_accessibility_settings",
        "reveal_in_file_manager", "compose_report_email", "updater_install_channel", "updater_check_channel", "request_microphone_permission",
        "request_input_monitoring_permission", "backend_upload_bug_report", "create_bug_report_bundle", "inject_text", "clipboard_paste" };
    std::vector<std::string> names;
    for (auto const& name : commands::command_table().names())
        if (!left_out.contains(name))
            names.push_back(name);
    // Gives the fuzzer a name that no handler should answer to.
    names.push_back("no_such_command");
    return names;
}

}

// Random and mutated request lines, cut into random pieces on the wire,
// against the real program: every line gets its one answer and the program
// goes on serving.
TEST(AutomationFuzz, EveryLineIsAnsweredAndTheProgramLives)
{
    ProgramLaunch launch;
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), 20s);
    ASSERT_TRUE(client) << launch.output();
    ASSERT_TRUE(client->request("get_runtime_identity"));

    // The seed is fixed so that runs draw from the same random sequence.
    RequestFuzzer fuzzer(0x5eed'0002, fuzzed_commands());
    auto const deadline = SteadyClock::now() + 40s;
    size_t lines = 0;
    // Both limits are tested between batches only, so the last batch may carry the count past
    // 1500.
    while (lines < 1500 && SteadyClock::now() < deadline) {
        std::string batch;
        size_t count = 1 + fuzzer.below(16);
        for (size_t i = 0; i < count; ++i)
            batch += fuzzer.next_line() + "\n";
        for (size_t sent = 0; sent < batch.size();) {
            // At least one byte is sent each time, so the loop advances; with 90 of 100 bytes
            // sent, a draw of 40 is cut to 10.
            size_t piece = std::min(batch.size() - sent, 1 + fuzzer.below(batch.size()));
            ASSERT_TRUE(client->send_bytes(std::string_view(batch).substr(sent, piece))) << launch.output();
            sent += piece;
        }
        for (size_t answered = 0; answered < count;) {
            auto line = client->read_line(20s);
            ASSERT_TRUE(line) << "no answer after " << lines + answered << " lines\n" << batch.substr(0, 2000);
            // Parsing without exceptions turns malformed JSON into a discarded value, which the
            // object check then reports.
            Json answer = Json::parse(*line, nullptr, false);
            ASSERT_TRUE(answer.is_object()) << *line;
            // Events share the connection with the answers and must not count towards the batch.
            if (answer.contains("event"))
                continue;
            // A missing "ok" is inserted as null by `[]`, so it fails the boolean check.
            EXPECT_TRUE(answer.contains("id") && answer["ok"].is_boolean()) << *line;
            ++answered;
        }
        lines += count;
    }
    ::testing::Test::RecordProperty("lines", static_cast<int>(lines));
    // Guards against a run that met its deadline after too few lines to mean much.
    EXPECT_GE(lines, 300u);
    EXPECT_TRUE(process->running()) << launch.output();
    auto identity = client->request("get_runtime_identity");
    ASSERT_TRUE(identity) << launch.output();
    EXPECT_EQ((*identity)["ok"], true);
}
