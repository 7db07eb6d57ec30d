#pragma once

// Puts the user's clipboard text back after a paste injection, once the
// insert delay has passed and only when the clipboard still holds the
// injected text (otherwise the user or an application copied something
// meanwhile, and that stays).
//
// At most one restore is pending: each newer injection supersedes it. When
// injections overlap, the newer one takes over the pending restore's
// original text instead of the older injection's text, so the clipboard
// always ends with what the user had before the first of them. A restore and
// an injection's read-then-write of the clipboard never interleave.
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

namespace murmaline::lib {

class ClipboardRestore : public std::enable_shared_from_this<ClipboardRestore> {
public:
    // Reads the clipboard, then writes `text` to it, superseding the pending
    // restore. Answers the text a restore should bring back: what the
    // clipboard held (the pending restore's original when it still held the
    // pending injection's text), or nothing when it could not be read. A
    // failed write leaves the pending restore in place.
    std::expected<std::optional<std::string>, platform::ClipboardError> replace_clipboard(platform::ClipboardBackend& clipboard, std::string const& text);

    // Schedules the restore of `previous` after `delay`, superseding any
    // pending one. The object must be owned by a shared pointer; the task
    // keeps it alive until it has run.
    void schedule(common::TaskRuntime& runtime, common::Sleeper& sleeper,
        std::shared_ptr<platform::ClipboardBackend> clipboard, std::string injected, std::string previous,
        std::chrono::milliseconds delay);

private:
    struct Pending {
        uint64_t generation;
        std::string injected;
        std::string previous;
    };

    void run_restore(platform::ClipboardBackend& clipboard, uint64_t generation);

    // Held across each read-then-write of the clipboard.
    std::mutex m_sequence;
    uint64_t m_generation = 0;
    std::optional<Pending> m_pending;
};

// The conditional restore itself: writes `previous` back when the clipboard
// still holds `injected`, and logs the outcome.
void restore_clipboard_if_unchanged(platform::ClipboardBackend& clipboard, std::string const& injected, std::string const& previous);

}
