/*
 * Answers context requests from scripted queues and records each one. Under a single mutex,
 * request() logs the call and then takes its answer, so the log has the same order as the answers
 * given out.
 */
#include "support/fake_context_service.h"

namespace murmaline::testing {

namespace {

char const* method_name(services::ContextMethod method)
{
    switch (method) {
    case services::ContextMethod::Get:
        return "GET";
    case services::ContextMethod::Post:
        return "POST";
    case services::ContextMethod::Put:
        return "PUT";
    case services::ContextMethod::Delete:
        return "DELETE";
    }
    return "?";
}

}

// A missing workflow id shows as "-", and the body is left out.
std::string ContextCall::summary() const
{
    return std::string(method_name(method)) + " " + path + " " + workflow_id.value_or("-");
}

std::expected<Json, std::string> FakeContextService::request(services::ContextMethod method, std::string const& path,
    std::optional<std::string> const& workflow_id, std::optional<Json> const& body)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back({ method, path, workflow_id, body });
    // Method and exact path choose the queue; workflow id and body play no part.
    auto it = m_answers.find({ method, path });
    if (it == m_answers.end() || it->second.empty())
        return Json::object();
    auto answer = it->second.front();
    // With A and B queued, successive calls get A, B, B.
    if (it->second.size() > 1)
        it->second.pop_front();
    return answer;
}

void FakeContextService::answer(services::ContextMethod method, std::string const& path, std::expected<Json, std::string> answer)
{
    std::lock_guard lock(m_mutex);
    m_answers[{ method, path }].push_back(std::move(answer));
}

std::vector<ContextCall> FakeContextService::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> FakeContextService::call_summaries() const
{
    std::vector<std::string> summaries;
    // calls() locks and returns a copy, so this method must not hold the mutex itself.
    for (auto const& call : calls())
        summaries.push_back(call.summary());
    return summaries;
}

}
