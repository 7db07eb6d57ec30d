#include "backend/backend_client.h"
#include "lib/app_state.h"
#include "support/dictation_road.h"
#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace murmaline::testing {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

bool is_uuid_v4(std::string const& text)
{
    // Requires the version digit 4 and a variant digit from 8 to b, in lower case. regex_match
    // must cover the whole text, so extra characters fail too.
    static std::regex const pattern("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(text, pattern);
}

// The text action and the action commands against the local service, with
// request time-outs counted in milliseconds instead of seconds. The flow
// runs in mock-hardware mode: the input is the mock text and the output goes
// to the mock injector.
class TextActionService : public ::testing::Test {
protected:
    TextActionService()
    {
        state = app.register_state();
        state->mock_hardware = true;
        // The test keeps a share of the injector, so it can read afterwards what the flow pasted.
        state->injector = injector;
        // Each step adds headers to the client before it: first the device, then the session and
        // version, which come from the state. The state therefore has to be registered before the
        // client is built.
        auto client = backend::backend_client_with_session(
            backend::backend_client_with_device(backend::backend_client_new(service.url(), "configured-key"), "dev-1", "desktop-linux", "Laptop"), state->session_id, state->app_version);
        client.timeout_divisor = 1000;
        backend::replace_backend_client(*state, client);
        // The trigger command has no profile argument and takes this stored one, which is the 12
        // in the expected bodies below.
        app.store().set("text_action_profile_id", 12);
    }

    shell::CommandReply trigger(std::string const& text)
    {
        return app.invoke("trigger_text_action", Json { { "mockText", text } });
    }

    // Returns the events in the order they were emitted and adds the state where the payload has
    // one: "text_action_state started", but plain "text_action_result".
    std::vector<std::string> text_action_event_names()
    {
        std::vector<std::string> names;
        for (auto const& event : app.shell().events()) {
            if (event.name.starts_with("text_action"))
                names.push_back(event.name + (event.payload.contains("state") ? " " + event.payload["state"].get<std::string>() : ""));
        }
        return names;
    }

    TestApp app;
    std::shared_ptr<lib::AppState> state;
    std::shared_ptr<text_injection::MockTextInjector> injector = std::make_shared<text_injection::MockTextInjector>();
    LocalService service;
};

TEST_F(TextActionService, SendsTheInputWithAFreshWorkflowIdAndPastesTheOutput)
{
    TelemetryTail telemetry;
    // The app's clock moves only while the service is answering, which makes the measured duration
    // exactly 1234 ms.
    service.on("POST", "/actions/text", [this](RecordedRequest const&) {
        app.clock().advance(1234ms);
        return ScriptedAnswer::json({ { "output_text", "Rewritten." }, { "model", "m1" } });
    });

    // The double space and the trailing one show that the input is neither trimmed nor tidied on
    // its way to the service and back into the reply.
    auto reply = trigger("rewrite  this ");

    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value.dump(),
        R"({"duration_ms":1234,"inject_error":null,"input":"rewrite  this ","output":"Rewritten.","profile_id":12,"raw":{"model":"m1","output_text":"Rewritten."}})");
    EXPECT_EQ(injector->last_injected(), "Rewritten.");
    auto request = service.last_request().value();
    EXPECT_EQ(request.target, "/actions/text");
    EXPECT_EQ(request.body, R"({"profile_id":12,"text":"rewrite  this "})");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-api-key"), "configured-key");
    EXPECT_EQ(request.header("x-session-id"), state->session_id);
    std::string const first_workflow = request.header("x-workflow-id").value_or("");
    EXPECT_TRUE(is_uuid_v4(first_workflow)) << first_workflow;
    EXPECT_THAT(text_action_event_names(), ElementsAre("text_action_state started", "text_action_result", "text_action_state completed"));

    auto start = telemetry.events("text_action.start");
    ASSERT_EQ(start.size(), 1u);
    // Telemetry carries lengths and never the text itself: the input has 14 characters with its
    // spaces, the output "Rewritten." has 10.
    EXPECT_EQ(start[0]["fields"].dump(), R"({"input_len":14,"profile_id":12})");
    auto completed = telemetry.events("text_action.completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0]["fields"].dump(), R"({"duration_ms":1234,"injected":true,"input_len":14,"output_len":10,"profile_id":12})");

    // The scripted answer stays in place for further requests. A workflow id belongs to a single
    // run, so the second run must not reuse the first one.
    ASSERT_TRUE(trigger("again").ok);
    std::string const second_workflow = service.last_request()->header("x-workflow-id").value_or("");
    EXPECT_TRUE(is_uuid_v4(second_workflow));
    EXPECT_NE(second_workflow, first_workflow);
}

TEST_F(TextActionService, AnAnswerWithoutOutputPastesNothingAndStillCompletes)
{
    TelemetryTail telemetry;
    LogCapture logs;
    service.on("POST", "/actions/text", ScriptedAnswer::json({ { "status", "done" } }));

    auto reply = trigger("text");

    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value["output"], nullptr);
    EXPECT_EQ(reply.value["raw"].dump(), R"({"status":"done"})");
    EXPECT_FALSE(injector->last_injected());
    EXPECT_THAT(text_action_event_names(), ElementsAre("text_action_state started", "text_action_result", "text_action_state completed"));
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "app_lib::commands", "Text action response missing output text"));
    auto completed = telemetry.events("text_action.completed");
    ASSERT_EQ(completed.size(), 1u);
    // "injected" is true here as well, with nothing pasted. Whoever reads the log needs output_len
    // to see that there was no text.
    EXPECT_EQ(completed[0]["fields"]["injected"], true);
    EXPECT_EQ(completed[0]["fields"]["output_len"], 0);
}

