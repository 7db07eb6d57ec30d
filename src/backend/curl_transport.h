#pragma once

// The HTTP transport of the product, over libcurl.
//
// Connection pool: libcurl keeps open connections inside each easy handle and
// does not support sharing one connection cache between threads that send at
// the same time. So the transport keeps the easy handles themselves: a
// request takes an idle handle (the one used last first, with its warm
// connections), sends, and gives it back; requests at the same time take
// different handles. DNS answers and TLS sessions are shared by all handles.
// The transport lives as long as any client that holds it, so replacing the
// stored client never cuts a request that a clone has in flight.
//
// Policy, fixed for every request: redirects are never followed (a 3xx is an
// answer like any other), TLS peers and host names are always verified, only
// http and https are spoken, header names and values with control
// characters are refused, and `Expect: 100-continue` is not used.

#include "backend/curl_handles.h"
#include "backend/http_transport.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace murmaline::backend {

class CurlTransport final : public HttpTransport {
public:
    CurlTransport();
    ~CurlTransport() override;
    CurlTransport(CurlTransport const&) = delete;
    CurlTransport& operator=(CurlTransport const&) = delete;

    std::expected<HttpResponse, HttpError> send(HttpRequest const& request) override;

private:
    CurlEasy acquire();
    void release(CurlEasy handle);
    static void lock_share(CURL* handle, curl_lock_data data, curl_lock_access access, void* self);
    static void unlock_share(CURL* handle, curl_lock_data data, void* self);

    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_share_locks;
    CurlShare m_share;
    std::mutex m_pool_mutex;
    // Declared last: the handles go before the share they are attached to.
    std::vector<CurlEasy> m_idle;
};

// The transport of the whole process, made on first use and kept until exit.
std::shared_ptr<HttpTransport> shared_http_transport();

// A content type the HTTP client accepts for a form part: "type/subtype"
// made of token characters, optionally followed by parameters.
bool is_valid_content_type(std::string_view content_type);
// A header name made of token characters.
bool is_valid_header_name(std::string_view name);
// A header value without control characters (tab allowed).
bool is_valid_header_value(std::string_view value);

}
