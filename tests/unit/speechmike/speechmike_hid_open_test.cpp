/*
 * Checks how a SpeechMike is picked from several HID interfaces. Tests script fake interfaces,
 * then call open(), which probes candidates with a read, scores them, keeps the best and closes
 * the others. Points come from matching ids, usage page, environment overrides and the length of
 * the probe's answer; the table test pins the part that needs no probe. Tests tell the chosen
 * interface by which script received the LED write, by handle counts and by the logged selection
 * line. The last tests cover the trace file.
 */
#include "speechmike/speechmike_hid_open.h"
#include "speechmike/speechmike_reports.h"
#include "support/fake_hid.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace murmaline::speechmike {
namespace {

using testing::hid_interface;

std::vector<uint8_t> bytes(size_t count) { return std::vector<uint8_t>(count, 0); }

class HidOpenTest : public ::testing::Test {
protected:
    std::expected<std::shared_ptr<RealSpeechMikeDevice>, SpeechMikeError> open()
    {
        // The trace is made anew on each call, so a test sets its environment variables before
        // calling open().
        HidTrace trace(m_env, m_logs.path());
        return open_speechmike_hid({ m_hid, m_env, trace }, default_vendor_id, default_product_id);
    }

    // Which script the opened device talks to: the one its LED write reaches.
    static void expect_device_on(RealSpeechMikeDevice& device, testing::FakeHidInterface const& script)
    {
        ASSERT_TRUE(device.set_led(true));
        // Exactly one write also shows that probing sent nothing to the interface.
        ASSERT_EQ(script.writes.size(), 1u);
    }

    // A probe of n queues one answer of n bytes, while nullopt leaves the queue empty, so the
    // probe reads nothing and is logged as read_len=0. The fake API works on the same script, so a
    // test can change or inspect it later.
    std::shared_ptr<testing::FakeHidInterface> add(uint16_t vendor, uint16_t product, uint16_t usage_page, int interface_number, std::optional<size_t> probe)
    {
        auto script = m_hid.add(hid_interface(vendor, product, usage_page, interface_number));
        if (probe)
            script->reads.push_back(bytes(*probe));
        return script;
    }

    testing::FakeHidApi m_hid;
    common::MapEnv m_env;
    testing::TempDir m_logs;
    testing::LogCapture m_log;
};

TEST_F(HidOpenTest, PicksTheVendorPageButtonInterface)
{
    auto consumer = add(0x0911, 0x0C1C, 0x000C, 1, 3);
    auto buttons = add(0x0911, 0x0C1C, 0xFF80, 0, 10);
    auto device = open();
    ASSERT_TRUE(device);
    expect_device_on(**device, *buttons);
    EXPECT_EQ(consumer->open_handles, 0) << "the losing candidate is closed";
    EXPECT_EQ(buttons->open_handles, 1);
    // 260 is 100 for the ids, 50 for a vendor page, 80 more for 0xff80 and 30 for the ten-byte
    // answer.
    EXPECT_EQ(m_log.containing("SpeechMike HID selected vid=0x0911 pid=0x0c1c usage_page=0xff80 interface=0 read_len=10 score=260").size(), 1u);
}

TEST_F(HidOpenTest, FirstOfEqualScoresWins)
{
    // Both reach 180: 100 for the ids, 50 for the page and 30 for ten bytes, so the order of
    // enumeration decides.
    auto first = add(0x0911, 0x0C1C, 0xFF00, 0, 10);
    auto second = add(0x0911, 0x0C1C, 0xFF00, 1, 10);
    auto device = open();
    ASSERT_TRUE(device);
    expect_device_on(**device, *first);
    EXPECT_EQ(second->open_handles, 0);
}

TEST_F(HidOpenTest, ForeignInterfaceAnsweringTenBytesIsKept)
{
    // The ten-byte answer is what keeps it: 20 for the consumer page plus 30 for the length gives
    // 50.
    add(0x1234, 0x5678, 0x000C, 0, 10);
    ASSERT_TRUE(open());
    EXPECT_EQ(m_log.containing("SpeechMike HID selected vid=0x1234 pid=0x5678 usage_page=0x000c interface=0 read_len=10 score=50").size(), 1u);
}

TEST_F(HidOpenTest, ForeignInterfacesWithOtherAnswersAreClosed)
{
    auto keyboard = add(0x046D, 0xC31C, 0x0001, 0, 8);
    auto silent = add(0x046D, 0xC31C, 0x0001, 1, std::nullopt);
    auto device = open();
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error(), SpeechMikeError::device_unavailable());
    EXPECT_EQ(keyboard->open_handles + silent->open_handles, 0);
    // One open shows that the keyboard was probed and then rejected, not skipped by its ids.
    EXPECT_EQ(keyboard->opens, 1);
    EXPECT_TRUE(m_log.containing("SpeechMike HID open failed").empty()) << "the warning belongs to tracing";
}

