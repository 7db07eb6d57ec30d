/*
 * Runs a real HTTP server on a loopback port, answers from routes that a test registers and keeps
 * a copy of the requests. The constructor binds the port, starts the accept loop on its own thread
 * and returns once that loop runs. A handler copies the request, looks up the newest matching
 * route, records the request and wakes waiting tests, sits out the scripted delay, and then fills
 * the response or cuts the connection. The destructor cuts delays short, stops the server and
 * shuts down open connections before it joins the listener thread.
 */
#include "support/local_service.h"

#include "backend/canned_answers.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace murmaline::testing {

namespace {

// Headers that the server library adds to a request for its own use.
bool is_library_header(std::string const& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Gives the port of the socket's own end or of its peer, in host byte order. The result is empty
// for a descriptor that is not a socket, for a socket without a peer when the peer is asked for,
// and for families other than IPv4 and IPv6, so arbitrary descriptors can be probed.
std::optional<int> socket_port(int fd, bool peer)
{
    sockaddr_storage address {};
    socklen_t length = sizeof(address);
    int result = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0)
        return std::nullopt;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return std::nullopt;
}

// The server's side of every open connection to `port` (optionally only the
// one whose peer uses `peer_port`). The server library does not show its
// sockets to handlers, so they are found among the process's descriptors.
std::vector<int> connection_sockets(int port, std::optional<int> peer_port)
{
    std::vector<int> found;
    DIR* directory = opendir("/proc/self/fd");
    if (!directory)
        return found;
    while (dirent* entry = readdir(directory)) {
        int fd = std::atoi(entry->d_name);
        // Leaves out the standard streams and the descriptor that this listing itself uses. The
        // entries "." and ".." turn into 0 in atoi and are dropped here too.
        if (fd <= 2 || fd == dirfd(directory))
            continue;
        auto local = socket_port(fd, false);
        auto remote = socket_port(fd, true);
        // With the service on port 4000 and a client on 51000, the server's end has local 4000 and
        // remote 51000 and is taken. The client's end, if it is in this process, has them the
        // other way round and is left alone. The listening socket has no peer, so `remote` is
        // empty for it.
        if (local == port && remote && (!peer_port || remote == peer_port))
            found.push_back(fd);
    }
    closedir(directory);
    return found;
}

}

// Counts the connections the server accepts: the server library hands each
// accepted connection to its task queue as one task.
class CountingTaskQueue final : public httplib::TaskQueue {
public:
    CountingTaskQueue(std::atomic<size_t>& accepted, size_t threads)
        : m_accepted(accepted)
        , m_pool(threads)
    {
    }
    void enqueue(std::function<void()> task) override
    {
        // Counted before the task is queued, so a connection is included by the time its first
        // request is handled. Five requests over one kept-alive connection count once.
        ++m_accepted;
        m_pool.enqueue(std::move(task));
    }
    void shutdown() override { m_pool.shutdown(); }

private:
    std::atomic<size_t>& m_accepted;
    httplib::ThreadPool m_pool;
};

// What the server's threads and the test share. `mutex` guards `stopping`, `routes` and
// `recorded`, while `accepted` is atomic because it is counted outside that lock. `port` and `url`
// are set before the listener thread starts and only read afterwards. Handlers and threads hold
// references to this object, so it must stay in place until they have ended.
struct LocalService::State {
    struct Route {
        std::string method;
        std::string pattern;
        Responder responder;
    };

    httplib::Server server;
    std::thread listener;
    int port = 0;
    std::string url;
    std::atomic<size_t> accepted { 0 };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::vector<Route> routes;
    std::vector<RecordedRequest> recorded;

    RecordedRequest record_head(httplib::Request const& request) const;
    Responder find_responder(RecordedRequest const& request) const;
    void answer(RecordedRequest request, httplib::Request const& raw, httplib::Response& response);
    void install_handlers();
};

RecordedRequest LocalService::State::record_head(httplib::Request const& request) const
{
    RecordedRequest recorded_request;
    recorded_request.method = request.method;
    recorded_request.target = request.target;
    // "/a?x=1" becomes "/a". Without a "?" find returns npos, and substr then keeps the whole
    // target.
    recorded_request.path = request.target.substr(0, request.target.find('?'));
    for (auto const& [name, value] : request.headers)
        if (!is_library_header(name))
            recorded_request.headers.emplace_back(name, value);
    return recorded_request;
}

