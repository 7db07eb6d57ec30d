#include "shell/automation_server.h"
#include "support/log_capture.h"
#include "support/socket_client.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace murmaline;
using namespace murmaline::shell;
using namespace std::chrono_literals;
using murmaline::testing::LogCapture;
using murmaline::testing::SocketClient;
using murmaline::testing::TempDir;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Answers "echo" at once, on the server's thread, as the slowest possible
// producer would if it waited for a client: any wait on one client shows in
// every other client's answer.
struct EchoServer {
    explicit EchoServer(AutomationLimits limits = {})
        : server(dir / "run/ipc.sock",
              [](CommandCall call, ReplyFunction reply) { reply({ true, common::to_ordered(std::move(call.args)) }); },
              nullptr, limits)
    {
    }
    TempDir dir;
    AutomationServer server;
};

std::chrono::milliseconds cpu_time()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto total = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    return std::chrono::duration_cast<std::chrono::milliseconds>(total);
}

bool wait_until(std::function<bool()> const& condition, std::chrono::milliseconds timeout = 5s)
{
    auto deadline = SteadyClock::now() + timeout;
    while (!condition()) {
        if (SteadyClock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Requests whose answers fill the client's socket and then its queue.
void flood(SocketClient& client, int count)
{
    std::string padding(4000, 'p');
    for (int i = 0; i < count; ++i)
        if (!client.send_line(R"({"id":)" + std::to_string(i) + R"(,"cmd":"echo","args":{"p":")" + padding + "\"}}"))
            return;
}

}

TEST(AutomationClients, AClientThatStopsReadingDelaysNoOneAndIsDropped)
{
    LogCapture log;
    EchoServer echo({ .stall_timeout = 1500ms });
    ASSERT_TRUE(echo.server.start());
    auto stalled = SocketClient::connect(echo.server.socket_path());
    auto reader = SocketClient::connect(echo.server.socket_path());
    ASSERT_TRUE(stalled && reader);
    ASSERT_TRUE(wait_until([&] { return echo.server.client_count() == 2; }));

    // About 2 MB of answers: far more than the socket buffers.
    flood(*stalled, 500);
    auto started = SteadyClock::now();
    auto answer = reader->request("echo", { { "n", 1 } });
    auto answered_in = SteadyClock::now() - started;
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["ok"], true);
    EXPECT_LT(answered_in, 500ms);

    // An event from another thread is queued at once and reaches the reader.
    started = SteadyClock::now();
    std::thread worker([&] { echo.server.broadcast_event(EventTarget::all(), "recording_state", OrderedJson { { "state", "recording" } }); });
    worker.join();
    EXPECT_LT(SteadyClock::now() - started, 100ms);
    EXPECT_TRUE(reader->wait_event("recording_state", 2s));
    ::testing::Test::RecordProperty("answer_beside_stalled_client_us", std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(answered_in).count()));

    // The stalled client goes after the stall time; the reader stays.
    std::string const dropped = "Dropped an automation client: it read nothing for 1500 ms";
    EXPECT_TRUE(log.wait_for(dropped, 5s));
    EXPECT_EQ(echo.server.client_count(), 1u);
    EXPECT_EQ(log.count(dropped), 1u);
    EXPECT_TRUE(reader->request("echo"));
}

TEST(AutomationClients, AClientWhoseQueueOverflowsIsDroppedOnce)
{
    LogCapture log;
    EchoServer echo({ .max_queued_bytes = 256 * 1024 });
    ASSERT_TRUE(echo.server.start());
    auto flooding = SocketClient::connect(echo.server.socket_path());
    ASSERT_TRUE(flooding);
    flood(*flooding, 1000);
    std::string const dropped = "Dropped an automation client: more than 262144 bytes waited for it to read";
    EXPECT_TRUE(log.wait_for(dropped, 5s));
    EXPECT_TRUE(wait_until([&] { return echo.server.client_count() == 0; }));
    EXPECT_EQ(log.count(dropped), 1u);

    auto next = SocketClient::connect(echo.server.socket_path());
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->request("echo"));
}

