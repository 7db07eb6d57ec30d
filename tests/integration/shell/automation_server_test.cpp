#include "shell/automation_server.h"
#include "shell/single_instance.h"
#include "support/deep_json.h"
#include "support/socket_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

using namespace murmaline;
using namespace murmaline::shell;
using murmaline::testing::SocketClient;
using murmaline::testing::TempDir;

namespace {

// A server whose only command, "echo", answers its arguments.
struct EchoServer {
    // Members are destroyed in reverse order, so the server goes before the counter and the folder
    // that it uses. Keep it declared last.
    TempDir dir;
    // Atomic because the handler may raise it on a different thread from the one that reads it in
    // the test.
    std::atomic<int> second_instances { 0 };
    AutomationServer server { dir / "run/ipc.sock",
        [](CommandCall call, ReplyFunction reply) {
            if (call.command != "echo") {
                reply(command_not_found(call.command));
                return;
            }
            OrderedJson value = common::to_ordered(call.args);
            value["window"] = call.window;
            reply({ true, value });
        },
        [this](std::vector<std::string> const&, std::string const&) { ++second_instances; } };
};

}

TEST(AutomationServer, AnswersRequestsAndPushesEvents)
{
    EchoServer echo;
    ASSERT_TRUE(echo.server.start());
    // The test does not create the run folder, so both modes are the work of start(): the folder
    // and the socket are open to their owner alone.
    EXPECT_EQ(murmaline::testing::file_mode(echo.dir / "run"), 0700u);
    EXPECT_EQ(murmaline::testing::file_mode(echo.server.socket_path()) & 0777, 0600u);

    auto client = SocketClient::connect(echo.server.socket_path());
    ASSERT_TRUE(client);
    auto answer = client->request("echo", { { "x", 1 } });
    ASSERT_TRUE(answer);
    // The client returns parsed JSON with sorted keys, hence "window" before "x" although the
    // handler adds it last. The raw lines in the next test show the server's own order instead.
    EXPECT_EQ(answer->dump(), R"({"id":1,"ok":true,"value":{"window":"main","x":1}})");

    auto missing = client->request("nope");
    ASSERT_TRUE(missing);
    EXPECT_EQ((*missing)["error"], "Command nope not found");

    // Wait until the server has registered the client before broadcasting.
    echo.server.broadcast_event(EventTarget::window("badge"), "recording_state", OrderedJson { { "state", "idle" } });
    auto event = client->wait_event("recording_state");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->dump(), R"({"event":"recording_state","payload":{"state":"idle"},"target":"badge"})");
}

TEST(AutomationServer, BadInputGetsAnErrorAndServingGoesOn)
{
    EchoServer echo;
    ASSERT_TRUE(echo.server.start());
    auto client = SocketClient::connect(echo.server.socket_path());
    ASSERT_TRUE(client);

    // Each bad line gets an answer on the same connection, which stays usable. The id is repeated
    // whenever it could be read (7 and 8 below) and is null when the line was no JSON at all.
    client->send_line("this is not json");
    EXPECT_EQ(client->read_line(), R"({"id":null,"ok":false,"error":"invalid request: not a JSON object"})");
    client->send_line(R"({"id":7,"args":{}})");
    EXPECT_EQ(client->read_line(), R"({"id":7,"ok":false,"error":"invalid request: missing cmd"})");
    client->send_line(R"({"id":8,"cmd":"echo","args":[1]})");
    EXPECT_EQ(client->read_line(), R"({"id":8,"ok":false,"error":"invalid request: args must be an object"})");

    // A 10 MiB line is refused and its connection closed; others are served.
    auto big = SocketClient::connect(echo.server.socket_path());
    ASSERT_TRUE(big);
    std::string huge(10 * 1024 * 1024, 'x');
    big->send_line(huge);
    auto refusal = big->read_line();
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("request too large"), std::string::npos);
    EXPECT_FALSE(big->read_line(std::chrono::milliseconds(2000)));

    // Uses the first client again, so one connection's refusal must not disturb another that is
    // already open.
    auto again = client->request("echo", { { "y", 2 } });
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["ok"], true);
}

