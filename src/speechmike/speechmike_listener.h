#pragma once

#include "common/clock.h"
#include "common/env.h"
#include "speechmike/hid_port.h"
#include "speechmike/hid_trace.h"
#include "speechmike/speechmike_shared.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

namespace murmaline::speechmike {

// Everything the listener thread owns. The environment, sleeper and HID layer
// must outlive the thread.
struct SpeechMikeListenerArgs {
    std::chrono::milliseconds poll_interval { 100 };
    std::shared_ptr<SpeechMikeShared> shared;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    uint16_t vendor_id = default_vendor_id;
    uint16_t product_id = default_product_id;
    bool mock_hardware = false;
    common::Env const* env = nullptr;
    common::Sleeper* sleeper = nullptr;
    HidApi* hid = nullptr;
    std::optional<std::filesystem::path> log_dir; // where the HID trace goes
};

inline constexpr std::chrono::seconds reopen_interval { 2 };

// The listener's loop, one pass at a time so that tests can drive it with a
// manual clock: it reports connection changes, reopens a missing device at
// most every 2 s, and turns newly pressed buttons into actions.
class SpeechMikeListener {
public:
    explicit SpeechMikeListener(SpeechMikeListenerArgs args);

    // The start of the thread: in mock-hardware mode the device counts as
    // connected at once.
    void begin();
    void run_pass();

private:
    void report_connection();
    void try_reopen();
    void handle_report(Report const& report);
    void dispatch_pressed(uint16_t previous, uint16_t mask);

    SpeechMikeListenerArgs m_args;
    HidTrace m_trace;
    bool m_was_connected = false;
    std::chrono::steady_clock::time_point m_next_open_attempt;
};

// The body of the listener thread: passes until the stop flag is set.
void speechmike_listener_thread(SpeechMikeListenerArgs args);

// The running listener thread. Destroying it stops the thread and waits for
// the pass in progress (at most one poll interval).
class SpeechMikeListenerThread {
public:
    static std::expected<std::unique_ptr<SpeechMikeListenerThread>, std::string> start(SpeechMikeListenerArgs args);
    ~SpeechMikeListenerThread();
    SpeechMikeListenerThread(SpeechMikeListenerThread const&) = delete;
    SpeechMikeListenerThread& operator=(SpeechMikeListenerThread const&) = delete;

    void stop();

private:
    SpeechMikeListenerThread() = default;

    std::shared_ptr<std::atomic<bool>> m_stop;
    std::thread m_thread;
};

}
