/*
 * Answers service requests from a registry instead of the network. CannedTransport::send reduces a
 * request to method, path, query, headers and JSON body, and CannedAnswers::answer runs the
 * handler of the newest entry that fits. A mutex guards the entries, so they can be added while
 * requests are being answered. The registry and its transport are each made once, on first use,
 * and kept until the process ends.
 */
#include "backend/canned_answers.h"

#include "backend/url_parts.h"

#include <ranges>

namespace murmaline::backend {

namespace {

// The pieces are views into `path`. A leading "/" gives an empty first segment and a trailing one
// an empty last segment, so "/me/" does not match "/me".
std::vector<std::string_view> segments(std::string_view path)
{
    std::vector<std::string_view> result;
    for (auto segment : std::views::split(path, '/'))
        result.emplace_back(segment.begin(), segment.end());
    return result;
}

CannedRequest canned_request(HttpRequest const& request)
{
    std::string target = request.service_path;
    // Without a service path, as for an address outside the client's base, the path of the full
    // URL is matched instead.
    if (target.empty()) {
        if (auto parts = parse_url(request.url))
            target = parts->path_and_query;
    }
    CannedRequest canned;
    canned.method = request.method;
    size_t question = target.find('?');
    // Without a "?" the position is npos, and substr then takes the whole target.
    canned.path = target.substr(0, question);
    if (question != std::string::npos)
        canned.query = target.substr(question + 1);
    canned.headers = request.headers;
    if (auto const* text = std::get_if<std::string>(&request.body)) {
        if (auto parsed = common::parse_untrusted_json(*text))
            canned.json_body = std::move(*parsed);
    }
    return canned;
}

}

bool path_matches(std::string_view pattern, std::string_view path)
{
    auto wanted = segments(pattern);
    auto given = segments(path);
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i] == "**" && i + 1 == wanted.size())
            return true;
        if (i >= given.size())
            return false;
        if (wanted[i] != "*" && wanted[i] != given[i])
            return false;
    }
    // Refuses a path with segments left over: "/me" has two, "/me/5" three.
    return wanted.size() == given.size();
}

void CannedAnswers::add(HttpMethod method, std::string pattern, CannedHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back({ method, std::move(pattern), std::move(handler) });
}

void CannedAnswers::add_json(HttpMethod method, std::string pattern, Json answer)
{
    add(method, std::move(pattern), [answer = std::move(answer)](CannedRequest const&) { return CannedAnswer::json(answer); });
}

std::optional<CannedAnswer> CannedAnswers::answer(CannedRequest const& request) const
{
    CannedHandler handler;
    {
        std::lock_guard lock(m_mutex);
        for (auto const& entry : std::views::reverse(m_entries)) {
            if (entry.method == request.method && path_matches(entry.pattern, request.path)) {
                // Copied, because once the lock is released an add may move the entries in memory.
                handler = entry.handler;
                break;
            }
        }
    }
    // Called outside the lock: a handler may look at other answers.
    if (!handler)
        return std::nullopt;
    return handler(request);
}

std::vector<CannedAnswers::Route> CannedAnswers::routes() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Route> result;
    for (auto const& entry : m_entries)
        result.push_back({ entry.method, entry.pattern });
    return result;
}

CannedAnswers& canned_answers()
{
    // Never deleted, so it stays usable while other static objects are destroyed. Registration
    // gets the registry as an argument and must not call canned_answers(), which is still
    // initialising.
    static CannedAnswers* answers = [] {
        auto* registry = new CannedAnswers();
        register_all_canned_answers(*registry);
        return registry;
    }();
    return *answers;
}

std::expected<HttpResponse, HttpError> CannedTransport::send(HttpRequest const& request)
{
    if (request.build_failure)
        return std::unexpected(HttpError { HttpError::Kind::Failed, *request.build_failure });
    // A request without a matching entry gets the default answer, status 200 with "{}".
    CannedAnswer answer = m_answers.answer(canned_request(request)).value_or(CannedAnswer {});
    HttpResponse response;
    response.status = answer.status;
    response.headers.push_back({ "content-type", "application/json" });
    response.body = std::move(answer.body);
    return response;
}

std::shared_ptr<HttpTransport> canned_transport()
{
    static auto* transport = new std::shared_ptr<HttpTransport>(std::make_shared<CannedTransport>(canned_answers()));
    return *transport;
}

}