TEST_F(TextActionService, AFailedCallAfterTheStartAnswersTheErrorAndEmitsNothingMore)
{
    service.on("POST", "/actions/text", ScriptedAnswer::json({ { "detail", "profile not found" } }, 404));
    auto reply = trigger("text");
    ASSERT_FALSE(reply.ok);
    // A failed command answers with a string that contains JSON, not with an object, so a caller
    // has to parse it once more, as done further down.
    EXPECT_EQ(reply.value, R"({"message":"profile not found","request_id":null,"status":404,"type":"backend_response"})");
    // No closing event follows a failure. Listeners that saw "started" learn of the end only from
    // the command's reply.
    EXPECT_THAT(text_action_event_names(), ElementsAre("text_action_state started"));
    EXPECT_FALSE(injector->last_injected());

    // Status 200 with a body that is not JSON counts as request_error. The type backend_response
    // is for answers with an error status.
    service.on("POST", "/actions/text", ScriptedAnswer::text("<html>", 200, "text/html"));
    auto undecodable = trigger("text");
    ASSERT_FALSE(undecodable.ok);
    EXPECT_EQ(Json::parse(undecodable.value.get<std::string>())["type"], "request_error");
}

TEST_F(TextActionService, TheServiceMayTakeFiveTimesTheUsualTimeOut)
{
    // With time-outs in milliseconds: the usual 60 s is 60 ms, a text
    // action's 300 s is 300 ms.
    service.on("POST", "/actions/text", ScriptedAnswer::json({ { "text", "slow" } }).after(150ms));
    // 150 ms is beyond the usual 60 ms but within 300 ms, so success proves that the longer limit
    // is in use.
    auto slow = trigger("text");
    ASSERT_TRUE(slow.ok) << slow.value.dump();
    // This answer has "text" and no "output_text", and is still accepted as the output.
    EXPECT_EQ(slow.value["output"], "slow");

    // 1500 ms is five times the longer limit, which leaves room for a slow test machine.
    service.on("POST", "/actions/text", ScriptedAnswer::json({ { "text", "too slow" } }).after(1500ms));
    auto too_slow = trigger("text");
    ASSERT_FALSE(too_slow.ok);
    EXPECT_EQ(Json::parse(too_slow.value.get<std::string>())["type"], "request_error");
}

