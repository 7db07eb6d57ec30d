#include "backend/backend_client.h"
#include "lib/app_state.h"
#include "context_capture/context_capture.h"
#include "services/context_freeze.h"
#include "services/context_prefetch.h"
#include "services/context_service_client.h"
#include "services/context_session_slot.h"
#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

namespace murmaline::services {
namespace {

using testing::LocalService;
using testing::RecordedRequest;
using testing::ScriptedAnswer;

// Given to reset_context_session and expected back in the x-workflow-id header. The scripted
// session carries it too, so the answer matches the slot it is meant for.
constexpr char const* workflow = "4f0c9a56-1d2e-4b7a-9c3d-5e6f7a8b9c0d";

// Only the status varies, so two answers in a row can show one session moving from pending to
// ready. Term t1 is marked included and t2 has no status: both are kept as transient terms, but a
// freeze sends only t1.
Json session_answer(std::string const& status)
{
    return {
        { "workflow_id", workflow },
        { "status", status },
        { "enabled", true },
        { "mode", "review" },
        { "transient_terms", Json::parse(R"([{"id":"t1","value":"Kubernetes","status":"included"},{"id":"t2","value":"Helm"}])") },
    };
}

class ContextEndpoints : public ::testing::Test {
protected:
    // The body runs after the members are constructed, so service.url() is already valid although
    // service is declared last. The state must be registered before the client is built, because
    // the client takes its session id and app version from it.
    ContextEndpoints()
    {
        state = app.register_state();
        auto client = backend::backend_client_with_session(backend::backend_client_new(service.url(), "configured-key"), state->session_id, state->app_version);
        backend::replace_backend_client(*state, client);
    }

    // "METHOD path" of every request, in order, each checked to carry the
    // workflow header.
    std::vector<std::string> requests_with_workflow()
    {
        // The header checks use EXPECT, so a wrong header is reported with its request and the
        // list is still completed for the caller's order comparison.
        std::vector<std::string> lines;
        for (auto const& request : service.requests()) {
            EXPECT_EQ(request.header("x-workflow-id"), workflow) << request.method << " " << request.path;
            EXPECT_EQ(request.header("x-api-key"), "configured-key") << request.method << " " << request.path;
            lines.push_back(request.method + " " + request.path);
        }
        return lines;
    }

    // Members are destroyed in reverse order: the service goes first, then this fixture's hold on
    // the state, then the app.
    testing::TestApp app;
    std::shared_ptr<lib::AppState> state;
    LocalService service;
};

TEST_F(ContextEndpoints, RecordingSessionFromBeginToCleanup)
{
    service.on("POST", "/transcriptions/context/begin", ScriptedAnswer::json(Json::object()));
    // The first GET finds the session pending and the second finds it ready. That is why two GETs
    // are expected below before the PUT that freezes it.
    service.on("GET", "/transcriptions/context/session", std::vector<ScriptedAnswer> { ScriptedAnswer::json(session_answer("pending")), ScriptedAnswer::json(session_answer("ready")) });
    service.on("PUT", "/transcriptions/context/session", ScriptedAnswer::json(Json { { "status", "frozen" } }));
    // Any 2xx answer of the cleanup is success, an empty one too.
    service.on("DELETE", "/transcriptions/context/session", ScriptedAnswer::empty());
    testing::LogCapture logs;

    reset_context_session(app.app(), *state, workflow);
    auto service_client = context_service_for(*state);
    ASSERT_TRUE(begin_context_prefetch(*service_client, workflow, "voice", 12));
    ASSERT_TRUE(freeze_context_session(app.app(), *state, *service_client, workflow));
    // Its outcome is read from the log: the test counts the failure message further down and
    // expects none for the empty answer.
    cleanup_context_session(*service_client, workflow);
    clear_context_session_for_workflow(app.app(), *state, workflow);

    EXPECT_EQ(requests_with_workflow(), (std::vector<std::string> {
                                            "POST /transcriptions/context/begin",
                                            "GET /transcriptions/context/session",
                                            "GET /transcriptions/context/session",
                                            "PUT /transcriptions/context/session",
                                            "DELETE /transcriptions/context/session",
                                        }));
    auto requests = service.requests();
    EXPECT_EQ(requests[0].body, R"({"profile_id":12,"recording_mode":"voice"})");
    // Helm is left out because it came without a status. The list holds bare values, not term ids.
    EXPECT_EQ(requests[3].body, R"({"values":["Kubernetes"]})");
    EXPECT_EQ(requests[3].header("content-type"), "application/json");
    EXPECT_EQ(logs.count_prefix("Context session cleanup failed"), 0u);

    auto published = app.shell().events_named("dictation_context_session");
    // The number of earlier events is left open; only the last two are pinned, the frozen session
    // and then the null that clearing publishes. The size must be asserted first, since size() - 2
    // would wrap around on a shorter list.
    ASSERT_GE(published.size(), 4u);
    EXPECT_EQ(published[published.size() - 2].payload["status"], "frozen");
    EXPECT_TRUE(published.back().payload.is_null());
}

// A failed refresh ends the freeze with an error, while a failed cleanup only leaves a warning in
// the log.
TEST_F(ContextEndpoints, ServiceFailuresCarryTheServiceErrorText)
{
    service.on("GET", "/transcriptions/context/session", ScriptedAnswer::json(Json { { "detail", "session expired" } }, 410));
    service.on("DELETE", "/transcriptions/context/session", ScriptedAnswer::json(Json { { "detail", "busy" } }, 503));
    testing::LogCapture logs;
    reset_context_session(app.app(), *state, workflow);
    auto service_client = context_service_for(*state);

    auto frozen = freeze_context_session(app.app(), *state, *service_client, workflow);
    ASSERT_FALSE(frozen);
    // The service's detail text becomes the message and the HTTP code the status, behind a prefix
    // naming the step that failed.
    EXPECT_EQ(frozen.error(), R"(context session refresh failed: {"message":"session expired","request_id":null,"status":410,"type":"backend_response"})");
    // The freeze must stop at the failed GET, because without a fresh session there are no
    // included terms to send.
    EXPECT_EQ(service.request_count("PUT", "/transcriptions/context/session"), 0u);

    cleanup_context_session(*service_client, workflow);
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "app_lib::commands",
        std::string("Context session cleanup failed for workflow_id=") + workflow + R"(: {"message":"busy","request_id":null,"status":503,"type":"backend_response"})"));
}

