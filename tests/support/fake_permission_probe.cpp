/*
 * Answers permission queries from values the test sets beforehand and counts the requests and
 * prompts made. A microphone request follows the scripted answer mode: it completes inside the
 * call, on a thread of its own, later through answer_kept_request, or not at all. One mutex guards
 * the script, the counters, the kept completion and the list of late threads.
 */
#include "support/fake_permission_probe.h"

namespace murmaline::testing {

FakePermissionProbe::~FakePermissionProbe()
{
    // A std::thread destroyed while still joinable ends the process, so late threads are joined
    // first.
    join_late_answers();
}

void FakePermissionProbe::set_microphone_value(std::optional<int64_t> value)
{
    std::lock_guard lock(m_mutex);
    m_microphone = value;
}

void FakePermissionProbe::set_request_answer(Answer answer, bool granted, std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_answer = answer;
    m_granted = granted;
    m_delay = delay;
}

void FakePermissionProbe::set_request_error(std::string error)
{
    std::lock_guard lock(m_mutex);
    m_request_error = std::move(error);
}

void FakePermissionProbe::set_accessibility(bool trusted, bool trusted_after_prompt)
{
    std::lock_guard lock(m_mutex);
    m_trusted = trusted;
    m_trusted_after_prompt = trusted_after_prompt;
}

void FakePermissionProbe::set_input_monitoring(bool granted, bool granted_after_request)
{
    std::lock_guard lock(m_mutex);
    m_input_monitoring = granted;
    m_input_after_request = granted_after_request;
}

void FakePermissionProbe::set_input_monitoring_notice(std::optional<platform::PermissionNotice> notice)
{
    std::lock_guard lock(m_mutex);
    m_input_notice = std::move(notice);
}

size_t FakePermissionProbe::microphone_requests() const
{
    std::lock_guard lock(m_mutex);
    return m_microphone_requests;
}

size_t FakePermissionProbe::accessibility_prompts() const
{
    std::lock_guard lock(m_mutex);
    return m_prompts;
}

size_t FakePermissionProbe::input_monitoring_requests() const
{
    std::lock_guard lock(m_mutex);
    return m_input_requests;
}

void FakePermissionProbe::answer_kept_request(bool granted)
{
    // The completion is moved out under the lock and called after it is released, so it may query
    // this probe again. Clearing m_kept means a second call does nothing.
    std::function<void(bool)> kept;
    {
        std::lock_guard lock(m_mutex);
        kept = std::move(m_kept);
        m_kept = nullptr;
    }
    if (kept)
        kept(granted);
}

void FakePermissionProbe::join_late_answers()
{
    std::vector<std::thread> late;
    {
        std::lock_guard lock(m_mutex);
        // Swapping the list out lets the joins run without the mutex, which a late completion may
        // need if it calls the probe.
        late.swap(m_late);
    }
    for (auto& thread : late)
        thread.join();
}

std::optional<int64_t> FakePermissionProbe::microphone_authorization()
{
    std::lock_guard lock(m_mutex);
    return m_microphone;
}

std::expected<void, std::string> FakePermissionProbe::request_microphone_access(std::function<void(bool)> completion)
{
    std::lock_guard lock(m_mutex);
    // Counted before the error check, so failed requests count too. A set error takes precedence
    // over the answer mode, and the completion is then not called.
    ++m_microphone_requests;
    if (m_request_error)
        return std::unexpected(*m_request_error);
    switch (m_answer) {
    case Answer::Immediately:
        // Runs with m_mutex held, so this completion must not call back into the probe.
        completion(m_granted);
        break;
    case Answer::Late:
        // The thread gets copies of the answer and delay, so changing the script later does not
        // affect a request already under way.
        m_late.emplace_back([completion = std::move(completion), granted = m_granted, delay = m_delay] {
            std::this_thread::sleep_for(delay);
            completion(granted);
        });
        break;
    case Answer::Never:
        // Only one completion is kept; a newer request replaces it.
        m_kept = std::move(completion);
        break;
    case Answer::Dropped:
        break;
    }
    return {};
}

bool FakePermissionProbe::accessibility_trusted()
{
    std::lock_guard lock(m_mutex);
    return m_trusted;
}

bool FakePermissionProbe::accessibility_trusted_prompting()
{
    std::lock_guard lock(m_mutex);
    ++m_prompts;
    // The prompt's outcome is not stored: accessibility_trusted still returns m_trusted
    // afterwards.
    return m_trusted || m_trusted_after_prompt;
}

bool FakePermissionProbe::input_monitoring_granted()
{
    std::lock_guard lock(m_mutex);
    return m_input_monitoring;
}

void FakePermissionProbe::request_input_monitoring_access()
{
    std::lock_guard lock(m_mutex);
    ++m_input_requests;
    // Unlike the accessibility prompt, this grant sticks and later queries see it.
    if (m_input_after_request)
        m_input_monitoring = true;
}

std::optional<platform::PermissionNotice> FakePermissionProbe::input_monitoring_notice()
{
    std::lock_guard lock(m_mutex);
    return m_input_notice;
}

}
