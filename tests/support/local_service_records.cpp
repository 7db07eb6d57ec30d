/*
 * Builds the answers a test scripts and looks things up in the requests the service recorded. The
 * builders start from a default answer and change what they need, while with_header and after
 * return changed copies, so calls chain and a shared base answer stays as it was. The lookups are
 * plain scans over the request's own vectors and take no lock.
 */
#include "support/local_service.h"

#include "common/text.h"

namespace murmaline::testing {

ScriptedAnswer ScriptedAnswer::json(Json const& body, int status)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = body.dump();
    return answer;
}

ScriptedAnswer ScriptedAnswer::text(std::string body, int status, std::string content_type)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.content_type = std::move(content_type);
    return answer;
}

ScriptedAnswer ScriptedAnswer::empty(int status)
{
    ScriptedAnswer answer;
    answer.status = status;
    // Clears the default "application/json", as there is no body for it to describe.
    answer.content_type.clear();
    return answer;
}

ScriptedAnswer ScriptedAnswer::closed()
{
    ScriptedAnswer answer;
    answer.close_connection = true;
    return answer;
}

ScriptedAnswer ScriptedAnswer::with_header(std::string name, std::string value) const
{
    ScriptedAnswer answer = *this;
    answer.headers.emplace_back(std::move(name), std::move(value));
    return answer;
}

ScriptedAnswer ScriptedAnswer::after(std::chrono::milliseconds wait) const
{
    ScriptedAnswer answer = *this;
    answer.delay = wait;
    return answer;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (auto const& [key, value] : headers)
        if (common::iequals_ascii(key, name))
            return value;
    return std::nullopt;
}

size_t RecordedRequest::header_count(std::string_view name) const
{
    size_t count = 0;
    for (auto const& [key, value] : headers)
        count += common::iequals_ascii(key, name) ? 1 : 0;
    return count;
}

Json RecordedRequest::json() const
{
    // The false turns exceptions off, so bad input gives a discarded value instead of a throw. An
    // empty body, such as that of a multipart form, is bad input too.
    return Json::parse(body, nullptr, false);
}

// The pointer leads into this request's parts, so keep the request alive while using it. With
// duplicate names the first part wins.
RecordedPart const* RecordedRequest::part(std::string_view name) const
{
    for (auto const& part : parts)
        if (part.name == name)
            return &part;
    return nullptr;
}

std::vector<std::string> RecordedRequest::part_names() const
{
    std::vector<std::string> names;
    for (auto const& part : parts)
        names.push_back(part.name);
    return names;
}

}