TEST_F(ContextEndpoints, PrefetchSendsTheSnapshotThenTheDocument)
{
    class Capture final : public context_capture::ContextCapture {
    public:
        Json capture_focused_text_context(std::optional<std::string> const& mode, std::string const&) override
        {
            return { { "recordingMode", mode ? Json(*mode) : Json(nullptr) }, { "foregroundWindow", { { "processName", "Writer" }, { "title", "Report" } } } };
        }
        Json capture_focused_document_text() override { return { { "available", true }, { "text", "Quarterly report" } }; }
    };
    state->context_capture = std::make_shared<Capture>();
    service.on("POST", "/transcriptions/context/complete", ScriptedAnswer::json(Json { { "session", session_answer("ready") } }));
    service.on("POST", "/transcriptions/context/document-memory/lookup", ScriptedAnswer::json(Json { { "status", "missing" } }));
    service.on("POST", "/transcriptions/context/document-memory/refresh", ScriptedAnswer::json(Json { { "status", "ready" }, { "cache_hit", true } }));
    reset_context_session(app.app(), *state, workflow);

    spawn_context_prefetch(app.app(), { workflow, "dual", std::nullopt });
    ASSERT_TRUE(service.wait_for_requests(3, std::chrono::seconds(10)));
    app.runtime().wait_idle();

    EXPECT_EQ(requests_with_workflow(), (std::vector<std::string> {
                                            "POST /transcriptions/context/complete",
                                            "POST /transcriptions/context/document-memory/lookup",
                                            "POST /transcriptions/context/document-memory/refresh",
                                        }));
    auto requests = service.requests();
    Json complete = requests[0].json();
    EXPECT_TRUE(complete["profile_id"].is_null());
    EXPECT_EQ(complete["recording_mode"], "dual");
    EXPECT_EQ(complete["raw_context"]["recordingMode"], "dual");
    EXPECT_EQ(requests[1].json(), Json({ { "raw_context", complete["raw_context"] } }));
    EXPECT_EQ(requests[2].json()["document_scan"]["text"], "Quarterly report");
    EXPECT_EQ(current_context_session(*state)->transient_terms.size(), 2u);
    EXPECT_FALSE(state->document_scan_cache->entry("writer|Report"));
}

// No session is opened here, so the refresh command builds one under the id "idle" from the user's
// vocabulary. The settings supply the mode, and the accepted personal term shows up among the
// permanent terms.
TEST_F(ContextEndpoints, VocabularyRequestCarriesNoWorkflow)
{
    service.on("GET", "/me/context", ScriptedAnswer::json(Json::parse(R"({"settings":{"enabled":true,"mode":"manual"},
        "state":{"terms":[{"id":"v1","value":"Grafana","scope":"personal","status":"accepted"}]}})")));

    auto reply = app.invoke("refresh_dictation_context_session");

    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value["workflow_id"], "idle");
    EXPECT_EQ(reply.value["mode"], "manual");
    EXPECT_EQ(reply.value["permanent_terms"][0]["value"], "Grafana");
    auto request = service.last_request().value();
    EXPECT_EQ(request.path, "/me/context");
    // Counts the header instead of comparing its value, so a header sent with an empty value would
    // fail too.
    EXPECT_EQ(request.header_count("x-workflow-id"), 0u);
}

TEST_F(ContextEndpoints, MockServiceSendsNothingAndEchoesTheWorkflow)
{
    // Set before the service client is made. The backend client still points at the local service,
    // so the zero count at the end shows that nothing was sent.
    state->mock_backend = true;
    reset_context_session(app.app(), *state, workflow);
    auto service_client = context_service_for(*state);

    EXPECT_EQ(begin_context_prefetch(*service_client, workflow, "voice", std::nullopt), Json::object());
    auto session = fetch_context_session(*service_client, workflow);
    ASSERT_TRUE(session);
    EXPECT_EQ((*session)["workflow_id"], workflow);
    EXPECT_EQ((*session)["status"], "ready");
    ASSERT_TRUE(freeze_context_session(app.app(), *state, *service_client, workflow));
    // The freeze must still update the held session in mock mode, although no PUT goes out.
    EXPECT_EQ(current_context_session(*state)->status, "frozen");
    EXPECT_EQ(delete_context_session(*service_client, workflow), Json::object());

    EXPECT_EQ(service.request_count(), 0u);
}

}
}
