#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace murmaline::testing {

// A listener on a Unix socket that runs as another user (a forked child that
// drops to `uid`), standing for a socket someone else planted where the
// program looks for its own. It accepts every connection and counts what it
// is sent. Starting it needs root: `start` gives nothing otherwise. The
// child is killed on destruction.
class ForeignListener {
public:
    static constexpr uid_t nobody = 65534;

    static bool can_run() { return ::geteuid() == 0; }
    static std::optional<ForeignListener> start(std::filesystem::path const& socket_path, uid_t uid = nobody);
    ForeignListener(ForeignListener&& other) noexcept;
    ~ForeignListener();

    // Connections accepted and bytes received so far; waits `settle` for
    // late reports.
    struct Tally {
        size_t connections = 0;
        size_t bytes = 0;
    };
    Tally tally(std::chrono::milliseconds settle = std::chrono::milliseconds(200));

private:
    ForeignListener(pid_t pid, int reports)
        : m_pid(pid)
        , m_reports(reports)
    {
    }
    pid_t m_pid = -1;
    int m_reports = -1;
    Tally m_tally;
};

}
