#pragma once

#include "platform/permission_probe.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace murmaline::testing {

// A permission probe with scripted answers. The microphone request can be
// answered at once, late (from another thread, after a delay), never (the
// completion is kept), or not at all (the completion is dropped).
class FakePermissionProbe final : public platform::PermissionProbe {
public:
    enum class Answer { Immediately, Late, Never, Dropped };

    ~FakePermissionProbe() override;

    void set_microphone_value(std::optional<int64_t> value);
    void set_request_answer(Answer answer, bool granted = true, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void set_request_error(std::string error);
    void set_accessibility(bool trusted, bool trusted_after_prompt);
    void set_input_monitoring(bool granted, bool granted_after_request);
    void set_input_monitoring_notice(std::optional<platform::PermissionNotice> notice);

    size_t microphone_requests() const;
    size_t accessibility_prompts() const;
    size_t input_monitoring_requests() const;
    // Calls a completion kept by Answer::Never.
    void answer_kept_request(bool granted);
    // Waits for late answers to have been sent.
    void join_late_answers();

    std::optional<int64_t> microphone_authorization() override;
    std::expected<void, std::string> request_microphone_access(std::function<void(bool)> completion) override;
    bool accessibility_trusted() override;
    bool accessibility_trusted_prompting() override;
    bool input_monitoring_granted() override;
    void request_input_monitoring_access() override;
    std::optional<platform::PermissionNotice> input_monitoring_notice() override;

private:
    mutable std::mutex m_mutex;
    std::optional<int64_t> m_microphone = 3;
    Answer m_answer = Answer::Immediately;
    bool m_granted = true;
    std::chrono::milliseconds m_delay { 0 };
    std::optional<std::string> m_request_error;
    bool m_trusted = false;
    bool m_trusted_after_prompt = false;
    bool m_input_monitoring = false;
    bool m_input_after_request = false;
    std::optional<platform::PermissionNotice> m_input_notice;
    size_t m_microphone_requests = 0;
    size_t m_prompts = 0;
    size_t m_input_requests = 0;
    std::function<void(bool)> m_kept;
    std::vector<std::thread> m_late;
};

}
