#pragma once

// What the focused control shows of the text around the caret and of the
// whole document, as the JSON values of `ContextSnapshot` and
// `DocumentScanSnapshot` (keys sorted). Captures block while they read the
// desktop's accessibility tree and never fail: a problem is written into
// the snapshot as an object whose `available` is false, with a `reason`.

#include "common/json.h"

#include <chrono>
#include <optional>
#include <string>

namespace murmaline::common {
class Clock;
}

namespace murmaline::context_capture {

class ContextCapture {
public:
    virtual ~ContextCapture() = default;
    virtual Json capture_focused_text_context(std::optional<std::string> const& recording_mode, std::string const& app_version) = 0;
    virtual Json capture_focused_document_text() = 0;
};

inline constexpr char const* context_permission_required = "macOS Accessibility permission is required for context capture";

// The snapshots of a capture whose focused-element lookup failed with
// `reason`.
Json unavailable_text_context(std::string const& reason, std::optional<std::string> const& recording_mode,
    std::string const& app_version, std::chrono::system_clock::time_point captured_at);
Json unavailable_document_scan(std::string const& reason, std::chrono::system_clock::time_point captured_at);

// A desktop whose accessibility tree may not be read: every capture reports
// the missing permission.
class UntrustedContextCapture final : public ContextCapture {
public:
    explicit UntrustedContextCapture(common::Clock const& clock)
        : m_clock(clock)
    {
    }
    Json capture_focused_text_context(std::optional<std::string> const& recording_mode, std::string const& app_version) override;
    Json capture_focused_document_text() override;

private:
    common::Clock const& m_clock;
};

}
