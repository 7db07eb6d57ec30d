#include "services/context_prefetch.h"

#include "lib/app_state.h"
#include "context_capture/context_capture.h"
#include "services/context_session_slot.h"
#include "services/document_memory.h"
#include "support/fake_context_service.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace murmaline::testing {
namespace {

using services::ContextMethod;
using services::DocumentScanCache;

class FakeCapture final : public context_capture::ContextCapture {
public:
    Json capture_focused_text_context(std::optional<std::string> const& mode, std::string const& version) override
    {
        // The exchange reads and clears the flag in one step, so one capture fails and a second
        // attempt goes through.
        if (fail_next_text_capture.exchange(false))
            throw std::runtime_error("capture crashed");
        // Works on a copy, so the mode and version of one capture do not leak into the next.
        Json snapshot = text_snapshot;
        snapshot["recordingMode"] = mode ? Json(*mode) : Json(nullptr);
        snapshot["appVersion"] = version;
        return snapshot;
    }
    Json capture_focused_document_text() override
    {
        ++document_scans;
        return document;
    }

    Json text_snapshot { { "foregroundWindow", { { "available", true }, { "processName", "Editor" }, { "title", "*notes.txt " } } } };
    Json document { { "available", true }, { "text", "the whole document" } };
    // Atomic because a prefetch runs work on the app runtime, which may call the capture from
    // another thread than the test's.
    std::atomic<bool> fail_next_text_capture { false };
    std::atomic<int> document_scans { 0 };
};

class ContextPrefetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = app.register_state();
        state->app_version = "1.2.3";
        // The capture has to be in the state before a run, since run_context_prefetch is handed
        // the state and not the capture.
        state->context_capture = capture;
        services::reset_context_session(app.app(), *state, "wf");
    }

    void prefetch(std::string mode = "voice", std::optional<uint64_t> profile = 7)
    {
        services::run_context_prefetch(app.app(), state, service, { "wf", std::move(mode), profile });
        // Waits for the work started on the runtime, so that the assertions that follow see its
        // calls and results.
        app.runtime().wait_idle();
    }

    // Enters the document step directly, with an empty raw context and a fixed key, so no capture
    // or complete request comes first.
    void document_memory()
    {
        services::run_document_memory(app.app(), *state, *service, { "wf", Json::object(), window });
    }

    TestApp app;
    std::shared_ptr<lib::AppState> state;
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakeContextService> service = std::make_shared<FakeContextService>();
    // The key that text_snapshot leads to: Editor is lower-cased, and the star and trailing space
    // around notes.txt are dropped.
    std::string const window = "editor|notes.txt";
};

TEST(DocumentWindowKey, NamesTheWindowByProcessAndTitle)
{
    struct Case {
        char const* window;
        std::optional<std::string> key;
    };
    // The process name is trimmed and lower-cased, while the title keeps its case and loses
    // leading stars and outer spaces. One of the two parts is enough for a key. If both end up
    // blank there is none, and the same goes for a value that is not an object.
    Case const cases[] = {
        { R"({"processName":" TextEdit ","title":"**Draft.md  "})", "textedit|Draft.md" },
        { R"({"processName":"Terminal"})", "terminal|" },
        { R"({"title":" * notes "})", "|notes" },
        { R"({"processName":"  ","title":"*"})", std::nullopt },
        { R"({"available":false,"reason":"x"})", std::nullopt },
        { R"("window")", std::nullopt },
    };
    for (auto const& test : cases)
        EXPECT_EQ(services::document_window_key(Json::parse(test.window)), test.key) << test.window;
}

