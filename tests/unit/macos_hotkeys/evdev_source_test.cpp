/*
 * Runs the evdev hotkey source against fake keyboards: raw input records go in at one end and
 * modifier events come out at the other. A test usually plugs a keyboard, opens the source, writes
 * records, ends them with a marker key and reads events up to that marker, since next_event waits
 * when there is nothing to read. Many tests pass the events on to the double tap recognition
 * through Recognition, which notes each tap in milliseconds from a chosen origin. The times are
 * written into the records, so a sequence lasting a second needs no such wait. The last tests
 * check the access probe and the classification of key codes.
 */
#include "platform/linux/evdev_key_reader.h"
#include "platform/linux/hotkeys_evdev.h"
#include "support/double_tap_cases.h"
#include "support/fake_keyboard_devices.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace murmaline::macos_hotkeys {
namespace {

using namespace std::chrono_literals;
using testing::DoubleTapCase;
using Clock = std::chrono::steady_clock;

// The marker has to be a modifier: ordinary keys leave the reader without their code and could not
// be recognised in until_marker. No test may use this key for anything else in its record stream.
constexpr uint16_t end_marker = KEY_RIGHTMETA;

// A folder standing in for /dev/input, with fake keyboards behind its node
// names. A watchdog removes the folder when a test waits too long, which
// ends the source's wait with an error instead of hanging the test.
class EvdevSourceTest : public ::testing::Test {
protected:
    // The folder has to exist before open(), because a source cannot watch a missing one.
    void SetUp() override { std::filesystem::create_directory(folder()); }

    void TearDown() override
    {
        {
            // The flag changes under the mutex, so the watchdog cannot find it false and then miss
            // the wake-up before it starts waiting.
            std::lock_guard lock(m_watchdog_mutex);
            m_done = true;
        }
        m_watchdog_wake.notify_all();
        // A test that never called open() has no thread to join. One that did must join it, since
        // destroying a joinable std::thread ends the process.
        if (m_watchdog.joinable())
            m_watchdog.join();
    }

    std::filesystem::path folder() const { return m_dir.path() / "input"; }

    // Returns the writing end of the fake keyboard. Resetting it unplugs the keyboard, so a test
    // has to keep it for as long as the keyboard should stay.
    common::UniqueFd plug(std::string const& node)
    {
        auto writer = m_devices->plug(node);
        // The device is registered before its node appears, because a running source may try to
        // open the node as soon as the file is there.
        std::ofstream(folder() / node).put('\0');
        return writer;
    }

    // Gives null when the source cannot be opened. The failed expectation does not leave the
    // calling test, so callers assert the result themselves.
    std::unique_ptr<ModifierEventSource> open()
    {
        auto source = open_evdev_modifier_source({ folder(), m_devices });
        EXPECT_TRUE(source) << source.error();
        // A second open() in the same test keeps the first watchdog and its deadline.
        if (!m_watchdog.joinable())
            m_watchdog = std::thread([this] {
                std::unique_lock lock(m_watchdog_mutex);
                // wait_for returns the value of the condition, so the folder goes only when ten
                // seconds pass without TearDown setting the flag.
                if (!m_watchdog_wake.wait_for(lock, 10s, [this] { return m_done; }))
                    std::filesystem::remove_all(folder());
            });
        return source ? std::move(*source) : nullptr;
    }

    // The events up to the release of the end marker (not included), or up
    // to the end of the source.
    static std::vector<ModifierKeyEvent> until_marker(ModifierEventSource& source)
    {
        std::vector<ModifierKeyEvent> events;
        while (true) {
            auto event = source.next_event();
            if (!event)
                return events;
            // The low 16 bits of key_code hold the evdev code; the rest has to be masked off
            // before comparing.
            if (event->direction == KeyDirection::Release && (event->key_code & 0xFFFF) == end_marker)
                return events;
            // The marker's press comes before its release and is left out here.
            if ((event->key_code & 0xFFFF) != end_marker)
                events.push_back(*event);
        }
    }