TEST_F(HidOpenTest, MatchingIdsAreKeptEvenWhenTheProbeFails)
{
    auto script = m_hid.add(hid_interface(0x0911, 0x0C1C, 0x0001, 2));
    script->reads.push_back(std::unexpected("Input/output error"));
    ASSERT_TRUE(open());
    // A failed probe is logged as -1 and earns no length points: 100 for the ids plus 10 for usage
    // page 0x0001.
    EXPECT_EQ(m_log.containing("SpeechMike HID selected vid=0x0911 pid=0x0c1c usage_page=0x0001 interface=2 read_len=-1 score=110").size(), 1u);
}

TEST_F(HidOpenTest, InterfacesThatCannotBeOpenedAreSkipped)
{
    auto locked = add(0x0911, 0x0C1C, 0xFF80, 0, 10);
    // It would win with 260 points if it could be opened.
    locked->openable = false;
    auto open_one = add(0x0911, 0x0C1C, 0x000C, 1, 2);
    auto device = open();
    ASSERT_TRUE(device);
    expect_device_on(**device, *open_one);
}

TEST_F(HidOpenTest, UsagePageOverrideLimitsTheCandidates)
{
    m_env.set("MURMALINE_SPEECHMIKE_USAGE_PAGE", "0x000C");
    auto vendor_page = add(0x0911, 0x0C1C, 0xFF80, 0, 10);
    auto foreign = add(0x1234, 0x5678, 0x000C, 0, 10);
    auto consumer = add(0x0911, 0x0C1C, 0x000C, 1, std::nullopt);
    auto device = open();
    ASSERT_TRUE(device);
    expect_device_on(**device, *consumer);
    // The override filters before opening, and matching the page is not enough: the foreign
    // interface has the right page but other ids.
    EXPECT_EQ(vendor_page->opens + foreign->opens, 0);
    // 1000 for the override match, 100 for the ids and 20 for the consumer page; the silent probe
    // adds nothing.
    EXPECT_EQ(m_log.containing("usage_page=0x000c interface=1 read_len=0 score=1120").size(), 1u);
}

TEST_F(HidOpenTest, InterfaceOverrideWithoutMatchWarns)
{
    // The one interface present has number 0, so the override excludes it in spite of its high
    // score.
    m_env.set("MURMALINE_SPEECHMIKE_INTERFACE", "3");
    add(0x0911, 0x0C1C, 0xFF80, 0, 10);
    EXPECT_FALSE(open());
    auto warnings = m_log.containing("SpeechMike HID override specified but no matching device found");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, spdlog::level::warn);
}

TEST_F(HidOpenTest, FailedEnumerationIsDeviceUnavailable)
{
    m_hid.fail_enumeration("udev unavailable");
    auto device = open();
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().to_string(), "device unavailable");
}

// One row of the score table; name becomes the test's suffix, so it must be unique and made of
// letters, digits and underscores.
struct ScoreCase {
    char const* name;
    uint16_t vendor_id;
    uint16_t usage_page;
    int interface_number;
    // Usage page first, then interface number; nullopt means no override.
    HidOverrides overrides;
    int score;
};

class InterfaceScoreTable : public ::testing::TestWithParam<ScoreCase> { };

