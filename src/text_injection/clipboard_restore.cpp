#include "text_injection/clipboard_restore.h"

#include "common/clock.h"
#include "common/log.h"
#include "common/task_runtime.h"

namespace murmaline::text_injection {

using logging::Target;

std::unique_lock<std::timed_mutex> ClipboardRestore::enter_injection(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_injection, std::defer_lock);
    (void)lock.try_lock_for(timeout);
    return lock;
}

std::expected<PreviousClipboard, platform::ClipboardError> ClipboardRestore::replace_clipboard(platform::ClipboardBackend& clipboard, std::string const& text)
{
    std::lock_guard lock(m_sequence);
    PreviousClipboard previous;
    // A clipboard that cannot be read has nothing to restore.
    if (auto contents = clipboard.get_contents(); contents && *contents)
        previous.contents = std::move(**contents);
    if (auto current = clipboard.get_text())
        previous.text = std::move(*current);
    if (previous.text && m_pending && *previous.text == m_pending->injected)
        previous = m_pending->previous;
    if (auto written = clipboard.set_text(text); !written)
        return std::unexpected(written.error());
    ++m_generation;
    m_pending.reset();
    return previous;
}

void ClipboardRestore::schedule(common::TaskRuntime& runtime, common::Sleeper& sleeper,
    std::shared_ptr<platform::ClipboardBackend> clipboard, std::string injected, PreviousClipboard previous, std::chrono::milliseconds delay)
{
    uint64_t generation;
    {
        std::lock_guard lock(m_sequence);
        generation = ++m_generation;
        m_pending = Pending { generation, std::move(injected), std::move(previous) };
    }
    runtime.spawn([self = shared_from_this(), &sleeper, clipboard = std::move(clipboard), generation, delay] {
        sleeper.sleep_for(delay);
        self->run_restore(*clipboard, generation);
    });
}

void ClipboardRestore::keep_pending(std::string injected, PreviousClipboard previous)
{
    std::lock_guard lock(m_sequence);
    m_pending = Pending { ++m_generation, std::move(injected), std::move(previous) };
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

void restore_clipboard_if_unchanged(platform::ClipboardBackend& clipboard, std::string const& injected, PreviousClipboard const& previous)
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
    auto written = previous.contents ? clipboard.set_contents(*previous.contents) : clipboard.set_text(previous.text.value_or(""));
    if (!written) {
        logging::warn(Target::Commands, "Clipboard restore failed after injection: {}", written.error().to_string());
        return;
    }
    logging::debug(Target::Commands, "Clipboard restored after successful conditional check");
}

}
