/*
 * Turns the method enum into its wire name and looks up headers without regard to case; has_header
 * goes through find_header, so both share one matching rule.
 */
#include "backend/http_transport.h"

#include "common/text.h"

namespace murmaline::backend {

std::string_view method_name(HttpMethod method)
{
    switch (method) {
    case HttpMethod::Get:
        return "GET";
    case HttpMethod::Post:
        return "POST";
    case HttpMethod::Put:
        return "PUT";
    case HttpMethod::Delete:
        return "DELETE";
    }
    // Reached by a value outside the four enumerators, which still gets a name.
    return "GET";
}

bool has_header(std::vector<HttpHeader> const& headers, std::string_view name)
{
    return find_header(headers, name).has_value();
}

std::optional<std::string> find_header(std::vector<HttpHeader> const& headers, std::string_view name)
{
    for (auto const& header : headers)
        if (common::iequals_ascii(header.name, name))
            return header.value;
    return std::nullopt;
}

}
