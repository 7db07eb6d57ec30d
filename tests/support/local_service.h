#pragma once

// A local stand-in for the transcription service: an HTTP server on
// 127.0.0.1 with a random port, answering what a test scripts and recording
// every request it reads.
//
//   LocalService service;
//   service.on("GET", "/version", ScriptedAnswer::json({ { "version", "1.2.3" } }));
//   service.on("POST", "/transcriptions", ScriptedAnswer::json({ { "text", "hi" } }).after(200ms));
//   auto client = backend::backend_client_new(service.url(), "key");
//   ...
//   EXPECT_EQ(service.request_count("GET", "/version"), 1u);
//   auto request = service.last_request();          // method, raw target, headers, body, parts
//   EXPECT_EQ(request->part_names(), (std::vector<std::string> { "file", "profile_id" }));
//   EXPECT_EQ(service.accepted_connections(), 1u);
//
// Paths are matched against the raw request path (before "?", not decoded);
// a "*" segment matches any one segment and a final "**" whatever follows.
// The latest script that matches wins. A request nothing matches is answered
// 404 {"detail": "no scripted answer for <METHOD> <path>"}.

#include "common/json.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmaline::testing {

struct ScriptedAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string content_type = "application/json";
    // Waited after the request has been read and recorded, before answering.
    std::chrono::milliseconds delay { 0 };
    // Close the connection after reading the request, without an answer.
    bool close_connection = false;

    static ScriptedAnswer json(Json const& body, int status = 200);
    static ScriptedAnswer text(std::string body, int status = 200, std::string content_type = "text/plain");
    // No body at all (204 by default).
    static ScriptedAnswer empty(int status = 204);
    static ScriptedAnswer closed();

    ScriptedAnswer with_header(std::string name, std::string value) const;
    ScriptedAnswer after(std::chrono::milliseconds wait) const;
};

struct RecordedPart {
    std::string name;
    // None when the part had no file name.
    std::optional<std::string> file_name;
    std::string content_type;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    // The request target as sent: raw path and query.
    std::string target;
    // The raw path: the target before "?".
    std::string path;
    // Every header line as received, sorted by name (case-insensitively).
    std::vector<std::pair<std::string, std::string>> headers;
    // The body as received; empty for a multipart form, whose parts are below.
    std::string body;
    // The parts of a multipart form, in their order.
    std::vector<RecordedPart> parts;

    // The first value of the header (name compared case-insensitively).
    std::optional<std::string> header(std::string_view name) const;
    size_t header_count(std::string_view name) const;
    // The body as JSON; a discarded value when it is not JSON.
    Json json() const;
    RecordedPart const* part(std::string_view name) const;
    std::vector<std::string> part_names() const;
};

using Responder = std::function<ScriptedAnswer(RecordedRequest const&)>;

class LocalService {
public:
    // Starts listening at once; the service is ready when this returns.
    LocalService();
    ~LocalService();
    LocalService(LocalService const&) = delete;
    LocalService& operator=(LocalService const&) = delete;

    // "http://127.0.0.1:<port>", without a trailing "/".
    std::string const& url() const;
    int port() const;

    // The same answer to every matching request.
    void on(std::string method, std::string path, ScriptedAnswer answer);
    // Answers in turn; the last one repeats.
    void on(std::string method, std::string path, std::vector<ScriptedAnswer> answers);
    // An answer computed from the request.
    void on(std::string method, std::string path, Responder responder);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
    size_t request_count() const;
    size_t request_count(std::string_view method, std::string_view path) const;
    std::optional<RecordedRequest> last_request() const;
    // TCP connections accepted so far.
    size_t accepted_connections() const;
    // Waits until at least `count` requests have been recorded.
    bool wait_for_requests(size_t count, std::chrono::milliseconds timeout) const;
    // Forgets the recorded requests (scripts and the connection count stay).
    void clear_requests();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