TEST(AutomationClients, AHalfClosedClientStillGetsItsAnswers)
{
    EchoServer echo;
    ASSERT_TRUE(echo.server.start());
    auto client = SocketClient::connect(echo.server.socket_path());
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send_line(R"({"id":1,"cmd":"echo","args":{"a":1}})"));
    ASSERT_TRUE(client->send_line(R"({"id":2,"cmd":"echo","args":{"a":2}})"));
    client->finish_sending();
    EXPECT_EQ(client->read_line(), R"({"id":1,"ok":true,"value":{"a":1}})");
    EXPECT_EQ(client->read_line(), R"({"id":2,"ok":true,"value":{"a":2}})");
    EXPECT_FALSE(client->read_line(2s));
    EXPECT_TRUE(wait_until([&] { return echo.server.client_count() == 0; }));
}

TEST(AutomationClients, IdleClientsCostNoTimeAndTheCapRefusesMore)
{
    LogCapture log;
    EchoServer echo({ .max_clients = 40 });
    ASSERT_TRUE(echo.server.start());
    std::vector<SocketClient> idle;
    for (int i = 0; i < 40; ++i) {
        auto client = SocketClient::connect(echo.server.socket_path());
        ASSERT_TRUE(client);
        idle.push_back(std::move(*client));
    }
    ASSERT_TRUE(wait_until([&] { return echo.server.client_count() == 40; }));

    auto before = cpu_time();
    std::this_thread::sleep_for(1s);
    auto spent = cpu_time() - before;
    ::testing::Test::RecordProperty("idle_cpu_ms", std::to_string(spent.count()));
    EXPECT_LT(spent, 50ms);

    for (int i = 0; i < 3; ++i) {
        auto refused = SocketClient::connect(echo.server.socket_path());
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->read_line(), R"({"id":null,"ok":false,"error":"too many clients: at most 40 at once"})");
        EXPECT_FALSE(refused->read_line(1s));
    }
    EXPECT_EQ(log.count("Automation socket refuses clients beyond 40 at once"), 1u);

    idle.clear();
    ASSERT_TRUE(wait_until([&] { return echo.server.client_count() == 0; }));
    auto next = SocketClient::connect(echo.server.socket_path());
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->request("echo"));
}

TEST(AutomationClients, OutOfDescriptorsTheListenerPausesInsteadOfSpinning)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own for its checks; this runs in the plain build";
#endif
    LogCapture log;
    EchoServer echo({ .accept_backoff = 100ms });
    ASSERT_TRUE(echo.server.start());
    rlimit original {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    // Take every descriptor left, then spend the last one on a client: the
    // connection waits in the listener's queue and accept fails.
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    ASSERT_FALSE(taken.empty());
    ::close(taken.back());
    taken.pop_back();
    int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, echo.server.socket_path().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    EXPECT_TRUE(log.wait_for("Automation socket cannot accept clients", 2s));
    auto before = cpu_time();
    std::this_thread::sleep_for(1s);
    auto spent = cpu_time() - before;
    ::testing::Test::RecordProperty("out_of_descriptors_cpu_ms", std::to_string(spent.count()));
    EXPECT_LT(spent, 100ms);
    EXPECT_EQ(log.count_prefix("Automation socket cannot accept clients"), 1u);

    for (int fd : taken)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    std::string request = "{\"id\":9,\"cmd\":\"echo\"}\n";
    ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    timeval timeout { 5, 0 };
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[256] {};
    ssize_t count = ::recv(client, buffer, sizeof buffer - 1, 0);
    ::close(client);
    EXPECT_EQ(std::string(buffer, count > 0 ? static_cast<size_t>(count) : 0), "{\"id\":9,\"ok\":true,\"value\":{}}\n");
}
