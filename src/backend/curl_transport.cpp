#include "backend/curl_transport.h"

#include "common/text.h"

#include <algorithm>
#include <cstring>

namespace murmaline::backend {

namespace {

// Idle handles kept for reuse; more than this many requests at once is rare.
constexpr size_t max_idle_handles = 16;

bool is_token_character(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // strchr also finds the terminating zero of its string, so a zero byte has to be excluded
    // first.
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool is_token(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_token_character(static_cast<unsigned char>(c)); });
}

// A borrowed byte range that libcurl reads (and may rewind, when it sends a
// request again on a fresh connection) while sending a form.
struct ByteReader {
    std::span<uint8_t const> bytes;
    size_t offset = 0;

    // Copies at most what is left. At the end of the range it returns 0, which libcurl takes as
    // the end of the data.
    static size_t read(char* buffer, size_t size, size_t count, void* self)
    {
        auto& reader = *static_cast<ByteReader*>(self);
        size_t wanted = size * count;
        size_t left = reader.bytes.size() - reader.offset;
        size_t taken = std::min(wanted, left);
        std::memcpy(buffer, reader.bytes.data() + reader.offset, taken);
        reader.offset += taken;
        return taken;
    }

    static int seek(void* self, curl_off_t offset, int origin)
    {
        // With 10 bytes and the offset at 4, SEEK_CUR with -4 goes back to 0 and SEEK_END with 0
        // goes to 10. A target equal to the size is allowed, and the next read then returns 0; a
        // target outside the range fails and leaves the offset alone.
        auto& reader = *static_cast<ByteReader*>(self);
        curl_off_t base = origin == SEEK_CUR ? static_cast<curl_off_t>(reader.offset) : origin == SEEK_END ? static_cast<curl_off_t>(reader.bytes.size()) : 0;
        curl_off_t target = base + offset;
        if (target < 0 || target > static_cast<curl_off_t>(reader.bytes.size()))
            return CURL_SEEKFUNC_FAIL;
        reader.offset = static_cast<size_t>(target);
        return CURL_SEEKFUNC_OK;
    }
};

// Everything one request needs alive while libcurl runs it.
struct Exchange {
    CURL* easy = nullptr;
    HttpRequest const* request = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::string body;
    CurlSlist headers;
    CurlMime mime;
    std::vector<std::unique_ptr<ByteReader>> readers;
    // Connections libcurl has been about to send this request on.
    int attempts = 0;
    bool resend_refused = false;
};

// libcurl sends a request again on a fresh connection when a kept-alive one
// turns out dead before any answer arrived, even when the whole request had
// been written to it. The service may then have received it and acted on it
// (a dictation transcribed twice), so a request that is not idempotent goes
// out at most once: its second attempt is refused once anything was sent on
// the first. A connection found dead before anything was written to it costs
// no second request, and reads are always sent again.
int before_each_attempt(void* self, char*, char*, int, int)
{
    auto& exchange = *static_cast<Exchange*>(self);
    ++exchange.attempts;
    HttpMethod method = exchange.request->method;
    if (exchange.attempts == 1 || method == HttpMethod::Get || method == HttpMethod::Delete)
        return CURL_PREREQFUNC_OK;
    // The request bytes written on the connection that died.
    long sent = 0;
    if (curl_easy_getinfo(exchange.easy, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent == 0)
        return CURL_PREREQFUNC_OK;
    exchange.resend_refused = true;
    return CURL_PREREQFUNC_ABORT;
}

constexpr char const* resend_refused_message = "the connection to the service closed before it answered; the request was not sent again";

// The body of a 2xx answer goes to the request's sink when it has one; an
// error page is kept in the response like any other body.
bool streams_to_sink(Exchange const& exchange)
{
    if (!exchange.request || !exchange.request->body_sink)
        return false;
    long status = 0;
    // Body data arrives after the status line, so the status is already known when append_body
    // asks for it.
    curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status <= 299;
}

std::optional<uint64_t> announced_length(CURL* easy)
{
    curl_off_t length = -1;
    // libcurl reports -1 when the answer gave no length, which becomes nothing here rather than a
    // huge unsigned number.
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        return std::nullopt;
    return static_cast<uint64_t>(length);
}

size_t append_body(char* data, size_t size, size_t count, void* self)
{
    auto& exchange = *static_cast<Exchange*>(self);
    size_t length = size * count;
    if (streams_to_sink(exchange)) {
        // Anything but `length` makes libcurl abort the transfer; nothing may
        // be thrown through libcurl's C frames.
        try {
            return exchange.request->body_sink(std::string_view(data, length), announced_length(exchange.easy)) ? length : 0;
        } catch (...) {
            return 0;
        }
    }
    exchange.body.append(data, length);
    return length;
}

HttpError failed(std::string message)
{
    return HttpError { HttpError::Kind::Failed, std::move(message) };
}

bool append_header(CurlSlist& list, std::string const& line)
{
    // On failure the old list is untouched and still owned by `list`. On success the result
    // usually is the old head, so ownership is released before reset; otherwise reset would free
    // the list it is about to hold.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown)
        return false;
    (void)list.release();
    list.reset(grown);
    return true;
}

std::optional<HttpError> build_header_list(HttpRequest const& request, Exchange& exchange)
{
    bool is_form = std::holds_alternative<MultipartForm>(request.body);
    // POST, PUT and DELETE count as sending a body even when none is set; GET only when it has
    // one.
    bool sends_body = request.method != HttpMethod::Get || !std::holds_alternative<std::monostate>(request.body);
    for (auto const& header : request.headers) {
        // A line break inside a name or value would end the header line early, so the whole
        // request is refused. The message quotes the name but not the value, which may be a key.
        if (!is_valid_header_name(header.name) || !is_valid_header_value(header.value))
            return failed("invalid header " + common::json_quote(header.name));
        // A form carries the Content-Type with its boundary, made by libcurl.
        if (is_form && common::iequals_ascii(header.name, "content-type"))
            continue;
        // "Name;" is how libcurl sends a header with an empty value.
        std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        if (!append_header(exchange.headers, line))
            return failed("out of memory");
    }
    // Without these libcurl would add a form-encoded Content-Type nobody asked
    // for, and wait a round trip for "100 Continue" before a large body.
    if (sends_body && !is_form && !has_header(request.headers, "content-type") && !append_header(exchange.headers, "Content-Type:"))
        return failed("out of memory");
    if (sends_body && !append_header(exchange.headers, "Expect:"))
        return failed("out of memory");
    return std::nullopt;
}

std::optional<HttpError> add_part(curl_mime* mime, MultipartPart const& source, Exchange& exchange)
{
    // The part belongs to the form, so the early returns here have nothing to free.
    curl_mimepart* part = curl_mime_addpart(mime);
    if (!part || curl_mime_name(part, source.name.c_str()) != CURLE_OK)
        return failed("out of memory");
    CURLcode code = CURLE_OK;
    if (auto const* text = std::get_if<std::string>(&source.source)) {
        // libcurl copies this text, unlike the byte range below, which is read through the
        // callbacks during the transfer and must stay valid until then.
        code = curl_mime_data(part, text->data(), text->size());
    } else if (auto const* bytes = std::get_if<std::span<uint8_t const>>(&source.source)) {
        auto& reader = exchange.readers.emplace_back(std::make_unique<ByteReader>(ByteReader { *bytes }));
        // No free callback is passed because the Exchange owns the reader. The size given up front
        // lets libcurl announce the length of the form.
        code = curl_mime_data_cb(part, static_cast<curl_off_t>(bytes->size()), &ByteReader::read, &ByteReader::seek, nullptr, reader.get());
    } else {
        auto const& path = std::get<std::filesystem::path>(source.source);
        code = curl_mime_filedata(part, path.c_str());
        // curl_mime_filedata also sets the file name sent to the service, from the last component
        // of the path. Null removes it again when the caller gave no name.
        if (code == CURLE_OK && !source.file_name)
            code = curl_mime_filename(part, nullptr);
    }
    if (code == CURLE_OK && source.file_name)
        code = curl_mime_filename(part, source.file_name->c_str());
    if (code == CURLE_OK && source.content_type) {
        if (!is_valid_content_type(*source.content_type))
            return failed("invalid content type " + common::json_quote(*source.content_type) + " for part " + common::json_quote(source.name));
        code = curl_mime_type(part, source.content_type->c_str());
    }
    if (code != CURLE_OK)
        return failed(std::string(curl_easy_strerror(code)) + " (part " + common::json_quote(source.name) + ")");
    return std::nullopt;
}

std::optional<HttpError> set_body(CURL* easy, HttpRequest const& request, Exchange& exchange)
{
    // This replaces only the method word in the request line; the options set further down still
    // decide whether and how a body is sent.
    if (request.method == HttpMethod::Put)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
    if (request.method == HttpMethod::Delete)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
    if (auto const* form = std::get_if<MultipartForm>(&request.body)) {
        exchange.mime.reset(curl_mime_init(easy));
        if (!exchange.mime)
            return failed("out of memory");
        for (auto const& part : form->parts())
            if (auto problem = add_part(exchange.mime.get(), part, exchange))
                return problem;
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, exchange.mime.get());
        return std::nullopt;
    }
    auto const* text = std::get_if<std::string>(&request.body);
    // DELETE without text is run as a bodiless GET whose method word was replaced above. POST and
    // PUT without text go on and send an empty body.
    if (!text && (request.method == HttpMethod::Get || request.method == HttpMethod::Delete)) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        return std::nullopt;
    }
    // The body is sent from the request itself; libcurl does not copy it.
    static char const empty[] = "";
    // The explicit size lets text containing zero bytes go out whole. Null must not be passed as
    // the data, since libcurl would then ask a read callback for the body; hence the static empty
    // string.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text ? text->size() : 0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, text ? text->data() : empty);
    return std::nullopt;
}