    // Reads an exact number of events, for tests where no marker can follow or where each step
    // must be read before the next is written. It waits for missing events and returns fewer only
    // when the source ends.
    static std::vector<ModifierKeyEvent> take(ModifierEventSource& source, size_t count)
    {
        std::vector<ModifierKeyEvent> events;
        while (events.size() < count) {
            auto event = source.next_event();
            if (!event)
                break;
            events.push_back(*event);
        }
        return events;
    }

    static void send_marker(int writer, Clock::time_point at)
    {
        testing::write_records(writer, testing::evdev_key_frame(end_marker, 1, at));
        testing::write_records(writer, testing::evdev_key_frame(end_marker, 0, at));
    }

    // The release comes 50 ms after the press, and a double tap is counted at its second release.
    // Taps started at 100 and 200 ms are therefore expected as one double tap at 250.
    static void tap(int writer, uint16_t code, Clock::time_point at)
    {
        testing::write_records(writer, testing::evdev_key_frame(code, 1, at));
        testing::write_records(writer, testing::evdev_key_frame(code, 0, at + 50ms));
    }

    testing::TempDir m_dir;
    // Shared with the source, so a test can plug keyboards, refuse nodes or change the held keys
    // while the source is running.
    std::shared_ptr<testing::FakeKeyboardDevices> m_devices = std::make_shared<testing::FakeKeyboardDevices>();
    std::thread m_watchdog;
    std::mutex m_watchdog_mutex;
    std::condition_variable m_watchdog_wake;
    // Guarded by m_watchdog_mutex.
    bool m_done = false;
};

// Feeds events to the recognition at their own times.
struct Recognition {
    // Kept between calls of feed, so a sequence can be fed in pieces and a tap in one piece can
    // pair with a tap in the next.
    DoubleTapState state;
    Clock::time_point origin;
    testing::Taps taps;

    void feed(std::vector<ModifierKeyEvent> const& events)
    {
        for (auto const& event : events) {
            // Ordinary keys arrive without a time and are fed at the origin.
            auto at = event.time.value_or(origin);
            if (auto tapped = handle_modifier_event(state, event, at))
                taps.emplace_back(*tapped, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(at - origin).count()));
        }
    }
};

// The case table is written with X key codes. A code without a mapping here fails the test instead
// of being sent as some other key; the value returned after that merely completes the function.
uint16_t evdev_code(uint32_t x_code)
{
    switch (x_code) {
    case testing::x_shift_left:
        return KEY_LEFTSHIFT;
    case testing::x_shift_right:
        return KEY_RIGHTSHIFT;
    case testing::x_ctrl_left:
        return KEY_LEFTCTRL;
    case testing::x_ctrl_right:
        return KEY_RIGHTCTRL;
    case testing::x_alt_left:
        return KEY_LEFTALT;
    }
    ADD_FAILURE() << "no evdev key for X key code " << x_code;
    return KEY_RESERVED;
}

class EvdevDoubleTapTable : public EvdevSourceTest, public ::testing::WithParamInterface<DoubleTapCase> { };

