/*
 * Calls the real HID layer and the device search on top of it, with no fake in between, to check
 * how they fail when nothing matches. The tests must pass on machines with or without HID devices,
 * so they use ids and paths that match nothing or skip themselves.
 */
#include "speechmike/hid_port.h"
#include "speechmike/speechmike_hid_open.h"
#include "speechmike/speechmike_reports.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace murmaline::speechmike {
namespace {

// The real hidapi layer on a machine without the device.
TEST(HidapiLayer, OpeningAMissingPathFails)
{
    auto handle = system_hid_api().open_path("/dev/hidraw-murmaline-missing");
    ASSERT_FALSE(handle);
    EXPECT_FALSE(handle.error().empty());
}

TEST(HidapiLayer, EnumerationSucceedsWithOrWithoutDevices)
{
    auto interfaces = system_hid_api().enumerate();
    // Finding no device is a success with an empty list. Only a failing enumeration is an error.
    ASSERT_TRUE(interfaces) << interfaces.error();
    for (auto const& info : *interfaces)
        EXPECT_FALSE(info.path.empty());
}

TEST(HidapiLayer, NoMatchingDeviceIsDeviceUnavailable)
{
    testing::LogCapture log;
    testing::TempDir logs;
    // An id no device has, limited by an override so that no other HID
    // device of the machine is opened.
    common::MapEnv env(std::map<std::string, std::string> { { "MURMALINE_SPEECHMIKE_USAGE_PAGE", "0xFF80" } });
    HidTrace trace(env, logs.path());
    auto device = open_speechmike_hid({ system_hid_api(), env, trace }, 0xFFFE, 0xFFFD);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().to_string(), "device unavailable");
    // The warning must appear exactly once, so that a wrong override can be told from an unplugged
    // device.
    EXPECT_EQ(log.containing("SpeechMike HID override specified but no matching device found").size(), 1u);
}

TEST(HidapiLayer, WithoutAnyHidDeviceTheDefaultSearchFindsNothing)
{
    auto interfaces = system_hid_api().enumerate();
    ASSERT_TRUE(interfaces);
    // With an empty environment no override narrows the search, so it could open a real device
    // here.
    if (!interfaces->empty())
        GTEST_SKIP() << "this machine has HID devices";
    common::MapEnv env;
    testing::TempDir logs;
    HidTrace trace(env, logs.path());
    auto device = open_speechmike_hid({ system_hid_api(), env, trace }, default_vendor_id, default_product_id);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error(), SpeechMikeError::device_unavailable());
}

}
}
