#pragma once

// Puts the user's clipboard back after a paste injection, once the insert
// delay has passed and only when the clipboard still holds the injected text
// (otherwise the user or an application copied something meanwhile, and
// that stays). Where the backend reads every format, the whole clipboard
// comes back (an image stays the same bytes), else its text.
//
// At most one restore is pending: each newer injection supersedes it. When
// injections overlap, the newer one takes over the pending restore's
// original instead of the older injection's text, so the clipboard always
// ends with what the user had before the first of them. A restore and an
// injection's read-then-write of the clipboard never interleave.
//
// Injections themselves take turns (`enter_injection`): a later one waits
// until the earlier one's paste has been served, so it cannot take the
// clipboard from under a paste still in flight.
//
// Thread-safe. The waits run as tasks on the task runtime, so the injecting
// task never waits for the restore.

#include "platform/clipboard_backend.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace murmaline::common {
class Sleeper;
class TaskRuntime;
}

namespace murmaline::text_injection {

// What the clipboard held before an injection.
struct PreviousClipboard {
    std::optional<std::string> text;
    std::optional<platform::ClipboardContents> contents;

    bool known() const { return text || contents; }
};

class ClipboardRestore : public std::enable_shared_from_this<ClipboardRestore> {
public:
    // Waits up to `timeout` for the injection before this one to end; the
    // lock is this injection's turn, an empty lock means the wait ran out.
    std::unique_lock<std::timed_mutex> enter_injection(std::chrono::milliseconds timeout);

    // Reads the clipboard, then writes `text` to it, superseding the pending
    // restore. Answers what a restore should bring back: what the clipboard
    // held (the pending restore's original when it still held the pending
    // injection's text); nothing known when it could not be read. A failed
    // write leaves the pending restore in place.
    std::expected<PreviousClipboard, platform::ClipboardError> replace_clipboard(platform::ClipboardBackend& clipboard, std::string const& text);

    // Schedules the restore of `previous` after `delay`, superseding any
    // pending one. The object must be owned by a shared pointer; the task
    // keeps it alive until it has run.
    void schedule(common::TaskRuntime& runtime, common::Sleeper& sleeper,
        std::shared_ptr<platform::ClipboardBackend> clipboard, std::string injected, PreviousClipboard previous,
        std::chrono::milliseconds delay);

    // Keeps `previous` as the pending original without restoring it: the
    // injected text stays on the clipboard for the user, and a later
    // injection still brings back what the user had.
    void keep_pending(std::string injected, PreviousClipboard previous);

private:
    struct Pending {
        uint64_t generation;
        std::string injected;
        PreviousClipboard previous;
    };

    void run_restore(platform::ClipboardBackend& clipboard, uint64_t generation);

    std::timed_mutex m_injection;
    // Held across each read-then-write of the clipboard.
    std::mutex m_sequence;
    uint64_t m_generation = 0;
    std::optional<Pending> m_pending;
};

// The conditional restore itself: writes `previous` back when the clipboard
// still holds `injected`, and logs the outcome.
void restore_clipboard_if_unchanged(platform::ClipboardBackend& clipboard, std::string const& injected, PreviousClipboard const& previous);

}
