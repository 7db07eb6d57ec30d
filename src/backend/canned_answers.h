#pragma once

// Mock-service mode: the canned answers, by method and path pattern, and the
// transport that answers from them without sending anything.
//
// Each subsystem registers the canned answers of its own endpoints in a
// `register_<subsystem>_canned_answers(CannedAnswers&)` function, called from
// canned_answer_registry.cpp. A request that no entry matches gets a minimal
// success: status 200 with the body "{}". The latest registration that
// matches wins, so a more specific answer may be added after a general one.

#include "backend/http_transport.h"
#include "common/json.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::backend {

struct CannedRequest {
    HttpMethod method = HttpMethod::Get;
    // The service path without the query, for example "/me/macros/5".
    std::string path;
    // After the "?", without it; empty when there is none.
    std::string query;
    std::vector<HttpHeader> headers;
    // The body when it is JSON text.
    std::optional<Json> json_body;
};

struct CannedAnswer {
    long status = 200;
    std::string body = "{}";

    static CannedAnswer json(Json const& value, long status = 200) { return { status, value.dump() }; }
};

using CannedHandler = std::function<CannedAnswer(CannedRequest const&)>;

class CannedAnswers {
public:
    // `pattern`: a path whose "*" segments match any one segment and whose
    // final "**" matches whatever follows (also nothing).
    void add(HttpMethod method, std::string pattern, CannedHandler handler);
    void add_json(HttpMethod method, std::string pattern, Json answer);

    std::optional<CannedAnswer> answer(CannedRequest const& request) const;

private:
    struct Entry {
        HttpMethod method;
        std::string pattern;
        CannedHandler handler;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

bool path_matches(std::string_view pattern, std::string_view path);

// The canned answers of the process, filled once on first use.
CannedAnswers& canned_answers();
void register_all_canned_answers(CannedAnswers& answers);

class CannedTransport final : public HttpTransport {
public:
    explicit CannedTransport(CannedAnswers const& answers)
        : m_answers(answers)
    {
    }

    std::expected<HttpResponse, HttpError> send(HttpRequest const& request) override;

private:
    CannedAnswers const& m_answers;
};

// A transport over `canned_answers()`, shared by the process.
std::shared_ptr<HttpTransport> canned_transport();

}
