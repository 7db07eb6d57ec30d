#pragma once

#include "common/json.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::testing {

// A client of the automation socket: sends requests, reads answers and
// events line by line.
class SocketClient {
public:
    // Connects, retrying every `retry` until `timeout` (the program may
    // still be starting).
    static std::optional<SocketClient> connect(std::filesystem::path const& path, std::chrono::milliseconds timeout = std::chrono::seconds(10),
        std::chrono::microseconds retry = std::chrono::milliseconds(10));
    SocketClient(SocketClient&& other) noexcept;
    ~SocketClient();

    bool send_line(std::string const& line);
    // Sends bytes as they are, newlines included or not.
    bool send_bytes(std::string_view bytes);
    // Closes the sending side only; answers can still be read.
    void finish_sending();
    // The next line, or nothing on time-out or close.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends {"id":id,"cmd":..,"args":..} and returns the answer with that id;
    // events that arrive meanwhile are kept for `events`.
    std::optional<Json> request(std::string const& command, Json args = Json::object(), std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits for an event of that name (from the kept ones first).
    std::optional<Json> wait_event(std::string const& name, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::vector<Json> const& events() const { return m_events; }

private:
    explicit SocketClient(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
    int m_next_id = 1;
    std::string m_buffer;
    std::vector<Json> m_events;
    size_t m_events_seen = 0;
};

}
