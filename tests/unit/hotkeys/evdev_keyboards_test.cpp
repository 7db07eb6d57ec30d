#include "platform/linux/evdev_key_reader.h"
#include "platform/linux/hotkeys_evdev.h"
#include "support/evdev_folder.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace murmaline::hotkeys {
namespace {

using namespace std::chrono_literals;

class EvdevKeyboardsTest : public ::testing::Test {
protected:
    testing::EvdevFolder m_folder;
};

TEST_F(EvdevKeyboardsTest, AKeyboardUnpluggedMidTapLosesItsKeysAndTheOthersGoOn)
{
    testing::LogCapture log;
    auto first = m_folder.plug("event0");
    auto second = m_folder.plug("event1");
    auto opened = m_folder.open_source();
    ASSERT_TRUE(opened) << opened.error();
    auto& source = *opened;
    auto at = testing::evdev_now();
    testing::TapRecognition recognition(at);

    testing::tap_key(first.get(), KEY_LEFTSHIFT, at);
    testing::write_records(first.get(), testing::evdev_key_frame(KEY_LEFTSHIFT, 1, at + 100ms));
    first.reset();
    auto events = testing::take_events(*source, 4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].direction, KeyDirection::Lost);
    EXPECT_EQ(events[3].key_code, events[2].key_code);
    recognition.feed(events);
    EXPECT_TRUE(log.wait_for("Keyboard gone: " + (m_folder.path() / "event0").string() + " (Test keyboard)", 2s));

    // The tap before the loss does not pair with one on the other keyboard.
    testing::tap_key(second.get(), KEY_LEFTSHIFT, at + 150ms);
    testing::tap_key(second.get(), KEY_LEFTSHIFT, at + 250ms);
    testing::send_end_marker(second.get(), at + 400ms);
    recognition.feed(testing::events_until_marker(*source));
    EXPECT_EQ(recognition.taps, (testing::Taps { { Modifier::Shift, 300 } }));
}

TEST_F(EvdevKeyboardsTest, TheSameKeyOnTwoKeyboardsIsTwoKeys)
{
    auto first = m_folder.plug("event0");
    auto second = m_folder.plug("event1");
    auto opened = m_folder.open_source();
    ASSERT_TRUE(opened) << opened.error();
    auto& source = *opened;
    auto at = testing::evdev_now();
    testing::TapRecognition recognition(at);
    // Shift down on both, up on both: one tap, not two.
    testing::write_records(first.get(), testing::evdev_key_frame(KEY_LEFTSHIFT, 1, at));
    recognition.feed(testing::take_events(*source, 1));
    testing::write_records(second.get(), testing::evdev_key_frame(KEY_LEFTSHIFT, 1, at + 10ms));
    recognition.feed(testing::take_events(*source, 1));
    testing::write_records(first.get(), testing::evdev_key_frame(KEY_LEFTSHIFT, 0, at + 20ms));
    recognition.feed(testing::take_events(*source, 1));
    testing::write_records(second.get(), testing::evdev_key_frame(KEY_LEFTSHIFT, 0, at + 30ms));
    recognition.feed(testing::take_events(*source, 1));
    EXPECT_TRUE(recognition.taps.empty());
    testing::tap_key(first.get(), KEY_LEFTSHIFT, at + 100ms);
    testing::send_end_marker(first.get(), at + 200ms);
    recognition.feed(testing::events_until_marker(*source));
    EXPECT_EQ(recognition.taps, (testing::Taps { { Modifier::Shift, 150 } }));
}

