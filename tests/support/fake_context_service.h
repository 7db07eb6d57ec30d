#pragma once

// The context endpoints for tests: scripted answers per method and path, and
// every request recorded in order. Safe to use from several tasks at once.

#include "services/context_service.h"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace murmaline::testing {

struct ContextCall {
    services::ContextMethod method;
    std::string path;
    std::optional<std::string> workflow_id;
    std::optional<Json> body;

    // "GET /transcriptions/context/session wf-1"
    std::string summary() const;
};

class FakeContextService final : public services::ContextService {
public:
    std::expected<Json, std::string> request(services::ContextMethod method, std::string const& path,
        std::optional<std::string> const& workflow_id, std::optional<Json> const& body) override;

    // Answers are given in order; the last one repeats. Without any, {}.
    void answer(services::ContextMethod method, std::string const& path, std::expected<Json, std::string> answer);
    std::vector<ContextCall> calls() const;
    std::vector<std::string> call_summaries() const;

private:
    using Key = std::pair<services::ContextMethod, std::string>;
    mutable std::mutex m_mutex;
    std::map<Key, std::deque<std::expected<Json, std::string>>> m_answers;
    std::vector<ContextCall> m_calls;
};

}
