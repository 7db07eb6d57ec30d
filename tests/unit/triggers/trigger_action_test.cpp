/*
 * Follows a trigger's action string through its three stages: parsing it into a kind and an
 * optional profile id, running the matching flow, and forwarding it with debouncing. The fake
 * actions record which flow was called, so no real recording or text action takes place. Whether a
 * voice or dual action starts or stops depends on the recording session in the registered state.
 * The forwarder announces an action as an event and starts its task, and two forwarders can share
 * one debounce map.
 */
#include "support/fake_trigger_actions.h"
#include "support/test_app.h"
#include "triggers/action_forwarder.h"
#include "triggers/hotkey_action.h"
#include "triggers/trigger_action.h"

#include <gtest/gtest.h>

namespace murmaline::triggers {
namespace {

using namespace std::chrono_literals;
using Kind = TriggerAction::Kind;

struct ParseCase {
    char const* action;
    TriggerAction expected;
};

class ParseTriggerActionTable : public ::testing::TestWithParam<ParseCase> { };

TEST_P(ParseTriggerActionTable, ReadsTheActionString)
{
    EXPECT_EQ(parse_trigger_action(GetParam().action), GetParam().expected) << "action: \"" << GetParam().action << "\"";
}

// Whitespace is allowed around the number but not around the action as a whole, and names are
// case-sensitive. 18446744073709551615 is the largest unsigned 64-bit value; one more is ignored,
// not wrapped to profile 0. An ignored action carries no id, which sets it apart from profile:0.
INSTANTIATE_TEST_SUITE_P(Actions, ParseTriggerActionTable,
    ::testing::Values(ParseCase { "profile:42", { Kind::VoiceForProfile, 42 } },
        ParseCase { "profile: 42 ", { Kind::VoiceForProfile, 42 } },
        ParseCase { "profile:\t7\n", { Kind::VoiceForProfile, 7 } },
        ParseCase { "profile:+5", { Kind::VoiceForProfile, 5 } },
        ParseCase { "profile:0", { Kind::VoiceForProfile, 0 } },
        ParseCase { "profile:18446744073709551615", { Kind::VoiceForProfile, 18446744073709551615ull } },
        ParseCase { "profile:18446744073709551616", { Kind::Ignored, std::nullopt } },
        ParseCase { "profile:abc", { Kind::Ignored, std::nullopt } },
        ParseCase { "profile:", { Kind::Ignored, std::nullopt } },
        ParseCase { "profile:-1", { Kind::Ignored, std::nullopt } },
        ParseCase { "profile:4 2", { Kind::Ignored, std::nullopt } },
        ParseCase { "Profile:42", { Kind::Ignored, std::nullopt } },
        ParseCase { " profile:42", { Kind::Ignored, std::nullopt } },
        ParseCase { "trigger_voice_transcription", { Kind::Voice, std::nullopt } },
        ParseCase { "dual_transcription_reconcile", { Kind::DualWorkflow, std::nullopt } },
        ParseCase { "llm_post_treatment_default", { Kind::TextAction, std::nullopt } },
        ParseCase { "trigger_voice_transcription ", { Kind::Ignored, std::nullopt } },
        ParseCase { "", { Kind::Ignored, std::nullopt } },
        ParseCase { "open_settings", { Kind::Ignored, std::nullopt } }));

TEST(ProfileAction, WritesTheIdInDecimal)
{
    EXPECT_EQ(profile_action(42), "profile:42");
}

// The action task against each branch, idle and while recording.
class HotkeyActionTest : public ::testing::Test {
protected:
    void SetUp() override { m_state = m_app.register_state(); }

    std::vector<std::string> run(std::string const& action)
    {
        // A new fake for each run means that the returned calls belong to this action alone.
        testing::FakeTriggerActions actions;
        run_hotkey_action(m_app.app(), actions, action);
        return actions.calls();
    }

    // An empty session is enough, because its presence is what marks a recording as active.
    void start_recording() { m_state->recording_session.set(recording_operations::RecordingSession {}); }