// The cases of the recognition, sent as a keyboard sends them: a press of a
// key already down is its autorepeat, and a letter is typed before every
// step (typing never interrupts a double tap).
TEST_P(EvdevDoubleTapTable, GivesTheDoubleTapsOfTheSequence)
{
    auto const& sequence = GetParam();
    if (sequence.needs_key_map)
        GTEST_SKIP() << "evdev keys have no key map that could change a key's meaning";
    auto writer = plug("event0");
    auto source = open();
    ASSERT_TRUE(source);
    Recognition recognition { {}, testing::evdev_now(), {} };
    // The keys held so far, which decide whether a press is a first press or a repeat.
    std::set<uint16_t> down;
    for (auto const& step : sequence.sequence) {
        auto at = recognition.origin + std::chrono::milliseconds(step.at_ms);
        testing::write_records(writer.get(), testing::evdev_key_frame(KEY_Q, 1, at));
        testing::write_records(writer.get(), testing::evdev_key_frame(KEY_Q, 0, at));
        uint16_t code = evdev_code(step.key);
        // evdev uses 1 for a press, 2 for an autorepeat and 0 for a release. Press, press, release
        // of one key is sent as 1, 2, 0, because the second insert finds the key already in the
        // set.
        int32_t value = 0;
        if (step.direction == KeyDirection::Press)
            value = down.insert(code).second ? 1 : 2;
        else
            down.erase(code);
        testing::write_records(writer.get(), testing::evdev_key_frame(code, value, at));
    }
    send_marker(writer.get(), recognition.origin + 10s);
    recognition.feed(until_marker(*source));
    EXPECT_EQ(recognition.taps, sequence.expected);
}