TEST_P(InterfaceScoreTable, AddsThePointsOfIdsOverridesAndUsagePage)
{
    auto const& c = GetParam();
    auto info = hid_interface(c.vendor_id, 0x0C1C, c.usage_page, c.interface_number);
    EXPECT_EQ(interface_score(info, 0x0911, 0x0C1C, c.overrides), c.score);
}

// Probe points are not in these sums. Both overrides give 2230: 100 for the ids, 50 for a vendor
// page, 80 for 0xFF80 and twice 1000. A missed override costs no points here, so
// interface_override_missed stays at 100 plus 10; excluding such interfaces is left to the opening
// code.
INSTANTIATE_TEST_SUITE_P(Scores, InterfaceScoreTable,
    ::testing::Values(ScoreCase { "ids_only", 0x0911, 0x0042, 0, {}, 100 },
        ScoreCase { "vendor_page", 0x0911, 0xFF00, 0, {}, 150 },
        ScoreCase { "vendor_page_ff80", 0x0911, 0xFF80, 0, {}, 230 },
        ScoreCase { "consumer", 0x0911, 0x000C, 0, {}, 120 },
        ScoreCase { "generic_desktop", 0x0911, 0x0001, 0, {}, 110 },
        ScoreCase { "foreign_vendor_page", 0x1111, 0xFFA0, 0, {}, 50 },
        ScoreCase { "usage_page_override", 0x0911, 0x000C, 0, { 0x000C, std::nullopt }, 1120 },
        ScoreCase { "both_overrides", 0x0911, 0xFF80, 2, { 0xFF80, 2 }, 2230 },
        ScoreCase { "interface_override_missed", 0x0911, 0x0001, 1, { std::nullopt, 2 }, 110 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(HidOpenTest, TraceGoesToThePrivateLogFolderWithControlCharactersEscaped)
{
    // Surrounding spaces and letter case do not matter when the switch is read.
    m_env.set("MURMALINE_HID_TRACE", " Yes ");
    auto info = hid_interface(0x0911, 0x0C1C, 0xFF80, 0);
    // A raw newline in the product name would split one trace entry in two, and an escape byte
    // could restyle a terminal.
    info.product = "Speech\nMike\x1b[31m";
    m_hid.add(info)->reads.push_back(bytes(10));
    ASSERT_TRUE(open());

    auto path = m_logs / "murmaline-hid.log";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(testing::file_mode(path), 0600u);
    std::string trace = testing::read_text_file(path);
    // This line writes the usage page in decimal, 65408, where the candidate line writes the same
    // value as 0xff80.
    EXPECT_NE(trace.find("HID device vid=0x0911 pid=0x0c1c product=Speech\\x0aMike\\x1b[31m manufacturer=Speech Processing usage=0 usage_page=65408 interface=0\n"),
        std::string::npos)
        << trace;
    EXPECT_NE(trace.find("HID candidate vid=0x0911 pid=0x0c1c usage_page=0xff80 interface=0 read_len=10 score=260\n"), std::string::npos);
    EXPECT_NE(trace.find("SpeechMike HID selected vid=0x0911 pid=0x0c1c usage_page=0xff80 interface=0 read_len=10 score=260\n"), std::string::npos);
    for (auto const& line : m_log.containing("HID device"))
        EXPECT_EQ(line.message.find('\n'), std::string::npos);
}

TEST_F(HidOpenTest, TracingWithoutCandidatesWarnsAndWritesTheTrace)
{
    m_env.set("MURMALINE_HID_TRACE", "1");
    EXPECT_FALSE(open());
    EXPECT_EQ(m_log.containing("SpeechMike HID open failed: no suitable HID interface found").size(), 1u);
    EXPECT_EQ(testing::read_text_file(m_logs / "murmaline-hid.log"), "SpeechMike HID open failed: no suitable HID interface found\n");
}

TEST_F(HidOpenTest, NoTraceFileWhenTracingIsOff)
{
    add(0x0911, 0x0C1C, 0xFF80, 0, 10);
    ASSERT_TRUE(open());
    EXPECT_FALSE(std::filesystem::exists(m_logs / "murmaline-hid.log"));
}

}
}
