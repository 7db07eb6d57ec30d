/*
 * Checks that work handed to the shell's main thread runs there and is finished when the call
 * returns. One test runs a real headless loop on a second thread; the other calls from the main
 * thread itself.
 */
#include "lib/main_thread_work.h"

#include "shell/headless_shell.h"
#include "support/recording_shell.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace murmaline::testing {
namespace {

TEST(MainThreadWork, RunsOnTheShellsMainThreadAndWaitsForIt)
{
    shell::HeadlessShell shell({});
    std::promise<std::thread::id> main_id;
    std::thread main_thread([&] {
        shell.run([&]() -> std::expected<void, std::string> {
            main_id.set_value(std::this_thread::get_id());
            return {};
        });
    });
    // Blocks until the loop has started, so the work below has a running main thread to go to.
    auto main = main_id.get_future().get();

    std::thread::id ran_on;
    lib::run_on_main_thread(shell, [&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, main);
    // An exception thrown by the work reaches the waiting caller and does not end the main thread,
    // which still serves the next calls.
    EXPECT_THROW(lib::run_on_main_thread(shell, [] { throw std::runtime_error("broken"); }), std::runtime_error);

    // Work asked for on the main thread itself runs at once, without a
    // wait on its own queue.
    bool nested = false;
    lib::run_on_main_thread(shell, [&] { lib::run_on_main_thread(shell, [&] { nested = true; }); });
    EXPECT_TRUE(nested);

    // Ends the loop from its own thread so that the join below can return.
    shell.post_to_main([&] { shell.exit(0); });
    main_thread.join();
}

TEST(MainThreadWork, OnTheMainThreadTheWorkRunsInline)
{
    RecordingShell shell;
    int runs = 0;
    lib::run_on_main_thread(shell, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

}
}
