#pragma once

// Runs an accessibility capture on the runtime's blocking pool and waits for
// it, so that the capture's blocking calls stay off the task that asked. A
// capture that fails (throws) is reported as its message.

#include "common/json.h"
#include "common/panic.h"
#include "common/task_runtime.h"

#include <expected>
#include <future>
#include <memory>
#include <string>

namespace murmaline::services {

template<typename Capture>
std::expected<Json, std::string> run_blocking_capture(common::TaskRuntime& runtime, Capture capture)
{
    auto promise = std::make_shared<std::promise<std::expected<Json, std::string>>>();
    auto answer = promise->get_future();
    runtime.spawn_blocking([promise, capture = std::move(capture)]() mutable {
        try {
            promise->set_value(capture());
        } catch (...) {
            promise->set_value(std::unexpected(common::current_exception_message(std::current_exception())));
        }
    });
    return answer.get();
}

}
