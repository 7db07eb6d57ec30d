/*
 * Writes raw evdev records to a device in a test folder and checks the modifier events that the
 * source opened over that folder gives back. A source test plugs `event0` before it opens the
 * source, writes frames with explicit times and mostly ends them with a marker, so that reading
 * knows where to stop. Two of the tests pass the events on to a TapRecognition, which reports
 * double taps in milliseconds from its origin. The last test needs no device and asks the key
 * classification directly.
 */
#include "platform/linux/evdev_key_reader.h"
#include "platform/linux/hotkeys_evdev.h"
#include "support/evdev_folder.h"
#include "support/double_tap_cases.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace murmaline::hotkeys {
namespace {

using namespace std::chrono_literals;
using testing::DoubleTapCase;

class EvdevSourceTest : public ::testing::Test {
protected:
    testing::EvdevFolder m_folder;
};

// The shared cases name their keys by X key codes, while the device speaks evdev codes. An X code
// without an entry fails the test through ADD_FAILURE, which does not leave the function, so
// KEY_RESERVED is returned and the sequence runs on.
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
    auto writer = m_folder.plug("event0");
    auto opened = m_folder.open_source();
    ASSERT_TRUE(opened) << opened.error();
    auto& source = *opened;
    testing::TapRecognition recognition(testing::evdev_now());
    // Keys held at this point of the sequence. `insert` tells whether the code was new: a first
    // Shift press gives value 1, a second one without a release between them gives 2 (autorepeat).
    // A release erases the code and sends 0, so the next press counts as 1 again.
    std::set<uint16_t> down;
    for (auto const& step : sequence.sequence) {
        auto at = recognition.origin + std::chrono::milliseconds(step.at_ms);
        testing::write_records(writer.get(), testing::evdev_key_frame(KEY_Q, 1, at));
        testing::write_records(writer.get(), testing::evdev_key_frame(KEY_Q, 0, at));
        uint16_t code = evdev_code(step.key);
        int32_t value = 0;
        if (step.direction == KeyDirection::Press)
            value = down.insert(code).second ? 1 : 2;
        else
            down.erase(code);
        testing::write_records(writer.get(), testing::evdev_key_frame(code, value, at));
    }
    testing::send_end_marker(writer.get(), recognition.origin + 10s);
    recognition.feed(testing::events_until_marker(*source));
    EXPECT_EQ(recognition.taps, sequence.expected);
}

