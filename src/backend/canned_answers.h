#pragma once

// Mock-service mode: the canned answers, by method and path pattern, and the
// transport that answers from them without sending anything.
//
// The core knows the answers of no endpoint. Each subsystem registers those
// of its own endpoints in a `register_<subsystem>_canned_answers` function,
// and the wiring of the subsystems (commands/canned_answer_registry.cpp)
// calls them all. A request that no entry matches gets a minimal success:
// status 200 with the body "{}". The latest registration that matches wins,
// so a more specific answer may be added after a general one.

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

    struct Route {
        HttpMethod method;
        std::string pattern;
        auto operator<=>(Route const&) const = default;
    };
    // What each registration answers, in the order they were added.
    std::vector<Route> routes() const;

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

// The canned answers of the process, filled once on first use by
// `register_all_canned_answers`.
CannedAnswers& canned_answers();
// Adds every subsystem's canned answers to `answers`. Declared here and
// defined by the wiring of the subsystems, which knows them: so that the
// answers are there on first use in every program and test that links the
// core, whether or not it ran the application's setup.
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
