/*
 * Drives the listener one pass at a time on a manual clock and checks which button presses become
 * actions. Reports come from a mock device placed in the shared state or from a fake HID interface
 * that the listener opens itself; actions and connection changes return through callbacks that
 * fill two vectors. A press counts when its bit is new against the previous report, but the first
 * report and the cool-down after a connection only set the state to compare with. The final test
 * runs the listener in its own thread.
 */
#include "speechmike/mock_speechmike_device.h"
#include "speechmike/speechmike_listener.h"
#include "speechmike/speechmike_shared.h"
#include "support/fake_hid.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::speechmike {
namespace {

using namespace std::chrono_literals;

Report with_mask(uint16_t mask) { return press_report(mask); }

// A listener driven pass by pass: 100 ms of the manual clock per pass.
class SpeechMikeListenerTest : public ::testing::Test {
protected:
    void SetUp() override { make_state(nullptr); }

    // Replaces the whole shared state, so a test that needs its own device calls this before
    // listener(), which hands the current state over.
    void make_state(std::shared_ptr<SpeechMikeDevice> device)
    {
        m_shared = std::make_shared<SpeechMikeShared>(m_app.clock(), default_vendor_id, default_product_id, default_button_table());
        if (device)
            set_speechmike_device(*m_shared, std::move(device));
        m_shared->set_action_mapping({ { "REC", "profile:1" }, { "STOP", "trigger_voice_transcription" } });
        m_shared->set_action_callback([this](std::string const& action) { m_actions.push_back(action); });
        m_shared->set_connection_callback([this](bool connected) { m_connections.push_back(connected); });
    }

    // Builds the listener and calls begin() without starting a thread. The tests set their
    // environment variables before this call.
    SpeechMikeListener& listener(bool mock_hardware)
    {
        SpeechMikeListenerArgs args;
        args.shared = m_shared;
        args.mock_hardware = mock_hardware;
        args.env = &m_app.env();
        args.sleeper = &m_app.sleeper();
        args.hid = &m_hid;
        args.log_dir = m_app.dir().path() / "logs";
        m_listener.emplace(std::move(args));
        m_listener->begin();
        return *m_listener;
    }

    // The clock moves after each pass, so the first pass runs at the current time: passes(3) from
    // 0 ms runs at 0, 100 and 200 ms and leaves the clock at 300 ms. A pass takes at most one
    // report.
    void passes(int count)
    {
        for (int i = 0; i < count; ++i) {
            m_listener->run_pass();
            m_app.clock().advance(100ms);
        }
    }

    // Puts a device into the shared state while the listener is already running, as if it had just
    // been plugged in.
    std::shared_ptr<MockSpeechMikeDevice> connect_mock()
    {
        auto mock = std::make_shared<MockSpeechMikeDevice>();
        set_speechmike_device(*m_shared, mock);
        return mock;
    }