Responder LocalService::State::find_responder(RecordedRequest const& request) const
{
    std::lock_guard lock(mutex);
    // Searched from the newest route to the oldest, so a test can override an earlier answer by
    // registering the same path again. The responder is returned as a copy and runs after the lock
    // is released, so it may itself call the service.
    for (auto it = routes.rbegin(); it != routes.rend(); ++it)
        if (it->method == request.method && backend::path_matches(it->pattern, request.path))
            return it->responder;
    return nullptr;
}

void LocalService::State::answer(RecordedRequest request, httplib::Request const& raw, httplib::Response& response)
{
    Responder responder = find_responder(request);
    // The responder runs before the request is recorded, so it does not yet find this request in
    // the list. A request without a route gets a 404 that names its method and path.
    ScriptedAnswer scripted = responder ? responder(request)
                                        : ScriptedAnswer::json({ { "detail", "no scripted answer for " + request.method + " " + request.path } }, 404);
    {
        std::unique_lock lock(mutex);
        // Recorded before the delay, so a test can see that a request has arrived while its answer
        // is still held back. The wait below releases the mutex, which lets other requests go on
        // meanwhile.
        recorded.push_back(std::move(request));
        changed.notify_all();
        // The wait ends early when the service stops, so that a test never
        // waits for a long delay at its end.
        changed.wait_for(lock, scripted.delay, [this] { return stopping; });
    }
    if (scripted.close_connection) {
        // The client's port picks out this one connection. It is shut down and not closed, because
        // the server library still owns the descriptor and closes it itself.
        for (int fd : connection_sockets(port, raw.remote_port))
            ::shutdown(fd, SHUT_RDWR);
        response.status = 500;
        return;
    }
    response.status = scripted.status;
    for (auto const& [name, value] : scripted.headers)
        response.set_header(name, value);
    // An answer with neither body nor content type, such as a bare 204, leaves the response
    // content untouched.
    if (!scripted.body.empty() || !scripted.content_type.empty())
        response.set_content(scripted.body, scripted.content_type.c_str());
}

void LocalService::State::install_handlers()
{
    auto plain = [this](httplib::Request const& request, httplib::Response& response) {
        RecordedRequest recorded_request = record_head(request);
        recorded_request.body = request.body;
        answer(std::move(recorded_request), request, response);
    };
    // Reads the body through the library's content reader, so multipart uploads are kept part by
    // part and other bodies as raw bytes.
    auto with_body = [this](httplib::Request const& request, httplib::Response& response, httplib::ContentReader const& reader) {
        RecordedRequest recorded_request = record_head(request);
        if (request.is_multipart_form_data()) {
            reader(
                [&](httplib::MultipartFormData const& part) {
                    // An empty file name is stored as absent, which tells a plain form field from
                    // an uploaded file.
                    std::optional<std::string> file_name = part.filename.empty() ? std::nullopt : std::optional(part.filename);
                    recorded_request.parts.push_back({ part.name, file_name, part.content_type, {} });
                    return true;
                },
                [&](char const* data, size_t length) {
                    // One part's content can arrive in several pieces. They belong to the last
                    // entry, because the callback above adds a part before its data follows.
                    recorded_request.parts.back().content.append(data, length);
                    return true;
                });
        } else {
            reader([&](char const* data, size_t length) {
                recorded_request.body.append(data, length);
                return true;
            });
        }
        answer(std::move(recorded_request), request, response);
    };
    server.Get(".*", plain);
    server.Options(".*", plain);
    server.Post(".*", httplib::Server::HandlerWithContentReader(with_body));
    server.Put(".*", httplib::Server::HandlerWithContentReader(with_body));
    server.Patch(".*", httplib::Server::HandlerWithContentReader(with_body));
    server.Delete(".*", httplib::Server::HandlerWithContentReader(with_body));
}