void set_policy(CURL* easy, HttpRequest const& request, Exchange& exchange)
{
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    // A time-out of 0 would mean none at all.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, request.timeout.count())));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, exchange.error_buffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &before_each_attempt);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &exchange);
}

std::vector<HttpHeader> answer_headers(CURL* easy)
{
    std::vector<HttpHeader> headers;
    curl_header* previous = nullptr;
    // Walks the headers of the last answer, -1 choosing the final request on the handle. The
    // entries belong to the handle and are copied here; a header that occurs twice gives two
    // elements. Names are lower-cased so that they can be compared directly.
    while (curl_header* header = curl_easy_nextheader(easy, CURLH_HEADER, -1, previous)) {
        headers.push_back({ common::ascii_lower(header->name), header->value ? header->value : "" });
        previous = header;
    }
    return headers;
}

}

void ensure_curl_initialized()
{
    // Transports may be constructed on several threads; call_once makes the others wait until the
    // initialisation has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_valid_header_name(std::string_view name)
{
    return is_token(name);
}

bool is_valid_header_value(std::string_view value)
{
    // Tab is the one control character let through. Bytes from 0x80 up pass, and so does an empty
    // value, which build_header_list writes in its own form.
    return std::none_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

// For "audio/ogg; codecs=opus" the part before the semicolon is split at the slash into "audio"
// and "ogg", and both must be tokens. "audio/" fails because a token cannot be empty. Parameters
// are checked for control characters only.
bool is_valid_content_type(std::string_view content_type)
{
    if (common::contains_control_character(content_type))
        return false;
    std::string_view essence = content_type.substr(0, content_type.find(';'));
    size_t slash = essence.find('/');
    if (slash == std::string_view::npos)
        return false;
    // Trimming the subtype accepts a space before the semicolon, as in "text/plain ;
    // charset=utf-8".
    return is_token(essence.substr(0, slash)) && is_token(common::trim_view(essence.substr(slash + 1)));
}

CurlTransport::CurlTransport()
{
    ensure_curl_initialized();
    m_share.reset(curl_share_init());
    // Without a share every handle keeps its own DNS and TLS caches; requests
    // still work.
    if (!m_share)
        return;
    // The share is used by handles on different threads, so libcurl needs these callbacks before
    // data is shared. They receive `this`, so the transport must stay at its address while the
    // share exists.
    curl_share_setopt(m_share.get(), CURLSHOPT_LOCKFUNC, &CurlTransport::lock_share);
    curl_share_setopt(m_share.get(), CURLSHOPT_UNLOCKFUNC, &CurlTransport::unlock_share);
    curl_share_setopt(m_share.get(), CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlTransport::~CurlTransport() = default;

void CurlTransport::lock_share(CURL*, curl_lock_data data, curl_lock_access, void* self)
{
    // One mutex for each kind of shared data, so a DNS lookup does not wait for a TLS session
    // update. The access mode is ignored: readers lock exclusively too.
    static_cast<CurlTransport*>(self)->m_share_locks[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].lock();
}

void CurlTransport::unlock_share(CURL*, curl_lock_data data, void* self)
{
    static_cast<CurlTransport*>(self)->m_share_locks[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
}

// Takes the handle returned last, whose connections are the likeliest to be still open. The lock
// covers only the pool, not the creation of a new handle. The result is null when libcurl cannot
// create one.
CurlEasy CurlTransport::acquire()
{
    {
        std::lock_guard lock(m_pool_mutex);
        if (!m_idle.empty()) {
            CurlEasy handle = std::move(m_idle.back());
            m_idle.pop_back();
            return handle;
        }
    }
    CurlEasy handle(curl_easy_init());
    if (handle && m_share)
        curl_easy_setopt(handle.get(), CURLOPT_SHARE, m_share.get());
    return handle;
}

// The handle must not be null and its transfer must be finished, since another thread may take it
// as soon as it is in the pool.
void CurlTransport::release(CurlEasy handle)
{
    // Reset forgets every option (and the pointers into the finished
    // exchange) but keeps the handle's open connections and its share.
    curl_easy_reset(handle.get());
    if (m_share)
        curl_easy_setopt(handle.get(), CURLOPT_SHARE, m_share.get());
    std::lock_guard lock(m_pool_mutex);
    // When the pool is full, the handle is destroyed on return and its connections close with it.
    if (m_idle.size() < max_idle_handles)
        m_idle.push_back(std::move(handle));
}

std::expected<HttpResponse, HttpError> CurlTransport::send(HttpRequest const& request)
{
    if (request.build_failure)
        return std::unexpected(failed(*request.build_failure));
    CurlEasy easy = acquire();
    if (!easy)
        return std::unexpected(failed("out of memory"));
    Exchange exchange;
    exchange.easy = easy.get();
    exchange.request = &request;
    std::optional<HttpError> problem = build_header_list(request, exchange);
    if (!problem)
        problem = set_body(easy.get(), request, exchange);
    CURLcode code = CURLE_OK;
    if (!problem) {
        set_policy(easy.get(), request, exchange);
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, exchange.headers.get());
        code = curl_easy_perform(easy.get());
    }
    HttpResponse response;
    if (!problem && code == CURLE_OK) {
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
        response.headers = answer_headers(easy.get());
        response.body = std::move(exchange.body);
    }
    release(std::move(easy));
    if (problem)
        return std::unexpected(*problem);
    if (code != CURLE_OK && exchange.resend_refused)
        return std::unexpected(failed(resend_refused_message));
    if (code != CURLE_OK) {
        std::string message = exchange.error_buffer[0] ? exchange.error_buffer : curl_easy_strerror(code);
        auto kind = code == CURLE_OPERATION_TIMEDOUT ? HttpError::Kind::TimedOut : HttpError::Kind::Failed;
        return std::unexpected(HttpError { kind, std::move(message) });
    }
    return response;
}

std::shared_ptr<HttpTransport> shared_http_transport()
{
    // Never destroyed: detached tasks may still send while the process exits.
    static auto* transport = new std::shared_ptr<HttpTransport>(std::make_shared<CurlTransport>());
    return *transport;
}

}