TEST(AutomationServer, DeeplyNestedRequestsAreRefusedAndServingGoesOn)
{
    using murmaline::testing::nested_json;
    using murmaline::testing::Nesting;
    EchoServer echo;
    ASSERT_TRUE(echo.server.start());
    auto client = SocketClient::connect(echo.server.socket_path());
    ASSERT_TRUE(client);

    std::string const too_deep = R"({"id":null,"ok":false,"error":"invalid request: JSON nested deeper than 256 levels"})";
    struct Case {
        std::string line;
        std::string answer;
    };
    // The request object and args take two levels of the limit.
    Case const cases[] = {
        { R"({"id":1,"cmd":"echo","args":{"v":)" + nested_json(254) + "}}", R"({"id":1,"ok":true,"value":{"v":)" + nested_json(254) + R"(,"window":"main"}})" },
        { R"({"id":)" + nested_json(255) + R"(,"cmd":"nope"})", R"({"id":)" + nested_json(255) + R"(,"ok":false,"error":"Command nope not found"})" },
        { R"({"id":2,"cmd":"echo","args":{"v":)" + nested_json(255) + "}}", too_deep },
        { R"({"id":)" + nested_json(256) + R"(,"cmd":"echo"})", too_deep },
        { R"({"id":3,"cmd":"echo","args":{"v":)" + nested_json(1'000'000) + "}}", too_deep },
        { R"({"id":4,"cmd":"nope","args":{"ignored":)" + nested_json(400'000, Nesting::Objects) + "}}", too_deep },
        { R"({"id":)" + nested_json(600'000, Nesting::Objects) + R"(,"cmd":"echo"})", too_deep },
        { std::string(3'000'000, '['), too_deep },
    };
    for (auto const& [line, answer] : cases) {
        ASSERT_TRUE(client->send_line(line)) << line.substr(0, 60);
        EXPECT_EQ(client->read_line(), answer) << line.substr(0, 60);
    }
    auto again = client->request("echo", { { "y", 2 } });
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["ok"], true);
}

TEST(AutomationServer, ClientOfAnotherUserIsRefused)
{
    // Only root may change to another user id, which the child process below has to do.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    EchoServer echo;
    ASSERT_TRUE(echo.server.start());
    // Even with the folder opened up, the peer check refuses the stranger.
    ::chmod((echo.dir / "run").c_str(), 0755);
    ::chmod(echo.server.socket_path().c_str(), 0666);
    ::chmod(echo.dir.path().c_str(), 0755);
    pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first, since the process may no longer change it once it has
        // given up root. Exit code 3 marks a failed switch, so it cannot pass for a refusal.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        auto stranger = SocketClient::connect(echo.server.socket_path(), std::chrono::milliseconds(2000));
        // Refusal may show as a failed connect or as a connection without an answer, and both exit
        // with 0. _exit skips destructors, so the child does not clean up the folder and server
        // that the parent still uses.
        if (!stranger)
            ::_exit(0);
        auto answer = stranger->request("echo", Json::object(), std::chrono::milliseconds(2000));
        ::_exit(answer ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The owner is still served with the widened modes, so the refusal depended on who connected.
    auto owner = SocketClient::connect(echo.server.socket_path());
    ASSERT_TRUE(owner);
    EXPECT_TRUE(owner->request("echo"));
}

TEST(AutomationServer, SecondLaunchHandsOver)
{
    EchoServer echo;
    ASSERT_TRUE(echo.server.start());
    EXPECT_EQ(hand_over_to_running_instance(echo.server.socket_path(), { "murmaline", "--x" }, "/w"), HandOver::Delivered);
    EXPECT_EQ(echo.second_instances, 1);
    EXPECT_EQ(hand_over_to_running_instance(echo.dir / "run/none.sock", { "murmaline" }, "/w"), HandOver::NoInstance);
}

TEST(AutomationServer, SocketPath)
{
    EXPECT_EQ(automation_socket_path("com.murmaline.desktop", std::string("/run/user/5")), "/run/user/5/com.murmaline.desktop/ipc.sock");
    // Without a runtime folder the path falls back to /tmp, with the user id in the folder name to
    // keep users apart: user 1000 gets /tmp/id-1000/ipc.sock.
    EXPECT_EQ(automation_socket_path("id", std::nullopt), "/tmp/id-" + std::to_string(::getuid()) + "/ipc.sock");
}