// The case name becomes part of the test name, so a failure shows which sequence broke.
INSTANTIATE_TEST_SUITE_P(Sequences, EvdevDoubleTapTable, ::testing::ValuesIn(testing::double_tap_cases()),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(EvdevSourceTest, OnlyModifierCodesLeaveTheReader)
{
    auto writer = plug("event0");
    auto source = open();
    ASSERT_TRUE(source);
    auto at = testing::evdev_now();
    std::vector<uint16_t> const ordinary { KEY_A, KEY_1, KEY_ENTER, KEY_SPACE, KEY_KP7, KEY_F13, KEY_VOLUMEUP, BTN_LEFT };
    // Each key sends a press, a repeat and a release, of which only the press may come out.
    for (uint16_t code : ordinary) {
        testing::write_records(writer.get(), testing::evdev_key_frame(code, 1, at));
        testing::write_records(writer.get(), testing::evdev_key_frame(code, 2, at));
        testing::write_records(writer.get(), testing::evdev_key_frame(code, 0, at));
    }
    // Records of other kinds, even with a key's code, say nothing.
    testing::write_records(writer.get(), { testing::evdev_record(EV_LED, LED_CAPSL, 1, at), testing::evdev_record(EV_MSC, MSC_SCAN, KEY_A, at),
                                              testing::evdev_record(EV_REL, REL_X, 5, at), testing::evdev_record(EV_SYN, SYN_REPORT, 0, at) });
    tap(writer.get(), KEY_LEFTALT, at);
    tap(writer.get(), KEY_RIGHTCTRL, at);
    send_marker(writer.get(), at);

    auto events = until_marker(*source);
    // Eight ordinary presses and a press and release for each of two modifiers make 12. The
    // repeats, the ordinary releases and the other records add nothing. The test stops here on a
    // mismatch because the loops below index the list.
    ASSERT_EQ(events.size(), ordinary.size() + 4);
    for (size_t i = 0; i < ordinary.size(); ++i) {
        EXPECT_EQ(events[i].kind, ModifierKeyKind::Ordinary);
        EXPECT_EQ(events[i].key_code, 0u) << "no code of an ordinary key";
        EXPECT_EQ(events[i].direction, KeyDirection::Press) << "one event per key, at its press";
        EXPECT_FALSE(events[i].time);
    }
    std::vector<std::pair<ModifierKeyKind, uint16_t>> modifiers;
    for (size_t i = ordinary.size(); i < events.size(); ++i)
        modifiers.emplace_back(events[i].kind, events[i].key_code & 0xFFFF);
    EXPECT_EQ(modifiers, (std::vector<std::pair<ModifierKeyKind, uint16_t>> { { ModifierKeyKind::Other, KEY_LEFTALT }, { ModifierKeyKind::Other, KEY_LEFTALT },
                             { ModifierKeyKind::Ctrl, KEY_RIGHTCTRL }, { ModifierKeyKind::Ctrl, KEY_RIGHTCTRL } }));
    // The last event is the release of right Ctrl, which tap stamps 50 ms after its press.
    EXPECT_EQ(events.back().time, at + 50ms) << "the device's own time";
}

TEST_F(EvdevSourceTest, DroppedEventsAreDiscardedAndTheKeysAskedAgain)
{
    auto writer = plug("event0");
    auto source = open();
    ASSERT_TRUE(source);
    auto at = testing::evdev_now();
    Recognition recognition { {}, at, {} };

    // Shift tapped, then the buffer overflows: the records until the end of
    // that frame are lost, and the tap before it does not pair with the
    // next one.
    tap(writer.get(), KEY_LEFTSHIFT, at);
    // SYN_DROPPED makes everything up to the next SYN_REPORT unreliable, so the Shift press
    // between them must not come out.
    testing::write_records(writer.get(), { testing::evdev_record(EV_SYN, SYN_DROPPED, 0, at + 60ms),
                                              testing::evdev_record(EV_KEY, KEY_LEFTSHIFT, 1, at + 60ms),
                                              testing::evdev_record(EV_SYN, SYN_REPORT, 0, at + 60ms) });
    tap(writer.get(), KEY_LEFTSHIFT, at + 100ms);
    tap(writer.get(), KEY_LEFTSHIFT, at + 200ms);
    send_marker(writer.get(), at + 300ms);
    auto events = until_marker(*source);
    recognition.feed(events);
    // The tap at 0 was abandoned by the gap. The taps at 100 and 200 ms pair, and the second ends
    // at 250. Had the first one counted, the double tap would have come at 150.
    EXPECT_EQ(recognition.taps, (testing::Taps { { Modifier::Shift, 250 } }));
    // Two events of the first tap, one Lost for the gap and four of the later two taps.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[2].direction, KeyDirection::Lost);

    // Shift was down before the gap and is up after it; Ctrl went down in
    // the gap.
    m_devices->set_keys_down(std::vector<uint16_t> { KEY_LEFTCTRL });
    testing::write_records(writer.get(), testing::evdev_key_frame(KEY_LEFTSHIFT, 1, at + 1s));
    testing::write_records(writer.get(), { testing::evdev_record(EV_SYN, SYN_DROPPED, 0, at + 1s), testing::evdev_record(EV_SYN, SYN_REPORT, 0, at + 1s) });
    testing::write_records(writer.get(), testing::evdev_key_frame(KEY_LEFTCTRL, 0, at + 1100ms));
    send_marker(writer.get(), at + 1200ms);
    events = until_marker(*source);
    // The Shift press, its loss, the Ctrl press learnt from the device and the Ctrl release.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].direction, KeyDirection::Press);
    EXPECT_EQ(events[1].kind, ModifierKeyKind::Shift);
    EXPECT_EQ(events[1].direction, KeyDirection::Lost);
    EXPECT_EQ(events[2].kind, ModifierKeyKind::Ctrl);
    EXPECT_EQ(events[2].direction, KeyDirection::Press);
    EXPECT_EQ(events[3].direction, KeyDirection::Release) << "the Ctrl press found on the device makes its release count";

    // A device that cannot tell its keys loses every held key.
    m_devices->set_keys_down(std::nullopt);
    testing::write_records(writer.get(), testing::evdev_key_frame(KEY_RIGHTSHIFT, 1, at + 2s));
    testing::write_records(writer.get(), { testing::evdev_record(EV_SYN, SYN_DROPPED, 0, at + 2s), testing::evdev_record(EV_SYN, SYN_REPORT, 0, at + 2s) });
    testing::write_records(writer.get(), testing::evdev_key_frame(KEY_RIGHTSHIFT, 0, at + 2100ms));
    send_marker(writer.get(), at + 2200ms);
    events = until_marker(*source);
    // The press and its loss. The later release belongs to a key no longer known as held, so it
    // gives no event.
    ASSERT_EQ(events.size(), 2u) << "the release of a lost key is not seen as one";
    EXPECT_EQ(events[1].direction, KeyDirection::Lost);
}

TEST_F(EvdevSourceTest, ARecordSplitAcrossReadsIsPutTogether)
{
    auto writer = plug("event0");
    auto source = open();
    ASSERT_TRUE(source);
    auto at = testing::evdev_now();
    auto frame = testing::evdev_key_frame(KEY_LEFTCTRL, 1, at);
    std::string bytes(reinterpret_cast<char const*>(frame.data()), frame.size() * sizeof(input_event));
    // The first piece holds one whole record and 5 bytes of the next, so the reader has to keep a
    // fragment until the rest arrives.
    size_t const cut = sizeof(input_event) + 5;
    // Written from another thread because take waits on this one.
    std::thread late([&] {
        common::write_all(writer.get(), bytes.substr(0, cut));
        // The pause lets the reader take the first piece by itself; without it both could arrive
        // in one read.
        std::this_thread::sleep_for(50ms);
        common::write_all(writer.get(), bytes.substr(cut));
    });
    auto events = take(*source, 1);
    // Joined before the assertion, which may leave the test and would then destroy a running
    // thread.
    late.join();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ModifierKeyKind::Ctrl);
    EXPECT_EQ(events[0].key_code & 0xFFFF, KEY_LEFTCTRL);
    EXPECT_EQ(events[0].time, at);
}