    testing::TestApp m_app;
    testing::FakeHidApi m_hid;
    std::shared_ptr<SpeechMikeShared> m_shared;
    // Optional because it can only be built once the test has prepared state and environment. It
    // is declared after m_app and m_hid, to which it holds pointers, and so is destroyed before
    // them.
    std::optional<SpeechMikeListener> m_listener;
    std::vector<std::string> m_actions;
    std::vector<bool> m_connections;
};

TEST_F(SpeechMikeListenerTest, DevicePresentAtStartGetsTheBaselineAndCooldownToo)
{
    // The device of mock-hardware mode is there from the start; a press in
    // the first report or within the cool-down must not start a dictation.
    auto mock = std::make_shared<MockSpeechMikeDevice>();
    make_state(mock);
    listener(true);
    EXPECT_EQ(m_connections, std::vector<bool> { true }) << "mock hardware counts as connected at once";

    mock->push_report(with_mask(0x0100)); // 0 ms: only the baseline
    mock->push_report(release_report());  // 100 ms
    mock->push_report(with_mask(0x0100)); // 200 ms: within 750 ms
    mock->push_report(release_report());
    passes(4);
    EXPECT_TRUE(m_actions.empty());

    // Four passes have used 400 ms; with this step the next press comes at 800 ms, past the
    // cool-down of 750 ms.
    m_app.clock().advance(400ms); // 800 ms after start
    mock->push_report(with_mask(0x0100));
    mock->push_report(release_report());
    passes(2);
    EXPECT_EQ(m_actions, std::vector<std::string> { "profile:1" }) << "a press acts, its release does nothing";
    EXPECT_EQ(m_connections, std::vector<bool> { true });
}

TEST_F(SpeechMikeListenerTest, FirstReportAfterConnectionIsOnlyTheBaseline)
{
    // Without a cool-down, only the baseline rule can hold a press back.
    m_app.env().set("MURMALINE_SPEECHMIKE_CONNECT_COOLDOWN_MS", "0");
    listener(false);
    auto mock = connect_mock();
    mock->push_report(with_mask(0x0100)); // REC held while plugging in
    mock->push_report(with_mask(0x0100));
    mock->push_report(release_report());
    mock->push_report(with_mask(0x0100));
    // The first report is the baseline with REC down, the second changes nothing, the third
    // releases, and only the fourth is a new press. The fifth pass finds no report.
    passes(5);
    EXPECT_EQ(m_actions, std::vector<std::string> { "profile:1" });
    EXPECT_EQ(m_connections, std::vector<bool> { true });
}

TEST_F(SpeechMikeListenerTest, PressesWithinTheCooldownOnlyMoveTheBaseline)
{
    listener(false);
    auto mock = connect_mock();
    mock->push_report(release_report());     // baseline, at 0 ms
    mock->push_report(with_mask(0x0100));    // 100 ms: within 750 ms
    mock->push_report(release_report());     // 200 ms
    passes(3);
    EXPECT_TRUE(m_actions.empty());

    // Three passes and this step make 700 ms, so the next press still falls within the 750 ms and
    // is swallowed.
    m_app.clock().advance(400ms); // 700 ms after the connection
    mock->push_report(with_mask(0x0100));
    passes(1);
    EXPECT_TRUE(m_actions.empty());

    mock->push_report(release_report()); // 800 ms
    mock->push_report(with_mask(0x0100));
    // The release is read at 800 ms and the press at 900 ms, when its bit is new again, so it
    // acts.
    passes(2);
    EXPECT_EQ(m_actions, std::vector<std::string> { "profile:1" });
}

TEST_F(SpeechMikeListenerTest, HeldButtonAtTheEndOfTheCooldownDoesNotTrigger)
{
    listener(false);
    auto mock = connect_mock();
    mock->push_report(release_report());
    mock->push_report(with_mask(0x0100)); // pressed during the cool-down, still held after it
    passes(2);
    m_app.clock().advance(1s);
    // It is now 1200 ms after the connection, but the bit was already set in the last report. If
    // reports in the cool-down did not update the baseline, the held button would look like a new
    // press here.
    mock->push_report(with_mask(0x0100));
    passes(1);
    EXPECT_TRUE(m_actions.empty());
}

TEST_F(SpeechMikeListenerTest, SeveralButtonsOfOneReportTriggerInMaskOrder)
{
    m_shared->set_action_mapping({ { "REC", "profile:1" }, { "STOP", "trigger_voice_transcription" }, { "F1", "llm_post_treatment_default" } });
    m_app.env().set("MURMALINE_SPEECHMIKE_CONNECT_COOLDOWN_MS", "0");
    listener(false);
    auto mock = connect_mock();
    mock->push_report(with_mask(0x0100)); // baseline: REC held
    // 0x0302 against the baseline 0x0100 leaves 0x0202 as new: 0x0002 is F1 and 0x0200 is STOP.
    // The lower bit goes first, so F1 acts before STOP, whatever the order of the mapping.
    mock->push_report(with_mask(0x0302)); // STOP and F1 newly pressed, REC still held
    passes(2);
    EXPECT_EQ(m_actions, (std::vector<std::string> { "llm_post_treatment_default", "trigger_voice_transcription" }));
}

TEST_F(SpeechMikeListenerTest, ShortReportsUseTheirLastBytesOrAreIgnored)
{
    m_app.env().set("MURMALINE_SPEECHMIKE_CONNECT_COOLDOWN_MS", "0");
    m_app.env().set("MURMALINE_HID_TRACE", "true");
    listener(false);
    auto mock = connect_mock();
    mock->push_report({ 0, 0 });
    mock->push_report({ 0x01 });
    // The last two bytes form the mask, low byte first: 0x00, 0x01 gives 0x0100, which is REC. The
    // leading 0xEE is not used. The single byte before it is too short and leaves the baseline at
    // zero.
    mock->push_report({ 0xEE, 0x00, 0x01 });
    passes(3);
    EXPECT_EQ(m_actions, std::vector<std::string> { "profile:1" });
    std::string trace = testing::read_text_file(m_app.dir().path() / "logs" / "murmaline-hid.log");
    // The trace prints bytes in decimal, so 0xEE appears as 238. A short report is traced twice,
    // once as received and once as refused.
    EXPECT_NE(trace.find("SpeechMike report (len=1): [1]\nSpeechMike report too short (len=1): [1]\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("SpeechMike report (len=3): [238, 0, 1]\n"), std::string::npos);
}

TEST_F(SpeechMikeListenerTest, UnmappedButtonIsTracedAndIgnored)
{
    m_app.env().set("MURMALINE_SPEECHMIKE_CONNECT_COOLDOWN_MS", "0");
    m_app.env().set("MURMALINE_HID_TRACE", "1");
    listener(false);
    auto mock = connect_mock();
    mock->push_report(release_report());
    // F1 has a place in the button table but none in the action mapping set by make_state.
    mock->push_report(with_mask(0x0002));
    passes(2);
    EXPECT_TRUE(m_actions.empty());
    std::string trace = testing::read_text_file(m_app.dir().path() / "logs" / "murmaline-hid.log");
    EXPECT_NE(trace.find("SpeechMike button F1 pressed without mapping\n"), std::string::npos);
}

TEST_F(SpeechMikeListenerTest, NoCallbackInstalledDropsThePress)
{
    // Replaces the callback that make_state installed. The press below is mapped and comes after
    // the baseline, so the listener does get as far as having an action to deliver, and must cope
    // with nobody to take it.
    m_shared->set_action_callback(nullptr);
    m_app.env().set("MURMALINE_SPEECHMIKE_CONNECT_COOLDOWN_MS", "0");
    listener(false);
    auto mock = connect_mock();
    mock->push_report(release_report());
    mock->push_report(with_mask(0x0100));
    passes(2);
    EXPECT_TRUE(m_actions.empty());
}

TEST_F(SpeechMikeListenerTest, LostDeviceIsReportedAndReopenedEveryTwoSeconds)
{
    testing::LogCapture log;
    m_app.env().set("MURMALINE_SPEECHMIKE_CONNECT_COOLDOWN_MS", "0");
    auto script = m_hid.add(testing::hid_interface(0x0911, 0x0C1C, 0xFF80, 0));
    listener(false);
    // The first attempt to open does not wait for the two-second interval.
    passes(1); // opens at once: the probe reads nothing
    EXPECT_EQ(m_connections, std::vector<bool> { true });
    ASSERT_TRUE(m_shared->device());
    EXPECT_EQ(log.containing("SpeechMike device connected.").size(), 1u);

    script->reads.push_back(std::unexpected("No such device"));
    // A loss takes three passes to surface: the failed read, the clearing of the slot, and then
    // the report through the connection callback.
    passes(1); // the read fails: the device marks itself disconnected
    passes(1); // the slot is cleared
    EXPECT_FALSE(m_shared->device());
    m_hid.remove_all();
    // The count is taken after the interface is gone, so the passes below show only the new
    // attempts to find it.
    int enumerations = m_hid.enumerations();
    passes(1); // reports the loss; the last attempt was under 2 s ago
    EXPECT_EQ(m_connections, (std::vector<bool> { true, false }));
    EXPECT_EQ(log.containing("SpeechMike device disconnected.").size(), 1u);
    EXPECT_EQ(m_hid.enumerations(), enumerations);

    passes(40); // 4 s: two more attempts
    EXPECT_EQ(m_hid.enumerations(), enumerations + 2);
    // The failed attempts in between must not report the loss a second time.
    EXPECT_EQ(m_connections, (std::vector<bool> { true, false }));

    auto back = m_hid.add(testing::hid_interface(0x0911, 0x0C1C, 0xFF80, 0));
    // Twenty passes cover 2 s, so one attempt is sure to fall among them.
    passes(20);
    EXPECT_EQ(m_connections, (std::vector<bool> { true, false, true }));
    ASSERT_TRUE(m_shared->device());

    // A reconnection starts over with a new baseline, so REC in this first report does nothing and
    // the press in the third one gives the single action.
    back->reads.push_back(with_mask(0x0100)); // the baseline after the reconnection
    back->reads.push_back(release_report());
    back->reads.push_back(with_mask(0x0100));
    passes(3);
    EXPECT_EQ(m_actions, std::vector<std::string> { "profile:1" });
}

TEST_F(SpeechMikeListenerTest, MockHardwareNeverOpensTheHidDevice)
{
    m_hid.add(testing::hid_interface(0x0911, 0x0C1C, 0xFF80, 0));
    listener(true);
    // Three seconds of passes go beyond the two-second retry interval, so a listener that did try
    // to open the interface would show up in the count.
    passes(30);
    EXPECT_EQ(m_hid.enumerations(), 0);
    EXPECT_FALSE(m_shared->device());
}

TEST(SpeechMikeListenerThreadTest, StopsWhenAsked)
{
    testing::TestApp app;
    testing::FakeHidApi hid;
    testing::LogCapture log;
    SpeechMikeListenerArgs args;
    args.shared = std::make_shared<SpeechMikeShared>(app.clock(), default_vendor_id, default_product_id, default_button_table());
    args.env = &app.env();
    // The thread gets the system sleeper, so its pauses take real time here, unlike in the tests
    // driven pass by pass.
    args.sleeper = &common::system_sleeper();
    args.hid = &hid;
    auto thread = SpeechMikeListenerThread::start(std::move(args));
    ASSERT_TRUE(thread);
    // Waiting for this line makes sure that the thread is running before it is asked to stop.
    ASSERT_TRUE(log.wait_for("SpeechMike listener thread started", 2s));
    (*thread)->stop();
    // Looked up without waiting, so stop() may return only after the thread has logged its end.
    EXPECT_EQ(log.containing("SpeechMike listener thread stopped").size(), 1u);
}

}
}