TEST_F(TextActionService, EchoAndMockServiceModeSendNothing)
{
    app.env().set("MURMALINE_TEXT_ACTION_ECHO", "TRUE");
    auto echoed = trigger("echo me");
    ASSERT_TRUE(echoed.ok) << echoed.value.dump();
    // The raw object is made up locally in the form of an answer. It reaches the injector by the
    // same path as real output, as the next check shows.
    EXPECT_EQ(echoed.value["raw"].dump(), R"({"echo":true,"mock":false,"output_text":"echo me","profile_id":12,"text":"echo me"})");
    EXPECT_EQ(injector->last_injected(), "echo me");

    // The echo switch is cleared first, so that mock service mode alone has to keep the next run
    // away from the service.
    app.env().unset("MURMALINE_TEXT_ACTION_ECHO");
    state->mock_backend = true;
    auto mocked = trigger("mock me");
    ASSERT_TRUE(mocked.ok) << mocked.value.dump();
    EXPECT_EQ(mocked.value["raw"]["mock"], true);
    // Counts connections and not requests, so even opening one without sending anything would
    // fail.
    EXPECT_EQ(service.accepted_connections(), 0u);
}

TEST_F(TextActionService, TriggerCommandChecksItsArgument)
{
    auto wrong = app.invoke("trigger_text_action", Json { { "mockText", 5 } });
    ASSERT_FALSE(wrong.ok);
    // A wrong type is refused with the argument named, and does not fall back to the clipboard as
    // null does.
    EXPECT_THAT(wrong.value.get<std::string>(), ::testing::StartsWith("invalid args `mockText` for command `trigger_text_action`"));

    // A null mock text is none: the clipboard gives the input.
    ASSERT_TRUE(state->clipboard->set_text("from the clipboard"));
    // Echo mode returns the input without a request, so no answer needs to be scripted for this
    // part.
    app.env().set("MURMALINE_TEXT_ACTION_ECHO", "1");
    auto from_clipboard = app.invoke("trigger_text_action", Json { { "mockText", nullptr } });
    ASSERT_TRUE(from_clipboard.ok) << from_clipboard.value.dump();
    EXPECT_EQ(from_clipboard.value["input"], "from the clipboard");
}