TEST_F(EvdevSourceTest, AKeyboardUnpluggedMidTapLosesItsKeysAndTheOthersGoOn)
{
    testing::LogCapture log;
    auto first = plug("event0");
    auto second = plug("event1");
    auto source = open();
    ASSERT_TRUE(source);
    auto at = testing::evdev_now();
    Recognition recognition { {}, at, {} };

    tap(first.get(), KEY_LEFTSHIFT, at);
    testing::write_records(first.get(), testing::evdev_key_frame(KEY_LEFTSHIFT, 1, at + 100ms));
    // Closing the writer while Shift is held is the unplugging.
    first.reset();
    // The closed keyboard can send no marker, so the events are counted: press, release, press and
    // the loss.
    auto events = take(*source, 4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].direction, KeyDirection::Lost);
    // The loss names the same key as the press before it, so the recognition can tell which held
    // key went away.
    EXPECT_EQ(events[3].key_code, events[2].key_code);
    recognition.feed(events);
    // The message is waited for, as it need not be in the log by the time the event has been
    // returned.
    EXPECT_TRUE(log.wait_for("Keyboard gone: " + (folder() / "event0").string() + " (Test keyboard)", 2s));

    // The tap before the loss does not pair with one on the other keyboard.
    tap(second.get(), KEY_LEFTSHIFT, at + 150ms);
    tap(second.get(), KEY_LEFTSHIFT, at + 250ms);
    send_marker(second.get(), at + 400ms);
    recognition.feed(until_marker(*source));
    // The taps on the second keyboard start at 150 and 250 ms, so the double tap ends at 300.
    // Pairing with the tap on the first keyboard would have given 200.
    EXPECT_EQ(recognition.taps, (testing::Taps { { Modifier::Shift, 300 } }));
}