LocalService::LocalService()
    : m_state(std::make_unique<State>())
{
    auto& state = *m_state;
    // The server takes ownership of the queue. A kept-alive connection occupies its thread until
    // it ends, so up to eight connections are served at once and further ones wait.
    state.server.new_task_queue = [&state] { return new CountingTaskQueue(state.accepted, 8); };
    // Keep connections open for as many requests as a test sends, so that
    // connection reuse shows in `accepted_connections`.
    state.server.set_keep_alive_max_count(1'000'000);
    state.server.set_keep_alive_timeout(2);
    // Without this the body of an answer waits for the client's delayed
    // acknowledgement of its headers (about 40 ms).
    state.server.set_tcp_nodelay(true);
    state.install_handlers();
    // The system picks a free port, so several services can run side by side.
    state.port = state.server.bind_to_any_port("127.0.0.1");
    if (state.port <= 0)
        throw std::runtime_error("the local service could not bind a port");
    state.url = "http://127.0.0.1:" + std::to_string(state.port);
    // The socket listens from here on; connections wait in its backlog until
    // the accept loop runs.
    state.listener = std::thread([&state] { state.server.listen_after_bind(); });
    // Stopping works only once the accept loop runs.
    while (!state.server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalService::~LocalService()
{
    auto& state = *m_state;
    {
        // Changing `stopping` under the mutex keeps a handler from missing the wake-up between
        // testing the flag and going to sleep.
        std::lock_guard lock(state.mutex);
        state.stopping = true;
        state.changed.notify_all();
    }
    state.server.stop();
    // Idle kept-alive connections would hold their threads until their
    // keep-alive time-out; closing them ends those threads now.
    for (int fd : connection_sockets(state.port, std::nullopt))
        ::shutdown(fd, SHUT_RDWR);
    // The listener thread uses `state.server`, so it has to end before the state is destroyed.
    if (state.listener.joinable())
        state.listener.join();
}

std::string const& LocalService::url() const
{
    return m_state->url;
}

int LocalService::port() const
{
    return m_state->port;
}

void LocalService::on(std::string method, std::string path, ScriptedAnswer answer)
{
    on(std::move(method), std::move(path), Responder([answer = std::move(answer)](RecordedRequest const&) { return answer; }));
}

void LocalService::on(std::string method, std::string path, std::vector<ScriptedAnswer> answers)
{
    if (answers.empty())
        throw std::invalid_argument("a sequence needs at least one answer");
    // The responder is copied for each request, so the position sits behind a shared pointer and
    // all copies advance the same counter.
    auto next = std::make_shared<std::atomic<size_t>>(0);
    on(std::move(method), std::move(path), Responder([answers = std::move(answers), next](RecordedRequest const&) {
        // With two answers the counter yields 0, 1, 2, 3 and the index 0, 1, 1, 1: the last answer
        // repeats once the sequence is used up.
        size_t index = std::min(next->fetch_add(1), answers.size() - 1);
        return answers[index];
    }));
}

void LocalService::on(std::string method, std::string path, Responder responder)
{
    std::lock_guard lock(m_state->mutex);
    m_state->routes.push_back({ std::move(method), std::move(path), std::move(responder) });
}

std::vector<RecordedRequest> LocalService::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->recorded;
}

std::vector<RecordedRequest> LocalService::requests(std::string_view method, std::string_view path) const
{
    std::vector<RecordedRequest> matching;
    // The inner call returns a copy, so its elements can be moved out without changing the
    // recorded list.
    for (auto& request : requests())
        if (request.method == method && backend::path_matches(path, request.path))
            matching.push_back(std::move(request));
    return matching;
}

size_t LocalService::request_count() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->recorded.size();
}

size_t LocalService::request_count(std::string_view method, std::string_view path) const
{
    return requests(method, path).size();
}

std::optional<RecordedRequest> LocalService::last_request() const
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->recorded.empty())
        return std::nullopt;
    return m_state->recorded.back();
}

size_t LocalService::accepted_connections() const
{
    return m_state->accepted.load();
}

bool LocalService::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    // Counts the requests recorded since the last `clear_requests`, including those from before
    // this call. Being counted means that a request was received, not that its answer has been
    // sent.
    return m_state->changed.wait_for(lock, timeout, [&] { return m_state->recorded.size() >= count; });
}

void LocalService::clear_requests()
{
    std::lock_guard lock(m_state->mutex);
    // Routes, positions within answer sequences and the connection count carry on unchanged.
    m_state->recorded.clear();
}

}
