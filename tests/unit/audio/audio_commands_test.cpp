/*
 * Drives the audio commands by name through a test app and checks the JSON replies, with a fake
 * audio host and a fake permission probe in place of real devices and system prompts. Each test
 * arranges the fakes, the settings store or the PATH, invokes a command, and then looks at both
 * the reply and the side effects: streams opened, values stored, settings panes launched. The
 * fixture puts its fakes into the app state before a test body runs, so the commands reach them
 * through that shared state.
 */
#include "support/fake_audio_host.h"
#include "support/fake_permission_probe.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace murmaline::audio {
namespace {

using testing::FakeAudioHost;
using testing::FakePermissionProbe;

struct CommandFixture : ::testing::Test {
    testing::TestApp test;
    std::shared_ptr<lib::AppState> state = test.register_state();
    std::shared_ptr<FakeAudioHost> host = FakeAudioHost::with_default_microphone();
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();

    CommandFixture()
    {
        // The test keeps its own pointers to the fakes, so it can change their behaviour after the
        // commands have begun to use them.
        state->audio_host = host;
        state->permission_probe = probe;
    }

    // A settings tool on PATH that records its arguments.
    void install_settings_tool()
    {
        auto bin = test.dir().path() / "bin";
        std::filesystem::create_directories(bin);
        auto tool = bin / "gnome-control-center";
        // Each run appends one line, so the `panes` file tells both which panes were opened and
        // how often. The file does not exist until the first run.
        std::ofstream(tool) << "#!/bin/sh\necho \"$@\" >> " << (test.dir().path() / "panes").string() << "\n";
        ::chmod(tool.c_str(), 0755);
        // PATH now holds just this directory, so a settings tool installed on the machine cannot
        // be launched by mistake. The script still works, since its shell is named by absolute
        // path and echo is built in.
        test.env().set("PATH", bin.string());
    }
    std::string opened_panes() { return testing::read_text_file(test.dir().path() / "panes"); }
};

TEST_F(CommandFixture, StartRefusesRatesAndChannelCountsOutOfRange)
{
    struct Case {
        Json args;
        char const* error;
    };
    // Each range is tested just outside its ends where possible: 0 and 33 channels surround the
    // accepted 1 to 32. The last case omits a key, which must be reported by name instead of being
    // given a default.
    std::vector<Case> cases {
        { { { "sampleRate", 0 }, { "channels", 1 } }, "sample rate 0 Hz is not supported (expected 1 to 384000 Hz)" },
        { { { "sampleRate", 1'000'000'000 }, { "channels", 1 } }, "sample rate 1000000000 Hz is not supported (expected 1 to 384000 Hz)" },
        { { { "sampleRate", 16000 }, { "channels", 0 } }, "channel count 0 is not supported (expected 1 to 32)" },
        { { { "sampleRate", 16000 }, { "channels", 33 } }, "channel count 33 is not supported (expected 1 to 32)" },
        { { { "sampleRate", 16000 } }, "command start_audio_capture missing required key channels" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto reply = test.invoke("start_audio_capture", c.args);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, c.error);
    }
    // The refusals must come before any device is touched.
    EXPECT_TRUE(host->opened_configs().empty());
    // A negative rate and a channel count too large for 16 bits must be refused, not wrapped into
    // another number. The wording of these errors is left open.
    EXPECT_FALSE(test.invoke("start_audio_capture", { { "sampleRate", -5 }, { "channels", 1 } }).ok);
    EXPECT_FALSE(test.invoke("start_audio_capture", { { "sampleRate", 16000 }, { "channels", 70000 } }).ok);
}

TEST_F(CommandFixture, StartThenStopAnswersTheRecordingAsJson)
{
    // 3200 samples in blocks of 320 make ten blocks, or 0.2 seconds at 16000 Hz.
    host->set_feed({ std::vector<float>(3200, 0.1f), 320, FakeAudioHost::Pacing::Unpaced });
    auto started = test.invoke("start_audio_capture", { { "sampleRate", 16000 }, { "channels", 1 } });
    ASSERT_TRUE(started.ok) << started.value.dump();
    EXPECT_TRUE(started.value.is_null());
    // Stopping earlier could cut the feed short and make the sample count below depend on timing.
    ASSERT_TRUE(host->wait_for_feed_delivered(std::chrono::seconds(5)));
    auto stopped = test.invoke("stop_audio_capture");
    ASSERT_TRUE(stopped.ok) << stopped.value.dump();
    std::vector<std::string> keys;
    for (auto const& [key, value] : stopped.value.items())
        keys.push_back(key);
    // The vector comparison checks the order of the keys as well as their presence.
    EXPECT_EQ(keys, (std::vector<std::string> { "audio", "duration_secs", "sample_rate", "channels", "sample_count", "format", "level", "device_name" }));
    EXPECT_EQ(stopped.value["sample_count"], 3200);
    EXPECT_EQ(stopped.value["format"], "ogg");
    ASSERT_TRUE(stopped.value["audio"].is_array());
    // An Ogg stream begins with "OggS", and the bytes are sent as numbers, so the first element
    // equals the code of 'O'.
    EXPECT_EQ(stopped.value["audio"][0], 'O');

    // The first stop took the capture out of the state, so a second one finds nothing to stop.
    auto again = test.invoke("stop_audio_capture");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value, "no active capture");
}

TEST_F(CommandFixture, DeviceListIsTrimmedNonEmptySortedAndUnique)
{
    for (auto const& [id, name] : std::vector<std::pair<std::string, std::optional<std::string>>> {
             { "a", "Zeta Mic" }, { "b", "  " }, { "c", std::nullopt }, { "d", "Alpha Mic" }, { "e", "Zeta Mic" }, { "f", " Beta " } }) {
        host->add_device({ { id, name }, {}, std::nullopt, {} });
    }
    auto reply = test.invoke("list_audio_input_devices");
    ASSERT_TRUE(reply.ok);
    // The blank and missing names are gone and the two "Zeta Mic" entries have become one.
    // Trimming decides only whether a name is empty: " Beta " keeps its spaces, and sorts first
    // because a space comes before the letters. "Built-in Microphone" is the fixture's own device.
    EXPECT_EQ(reply.value, OrderedJson({ " Beta ", "Alpha Mic", "Built-in Microphone", "Zeta Mic" }));

    // A host that cannot list its devices gives a successful reply with an empty list, not an
    // error.
    host->fail_listing("no sound server");
    reply = test.invoke("list_audio_input_devices");
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, OrderedJson::array());
}

TEST_F(CommandFixture, DeviceSettingIsTrimmedAndBlankMeansTheDefault)
{
    EXPECT_TRUE(test.invoke("get_audio_input_device").value.is_null());
    ASSERT_TRUE(test.invoke("set_audio_input_device", { { "device", "  USB Audio  " } }).ok);
    EXPECT_EQ(test.invoke("get_audio_input_device").value, "USB Audio");
    EXPECT_EQ(test.store().get("audio_input_device"), Json("USB Audio"));
    // Blank input is stored as an explicit null, the same state that leaving out the argument
    // produces below.
    ASSERT_TRUE(test.invoke("set_audio_input_device", { { "device", "   " } }).ok);
    EXPECT_EQ(test.store().get("audio_input_device"), Json(nullptr));
    ASSERT_TRUE(test.invoke("set_audio_input_device", { { "device", "Mic" } }).ok);
    ASSERT_TRUE(test.invoke("set_audio_input_device").ok);
    EXPECT_TRUE(test.invoke("get_audio_input_device").value.is_null());
    // Reading the file back shows that the cleared setting has reached the disk, not just the
    // store in memory.
    auto saved = Json::parse(testing::read_text_file(test.app().storage_paths().store_path));
    EXPECT_TRUE(saved["audio_input_device"].is_null());

    // A stored value of the wrong type reads as unset, while the same kind of value passed to the
    // setter is refused.
    test.store().set("audio_input_device", 42);
    EXPECT_TRUE(test.invoke("get_audio_input_device").value.is_null());
    EXPECT_FALSE(test.invoke("set_audio_input_device", { { "device", 5 } }).ok);
}

TEST_F(CommandFixture, RequestMicrophonePermissionOpensThePaneWhenRefused)
{
    install_settings_tool();
    EXPECT_EQ(test.invoke("request_microphone_permission").value, true);
    probe->set_microphone_value(2);
    auto refused = test.invoke("request_microphone_permission");
    ASSERT_TRUE(refused.ok);
    EXPECT_EQ(refused.value, false);
    // One line after two requests: the granted request opened no pane, the refused one did.
    EXPECT_EQ(opened_panes(), "microphone\n");

    // With no tool to be found, the launch error replaces the plain `false` answer.
    test.env().set("PATH", "/nonexistent");
    refused = test.invoke("request_microphone_permission");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "failed to open Microphone settings: No such file or directory (os error 2)");

    // Status 0 leads to a permission request, and the error from that request is passed on
    // unchanged.
    probe->set_microphone_value(0);
    probe->set_request_error("Failed to create AVMediaTypeAudio string");
    EXPECT_EQ(test.invoke("request_microphone_permission").value, "Failed to create AVMediaTypeAudio string");
}

TEST_F(CommandFixture, OpenMicrophoneSettingsAnswersWhetherTheMicrophoneIsAuthorised)
{
    install_settings_tool();
    EXPECT_EQ(test.invoke("open_microphone_settings").value, true);
    probe->set_microphone_value(1);
    EXPECT_EQ(test.invoke("open_microphone_settings").value, false);
    // Two lines, so the pane opens even when the microphone is already authorised; the reply only
    // tells the status.
    EXPECT_EQ(opened_panes(), "microphone\nmicrophone\n");
}

TEST_F(CommandFixture, OpenAccessibilitySettingsOpensThePaneOnlyWhenUntrusted)
{
    install_settings_tool();
    probe->set_accessibility(true, true);
    EXPECT_EQ(test.invoke("open_accessibility_settings").value, true);
    // Checks for the file itself, because the tool creates it on its first run.
    EXPECT_FALSE(std::filesystem::exists(test.dir().path() / "panes"));
    probe->set_accessibility(false, false);
    EXPECT_EQ(test.invoke("open_accessibility_settings").value, false);
    EXPECT_EQ(opened_panes(), "universal-access\n");
}

}
}