// Evdev keys have no key map that could change a key's meaning meanwhile.
std::vector<DoubleTapCase> without_key_map_changes()
{
    std::vector<DoubleTapCase> cases;
    for (auto const& sequence : testing::double_tap_cases())
        if (!sequence.needs_key_map)
            cases.push_back(sequence);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sequences, EvdevDoubleTapTable, ::testing::ValuesIn(without_key_map_changes()),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(EvdevSourceTest, OnlyModifierCodesLeaveTheReader)
{
    auto writer = m_folder.plug("event0");
    auto opened = m_folder.open_source();
    ASSERT_TRUE(opened) << opened.error();
    auto& source = *opened;
    auto at = testing::evdev_now();
    std::vector<uint16_t> const ordinary { KEY_A, KEY_1, KEY_ENTER, KEY_SPACE, KEY_KP7, KEY_F13, KEY_VOLUMEUP, BTN_LEFT };
    for (uint16_t code : ordinary) {
        testing::write_records(writer.get(), testing::evdev_key_frame(code, 1, at));
        testing::write_records(writer.get(), testing::evdev_key_frame(code, 2, at));
        testing::write_records(writer.get(), testing::evdev_key_frame(code, 0, at));
    }
    // Records of other kinds, even with a key's code, say nothing.
    testing::write_records(writer.get(), { testing::evdev_record(EV_LED, LED_CAPSL, 1, at), testing::evdev_record(EV_MSC, MSC_SCAN, KEY_A, at),
                                              testing::evdev_record(EV_REL, REL_X, 5, at), testing::evdev_record(EV_SYN, SYN_REPORT, 0, at) });
    testing::tap_key(writer.get(), KEY_LEFTALT, at);
    testing::tap_key(writer.get(), KEY_RIGHTCTRL, at);
    testing::send_end_marker(writer.get(), at);

    auto events = testing::events_until_marker(*source);
    // Eight ordinary keys give one event each, although three frames were sent for each, and the
    // two modifier taps give a press and a release each: 8 + 4 = 12. One more would mean that an
    // autorepeat, a release or a record of another kind got through.
    ASSERT_EQ(events.size(), ordinary.size() + 4);
    for (size_t i = 0; i < ordinary.size(); ++i) {
        EXPECT_EQ(events[i].kind, ModifierKeyKind::Ordinary);
        EXPECT_EQ(events[i].key_code, 0u) << "no code of an ordinary key";
        EXPECT_EQ(events[i].direction, KeyDirection::Press) << "one event per key, at its press";
        EXPECT_FALSE(events[i].time);
    }
    std::vector<std::pair<ModifierKeyKind, uint16_t>> modifiers;
    // Only the low 16 bits are compared, since they carry the evdev code; whatever the source puts
    // above them is left out of this check.
    for (size_t i = ordinary.size(); i < events.size(); ++i)
        modifiers.emplace_back(events[i].kind, events[i].key_code & 0xFFFF);
    EXPECT_EQ(modifiers, (std::vector<std::pair<ModifierKeyKind, uint16_t>> { { ModifierKeyKind::Other, KEY_LEFTALT }, { ModifierKeyKind::Other, KEY_LEFTALT },
                             { ModifierKeyKind::Ctrl, KEY_RIGHTCTRL }, { ModifierKeyKind::Ctrl, KEY_RIGHTCTRL } }));
    EXPECT_EQ(events.back().time, at + 50ms) << "the device's own time";
}

TEST_F(EvdevSourceTest, DroppedEventsAreDiscardedAndTheKeysAskedAgain)
{
    auto writer = m_folder.plug("event0");
    auto opened = m_folder.open_source();
    ASSERT_TRUE(opened) << opened.error();
    auto& source = *opened;
    auto at = testing::evdev_now();
    testing::TapRecognition recognition(at);

    // Shift tapped, then the buffer overflows: the records until the end of
    // that frame are lost, and the tap before it does not pair with the
    // next one.
    testing::tap_key(writer.get(), KEY_LEFTSHIFT, at);
    // SYN_DROPPED is the kernel's word that records were lost. The Shift press that follows it in
    // the same frame must not be taken as a press.
    testing::write_records(writer.get(), { testing::evdev_record(EV_SYN, SYN_DROPPED, 0, at + 60ms),
                                              testing::evdev_record(EV_KEY, KEY_LEFTSHIFT, 1, at + 60ms),
                                              testing::evdev_record(EV_SYN, SYN_REPORT, 0, at + 60ms) });
    testing::tap_key(writer.get(), KEY_LEFTSHIFT, at + 100ms);
    testing::tap_key(writer.get(), KEY_LEFTSHIFT, at + 200ms);
    testing::send_end_marker(writer.get(), at + 300ms);
    auto events = testing::events_until_marker(*source);
    recognition.feed(events);
    // The taps end at 50, 150 and 250 ms. The gap cuts off the one at 50, so 150 pairs with 250
    // and the double tap is reported at 250. Had the first tap survived, the equally spaced pair
    // would have been complete at 150.
    EXPECT_EQ(recognition.taps, (testing::Taps { { Modifier::Shift, 250 } }));
    // Two events for the first tap, one Lost for the gap and four for the two later taps. Lost
    // comes although Shift was already up, as a finished tap has to be forgotten too.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[2].direction, KeyDirection::Lost);

    // Shift was down before the gap and is up after it; Ctrl went down in
    // the gap.
    m_folder.devices().set_keys_down(std::vector<uint16_t> { KEY_LEFTCTRL });
    testing::write_records(writer.get(), testing::evdev_key_frame(KEY_LEFTSHIFT, 1, at + 1s));
    testing::write_records(writer.get(), { testing::evdev_record(EV_SYN, SYN_DROPPED, 0, at + 1s), testing::evdev_record(EV_SYN, SYN_REPORT, 0, at + 1s) });
    testing::write_records(writer.get(), testing::evdev_key_frame(KEY_LEFTCTRL, 0, at + 1100ms));
    testing::send_end_marker(writer.get(), at + 1200ms);
    events = testing::events_until_marker(*source);
    // Press and Lost of Shift, then press and release of Ctrl. No record told of that Ctrl press;
    // the source makes it from the device's answer.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].direction, KeyDirection::Press);
    EXPECT_EQ(events[1].kind, ModifierKeyKind::Shift);
    EXPECT_EQ(events[1].direction, KeyDirection::Lost);
    EXPECT_EQ(events[2].kind, ModifierKeyKind::Ctrl);
    EXPECT_EQ(events[2].direction, KeyDirection::Press);
    EXPECT_EQ(events[3].direction, KeyDirection::Release) << "the Ctrl press found on the device makes its release count";

    // A device that cannot tell its keys loses every held key.
    m_folder.devices().set_keys_down(std::nullopt);
    testing::write_records(writer.get(), testing::evdev_key_frame(KEY_RIGHTSHIFT, 1, at + 2s));
    testing::write_records(writer.get(), { testing::evdev_record(EV_SYN, SYN_DROPPED, 0, at + 2s), testing::evdev_record(EV_SYN, SYN_REPORT, 0, at + 2s) });
    testing::write_records(writer.get(), testing::evdev_key_frame(KEY_RIGHTSHIFT, 0, at + 2100ms));
    testing::send_end_marker(writer.get(), at + 2200ms);
    events = testing::events_until_marker(*source);
    // The press and the Lost are left. Right Shift no longer counts as held after the gap, so its
    // release at 2100 ms gives no event.
    ASSERT_EQ(events.size(), 2u) << "the release of a lost key is not seen as one";
    EXPECT_EQ(events[1].direction, KeyDirection::Lost);
}

TEST_F(EvdevSourceTest, ARecordSplitAcrossReadsIsPutTogether)
{
    auto writer = m_folder.plug("event0");
    auto opened = m_folder.open_source();
    ASSERT_TRUE(opened) << opened.error();
    auto& source = *opened;
    auto at = testing::evdev_now();
    auto frame = testing::evdev_key_frame(KEY_LEFTCTRL, 1, at);
    std::string bytes(reinterpret_cast<char const*>(frame.data()), frame.size() * sizeof(input_event));
    // The cut lies five bytes into the second record of the frame: the first write holds the whole
    // key record and a fragment that the reader has to keep until the rest arrives.
    size_t const cut = sizeof(input_event) + 5;
    std::thread late([&] {
        common::write_all(writer.get(), bytes.substr(0, cut));
        std::this_thread::sleep_for(50ms);
        common::write_all(writer.get(), bytes.substr(cut));
    });
    auto events = testing::take_events(*source, 1);
    // Joined before the ASSERT below, which returns on failure: destroying a thread that is still
    // joinable ends the whole process.
    late.join();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ModifierKeyKind::Ctrl);
    EXPECT_EQ(events[0].key_code & 0xFFFF, KEY_LEFTCTRL);
    EXPECT_EQ(events[0].time, at);
}

