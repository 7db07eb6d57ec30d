#include "context_capture/context_capture.h"

#include "common/clock.h"

#include <fmt/format.h>

#include <ctime>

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
        { "capturedAt", rfc3339_utc(captured_at) },
        { "recordingMode", recording_mode ? Json(*recording_mode) : Json(nullptr) },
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
        { "capturedAt", rfc3339_utc(captured_at) },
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

std::string rfc3339_utc(std::chrono::system_clock::time_point time)
{
    auto since_epoch = time.time_since_epoch();
    auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
    std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc {};
    gmtime_r(&whole, &utc);
    std::string fraction;
    if (nanos % 1'000'000 == 0 && nanos != 0)
        fraction = fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0 && nanos != 0)
        fraction = fmt::format(".{:06}", nanos / 1'000);
    else if (nanos != 0)
        fraction = fmt::format(".{:09}", nanos);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
        utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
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
