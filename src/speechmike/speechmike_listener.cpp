/*
 * Polls the device and turns button reports into named actions. The thread calls begin() once and
 * then run_pass() until the stop flag is set, sleeping after each pass. A pass reads at most one
 * report and sends its newly pressed bits through the action mapping. The device, the last mask
 * and the callbacks live in SpeechMikeShared, while the last announced connection state and the
 * next open time belong to the listener alone.
 */
#include "speechmike/speechmike_listener.h"

#include "common/log.h"
#include "common/panic.h"
#include "speechmike/speechmike_hid_open.h"

#include <fmt/format.h>

#include <pthread.h>
#include <system_error>

namespace murmaline::speechmike {

// m_trace is built from m_args, as args has been moved from by then; this relies on m_args being
// declared before m_trace.
SpeechMikeListener::SpeechMikeListener(SpeechMikeListenerArgs args)
    : m_args(std::move(args))
    , m_trace(*m_args.env, m_args.log_dir)
{
}

void SpeechMikeListener::begin()
{
    logging::info(logging::Target::SpeechMike, "SpeechMike listener thread started");
    // Due at once, so the first pass can open a device without waiting for the reopen interval.
    m_next_open_attempt = m_args.shared->clock().monotonic_now();
    m_was_connected = false;
    if (m_args.mock_hardware) {
        m_args.shared->call_connection_callback(true);
        // Keeps report_connection() from announcing the mock a second time.
        m_was_connected = true;
    }
}

// Compares the slot with what was last announced. This covers a device that was in the slot from
// the start and one that an earlier pass removed.
void SpeechMikeListener::report_connection()
{
    bool present = static_cast<bool>(m_args.shared->device());
    if (present && !m_was_connected) {
        m_args.shared->call_connection_callback(true);
        logging::info(logging::Target::SpeechMike, "SpeechMike device connected.");
        m_was_connected = true;
    } else if (!present && m_was_connected) {
        m_args.shared->call_connection_callback(false);
        logging::info(logging::Target::SpeechMike, "SpeechMike device disconnected.");
        m_was_connected = false;
    }
}

void SpeechMikeListener::try_reopen()
{
    if (m_args.mock_hardware || m_args.shared->device())
        return;
    auto now = m_args.shared->clock().monotonic_now();
    if (now < m_next_open_attempt)
        return;
    auto device = open_speechmike_hid({ *m_args.hid, *m_args.env, m_trace }, m_args.vendor_id, m_args.product_id);
    if (device) {
        // The device enters the slot before the callback runs, so a callback that switches the LED
        // already finds it.
        set_speechmike_device(*m_args.shared, *device);
        m_args.shared->call_connection_callback(true);
        logging::info(logging::Target::SpeechMike, "SpeechMike device connected.");
        m_was_connected = true;
    }
    // Counted from the start of the attempt, after success as well as failure: a device lost 0.5 s
    // after that is not reopened for another 1.5 s.
    m_next_open_attempt = now + reopen_interval;
}

void SpeechMikeListener::run_pass()
{
    report_connection();
    try_reopen();
    // This copy keeps the device alive through the read, even if the slot is replaced meanwhile.
    auto device = m_args.shared->device();
    if (!device)
        return;
    if (!device->is_connected()) {
        // The next pass reports the disconnection.
        set_speechmike_device(*m_args.shared, nullptr);
        return;
    }
    auto report = device->read_report();
    if (!report)
        return;
    handle_report(*report);
}

void SpeechMikeListener::handle_report(Report const& report)
{
    if (m_trace.enabled())
        m_trace.write(TraceWriter::Listener, fmt::format("SpeechMike report (len={}): {}", report.size(), report_text(report)));
    auto mask = report_mask(report);
    if (!mask) {
        if (m_trace.enabled())
            m_trace.write(TraceWriter::Listener, fmt::format("SpeechMike report too short (len={}): {}", report.size(), report_text(report)));
        return;
    }
    SpeechMikeShared& shared = *m_args.shared;
    // The flag is spent on the first report long enough to hold a mask. That mask becomes the
    // baseline, so a button held while connecting triggers nothing.
    if (shared.take_ignore_next()) {
        shared.set_last_mask(*mask);
        return;
    }
    auto connected_at = shared.connected_at();
    if (connected_at && shared.clock().monotonic_now() - *connected_at < connect_cooldown(*m_args.env)) {
        // Masks are stored during the cool-down too; otherwise a button still held after it would
        // look newly pressed.
        shared.set_last_mask(*mask);
        return;
    }
    uint16_t previous = shared.exchange_last_mask(*mask);
    if (previous != *mask)
        dispatch_pressed(previous, *mask);
}

// Only bits that went from 0 to 1 count, so holding or releasing a button triggers nothing. From
// 0x0100 to 0x0300 the pressed bits are 0x0300 & ~0x0100 = 0x0200, which is STOP in the default
// table.
void SpeechMikeListener::dispatch_pressed(uint16_t previous, uint16_t mask)
{
    SpeechMikeShared& shared = *m_args.shared;
    uint16_t pressed = static_cast<uint16_t>(mask & ~previous);
    // A copy, so a mapping replaced during the loop applies from the next press on.
    auto mapping = shared.action_mapping();
    for (auto const& [bit, name] : shared.buttons().buttons()) {
        if (!(pressed & bit))
            continue;
        auto action = mapping.find(name);
        if (action == mapping.end()) {
            m_trace.write(TraceWriter::Listener, fmt::format("SpeechMike button {} pressed without mapping", name));
            continue;
        }
        if (shared.has_action_callback()) {
            logging::debug(logging::Target::SpeechMike, "SpeechMike action {} -> {}", name, action->second);
            shared.call_action_callback(action->second);
        }
    }
}

void speechmike_listener_thread(SpeechMikeListenerArgs args)
{
    // Taken out before args is moved into the listener.
    auto stop = args.stop;
    auto poll_interval = args.poll_interval;
    common::Sleeper& sleeper = *args.sleeper;
    SpeechMikeListener listener(std::move(args));
    listener.begin();
    while (!stop->load()) {
        // A failing pass must not end the listener: the device may come back.
        common::run_guarded([&] { listener.run_pass(); });
        sleeper.sleep_for(poll_interval);
    }
    logging::info(logging::Target::SpeechMike, "SpeechMike listener thread stopped");
}

std::expected<std::unique_ptr<SpeechMikeListenerThread>, std::string> SpeechMikeListenerThread::start(SpeechMikeListenerArgs args)
{
    std::unique_ptr<SpeechMikeListenerThread> owner(new SpeechMikeListenerThread());
    // Shares the flag with the thread so that stop() reaches its loop; it has to be copied before
    // args moves into the lambda.
    owner->m_stop = args.stop;
    try {
        owner->m_thread = std::thread([args = std::move(args)]() mutable {
            // Linux limits thread names to 15 characters, and the call fails on longer ones.
            pthread_setname_np(pthread_self(), "speechmike");
            common::run_guarded([&] { speechmike_listener_thread(std::move(args)); });
        });
    } catch (std::system_error const& error) {
        // This return destroys owner, whose stop() then sets the flag and finds no thread to join.
        return std::unexpected(std::string(error.what()));
    }
    return owner;
}

SpeechMikeListenerThread::~SpeechMikeListenerThread()
{
    stop();
}

void SpeechMikeListenerThread::stop()
{
    // The loop checks the flag between passes, so join() waits for the current pass and the sleep
    // after it. Must not be called from a callback that the listener runs, as the thread would
    // then join itself. A repeated call finds nothing to join.
    m_stop->store(true);
    if (m_thread.joinable())
        m_thread.join();
}

}