TEST(EvdevKeyKind, ModifiersByCode)
{
    EXPECT_EQ(evdev_key_kind(KEY_LEFTSHIFT), ModifierKeyKind::Shift);
    EXPECT_EQ(evdev_key_kind(KEY_RIGHTSHIFT), ModifierKeyKind::Shift);
    EXPECT_EQ(evdev_key_kind(KEY_LEFTCTRL), ModifierKeyKind::Ctrl);
    EXPECT_EQ(evdev_key_kind(KEY_RIGHTCTRL), ModifierKeyKind::Ctrl);
    for (uint16_t code : { KEY_LEFTALT, KEY_RIGHTALT, KEY_LEFTMETA, KEY_RIGHTMETA, KEY_CAPSLOCK, KEY_NUMLOCK, KEY_FN })
        EXPECT_EQ(evdev_key_kind(code), ModifierKeyKind::Other) << code;
    for (uint16_t code : { KEY_A, KEY_ESC, KEY_COMPOSE, KEY_SCROLLLOCK, KEY_RESERVED })
        EXPECT_EQ(evdev_key_kind(code), ModifierKeyKind::Ordinary) << code;
    // The four Shift and Ctrl codes and the seven `Other` codes above: 4 + 7 = 11. A modifier
    // added to the reader has to be added here too.
    EXPECT_EQ(evdev_modifier_codes().size(), 11u);
}

}
}
