#pragma once

#include "backend/http_transport.h"

#include <deque>
#include <mutex>
#include <vector>

namespace murmaline::testing {

// A transport that sends nothing: it keeps every request it is given and
// answers what the test queued (200 "{}" when nothing is queued).
class FakeHttpTransport final : public backend::HttpTransport {
public:
    std::expected<backend::HttpResponse, backend::HttpError> send(backend::HttpRequest const& request) override;

    void queue(backend::HttpResponse response);
    void queue(backend::HttpError error);
    std::vector<backend::HttpRequest> requests() const;

private:
    mutable std::mutex m_mutex;
    std::vector<backend::HttpRequest> m_requests;
    std::deque<std::expected<backend::HttpResponse, backend::HttpError>> m_answers;
};

}