    testing::TestApp m_app;
    std::shared_ptr<lib::AppState> m_state;
};

TEST_F(HotkeyActionTest, EachActionRunsItsFlowWhenIdle)
{
    using Calls = std::vector<std::string>;
    EXPECT_EQ(run("profile:42"), Calls { "start_voice_transcription_flow 42" });
    EXPECT_EQ(run("profile: 42 "), Calls { "start_voice_transcription_flow 42" });
    EXPECT_EQ(run("trigger_voice_transcription"), Calls { "start_voice_transcription" });
    EXPECT_EQ(run("dual_transcription_reconcile"), Calls { "start_recording_workflow_flow" });
    EXPECT_EQ(run("llm_post_treatment_default"), Calls { "run_text_action" });
    // A malformed profile does not fall back to the plain voice action; nothing is started.
    EXPECT_EQ(run("profile:abc"), Calls {});
    EXPECT_EQ(run("something_else"), Calls {});
}

TEST_F(HotkeyActionTest, EachToggleStopsTheActiveRecording)
{
    using Calls = std::vector<std::string>;
    // The fakes only note the stop calls and leave the session in place, so each action below
    // still meets an active recording.
    start_recording();
    EXPECT_EQ(run("profile:42"), Calls { "stop_voice_transcription" });
    EXPECT_EQ(run("trigger_voice_transcription"), Calls { "stop_voice_transcription" });
    EXPECT_EQ(run("dual_transcription_reconcile"), Calls { "stop_recording_workflow none" });
    // The text action is not a toggle: it runs during a recording as it does when idle.
    EXPECT_EQ(run("llm_post_treatment_default"), Calls { "run_text_action" });
    EXPECT_EQ(run("profile:abc"), Calls {});
}

TEST_F(HotkeyActionTest, DualStopTakesTheStoredDualProfileWhenItIsAnUnsignedNumber)
{
    start_recording();
    m_app.store().set("dual_profile_id", 7);
    EXPECT_EQ(run("dual_transcription_reconcile"), std::vector<std::string> { "stop_recording_workflow 7" });
    // A negative number or a numeric string is treated as no profile, but the stop itself must
    // still go through.
    m_app.store().set("dual_profile_id", -7);
    EXPECT_EQ(run("dual_transcription_reconcile"), std::vector<std::string> { "stop_recording_workflow none" });
    m_app.store().set("dual_profile_id", "7");
    EXPECT_EQ(run("dual_transcription_reconcile"), std::vector<std::string> { "stop_recording_workflow none" });
}

// Two forwarders sharing one debounce map, as setup builds them.
class ActionForwarderTest : public ::testing::Test {
protected:
    void SetUp() override { m_app.register_state(); }

    std::vector<std::string> announced()
    {
        std::vector<std::string> actions;
        for (auto const& event : m_app.shell().events_named("speechmike_action")) {
            EXPECT_EQ(event.target, "*");
            actions.push_back(event.payload.get<std::string>());
        }
        return actions;
    }

    std::vector<std::string> started()
    {
        // The flows run as tasks on the runtime, so the calls are complete only once it is idle.
        m_app.runtime().wait_idle();
        return m_actions->calls();
    }

    testing::TestApp m_app;
    std::shared_ptr<testing::FakeTriggerActions> m_actions = std::make_shared<testing::FakeTriggerActions>();
    // The second forwarder takes its debounce map from the first, so m_speechmike must be
    // declared, and thereby built, before m_double_tap.
    ActionForwarder m_speechmike { m_app.app(), m_actions };
    ActionForwarder m_double_tap { m_app.app(), m_actions, m_speechmike.debounce() };
};

TEST_F(ActionForwarderTest, DebouncesRepeatsAcrossBothForwarders)
{
    struct Step {
        std::chrono::milliseconds wait;
        ActionForwarder const* forwarder;
        char const* action;
        bool passes;
    };
    // The steps fall at 0, 100, 100, 249, 250, 260 and 260 ms. The refused repeat at 100 ms does
    // not restart the window; if it did, the press at 250 ms would come only 150 ms later and be
    // refused as well.
    std::vector<Step> const steps {
        { 0ms, &m_speechmike, "profile:1", true },
        { 100ms, &m_speechmike, "profile:1", false }, // a repeat within 100 ms
        { 0ms, &m_speechmike, "profile:2", true },    // another action passes
        { 149ms, &m_double_tap, "profile:1", false }, // 249 ms after the first
        { 1ms, &m_double_tap, "profile:1", true },    // 250 ms after the first
        { 10ms, &m_speechmike, "profile:1", false },  // the double tap refreshed the instant
        { 0ms, &m_double_tap, "llm_post_treatment_default", true },
    };
    std::vector<std::string> expected;
    for (auto const& step : steps) {
        m_app.clock().advance(step.wait);
        (*step.forwarder)(step.action);
        if (step.passes)
            expected.push_back(step.action);
    }
    EXPECT_EQ(announced(), expected);
    // Each announced action starts exactly one flow, and a debounced one starts none.
    EXPECT_EQ(started().size(), expected.size());
}

TEST_F(ActionForwarderTest, AnnouncesEvenIgnoredActionsAndStartsTheirTask)
{
    m_speechmike("profile:abc");
    m_speechmike("profile: 42 ");
    // The strings are announced as received, spaces included; parsing happens later, in the task.
    EXPECT_EQ(announced(), (std::vector<std::string> { "profile:abc", "profile: 42 " }));
    EXPECT_EQ(started(), std::vector<std::string> { "start_voice_transcription_flow 42" });
}

TEST(ActionForwarderBeforeState, DropsTheActionWithoutRecordingIt)
{
    testing::TestApp app;
    auto actions = std::make_shared<testing::FakeTriggerActions>();
    // The forwarder may be built before the state exists, since it looks for the state on each
    // call.
    ActionForwarder forwarder(app.app(), actions);
    forwarder("profile:1");
    EXPECT_TRUE(app.shell().events_named("speechmike_action").empty());
    app.register_state();
    // The clock has not moved since the dropped call, so a debounce entry left by it would block
    // this one.
    forwarder("profile:1");
    EXPECT_EQ(app.shell().events_named("speechmike_action").size(), 1u) << "the dropped action left no debounce entry";
    app.runtime().wait_idle();
    EXPECT_EQ(actions->calls(), std::vector<std::string> { "start_voice_transcription_flow 1" });
}

}
}
