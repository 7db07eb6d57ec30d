#include "lib/main_thread_work.h"

#include "shell/shell.h"

#include <future>
#include <memory>

namespace murmaline::lib {

void run_on_main_thread(shell::Shell& shell, std::function<void()> const& work)
{
    if (shell.is_main_thread()) {
        work();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    // `work` lives until this call returns, and this call returns only once
    // the task has run or has been dropped.
    shell.post_to_main([&work, done] {
        try {
            work();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    try {
        finished.get();
    } catch (std::future_error const&) {
        // Dropped unrun.
    }
}

}
