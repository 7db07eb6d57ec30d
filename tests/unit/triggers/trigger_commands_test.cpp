#include "speechmike/mock_speechmike_device.h"
#include "speechmike/real_speechmike_device.h"
#include "speechmike/speechmike_shared.h"
#include "support/fake_hid.h"
#include "support/fake_permission_probe.h"
#include "support/log_capture.h"
#include "support/stub_tools.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::triggers {
namespace {

class TriggerCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { m_state = m_app.register_state(); }

    void give_device(std::shared_ptr<speechmike::SpeechMikeDevice> device)
    {
        m_state->speechmike = std::make_shared<speechmike::SpeechMikeShared>(m_app.clock(), speechmike::default_vendor_id,
            speechmike::default_product_id, speechmike::default_button_table());
        if (device)
            speechmike::set_speechmike_device(*m_state->speechmike, std::move(device));
    }

    // Sets the flag and the device together because the press command refuses to work with just
    // one of them. The returned pointer is the same object as in the slot, so a test can read the
    // reports the command queued.
    std::shared_ptr<speechmike::MockSpeechMikeDevice> mock_hardware()
    {
        auto mock = std::make_shared<speechmike::MockSpeechMikeDevice>();
        m_state->mock_hardware = true;
        give_device(mock);
        return mock;
    }

    testing::TestApp m_app;
    std::shared_ptr<lib::AppState> m_state;
};

TEST_F(TriggerCommandsTest, StatusFollowsTheDeviceSlotOrMockHardware)
{
    EXPECT_EQ(m_app.invoke("get_speechmike_status").value, false) << "no SpeechMike state at all";
    give_device(nullptr);
    EXPECT_EQ(m_app.invoke("get_speechmike_status").value, false);
    give_device(std::make_shared<speechmike::MockSpeechMikeDevice>());
    EXPECT_EQ(m_app.invoke("get_speechmike_status").value, true);
    // The slot is emptied again first, so the true that follows can come only from the
    // mock-hardware flag.
    give_device(nullptr);
    m_state->mock_hardware = true;
    EXPECT_EQ(m_app.invoke("get_speechmike_status").value, true);
}

