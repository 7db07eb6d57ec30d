/*
 * Keeps a copy of each request in call order and pairs it with the oldest queued answer, so a test
 * queues responses and errors in the order it expects the sends. One mutex covers both lists.
 */
#include "support/fake_http_transport.h"

namespace murmaline::testing {

std::expected<backend::HttpResponse, backend::HttpError> FakeHttpTransport::send(backend::HttpRequest const& request)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    if (m_answers.empty())
        return backend::HttpResponse { 200, { { "content-type", "application/json" } }, "{}" };
    auto answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

void FakeHttpTransport::queue(backend::HttpResponse response)
{
    std::lock_guard lock(m_mutex);
    m_answers.emplace_back(std::move(response));
}

void FakeHttpTransport::queue(backend::HttpError error)
{
    std::lock_guard lock(m_mutex);
    m_answers.emplace_back(std::unexpected(std::move(error)));
}

std::vector<backend::HttpRequest> FakeHttpTransport::requests() const
{
    std::lock_guard lock(m_mutex);
    // Hands out a copy, so later sends do not change it.
    return m_requests;
}

}