TEST_F(TextActionService, RunTextActionCommandPassesTheAnswerThrough)
{
    service.on("POST", "/actions/text", ScriptedAnswer::json({ { "output_text", "x" }, { "usage", { { "tokens", 3 } } } }));

    // The profile comes from the argument, 5 and not the stored 12, and an empty text is sent as
    // it is.
    auto reply = app.invoke("backend_run_text_action", Json { { "profileId", 5 }, { "text", "" } });

    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value.dump(), R"({"output_text":"x","usage":{"tokens":3}})");
    auto request = service.last_request().value();
    EXPECT_EQ(request.body, R"({"profile_id":5,"text":""})");
    EXPECT_TRUE(is_uuid_v4(request.header("x-workflow-id").value_or("")));
    // Nothing is captured, pasted, emitted or recorded.
    EXPECT_FALSE(injector->last_injected());
    EXPECT_TRUE(app.shell().events().empty());

    // A body that is not JSON becomes the message unchanged, together with the status 503.
    service.on("POST", "/actions/text", ScriptedAnswer::text("overloaded", 503));
    EXPECT_EQ(app.invoke("backend_run_text_action", Json { { "profileId", 5 }, { "text", "t" } }).value,
        R"({"message":"overloaded","request_id":null,"status":503,"type":"backend_response"})");

    struct Refused {
        Json args;
        char const* error;
    };
    Refused const refused[] = {
        { Json { { "text", "t" } }, "command backend_run_text_action missing required key profileId" },
        { Json { { "profileId", 5 } }, "command backend_run_text_action missing required key text" },
    };
    // Forgets the earlier requests, so the zero at the end speaks for the refused calls alone.
    service.clear_requests();
    for (auto const& r : refused)
        EXPECT_EQ(app.invoke("backend_run_text_action", r.args).value, r.error);
    // A negative profile id is refused before anything is sent. Only the failure is checked, not
    // its wording.
    EXPECT_FALSE(app.invoke("backend_run_text_action", Json { { "profileId", -1 }, { "text", "t" } }).ok);
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(TextActionService, FeedbackInstructionSendsTheCorrection)
{
    Json const suggestion { { "suggested_instruction_content", "Write Zoë." }, { "suggested_instruction_title", "Names" } };
    service.on("POST", "/actions/feedback/generate-instruction", ScriptedAnswer::json(suggestion));

    // The spaces around "zoe", the letter outside ASCII and the empty comment must all reach the
    // service unchanged.
    auto full = app.invoke("backend_generate_feedback_instruction",
        Json { { "originalTextSnippet", " zoe " }, { "correctedText", "Zoë" }, { "userCorrectionComment", "" } });
    ASSERT_TRUE(full.ok) << full.value.dump();
    EXPECT_EQ(full.value.dump(), suggestion.dump());
    auto request = service.last_request().value();
    EXPECT_EQ(request.body, R"({"corrected_text":"Zoë","original_text_snippet":" zoe ","user_correction_comment":""})");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-api-key"), "configured-key");
    EXPECT_TRUE(is_uuid_v4(request.header("x-workflow-id").value_or("")));

    // The two optional texts are sent as null when they are absent, not left out of the body.
    ASSERT_TRUE(app.invoke("backend_generate_feedback_instruction", Json { { "userCorrectionComment", "names" } }).ok);
    EXPECT_EQ(service.last_request()->body, R"({"corrected_text":null,"original_text_snippet":null,"user_correction_comment":"names"})");

    service.clear_requests();
    // The comment is the one required argument. It may be empty, as above, but not missing.
    EXPECT_EQ(app.invoke("backend_generate_feedback_instruction", Json { { "correctedText", "x" } }).value,
        "command backend_generate_feedback_instruction missing required key userCorrectionComment");
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(TextActionService, FeedbackInstructionFailures)
{
    LogCapture logs;
    service.on("POST", "/actions/feedback/generate-instruction", ScriptedAnswer::json({ { "detail", "comment too short" } }, 422));
    auto refused = app.invoke("backend_generate_feedback_instruction", Json { { "userCorrectionComment", "x" } });
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, R"({"message":"comment too short","request_id":null,"status":422,"type":"backend_response"})");
    // The log line names the status and the body's length but not its content: {"detail":"comment
    // too short"} is 30 bytes long.
    EXPECT_TRUE(logs.contains(logging::Level::Error, "app_lib::backend", "Backend generate_feedback_instruction failed status=422 Unprocessable Entity body_len=30"));

    // A body that is no JSON, an empty body and a connection closed without an answer all end as
    // request_error, since none gives a usable answer or an error status.
    for (auto answer : { ScriptedAnswer::text("not json"), ScriptedAnswer::empty(200), ScriptedAnswer::closed() }) {
        service.on("POST", "/actions/feedback/generate-instruction", answer);
        auto failed = app.invoke("backend_generate_feedback_instruction", Json { { "userCorrectionComment", "x" } });
        ASSERT_FALSE(failed.ok);
        EXPECT_EQ(Json::parse(failed.value.get<std::string>())["type"], "request_error") << failed.value.dump();
    }
}

TEST_F(TextActionService, MockServiceModeAnswersTheMockObjects)
{
    state->mock_backend = true;
    auto feedback = app.invoke("backend_generate_feedback_instruction", Json { { "userCorrectionComment", "x" } });
    ASSERT_TRUE(feedback.ok);
    // Mock objects are marked with "mock":true, so they can be told from real answers. The text
    // action's object also repeats the profile and text it was given.
    EXPECT_EQ(feedback.value.dump(),
        R"({"mock":true,"suggested_instruction_content":"Toujours orthographier les noms propres comme l'utilisateur l'indique.","suggested_instruction_title":"Orthographe noms propres"})");
    auto action = app.invoke("backend_run_text_action", Json { { "profileId", 9 }, { "text", "abc" } });
    ASSERT_TRUE(action.ok);
    EXPECT_EQ(action.value.dump(), R"({"mock":true,"profile_id":9,"result":"Mock text action","text":"abc"})");
    EXPECT_EQ(service.accepted_connections(), 0u);
}

}
}
