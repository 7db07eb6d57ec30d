#include "support/program_launch.h"
#include "support/socket_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <thread>

using namespace murmaline;
using namespace murmaline::testing;

namespace {

size_t entries(std::filesystem::path const& folder)
{
    std::error_code error;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

struct Usage {
    size_t threads = 0;
    size_t descriptors = 0;
};

Usage usage_of(int pid)
{
    std::filesystem::path proc = "/proc/" + std::to_string(pid);
    return { entries(proc / "task"), entries(proc / "fd") };
}

// A dictation too short to be transcribed: it still arms its maximum-duration
// timer, which outlives it.
void short_dictation(SocketClient& client, std::string const& output_hint)
{
    auto started = client.request("toggle_voice_transcription_for_profile", { { "profileId", 42 } });
    ASSERT_TRUE(started);
    ASSERT_EQ((*started)["ok"], true) << started->dump() << output_hint;
    auto stopped = client.request("stop_voice_transcription");
    ASSERT_TRUE(stopped);
    ASSERT_EQ((*stopped)["ok"], true) << stopped->dump();
}

}

// Dictation after dictation, the program keeps a steady number of threads
// and descriptors: nothing waits per dictation once it has ended. The count
// can be raised with MURMALINE_SOAK_DICTATIONS.
TEST(Soak, ManyDictationsLeaveNoThreadsOrDescriptorsBehind)
{
    int dictations = 100;
    if (char const* wanted = std::getenv("MURMALINE_SOAK_DICTATIONS"))
        dictations = std::max(1, std::atoi(wanted));
    ProgramLaunch launch;
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();

    // The first dictations start what lives for the whole run (the timer
    // thread, the capture's devices).
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(short_dictation(*client, launch.output()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Usage before = usage_of(process->pid());

    for (int i = 0; i < dictations; ++i)
        ASSERT_NO_FATAL_FAILURE(short_dictation(*client, launch.output()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Usage after = usage_of(process->pid());

    std::cout << "after " << dictations << " dictations: threads " << before.threads << " -> " << after.threads << ", descriptors " << before.descriptors
              << " -> " << after.descriptors << "\n";
    // A little slack for the task runtime's idle workers, which retire late.
    EXPECT_LE(after.threads, before.threads + 4);
    EXPECT_LE(after.descriptors, before.descriptors + 4);
    EXPECT_TRUE(process->running());
}
