#pragma once

// A desktop for tests. The fake desktop, its clipboard and its sleeper write
// every call into one shared journal, so a test sees the order of
// activation, pauses, clipboard reads and writes and keystrokes.

#include "common/clock.h"
#include "platform/clipboard_backend.h"
#include "platform/desktop_automation.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmaline::testing {

class DesktopJournal {
public:
    void add(std::string entry);
    std::vector<std::string> entries() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Journal: "front", "activate <window>", "keys ctrl+c", "keys ctrl+v".
class FakeDesktop final : public platform::DesktopAutomation {
public:
    explicit FakeDesktop(std::shared_ptr<DesktopJournal> journal)
        : m_journal(std::move(journal))
    {
    }

    // Trust is the permission probe's answer; the fake can always send.
    bool can_send_keystrokes() override { return true; }
    std::optional<std::string> frontmost_window() override;
    std::expected<void, std::string> activate_window(std::string const& window) override;
    bool send_shortcut(platform::ShortcutKey key) override;

    void set_front_window(std::optional<std::string> window);
    void fail_activation(std::string error);
    void fail_shortcuts();
    // Runs `reader` after each Ctrl+V, as the window in front would read
    // the clipboard.
    void on_paste(std::function<void()> reader);

private:
    std::shared_ptr<DesktopJournal> m_journal;
    std::mutex m_mutex;
    std::optional<std::string> m_front;
    std::optional<std::string> m_activation_error;
    bool m_shortcuts_fail = false;
    std::function<void()> m_paste_reader;
};

// A memory clipboard with a selection of its own. Journal: "clipboard get",
// "clipboard set <text>", "selection get".
class JournalClipboard final : public platform::ClipboardBackend {
public:
    explicit JournalClipboard(std::shared_ptr<DesktopJournal> journal)
        : m_journal(std::move(journal))
    {
    }

    std::expected<void, platform::ClipboardError> set_text(std::string const& text) override;
    std::expected<std::string, platform::ClipboardError> get_text() override;
    std::expected<std::optional<std::string>, platform::ClipboardError> get_selected_text() override;

    // What the user has selected; nothing: no selection.
    void select(std::optional<std::string> text);
    // Reads of the selection fail with `error`.
    void fail_selection(platform::ClipboardError error);

    // What the clipboard holds, without a journal entry.
    std::string text() const;
    // Changes the text the way another application would (no entry).
    void copy_from_elsewhere(std::string text);
    void fail_reads(bool fail);
    void fail_writes(bool fail);

    // Counts the reads of windows from now on (without it, the clipboard
    // cannot tell); `read_by_window` is one such read ("window read <text>").
    void count_window_reads();
    void read_by_window();
    std::optional<uint64_t> text_deliveries() override;
    bool wait_for_delivery(uint64_t seen, std::chrono::milliseconds timeout) override;

private:
    std::shared_ptr<DesktopJournal> m_journal;
    mutable std::mutex m_mutex;
    std::string m_text;
    std::optional<std::string> m_selection;
    std::optional<platform::ClipboardError> m_selection_error;
    bool m_reads_fail = false;
    bool m_writes_fail = false;
    bool m_counts_reads = false;
    platform::DeliveryCounter m_window_reads;
};

// Journal: "sleep <ms>". Sleeps of a held duration wait until `release`.
class JournalSleeper final : public common::Sleeper {
public:
    explicit JournalSleeper(std::shared_ptr<DesktopJournal> journal)
        : m_journal(std::move(journal))
    {
    }

    void sleep_for(std::chrono::milliseconds duration) override;

    void hold(std::chrono::milliseconds duration);
    // Lets every held sleep (and later ones of that duration) go on.
    void release();
    // Waits until `count` sleeps are waiting at the gate.
    bool wait_for_held(size_t count, std::chrono::milliseconds timeout);

private:
    std::shared_ptr<DesktopJournal> m_journal;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<int64_t> m_held;
    size_t m_waiting = 0;
};

}