TEST_F(TriggerCommandsTest, SetRecordLedDrivesTheDevice)
{
    testing::FakeHidApi hid;
    // The script stays shared with the device opened from its path, so the test can inspect writes
    // and inject a write error after the device has been handed over.
    auto script = hid.add(testing::hid_interface(0x0911, 0x0C1C, 0xFF80, 0));
    give_device(std::make_shared<speechmike::RealSpeechMikeDevice>(std::move(*hid.open_path(script->info.path))));

    auto reply = m_app.invoke("set_record_led", { { "enabled", true } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_TRUE(reply.value.is_null());
    ASSERT_EQ(script->writes.size(), 1u);
    EXPECT_EQ(script->writes[0][7], 0x0C);

    // Takes effect on the next write. The device's error text must reach the caller behind the
    // "led update failed: " prefix instead of being swallowed.
    script->write_error = "Broken pipe";
    reply = m_app.invoke("set_record_led", { { "enabled", false } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "led update failed: Broken pipe");
}

// Having no device is not an error for the LED: the command succeeds both without a SpeechMike
// state and with an empty slot.
TEST_F(TriggerCommandsTest, SetRecordLedWithoutDeviceSucceeds)
{
    EXPECT_TRUE(m_app.invoke("set_record_led", { { "enabled", true } }).ok);
    give_device(nullptr);
    EXPECT_TRUE(m_app.invoke("set_record_led", { { "enabled", true } }).ok);
    // Arguments are still checked while the slot is empty. A missing key and a value of the wrong
    // type give different messages, and the string "yes" is not converted to a boolean.
    auto reply = m_app.invoke("set_record_led");
    EXPECT_EQ(reply.value, "command set_record_led missing required key enabled");
    reply = m_app.invoke("set_record_led", { { "enabled", "yes" } });
    EXPECT_EQ(reply.value, "invalid args `enabled` for command `set_record_led`: invalid type: string \"yes\", expected a boolean");
}

TEST_F(TriggerCommandsTest, MockPressQueuesAPressAndARelease)
{
    auto mock = mock_hardware();
    // 258 is 0x0102, so its low byte is 2 and its high byte 1. The report carries them low byte
    // first in its last two positions, giving 2, 1. The all-zero report after it is the release,
    // and the empty optional shows that nothing more was queued.
    auto reply = m_app.invoke("mock_speechmike_press", { { "mask", 258 } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_EQ(mock->read_report(), (speechmike::Report { 0, 0, 0, 0, 0, 0, 0, 0, 2, 1 }));
    EXPECT_EQ(mock->read_report(), speechmike::Report(10, 0));
    EXPECT_EQ(mock->read_report(), std::nullopt);
}

TEST_F(TriggerCommandsTest, MockPressNeedsTheMockDevice)
{
    // The device in the slot is a mock, but the flag is still false, and that alone makes the
    // command refuse.
    give_device(std::make_shared<speechmike::MockSpeechMikeDevice>());
    EXPECT_EQ(m_app.invoke("mock_speechmike_press", { { "mask", 1 } }).value, "device unavailable") << "not in mock-hardware mode";
    m_state->mock_hardware = true;
    // The opposite case: the flag is set but there is no device to queue the press on.
    give_device(nullptr);
    EXPECT_EQ(m_app.invoke("mock_speechmike_press", { { "mask", 1 } }).value, "device unavailable");
    // 65536 is one above the largest u16, 65535. The slot is still empty here, so getting the
    // argument error instead of "device unavailable" shows that the mask is checked first.
    EXPECT_EQ(m_app.invoke("mock_speechmike_press", { { "mask", 65536 } }).value,
        "invalid args `mask` for command `mock_speechmike_press`: invalid value: integer `65536`, expected u16");
}

TEST_F(TriggerCommandsTest, ConfigureActionsReplacesTheMappingWithoutStoringIt)
{
    give_device(nullptr);
    // The F1 entry is there to tell replacing from merging: it must be missing from the mapping
    // afterwards.
    m_state->speechmike->set_action_mapping({ { "F1", "profile:1" } });
    auto reply = m_app.invoke("configure_speechmike_actions", { { "mapping", { { "REC", "trigger_voice_transcription" }, { "STOP", "profile: 9" } } } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // The action text is kept as given, including the space in "profile: 9".
    EXPECT_EQ(m_state->speechmike->action_mapping(), (std::map<std::string, std::string> { { "REC", "trigger_voice_transcription" }, { "STOP", "profile: 9" } }));
    EXPECT_FALSE(m_app.store().has("speechmike_profile_map"));
}

// The mapping is validated as a whole before it is applied. The F1 entry set up front must survive
// both refused calls, one with a number as action and one with a list in place of the map.
TEST_F(TriggerCommandsTest, ConfigureActionsRefusesOtherValues)
{
    give_device(nullptr);
    m_state->speechmike->set_action_mapping({ { "F1", "profile:1" } });
    EXPECT_EQ(m_app.invoke("configure_speechmike_actions", { { "mapping", { { "REC", 5 } } } }).value,
        "invalid args `mapping` for command `configure_speechmike_actions`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(m_app.invoke("configure_speechmike_actions", { { "mapping", Json::array() } }).value,
        "invalid args `mapping` for command `configure_speechmike_actions`: invalid type: sequence, expected a map");
    EXPECT_EQ(m_state->speechmike->action_mapping(), (std::map<std::string, std::string> { { "F1", "profile:1" } }));
}

TEST_F(TriggerCommandsTest, PlatformCapabilitiesDescribeThisDesktopInFieldOrder)
{
    auto probe = std::make_shared<testing::FakePermissionProbe>();
    // Accessibility is granted here, yet input monitoring is expected as false below, because that
    // answer depends on the display and not on this grant.
    probe->set_accessibility(true, true);
    probe->set_microphone_value(2);
    m_state->permission_probe = probe;

    // Without a display no key events can be observed and no listener starts.
    auto reply = m_app.invoke("get_platform_capabilities");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // Comparing the dumped text, not the parsed value, also pins the order of the fields.
    EXPECT_EQ(reply.value.dump(),
        R"({"platform":"linux","api_key_storage_mode":"keychain","supports_global_hotkeys":true,"supports_modifier_double_tap":true,)"
        R"("supports_text_injection":true,"supports_speechmike":true,"supported_double_tap_keys":["ctrl","shift"],)"
        R"("requires_accessibility_permission":true,"requires_input_monitoring_permission":true,"requires_microphone_permission":true,)"
        R"("accessibility_permission_granted":true,"input_monitoring_permission_granted":false,)"
        R"("microphone_permission_granted":false,"microphone_permission_status":"denied"})");

    // The probe is changed in place and not installed again, so the second reply shows that
    // permissions are read on each call. Microphone value 2 gave "denied" above; 3 gives
    // "authorized" and counts as granted.
    probe->set_accessibility(false, false);
    probe->set_microphone_value(3);
    auto again = m_app.invoke("get_platform_capabilities");
    EXPECT_EQ(again.value["accessibility_permission_granted"], false);
    EXPECT_EQ(again.value["microphone_permission_granted"], true);
    EXPECT_EQ(again.value["microphone_permission_status"], "authorized");
}

TEST_F(TriggerCommandsTest, CapabilitiesOpenNothingAndStartTheListenerOnlyWhenGranted)
{
    testing::LogCapture log;
    auto probe = std::make_shared<testing::FakePermissionProbe>();
    probe->set_input_monitoring_notice(platform::PermissionNotice { "Title", "Body" });
    m_state->permission_probe = probe;
    EXPECT_EQ(m_app.invoke("get_platform_capabilities").value["input_monitoring_permission_granted"], false);
    EXPECT_TRUE(m_app.shell().notifications().empty());
    EXPECT_EQ(log.count("macOS modifier listener inactive: Input Monitoring not granted"), 0u);

    // Granted by the probe: the listener is started, and stays inactive
    // here only because this app has no display to read.
    probe->set_input_monitoring(true, true);
    EXPECT_EQ(m_app.invoke("get_platform_capabilities").value["input_monitoring_permission_granted"], true);
    EXPECT_EQ(log.count("macOS modifier listener inactive: Input Monitoring not granted"), 1u);
}

TEST_F(TriggerCommandsTest, InputMonitoringRefusedOpensTheSettingsPaneOrShowsTheNotice)
{
    testing::StubTools tools;
    tools.add("gnome-control-center", "");
    m_app.env().set("PATH", ::getenv("PATH"));
    auto probe = std::make_shared<testing::FakePermissionProbe>();
    m_state->permission_probe = probe;

    auto reply = m_app.invoke("request_input_monitoring_permission");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, false);
    ASSERT_EQ(tools.runs().size(), 1u);
    EXPECT_EQ(tools.runs()[0].argv, std::vector<std::string> { "keyboard" });

    // Where no pane grants the access (the keyboards of a Wayland session),
    // the notice says how.
    probe->set_input_monitoring_notice(platform::PermissionNotice { "Double tap of Shift or Ctrl", "Join the group." });
    reply = m_app.invoke("request_input_monitoring_permission");
    EXPECT_EQ(reply.value, false);
    EXPECT_EQ(m_app.shell().notifications(), (std::vector<std::pair<std::string, std::string>> { { "Double tap of Shift or Ctrl", "Join the group." } }));
    EXPECT_EQ(tools.runs().size(), 1u);
    m_app.shell().set_notify_failure("no notification service");
    reply = m_app.invoke("request_input_monitoring_permission");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "failed to open Input Monitoring settings: no notification service");
}

TEST_F(TriggerCommandsTest, InputMonitoringWithoutTheSettingsToolAnswersItsError)
{
    m_state->permission_probe = std::make_shared<testing::FakePermissionProbe>();
    m_app.env().set("PATH", m_app.dir().path().string());
    auto reply = m_app.invoke("request_input_monitoring_permission");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "failed to open Input Monitoring settings: No such file or directory (os error 2)");
}

}
}