TEST_F(EvdevKeyboardsTest, KeyboardsPluggedLaterAreFollowed)
{
    testing::LogCapture log;
    auto opened = m_folder.open_source();
    ASSERT_TRUE(opened) << opened.error();
    auto& source = *opened;
    auto at = testing::evdev_now();

    // A node that is no keyboard, and names that are no event nodes.
    std::ofstream(m_folder.path() / "event9").put('\0');
    std::ofstream(m_folder.path() / "mouse0").put('\0');
    std::filesystem::create_directory(m_folder.path() / "by-id");

    auto writer = m_folder.plug("event4");
    testing::tap_key(writer.get(), KEY_RIGHTSHIFT, at);
    testing::tap_key(writer.get(), KEY_RIGHTSHIFT, at + 100ms);
    testing::send_end_marker(writer.get(), at + 200ms);
    testing::TapRecognition recognition(at);
    recognition.feed(testing::events_until_marker(*source));
    EXPECT_EQ(recognition.taps, (testing::Taps { { Modifier::Shift, 150 } }));
    EXPECT_EQ(log.containing("Reading keyboard " + (m_folder.path() / "event4").string() + " (Test keyboard)").size(), 1u);
    EXPECT_EQ(m_folder.devices().opens("event9"), 1u);
    EXPECT_EQ(m_folder.devices().opens("mouse0"), 0u);
    EXPECT_EQ(m_folder.devices().opens("by-id"), 0u);

    // Refused when it appears (udev has not given it its group yet), then
    // readable once its mode changes.
    m_folder.devices().refuse("event5", KeyboardOpenError::NoAccess);
    std::ofstream(m_folder.path() / "event5").put('\0');
    for (int i = 0; i < 200 && m_folder.devices().opens("event5") == 0; ++i)
        std::this_thread::sleep_for(5ms);
    auto late = m_folder.devices().plug("event5");
    ::chmod((m_folder.path() / "event5").c_str(), 0640);
    testing::tap_key(late.get(), KEY_LEFTCTRL, at + 1s);
    testing::tap_key(late.get(), KEY_LEFTCTRL, at + 1100ms);
    testing::send_end_marker(late.get(), at + 1200ms);
    recognition.feed(testing::events_until_marker(*source));
    EXPECT_EQ(recognition.taps, (testing::Taps { { Modifier::Shift, 150 }, { Modifier::Ctrl, 1150 } }));
}

TEST_F(EvdevKeyboardsTest, TheSourceEndsOnlyWhenItsFolderGoes)
{
    auto writer = m_folder.plug("event0");
    auto opened = m_folder.open_source();
    ASSERT_TRUE(opened) << opened.error();
    auto& source = *opened;
    writer.reset();
    auto lost = source->next_event();
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->direction, KeyDirection::Lost) << "the unplugged keyboard, with no key held, still abandons the taps";

    std::filesystem::remove_all(m_folder.path());
    auto end = source->next_event();
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), "the input device folder " + m_folder.path().string() + " is gone");

    auto missing = open_evdev_modifier_source({ m_folder.path(), std::make_shared<testing::FakeKeyboardDevices>() });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot watch " + m_folder.path().string() + ": No such file or directory");
}

TEST_F(EvdevKeyboardsTest, KeyboardAccessTellsNoDevicesFromNoAccess)
{
    struct Row {
        char const* name;
        std::vector<std::pair<std::string, std::optional<KeyboardOpenError>>> nodes; // nothing: a keyboard
        KeyboardAccess expected;
    };
    std::vector<Row> const rows {
        { "empty folder", {}, KeyboardAccess::NoDevices },
        { "no keyboard among the nodes", { { "event0", KeyboardOpenError::NotAKeyboard }, { "event1", KeyboardOpenError::Gone } }, KeyboardAccess::NoDevices },
        { "a node refused", { { "event0", KeyboardOpenError::NotAKeyboard }, { "event1", KeyboardOpenError::NoAccess } }, KeyboardAccess::NoAccess },
        { "one keyboard readable", { { "event0", KeyboardOpenError::NoAccess }, { "event1", std::nullopt } }, KeyboardAccess::Readable },
        { "a refused name that is no event node", { { "js0", KeyboardOpenError::NoAccess } }, KeyboardAccess::NoDevices },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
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
    EXPECT_EQ(keyboard_access(m_folder.path() / "missing", devices), KeyboardAccess::NoDevices);
}

TEST(LibevdevKeyboardDevices, NodesThatAreNoKeyboardsAreToldApart)
{
    testing::TempDir dir;
    auto devices = libevdev_keyboard_devices();
    auto missing = devices->open_keyboard(dir.path() / "event0");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), KeyboardOpenError::Gone);
    std::ofstream(dir.path() / "event1") << "not a device";
    auto file = devices->open_keyboard(dir.path() / "event1");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), KeyboardOpenError::NotAKeyboard);
    auto null_device = devices->open_keyboard("/dev/null");
    ASSERT_FALSE(null_device);
    EXPECT_EQ(null_device.error(), KeyboardOpenError::NotAKeyboard);

    common::UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(devices->keys_down(fd.get(), evdev_modifier_codes()));
}

}
}
