/*
 * Tests the real device class and the LED request on top of a fake HID interface, whose script
 * records writes and supplies reads or errors. An LED request goes through the shared state to the
 * current device. A failed read or write marks that device as disconnected, whereas an LED request
 * without a device still succeeds.
 */
#include "speechmike/real_speechmike_device.h"
#include "speechmike/speechmike_shared.h"
#include "support/fake_hid.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::speechmike {
namespace {

class SpeechMikeLedTest : public ::testing::Test {
protected:
    // Adds a fake interface, opens it by its path and wraps the handle. m_script keeps hold of the
    // interface, so a test can plan its reads and errors and look at its writes.
    std::shared_ptr<RealSpeechMikeDevice> open_device()
    {
        m_script = m_hid.add(testing::hid_interface(0x0911, 0x0C1C, 0xFF80, 0));
        auto handle = m_hid.open_path(m_script->info.path);
        // A function that returns a value cannot use the ASSERT macros, so this check only records
        // the failure.
        EXPECT_TRUE(handle);
        return std::make_shared<RealSpeechMikeDevice>(std::move(*handle));
    }

    testing::TestApp m_app;
    testing::FakeHidApi m_hid;
    testing::LogCapture m_log;
    std::shared_ptr<testing::FakeHidInterface> m_script;
    // Declared after m_app because it is built with that object's clock.
    SpeechMikeShared m_shared { m_app.clock(), default_vendor_id, default_product_id, default_button_table() };
};

TEST_F(SpeechMikeLedTest, WritesTheLedReportToTheDevice)
{
    set_speechmike_device(m_shared, open_device());
    ASSERT_TRUE(set_speechmike_led(m_shared, true));
    ASSERT_TRUE(set_speechmike_led(m_shared, false));
    // The two reports are ten bytes long and differ in one place: the eighth byte is 0x0C for on
    // and 0x00 for off.
    EXPECT_EQ(m_script->writes,
        (std::vector<std::vector<uint8_t>> { { 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00 }, { 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 } }));
    EXPECT_EQ(m_log.containing("SpeechMike LED request: true").size(), 1u);
    EXPECT_EQ(m_log.containing("SpeechMike LED request: false").size(), 1u);
}

TEST_F(SpeechMikeLedTest, FailedWriteAnswersTheErrorAndDisconnects)
{
    // The test keeps its own pointer so that it can still ask the device for its state after the
    // failure.
    auto device = open_device();
    set_speechmike_device(m_shared, device);
    m_script->write_error = "Broken pipe";
    auto result = set_speechmike_led(m_shared, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "led update failed: Broken pipe");
    EXPECT_FALSE(device->is_connected());
}

TEST_F(SpeechMikeLedTest, WithoutDeviceTheRequestSucceedsAndIsIgnored)
{
    EXPECT_TRUE(set_speechmike_led(m_shared, true));
    EXPECT_EQ(m_log.containing("SpeechMike LED request ignored (no device)").size(), 1u);
}

TEST_F(SpeechMikeLedTest, FailedReadDisconnectsTheDevice)
{
    auto device = open_device();
    // Three outcomes in a row: a report, an empty read, and an error. The last two both give no
    // report, but only the error disconnects the device; treating an empty read the same way would
    // drop an idle device.
    m_script->reads.push_back(std::vector<uint8_t> { 1, 2 });
    m_script->reads.push_back(std::vector<uint8_t> {});
    m_script->reads.push_back(std::unexpected("No such device"));
    EXPECT_EQ(device->read_report(), (Report { 1, 2 }));
    EXPECT_EQ(device->read_report(), std::nullopt) << "nothing waiting";
    EXPECT_TRUE(device->is_connected());
    EXPECT_EQ(device->read_report(), std::nullopt);
    EXPECT_FALSE(device->is_connected());
    EXPECT_EQ(m_log.containing("SpeechMike read error: No such device").size(), 1u);
}

TEST(SpeechMikeErrorText, MatchesTheCommandTexts)
{
    EXPECT_EQ(SpeechMikeError::device_unavailable().to_string(), "device unavailable");
    EXPECT_EQ(SpeechMikeError::read_failed("gone").to_string(), "device read failed: gone");
    EXPECT_EQ(SpeechMikeError::led_failed("gone").to_string(), "led update failed: gone");
}

}
}
