#include "platform/permissions.h"

#include <fmt/format.h>

#include <atomic>
#include <future>
#include <memory>

namespace murmaline::platform {

std::string_view microphone_status_name(MicrophoneStatus status)
{
    switch (status) {
    case MicrophoneStatus::NotDetermined:
        return "not_determined";
    case MicrophoneStatus::Restricted:
        return "restricted";
    case MicrophoneStatus::Denied:
        return "denied";
    case MicrophoneStatus::Authorized:
        return "authorized";
    case MicrophoneStatus::Unknown:
        break;
    }
    return "unknown";
}

MicrophoneStatus microphone_status_from_value(int64_t value)
{
    // The check comes before the cast so that only 0 to 3 are converted: 3 gives Authorized, while
    // -1 and 7 give Unknown.
    if (value < 0 || value > 3)
        return MicrophoneStatus::Unknown;
    return static_cast<MicrophoneStatus>(value);
}

MicrophoneStatus microphone_authorization_status(PermissionProbe& probe)
{
    auto value = probe.microphone_authorization();
    // A system that cannot be asked counts as a refusal, so request_microphone_permission answers
    // false without making a request or waiting.
    if (!value)
        return MicrophoneStatus::Denied;
    return microphone_status_from_value(*value);
}

namespace {

// The sending half of a one-shot answer. The first call delivers the value;
// later calls are ignored. When every copy is gone without a call, the
// promise breaks and the waiting side stops waiting.
class OneShotAnswer {
public:
    // std::function needs a copyable callable and std::promise can only be moved, so the promise
    // sits behind a shared pointer. The flag is shared too, which makes "first call" hold across
    // all copies and threads.
    OneShotAnswer()
        : m_promise(std::make_shared<std::promise<bool>>())
        , m_sent(std::make_shared<std::atomic<bool>>(false))
    {
    }

    // Call this once per answer; a promise hands out its future a single time and throws on a
    // second request.
    std::future<bool> future() { return m_promise->get_future(); }

    void operator()(bool value) const
    {
        // exchange returns the old value, so exactly one caller sees false and goes on. A second
        // set_value would throw.
        if (m_sent->exchange(true))
            return;
        // Nobody may be waiting any more; the value is then simply dropped.
        m_promise->set_value(value);
    }

private:
    std::shared_ptr<std::promise<bool>> m_promise;
    std::shared_ptr<std::atomic<bool>> m_sent;
};

constexpr char microphone_timeout_text[] = "Timed out waiting for macOS Microphone permission";

std::expected<void, std::string> open_pane(SettingsPane pane, SettingsOpener const& opener, std::string_view name)
{
    auto output = open_settings_pane(pane, opener);
    if (!output)
        return std::unexpected(fmt::format("failed to open {} settings: {}", name, output.error()));
    if (!output->success())
        return std::unexpected(fmt::format("failed to open {} settings (exit status: {})", name, output->status_text()));
    return {};
}

}

std::expected<bool, std::string> request_microphone_permission(PermissionProbe& probe, std::chrono::milliseconds timeout)
{
    switch (microphone_authorization_status(probe)) {
    case MicrophoneStatus::Authorized:
        return true;
    case MicrophoneStatus::Restricted:
    case MicrophoneStatus::Denied:
        return false;
    case MicrophoneStatus::NotDetermined:
    case MicrophoneStatus::Unknown:
        break;
    }
    // The deadline is fixed before the request, so time spent inside the probe's call counts too:
    // with a 60 s timeout and a call of 2 s, 58 s remain for the answer.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::future<bool> answer;
    {
        // The inner scope destroys this local copy before the wait. If it lived on, a probe that
        // drops its copies unanswered could not break the promise, and the caller would sit out
        // the whole timeout.
        OneShotAnswer completion;
        answer = completion.future();
        if (auto requested = probe.request_microphone_access(completion); !requested)
            return std::unexpected(requested.error());
    }
    if (answer.wait_until(deadline) != std::future_status::ready)
        return std::unexpected(microphone_timeout_text);
    try {
        return answer.get();
    } catch (std::future_error const&) {
        // The system dropped the request without answering.
        return std::unexpected(microphone_timeout_text);
    }
}

std::expected<void, std::string> open_microphone_privacy_settings(SettingsOpener const& opener)
{
    return open_pane(SettingsPane::Microphone, opener, "Microphone");
}

std::expected<void, std::string> open_accessibility_privacy_settings(SettingsOpener const& opener)
{
    return open_pane(SettingsPane::Accessibility, opener, "Accessibility");
}

bool accessibility_trusted_with_prompt(PermissionProbe& probe)
{
    if (probe.accessibility_trusted())
        return true;
    return probe.accessibility_trusted_prompting();
}

std::expected<bool, std::string> request_input_monitoring(PermissionProbe& probe, SettingsOpener const& opener,
    std::function<void()> const& start_listener)
{
    bool granted = probe.input_monitoring_granted();
    if (!granted) {
        probe.request_input_monitoring_access();
        granted = probe.input_monitoring_granted();
    }
    if (granted) {
        if (start_listener)
            start_listener();
        return true;
    }
    if (auto opened = open_input_monitoring_settings(probe, opener); !opened)
        return std::unexpected(opened.error());
    return false;
}

std::expected<void, std::string> open_input_monitoring_settings(PermissionProbe& probe, SettingsOpener const& opener)
{
    auto notice = probe.input_monitoring_notice();
    if (!notice)
        return open_pane(SettingsPane::InputMonitoring, opener, "Input Monitoring");
    std::expected<void, std::string> shown = std::unexpected(std::string("notifications are unavailable"));
    if (opener.show_notice)
        shown = opener.show_notice(notice->title, notice->body);
    if (!shown)
        return std::unexpected(fmt::format("failed to open Input Monitoring settings: {}", shown.error()));
    return {};
}

}