TEST_F(EvdevSourceTest, TheSameKeyOnTwoKeyboardsIsTwoKeys)
{
    auto first = plug("event0");
    auto second = plug("event1");
    auto source = open();
    ASSERT_TRUE(source);
    auto at = testing::evdev_now();
    Recognition recognition { {}, at, {} };
    // Shift down on both, up on both: one tap, not two.
    testing::write_records(first.get(), testing::evdev_key_frame(KEY_LEFTSHIFT, 1, at));
    // Each event is read before the other keyboard is written to, because records waiting on two
    // devices have no certain order between them.
    recognition.feed(take(*source, 1));
    testing::write_records(second.get(), testing::evdev_key_frame(KEY_LEFTSHIFT, 1, at + 10ms));
    recognition.feed(take(*source, 1));
    testing::write_records(first.get(), testing::evdev_key_frame(KEY_LEFTSHIFT, 0, at + 20ms));
    recognition.feed(take(*source, 1));
    testing::write_records(second.get(), testing::evdev_key_frame(KEY_LEFTSHIFT, 0, at + 30ms));
    recognition.feed(take(*source, 1));
    // If the two keys were taken for one, the releases at 20 and 30 ms could pass for two taps.
    EXPECT_TRUE(recognition.taps.empty());
    tap(first.get(), KEY_LEFTSHIFT, at + 100ms);
    send_marker(first.get(), at + 200ms);
    recognition.feed(until_marker(*source));
    // The shared hold ended as a single tap at 30 ms, and it pairs with the one that ends at 150.
    EXPECT_EQ(recognition.taps, (testing::Taps { { Modifier::Shift, 150 } }));
}

TEST_F(EvdevSourceTest, KeyboardsPluggedLaterAreFollowed)
{
    testing::LogCapture log;
    auto source = open();
    ASSERT_TRUE(source);
    auto at = testing::evdev_now();

    // A node that is no keyboard, and names that are no event nodes.
    std::ofstream(folder() / "event9").put('\0');
    std::ofstream(folder() / "mouse0").put('\0');
    std::filesystem::create_directory(folder() / "by-id");

    // Plugged after the other entries were created and while the source is running, so it is found
    // through the watch on the folder.
    auto writer = plug("event4");
    tap(writer.get(), KEY_RIGHTSHIFT, at);
    tap(writer.get(), KEY_RIGHTSHIFT, at + 100ms);
    send_marker(writer.get(), at + 200ms);
    Recognition recognition { {}, at, {} };
    recognition.feed(until_marker(*source));
    EXPECT_EQ(recognition.taps, (testing::Taps { { Modifier::Shift, 150 } }));
    EXPECT_EQ(log.containing("Reading keyboard " + (folder() / "event4").string() + " (Test keyboard)").size(), 1u);
    // A node that turns out to be no keyboard is tried once and then left alone. The other two are
    // rejected by name, without being opened.
    EXPECT_EQ(m_devices->opens("event9"), 1u);
    EXPECT_EQ(m_devices->opens("mouse0"), 0u);
    EXPECT_EQ(m_devices->opens("by-id"), 0u);

    // Refused when it appears (udev has not given it its group yet), then
    // readable once its mode changes.
    m_devices->refuse("event5", KeyboardOpenError::NoAccess);
    std::ofstream(folder() / "event5").put('\0');
    // Waits up to a second for the refused attempt. Without it the keyboard could already be
    // readable at the first try, and the retry would not be tested.
    for (int i = 0; i < 200 && m_devices->opens("event5") == 0; ++i)
        std::this_thread::sleep_for(5ms);
    // Uses the fake devices directly, because the node already exists. The change of mode after it
    // is what makes the source try again, so the keyboard has to be readable first.
    auto late = m_devices->plug("event5");
    ::chmod((folder() / "event5").c_str(), 0640);
    tap(late.get(), KEY_LEFTCTRL, at + 1s);
    tap(late.get(), KEY_LEFTCTRL, at + 1100ms);
    send_marker(late.get(), at + 1200ms);
    recognition.feed(until_marker(*source));
    // The earlier Shift result stays in the list; the Ctrl taps start at 1000 and 1100 ms, and the
    // second ends at 1150.
    EXPECT_EQ(recognition.taps, (testing::Taps { { Modifier::Shift, 150 }, { Modifier::Ctrl, 1150 } }));
}

