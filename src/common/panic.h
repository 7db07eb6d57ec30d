#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace murmaline::common {

// Logs an uncaught failure of a thread or task the way the program reports a
// crash: "panic: {}" with the message, then "panic backtrace: {}".
void log_panic(std::string_view message);

// The message of the exception in flight, or "unknown panic payload".
std::string current_exception_message(std::exception_ptr const& error);

// Runs `function`; an exception is logged as a panic and swallowed, so it
// never escapes a thread entry. Returns false when it failed.
bool run_guarded(std::function<void()> const& function);

}
