/*
 * Turns an exception into log lines. run_guarded catches whatever a function throws,
 * current_exception_message extracts its text, and log_panic writes that text followed by a
 * backtrace of at most 64 frames.
 */
#include "common/panic.h"

#include "common/log.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace murmaline::common {

namespace {

std::string capture_backtrace()
{
    void* frames[64];
    int count = ::backtrace(frames, 64);
    // backtrace_symbols returns one allocated block holding the strings too, so a single free
    // releases it. When it yields null, each frame is printed as "?".
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "\n  ";
        text += symbols ? symbols.get()[i] : "?";
    }
    return text;
}

}

std::string current_exception_message(std::exception_ptr const& error)
{
    // Rethrowing is how the stored type is recovered. A null pointer throws nothing and, like an
    // unlisted type, ends at the fallback text.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (std::exception const& exception) {
        return exception.what();
    } catch (std::string const& text) {
        return text;
    } catch (char const* text) {
        return text;
    } catch (...) {
    }
    return "unknown panic payload";
}

void log_panic(std::string_view message)
{
    logging::error(logging::Target::App, "panic: {}", message);
    logging::error(logging::Target::App, "panic backtrace: {}", capture_backtrace());
}

bool run_guarded(std::function<void()> const& function)
{
    try {
        function();
        return true;
    } catch (...) {
        log_panic(current_exception_message(std::current_exception()));
        return false;
    }
}

}
