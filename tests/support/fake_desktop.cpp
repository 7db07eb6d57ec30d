#include "support/fake_desktop.h"

namespace murmaline::testing {

void DesktopJournal::add(std::string entry)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

std::vector<std::string> DesktopJournal::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

void DesktopJournal::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

std::optional<std::string> FakeDesktop::frontmost_window()
{
    m_journal->add("front");
    std::lock_guard lock(m_mutex);
    return m_front;
}

// Success does not bring the window to the front here: frontmost_window() keeps answering with
// what set_front_window() last set.
std::expected<void, std::string> FakeDesktop::activate_window(std::string const& window)
{
    m_journal->add("activate " + window);
    std::lock_guard lock(m_mutex);
    if (m_activation_error)
        return std::unexpected(*m_activation_error);
    return {};
}

bool FakeDesktop::send_shortcut(platform::ShortcutKey key)
{
    m_journal->add(key == platform::ShortcutKey::Copy ? "keys ctrl+c" : "keys ctrl+v");
    std::function<void()> reader;
    {
        std::lock_guard lock(m_mutex);
        if (m_shortcuts_fail)
            return false;
        if (key == platform::ShortcutKey::Paste)
            reader = m_paste_reader;
    }
    if (reader)
        reader();
    return true;
}

void FakeDesktop::on_paste(std::function<void()> reader)
{
    std::lock_guard lock(m_mutex);
    m_paste_reader = std::move(reader);
}

void FakeDesktop::set_front_window(std::optional<std::string> window)
{
    std::lock_guard lock(m_mutex);
    m_front = std::move(window);
}

void FakeDesktop::fail_activation(std::string error)
{
    std::lock_guard lock(m_mutex);
    m_activation_error = std::move(error);
}

void FakeDesktop::fail_shortcuts()
{
    std::lock_guard lock(m_mutex);
    m_shortcuts_fail = true;
}

std::expected<void, platform::ClipboardError> JournalClipboard::set_text(std::string const& text)
{
    m_journal->add("clipboard set " + text);
    std::lock_guard lock(m_mutex);
    // A failed write leaves the earlier text in place.
    if (m_writes_fail)
        return std::unexpected(platform::ClipboardError::backend(platform::ClipboardFailure::HeldByAnotherParty));
    m_text = text;
    return {};
}

std::expected<std::string, platform::ClipboardError> JournalClipboard::get_text()
{
    m_journal->add("clipboard get");
    std::lock_guard lock(m_mutex);
    // Affects get_text() alone; text() and the selection can still be read.
    if (m_reads_fail)
        return std::unexpected(platform::ClipboardError::backend(platform::ClipboardFailure::NoTextContent));
    return m_text;
}

void JournalClipboard::count_window_reads()
{
    std::lock_guard lock(m_mutex);
    m_counts_reads = true;
}

void JournalClipboard::read_by_window()
{
    m_journal->add("window read " + text());
    m_window_reads.delivered();
}

std::optional<uint64_t> JournalClipboard::text_deliveries()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_counts_reads)
            return std::nullopt;
    }
    return m_window_reads.count();
}

bool JournalClipboard::wait_for_delivery(uint64_t seen, std::chrono::milliseconds timeout)
{
    return m_window_reads.wait_beyond(seen, timeout);
}

std::expected<std::optional<std::string>, platform::ClipboardError> JournalClipboard::get_selected_text()
{
    m_journal->add("selection get");
    std::lock_guard lock(m_mutex);
    // The error wins over any selection, and a later select() does not clear it.
    if (m_selection_error)
        return std::unexpected(*m_selection_error);
    return m_selection;
}

void JournalClipboard::select(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_selection = std::move(text);
}

void JournalClipboard::fail_selection(platform::ClipboardError error)
{
    std::lock_guard lock(m_mutex);
    m_selection_error = std::move(error);
}

std::string JournalClipboard::text() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

void JournalClipboard::copy_from_elsewhere(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_text = std::move(text);
}

void JournalClipboard::fail_reads(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_reads_fail = fail;
}

void JournalClipboard::fail_writes(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_writes_fail = fail;
}

// Returns at once unless the duration is held, so no real time passes.
void JournalSleeper::sleep_for(std::chrono::milliseconds duration)
{
    m_journal->add("sleep " + std::to_string(duration.count()));
    std::unique_lock lock(m_mutex);
    if (!m_held.contains(duration.count()))
        return;
    // Counted before waiting, so that wait_for_held() can see this sleep. Sleepers and testers
    // share one condition variable, hence notify_all and a predicate in each wait.
    ++m_waiting;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return !m_held.contains(duration.count()); });
    --m_waiting;
}

// Matches the exact number of milliseconds: holding 50 stops a sleep of 50 but not one of 51.
void JournalSleeper::hold(std::chrono::milliseconds duration)
{
    std::lock_guard lock(m_mutex);
    m_held.insert(duration.count());
}

void JournalSleeper::release()
{
    std::lock_guard lock(m_mutex);
    m_held.clear();
    m_changed.notify_all();
}

bool JournalSleeper::wait_for_held(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_waiting >= count; });
}

}
