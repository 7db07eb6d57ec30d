/*
 * Swaps injected text into the clipboard and later puts the earlier text back. An injection first
 * calls `replace_clipboard`, then passes the text it answered to `schedule`, whose task sleeps and
 * ends in the conditional restore. The mutex guards the pending record and the clipboard access
 * together, and the generation number tells a waking task whether the pending restore is still its
 * own.
 */
#include "lib/clipboard_restore.h"

#include "common/clock.h"
#include "common/log.h"
#include "common/task_runtime.h"

namespace murmaline::lib {

using logging::Target;

std::expected<std::optional<std::string>, platform::ClipboardError> ClipboardRestore::replace_clipboard(platform::ClipboardBackend& clipboard, std::string const& text)
{
    std::lock_guard lock(m_sequence);
    std::optional<std::string> previous;
    // A clipboard that cannot be read has nothing to restore.
    if (auto current = clipboard.get_text())
        previous = std::move(*current);
    // Example: the user had "A" and a first injection left "B" with its restore pending. A second
    // injection reads "B" here and answers "A", so "B" is never taken for the user's text.
    if (previous && m_pending && *previous == m_pending->injected)
        previous = m_pending->previous;
    // The write comes before the state changes, so a failure returns with the pending restore and
    // its generation untouched.
    if (auto written = clipboard.set_text(text); !written)
        return std::unexpected(written.error());
    ++m_generation;
    m_pending.reset();
    return previous;
}

void ClipboardRestore::schedule(common::TaskRuntime& runtime, common::Sleeper& sleeper,
    std::shared_ptr<platform::ClipboardBackend> clipboard, std::string injected, std::string previous, std::chrono::milliseconds delay)
{
    uint64_t generation;
    {
        std::lock_guard lock(m_sequence);
        generation = ++m_generation;
        m_pending = Pending { generation, std::move(injected), std::move(previous) };
    }
    // The lock is released by now, and the sleep runs without it, so other injections can proceed
    // meanwhile. The sleeper is captured by reference and must outlive the task.
    runtime.spawn([self = shared_from_this(), &sleeper, clipboard = std::move(clipboard), generation, delay] {
        sleeper.sleep_for(delay);
        self->run_restore(*clipboard, generation);
    });
}

void ClipboardRestore::run_restore(platform::ClipboardBackend& clipboard, uint64_t generation)
{
    std::lock_guard lock(m_sequence);
    // A newer injection took over (and with it the original text).
    if (!m_pending || m_pending->generation != generation)
        return;
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    restore_clipboard_if_unchanged(clipboard, pending.injected, pending.previous);
}

void restore_clipboard_if_unchanged(platform::ClipboardBackend& clipboard, std::string const& injected, std::string const& previous)
{
    auto current = clipboard.get_text();
    if (!current) {
        logging::warn(Target::Commands, "Clipboard restore skipped: clipboard unavailable ({})", current.error().to_string());
        return;
    }
    if (*current != injected) {
        logging::debug(Target::Commands, "Skipped clipboard restore because clipboard changed after injection");
        return;
    }
    if (auto written = clipboard.set_text(previous); !written) {
        logging::warn(Target::Commands, "Clipboard restore failed after injection: {}", written.error().to_string());
        return;
    }
    logging::debug(Target::Commands, "Clipboard restored after successful conditional check");
}

}