TEST(DocumentScanCacheTest, PendingAndFailedEntriesExpire)
{
    DocumentScanCache cache;
    EXPECT_EQ(cache.claim("w", 1000), DocumentScanCache::Claim::Claimed);
    // A claim made at 1000 still holds at 121000 and has lapsed at 121001. The refused attempt
    // does not renew it, otherwise the next claim would be refused too.
    EXPECT_EQ(cache.claim("w", 1000 + 120'000), DocumentScanCache::Claim::AlreadyPending);
    EXPECT_EQ(cache.claim("w", 1000 + 120'001), DocumentScanCache::Claim::Claimed);

    // Replaces the pending entry and starts a longer wait of 300000 ms, counted from the time
    // passed in here.
    cache.mark_failed("w", 5000);
    EXPECT_EQ(cache.claim("w", 5000 + 299'999), DocumentScanCache::Claim::RecentlyFailed);
    EXPECT_EQ(cache.claim("w", 5000 + 300'001), DocumentScanCache::Claim::Claimed);
    cache.remove("w");
    EXPECT_FALSE(cache.entry("w"));
}

TEST_F(ContextPrefetchTest, SendsTheSnapshotMergesTheSessionAndAsksForTheDocument)
{
    service->answer(ContextMethod::Post, services::context_complete_path,
        Json { { "session", { { "workflow_id", "wf" }, { "status", "ready" }, { "transient_terms", Json::parse(R"([{"id":"t","value":"Term"}])") } } } });
    // Ready means the service already knows the document, hence no scan at the end of this test.
    service->answer(ContextMethod::Post, services::document_memory_lookup_path, Json { { "status", "ready" } });

    prefetch();

    auto calls = service->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].summary(), "POST /transcriptions/context/complete wf");
    EXPECT_EQ((*calls[0].body)["profile_id"], 7);
    EXPECT_EQ((*calls[0].body)["recording_mode"], "voice");
    Json raw_context = (*calls[0].body)["raw_context"];
    EXPECT_EQ(raw_context["appVersion"], "1.2.3");
    EXPECT_EQ(calls[1].summary(), "POST /transcriptions/context/document-memory/lookup wf");
    // The lookup carries the same raw context that was sent to complete, so both requests describe
    // one capture.
    EXPECT_EQ(calls[1].body->dump(), Json({ { "raw_context", raw_context } }).dump());
    EXPECT_EQ(services::current_context_session(*state)->transient_terms.size(), 1u);
    EXPECT_EQ(capture->document_scans, 0);
}

TEST_F(ContextPrefetchTest, CompleteAnswerWithoutSessionOrFailingChangesNothing)
{
    // An unavailable window has no key, so neither of the two runs goes on to a lookup.
    capture->text_snapshot = Json { { "foregroundWindow", { { "available", false } } } };
    prefetch("dual", std::nullopt);
    service->answer(ContextMethod::Post, services::context_complete_path, std::unexpected(std::string("down")));
    prefetch();

    EXPECT_EQ(service->call_summaries(), (std::vector<std::string> { "POST /transcriptions/context/complete wf", "POST /transcriptions/context/complete wf" }));
    EXPECT_TRUE((*service->calls()[0].body)["profile_id"].is_null());
    // The first answer carried no session and the second request failed. Neither touches the
    // session opened in SetUp.
    EXPECT_EQ(services::current_context_session(*state)->status, "pending");
}

TEST_F(ContextPrefetchTest, FailedCaptureIsTakenAgainAsUnknownVersion)
{
    capture->fail_next_text_capture = true;
    prefetch();
    // The state holds 1.2.3, so unknown shows that the body comes from the second attempt. A
    // crashing capture does not stop the request.
    EXPECT_EQ((*service->calls()[0].body)["raw_context"]["appVersion"], "unknown");
}

TEST_F(ContextPrefetchTest, MissingDocumentIsScannedAndHandedOver)
{
    service->answer(ContextMethod::Post, services::document_memory_lookup_path, Json { { "status", "missing" } });
    service->answer(ContextMethod::Post, services::document_memory_refresh_path, Json { { "status", "ready" }, { "cache_hit", false } });

    document_memory();

    EXPECT_EQ(capture->document_scans, 1);
    auto calls = service->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].summary(), "POST /transcriptions/context/document-memory/refresh wf");
    EXPECT_EQ((*calls[1].body)["document_scan"]["text"], "the whole document");
    // Success removes the claim made for the scan, so a later lookup may scan again without
    // waiting for it to expire.
    EXPECT_FALSE(state->document_scan_cache->entry(window));
}

TEST_F(ContextPrefetchTest, LookupStatusesDecideWhetherToScan)
{
    struct Case {
        Json lookup;
        int scans;
    };
    // Missing and unsupported lead to a scan. Pending does not, and neither does an answer without
    // a status.
    Case const cases[] = {
        { Json { { "status", "pending" } }, 0 },
        { Json::object(), 0 },
        { Json { { "status", "unsupported" } }, 1 },
    };
    for (auto const& test : cases) {
        FakeContextService fresh;
        fresh.answer(ContextMethod::Post, services::document_memory_lookup_path, test.lookup);
        capture->document_scans = 0;
        // Clears what an earlier case may have left, since a pending or failed entry would
        // suppress the scan.
        state->document_scan_cache->remove(window);
        services::run_document_memory(app.app(), *state, fresh, { "wf", Json::object(), window });
        EXPECT_EQ(capture->document_scans, test.scans) << test.lookup.dump();
    }
}

TEST_F(ContextPrefetchTest, ReadyLookupClearsAStaleFailure)
{
    // Without the ready answer this entry would block scans of the window for five minutes.
    state->document_scan_cache->mark_failed(window, app.clock().wall_ms());
    service->answer(ContextMethod::Post, services::document_memory_lookup_path, Json { { "status", "ready" } });
    document_memory();
    EXPECT_FALSE(state->document_scan_cache->entry(window));
    EXPECT_EQ(capture->document_scans, 0);
}

TEST_F(ContextPrefetchTest, ScanRunningOrRecentlyFailedIsNotRepeated)
{
    service->answer(ContextMethod::Post, services::document_memory_lookup_path, Json { { "status", "missing" } });
    // Plays the part of a scan that is still running. The lookup says missing, yet the claim is
    // refused and nothing is scanned.
    ASSERT_EQ(state->document_scan_cache->claim(window, app.clock().wall_ms()), DocumentScanCache::Claim::Claimed);
    document_memory();
    EXPECT_EQ(capture->document_scans, 0);

    // One millisecond past the pending limit, so the abandoned claim can be taken over.
    app.clock().advance(std::chrono::milliseconds(120'001));
    // Stale is not accepted as success: the scan was made, but the window is marked failed.
    service->answer(ContextMethod::Post, services::document_memory_refresh_path, Json { { "status", "stale" } });
    document_memory();
    EXPECT_EQ(capture->document_scans, 1);
    EXPECT_EQ(state->document_scan_cache->entry(window)->status, DocumentScanCache::Status::Failed);

    // Still inside the 300000 ms wait after the failure, so the count stays at one.
    app.clock().advance(std::chrono::milliseconds(299'000));
    document_memory();
    EXPECT_EQ(capture->document_scans, 1);
}

TEST_F(ContextPrefetchTest, UnreadableOrBlankDocumentMarksTheWindowFailed)
{
    service->answer(ContextMethod::Post, services::document_memory_lookup_path, Json { { "status", "missing" } });
    for (Json document : { Json { { "available", false }, { "text", nullptr } }, Json { { "available", true }, { "text", " \n " } } }) {
        capture->document = document;
        // Drops the failure left by the first document. Otherwise the second pass would be refused
        // as recently failed, and the check would pass without a scan of the blank text.
        state->document_scan_cache->remove(window);
        document_memory();
        EXPECT_EQ(state->document_scan_cache->entry(window)->status, DocumentScanCache::Status::Failed) << document.dump();
    }
    // Text that is absent or blank must not reach the service as a document.
    for (auto const& call : service->calls())
        EXPECT_NE(call.path, services::document_memory_refresh_path);
}

TEST(UntrustedContextCapture, ReportsTheMissingPermissionInBothSnapshots)
{
    ManualClock clock;
    clock.set_wall_ms(1'700'000'000'123);
    context_capture::UntrustedContextCapture capture(clock);

    Json text = capture.capture_focused_text_context("debug", "1.0");
    EXPECT_EQ(text.dump(),
        R"({"appVersion":"1.0","capturedAt":"2023-11-14T22:13:20.123+00:00",)"
        R"("focusedControl":{"available":false,"reason":"macOS Accessibility permission is required for context capture"},)"
        R"("foregroundWindow":{"available":false,"reason":"macOS Accessibility permission is required for context capture"},)"
        R"("inspection":{"nativeTextContextAvailable":false,"reason":"macOS Accessibility permission is required for context capture","strategy":["macos-accessibility"],"uiAutomationScore":0},)"
        R"("keyboard":{"available":false,"reason":"Not required on macOS"},"recordingMode":"debug",)"
        R"("uiAutomation":{"available":false,"reason":"macOS Accessibility permission is required for context capture"}})");

    Json document = capture.capture_focused_document_text();
    EXPECT_EQ(document["focusedControl"].dump(), R"({"available":false})");
    EXPECT_EQ(document["reason"], context_capture::context_permission_required);
    EXPECT_EQ(document["charCount"], 0);
    EXPECT_TRUE(document["text"].is_null());
}

}
}
