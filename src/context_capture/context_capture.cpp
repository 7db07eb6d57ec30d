#include "context_capture/context_capture.h"

#include "common/clock.h"
#include "common/rfc3339.h"

namespace murmaline::context_capture {

namespace {

Json unavailable(std::string const& reason)
{
    return Json { { "available", false }, { "reason", reason } };
}

}

Json unavailable_text_context(std::string const& reason, std::optional<std::string> const& recording_mode,
    std::string const& app_version, std::chrono::system_clock::time_point captured_at)
{
    return Json {
        { "capturedAt", common::format_rfc3339(captured_at) },
        { "recordingMode", common::json_or_null(recording_mode) },
        { "appVersion", app_version },
        { "foregroundWindow", unavailable(reason) },
        { "focusedControl", unavailable(reason) },
        { "keyboard", unavailable("Not required on macOS") },
        { "uiAutomation", unavailable(reason) },
        { "inspection", { { "nativeTextContextAvailable", false }, { "reason", reason }, { "strategy", Json::array({ "macos-accessibility" }) }, { "uiAutomationScore", 0 } } },
    };
}

Json unavailable_document_scan(std::string const& reason, std::chrono::system_clock::time_point captured_at)
{
    return Json {
        { "capturedAt", common::format_rfc3339(captured_at) },
        { "foregroundWindow", unavailable(reason) },
        { "focusedControl", { { "available", false } } },
        { "available", false },
        { "source", nullptr },
        { "charCount", 0 },
        { "truncated", false },
        { "text", nullptr },
        { "reason", reason },
    };
}

Json UntrustedContextCapture::capture_focused_text_context(std::optional<std::string> const& recording_mode, std::string const& app_version)
{
    return unavailable_text_context(context_permission_required, recording_mode, app_version, m_clock.wall_now());
}

Json UntrustedContextCapture::capture_focused_document_text()
{
    return unavailable_document_scan(context_permission_required, m_clock.wall_now());
}

}