TEST_F(EvdevSourceTest, TheSourceEndsOnlyWhenItsFolderGoes)
{
    auto writer = plug("event0");
    auto source = open();
    ASSERT_TRUE(source);
    // Losing the last keyboard must not end the source, since another may be plugged in later.
    writer.reset();
    auto lost = source->next_event();
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->direction, KeyDirection::Lost) << "the unplugged keyboard, with no key held, still abandons the taps";

    // The watchdog ends a hanging test in the same way, so this also shows that the wait really
    // stops.
    std::filesystem::remove_all(folder());
    auto end = source->next_event();
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), "the input device folder " + folder().string() + " is gone");

    // Called directly, because the fixture's open() would record the expected failure as a failed
    // test.
    auto missing = open_evdev_modifier_source({ folder(), m_devices });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot watch " + folder().string() + ": No such file or directory");
}

TEST_F(EvdevSourceTest, KeyboardAccessTellsNoDevicesFromNoAccess)
{
    struct Row {
        char const* name;
        std::vector<std::pair<std::string, std::optional<KeyboardOpenError>>> nodes; // nothing: a keyboard
        KeyboardAccess expected;
    };
    // One readable keyboard outweighs a refused node, and a refused node outweighs those that are
    // no keyboards. A node that vanished counts as no device, and a refusal matters only for an
    // event node.
    std::vector<Row> const rows {
        { "empty folder", {}, KeyboardAccess::NoDevices },
        { "no keyboard among the nodes", { { "event0", KeyboardOpenError::NotAKeyboard }, { "event1", KeyboardOpenError::Gone } }, KeyboardAccess::NoDevices },
        { "a node refused", { { "event0", KeyboardOpenError::NotAKeyboard }, { "event1", KeyboardOpenError::NoAccess } }, KeyboardAccess::NoAccess },
        { "one keyboard readable", { { "event0", KeyboardOpenError::NoAccess }, { "event1", std::nullopt } }, KeyboardAccess::Readable },
        { "a refused name that is no event node", { { "js0", KeyboardOpenError::NoAccess } }, KeyboardAccess::NoDevices },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder and new devices for each row, so no node or refusal carries over.
        testing::TempDir dir;
        testing::FakeKeyboardDevices devices;
        for (auto const& [node, refusal] : row.nodes) {
            if (refusal)
                devices.refuse(node, *refusal);
            else
                devices.plug(node);
            std::ofstream(dir.path() / node).put('\0');
        }
        EXPECT_EQ(keyboard_access(dir.path(), devices), row.expected);
    }
    testing::FakeKeyboardDevices devices;
    // A folder that does not exist gives the same answer as an empty one.
    EXPECT_EQ(keyboard_access(m_dir.path() / "missing", devices), KeyboardAccess::NoDevices);
}

TEST(EvdevKeyKind, ModifiersByCode)
{
    EXPECT_EQ(evdev_key_kind(KEY_LEFTSHIFT), ModifierKeyKind::Shift);
    EXPECT_EQ(evdev_key_kind(KEY_RIGHTSHIFT), ModifierKeyKind::Shift);
    EXPECT_EQ(evdev_key_kind(KEY_LEFTCTRL), ModifierKeyKind::Ctrl);
    EXPECT_EQ(evdev_key_kind(KEY_RIGHTCTRL), ModifierKeyKind::Ctrl);
    // These are reported as modifiers of the kind Other, which keeps them apart from typed keys
    // although they are neither Shift nor Ctrl.
    for (uint16_t code : { KEY_LEFTALT, KEY_RIGHTALT, KEY_LEFTMETA, KEY_RIGHTMETA, KEY_CAPSLOCK, KEY_NUMLOCK, KEY_FN })
        EXPECT_EQ(evdev_key_kind(code), ModifierKeyKind::Other) << code;
    for (uint16_t code : { KEY_A, KEY_ESC, KEY_COMPOSE, KEY_SCROLLLOCK, KEY_RESERVED })
        EXPECT_EQ(evdev_key_kind(code), ModifierKeyKind::Ordinary) << code;
    // The four Shift and Ctrl keys and the seven of the kind Other. A modifier added to the list
    // has to be added to the checks above and to this count.
    EXPECT_EQ(evdev_modifier_codes().size(), 11u);
}

}
}
