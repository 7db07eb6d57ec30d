/*
 * Runs the real program from outside, with a launch of its own for each test. The dictation test
 * talks to it over the socket and compares replies, events and history; its steps depend on their
 * order, since the stop is sent after recording has begun and lasted a while. The self-tests are
 * steered by environment variables and need no client: the program ends by itself, and its exit
 * code and the file it wrote are compared.
 */
#include "support/program_launch.h"
#include "support/socket_client.h"

#include <gtest/gtest.h>

#include <thread>

using namespace murmaline;
using namespace murmaline::testing;

TEST(Dictation, MockDictationFromStartToHistory)
{
    ProgramLaunch launch;
    auto process = launch.start();
    ASSERT_TRUE(process);
    auto client = SocketClient::connect(launch.socket_path(), std::chrono::seconds(20));
    ASSERT_TRUE(client) << launch.output();

    auto started = client->request("toggle_voice_transcription_for_profile", { { "profileId", 42 } });
    ASSERT_TRUE(started);
    ASSERT_EQ((*started)["ok"], true) << started->dump() << launch.output();
    // Waiting for the event makes the pause below count from the real start of the recording, not
    // from the request.
    auto recording = client->wait_event("recording_state");
    ASSERT_TRUE(recording);
    EXPECT_EQ((*recording)["payload"]["state"], "recording");

    // Long enough to pass the minimum recording length.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    auto stopped = client->request("stop_voice_transcription");
    ASSERT_TRUE(stopped);
    ASSERT_EQ((*stopped)["ok"], true) << stopped->dump() << launch.output();
    EXPECT_EQ((*stopped)["value"], Json({ { "text", "(mock transcription)" } }));

    // The events of the stop, in order (each window-wide event comes first).
    std::vector<std::string> seen;
    // Events sent to single windows are left out, so that each step is listed by its window-wide
    // event. The state is appended to `recording_state`, giving names such as
    // `recording_state:idle`, because the bare name would not tell the phases apart.
    for (auto const& event : client->events())
        if (event["target"] == "*")
            seen.push_back(event["event"].get<std::string>() + (event["event"] == "recording_state" ? ":" + event["payload"]["state"].get<std::string>() : ""));
    // Gives the index of the first match, or `seen.size()` when there is none. The assertion below
    // therefore first proves that the processing state was seen at all.
    auto position = [&](std::string const& name) { return std::find(seen.begin(), seen.end(), name) - seen.begin(); };
    ASSERT_LT(position("recording_state:processing"), static_cast<long>(seen.size())) << launch.output();
    EXPECT_LT(position("recording_state:recording"), position("recording_state:processing"));
    EXPECT_LT(position("recording_state:processing"), position("transcription_result"));
    EXPECT_LT(position("transcription_result"), position("history_updated"));
    EXPECT_LT(position("history_updated"), position("recording_state:idle"));

    auto history = client->request("history_list");
    ASSERT_TRUE(history);
    ASSERT_EQ((*history)["ok"], true) << history->dump();
    ASSERT_EQ((*history)["value"].size(), 1u) << history->dump();
    EXPECT_EQ((*history)["value"][0]["transcribed_text"], "(mock transcription)") << history->dump();
}

TEST(Dictation, DualSelfTestWritesItsResultAndExits)
{
    ProgramLaunch launch;
    launch.env["MURMALINE_SELF_TEST"] = "1";
    // The spaces and capitals are deliberate: the run must still end with an ok result.
    launch.env["MURMALINE_SELF_TEST_MODE"] = " DUAL ";
    launch.env["MURMALINE_SELF_TEST_RECORD_MS"] = "700";
    launch.env["MURMALINE_SELF_TEST_OUT"] = (launch.dir / "self-test.txt").string();
    auto process = launch.start();
    ASSERT_TRUE(process);
    // The result file is read after the exit, when nothing writes to it any more.
    ASSERT_EQ(process->wait(std::chrono::seconds(30)), 0) << launch.output();
    std::string line = read_text_file(launch.dir / "self-test.txt");
    ASSERT_TRUE(line.starts_with("ok:")) << line;
    // Skips the three characters of `ok:`; the rest of the line is the JSON result.
    Json result = Json::parse(line.substr(3));
    EXPECT_EQ(result["mock"], true);
    EXPECT_TRUE(result["recording_id"].is_null());
    EXPECT_GT(result["bytes"].get<uint64_t>(), 0u);
}

TEST(Dictation, VoiceSelfTestReportsTheMissingProfile)
{
    ProgramLaunch launch;
    launch.env["MURMALINE_SELF_TEST"] = "yes";
    launch.env["MURMALINE_SELF_TEST_RECORD_MS"] = "0";
    launch.env["MURMALINE_SELF_TEST_OUT"] = (launch.dir / "self-test.txt").string();
    auto process = launch.start();
    ASSERT_TRUE(process);
    // The exit code is 0 although the self-test could not start, so the failure shows in the file
    // alone.
    ASSERT_EQ(process->wait(std::chrono::seconds(30)), 0) << launch.output();
    EXPECT_EQ(read_text_file(launch.dir / "self-test.txt"), "start_error:voice profile id required (configure triggers)");
}
