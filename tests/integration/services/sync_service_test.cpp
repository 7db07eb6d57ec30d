/*
 * Tests the syncing of local history rows with a cloud service: pushing one row, pulling the list,
 * deleting one item, purging everything and listing devices. Rows go into a real history database,
 * a scripted local service plays the cloud, and the results are read back with SQL. Besides the
 * rows, the tests watch the request sent, the "history_updated" events and the stored
 * "sync_last_pull_at" time. The thread through them is sync_status, which a successful push or
 * pull sets to "cloud", a failed push to "error", and a full pull or purge back to "local". The
 * push is called directly, the other operations as commands.
 */
#include "backend/backend_client.h"
#include "history/history_records.h"
#include "history/history_schema.h"
#include "history/history_time.h"
#include "lib/app_state.h"
#include "services/sync_service.h"
#include "support/history_fixture.h"
#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::services;
using murmaline::testing::HistoryFixture;
using murmaline::testing::LocalService;
using murmaline::testing::ScriptedAnswer;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Joins an app, its state and a scripted service, and offers helpers to add rows and to read back
// what a sync changed.
class CloudSync : public ::testing::Test {
protected:
    CloudSync()
    {
        m_state = m_test.register_state();
        auto client = backend::backend_client_with_device(backend::backend_client_new(m_service.url(), "configured-key"), "dev-1", "desktop-linux", "Laptop");
        backend::replace_backend_client(*m_state, client);
    }

    history::HistoryContext context() { return history::history_context(m_test.app()); }
    backend::BackendClient client() { return backend::clone_backend_client(*m_state); }

    int64_t insert(std::string const& sync_id, std::string const& status, std::string const& text = "local text")
    {
        auto record = HistoryFixture::dictation(text, "2024-01-01 00:00:00");
        record.sync_id = sync_id;
        record.sync_status = status;
        // A fixed expiry lets a test tell a value that was kept from one that the answer replaced.
        record.sync_expires_at = "2024-02-01T00:00:00Z";
        auto id = history::history_insert_transcription(context(), record);
        EXPECT_TRUE(id) << id.error();
        // A failed insert is reported by the check above and then yields 0, so the test goes on
        // and its later checks fail too.
        return id.value_or(0);
    }

    // Opens the database anew for each query and returns every column as text, so an integer 6
    // reads "6" and a real 4 reads "4.0".
    Rows rows(std::string const& sql)
    {
        auto database = history::history_open_and_migrate(context());
        auto statement = database->prepare(sql);
        Rows result;
        while (statement->step() == history::StepResult::Row) {
            std::vector<std::string> row;
            // SQL null becomes the word "NULL", which keeps it apart from an empty string in the
            // expected rows.
            for (int column = 0; column < statement->column_count(); ++column)
                row.push_back(statement->column_type(column) == history::ColumnType::Null ? "NULL" : std::string(statement->column_text(column)));
            result.push_back(std::move(row));
        }
        return result;
    }

    std::vector<OrderedJson> updates()
    {
        std::vector<OrderedJson> payloads;
        // Collects the payloads since the shell's events were last cleared, so tests that loop
        // clear them before each round.
        for (auto const& event : m_test.shell().events_named("history_updated"))
            payloads.push_back(event.payload);
        return payloads;
    }

    // Empty as long as no time has been stored, which is how a test sees that a failed pull left
    // no trace.
    std::optional<std::string> last_pull_at() { return settings::store_text(m_test.store(), "sync_last_pull_at"); }
    // Uses the app's test clock, the same one the commands are expected to read, and not the
    // system time.
    std::string now_text() { return history::format_rfc3339(history::UtcTime::from(m_test.clock().wall_now())); }

    murmaline::testing::TestApp m_test;
    std::shared_ptr<lib::AppState> m_state;
    LocalService m_service;
};

}

TEST_F(CloudSync, PushSendsTheBodyAndStoresTheAnswer)
{
    int64_t id = insert("s-1", "local");
    m_service.on("POST", "/sync/push", ScriptedAnswer::json({ { "expires_at", "2024-09-01T00:00:00Z" }, { "source_device_id", "dev-9" }, { "has_audio_stored", true } }));
    // The fields are the row id, the sync id, the content, the metadata and the retention days.
    // The item says nothing of audio, yet the body below carries has_audio_stored as false.
    SyncPushItem item { id, "s-1", Json { { "text", "hello" } }, Json { { "source", "desktop" }, { "duration_seconds", 2.5 } }, 12 };
    sync_push(m_test.app(), client(), item);

    auto request = m_service.last_request().value();
    EXPECT_EQ(request.target, "/sync/push");
    EXPECT_EQ(request.body, R"({"content":{"text":"hello"},"has_audio_stored":false,"id":"s-1","metadata":{"duration_seconds":2.5,"source":"desktop"},"retention_days":12})");
    EXPECT_EQ(request.header("x-api-key"), "configured-key");
    EXPECT_EQ(request.header("x-device-id"), "dev-1");
    EXPECT_EQ(request.header_count("x-workflow-id"), 0u);
    // The row takes its values from the answer: the inserted February expiry gives way to
    // September, and has_audio_stored true is read back as "1".
    EXPECT_EQ(rows("SELECT sync_status, sync_id, sync_expires_at, sync_source_device_id, sync_has_audio FROM Transcriptions"),
        (Rows { { "cloud", "s-1", "2024-09-01T00:00:00Z", "dev-9", "1" } }));
    EXPECT_EQ(updates(), (std::vector<OrderedJson> { { { "source", "sync_push" } } }));
}

TEST_F(CloudSync, PushAnswerShapesAndFailures)
{
    struct Case {
        char const* name;
        ScriptedAnswer answer;
        std::string status;
        std::string expires_at;
    };
    // A 200 answer with JSON of any shape counts as a successful push; fields that are missing or
    // of the wrong type leave the stored ones alone. An error status, a body that isn't JSON and a
    // dropped connection all set "error", and the expiry stays as it was.
    std::vector<Case> cases = {
        { "empty object keeps the expiry", ScriptedAnswer::json(Json::object()), "cloud", "2024-02-01T00:00:00Z" },
        { "wrong types count as absent", ScriptedAnswer::json({ { "expires_at", 5 }, { "has_audio_stored", "yes" } }), "cloud", "2024-02-01T00:00:00Z" },
        { "an array is not an object", ScriptedAnswer::json(Json::array()), "cloud", "2024-02-01T00:00:00Z" },
        { "server error", ScriptedAnswer::json({ { "detail", "down" } }, 500), "error", "2024-02-01T00:00:00Z" },
        { "not JSON", ScriptedAnswer::text("<html>", 200, "text/html"), "error", "2024-02-01T00:00:00Z" },
        { "closed connection", ScriptedAnswer::closed(), "error", "2024-02-01T00:00:00Z" },
    };
    for (auto const& test : cases) {
        // All cases share one database, so each gets its own sync id and is read back by its row
        // id.
        std::string sync_id = std::string("id-") + test.name;
        int64_t id = insert(sync_id, "local");
        m_service.on("POST", "/sync/push", test.answer);
        murmaline::testing::LogCapture logs;
        // Together with the fresh log capture this limits the checks below to the current push.
        m_test.shell().clear_events();
        sync_push(m_test.app(), client(), { id, sync_id, Json::object(), Json::object(), 7 });
        auto row = rows("SELECT sync_status, sync_id, sync_expires_at FROM Transcriptions WHERE id = " + std::to_string(id));
        EXPECT_EQ(row, (Rows { { test.status, sync_id, test.expires_at } })) << test.name;
        // The log line must appear for the error cases and must be absent for the others.
        EXPECT_EQ(logs.contains("Sync push failed: {"), test.status == "error") << test.name;
        // Success and failure both announce the change, since either one alters the row's status.
        EXPECT_EQ(updates().size(), 1u) << test.name;
    }
}

TEST_F(CloudSync, FailedPushLogsTheEndpointLine)
{
    int64_t id = insert("s-1", "local");
    m_service.on("POST", "/sync/push", ScriptedAnswer::json({ { "detail", "down" } }, 500));
    murmaline::testing::LogCapture logs;
    sync_push(m_test.app(), client(), { id, "s-1", Json::object(), Json::object(), 7 });
    // The body {"detail":"down"} is 17 bytes long, hence body_len=17. A failed push writes two
    // lines: this one from the request and the next one from the sync itself.
    EXPECT_TRUE(logs.contains("Backend sync_push failed status=500 body_len=17"));
    EXPECT_TRUE(logs.contains(R"(Sync push failed: {"message":"down","request_id":null,"status":500,"type":"backend_response"})"));
    // Without a row nothing local changes, and the event still goes out.
    sync_push(m_test.app(), client(), { std::nullopt, "s-2", Json::object(), Json::object(), 7 });
    // The events weren't cleared in between, so the two are one from each push.
    EXPECT_EQ(updates().size(), 2u);
}

TEST_F(CloudSync, PullItemTable)
{
    // An existing row under the same sync id, to show that a pull overwrites it in place and adds
    // no second one.
    insert("dup", "local", "old");
    m_service.on("GET", "/sync/list",
        ScriptedAnswer::json(Json::array({
            Json { { "id", "dup" }, { "created_at", "2024-05-01T08:00:00Z" }, { "content", { { "text", "first" } } } },
            Json { { "id", "dup" }, { "created_at", "2024-05-01T08:00:00Z" }, { "content", { { "plain_text", "plain wins" }, { "text", "text loses" } } },
                { "metadata", { { "model_used", "m2" }, { "duration_seconds", 4 } } } },
            Json { { "id", "bare" } },
            Json { { "id", "report" }, { "content", { { "markdown", "# r" }, { "primary_text", "p" } } },
                { "metadata", { { "artifact_type", "generated_report" }, { "original_timestamp", "2024-04-01 10:00:00" }, { "profile_id", 6 } } },
                { "has_audio_stored", false }, { "expires_at", "2024-06-01T00:00:00Z" }, { "source_device_id", "dev-2" } },
            Json("not an object"),
            Json { { "id", 42 } },
            Json { { "content", { { "text", "no id" } } } },
        })));
    auto reply = m_test.invoke("sync_pull");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // Counts applied items, not rows: both "dup" items, "bare" and "report" make 4, though they
    // end up as three rows. The bare string, the numeric id and the item without an id are skipped
    // without failing the pull.
    EXPECT_EQ(reply.value, 4);
    // The later "dup" wins, and its plain_text is preferred to its text. Its old expiry is gone
    // because the item names none, so a pull replaces values where a push keeps them. The report
    // is dated by its original_timestamp, while "bare" has no time and gets the current one. A
    // missing model is stored as "unknown", and the report's primary_text does not reach
    // primary_stt_text.
    EXPECT_EQ(rows("SELECT sync_id, transcribed_text, report_plain_text, report_markdown, primary_stt_text, stt_model_used, duration_seconds, timestamp, "
                   "profile_id, sync_status, sync_has_audio, sync_expires_at, sync_source_device_id FROM Transcriptions ORDER BY id"),
        (Rows {
            { "dup", "plain wins", "plain wins", "NULL", "NULL", "m2", "4.0", "2024-05-01 08:00:00", "NULL", "cloud", "NULL", "NULL", "NULL" },
            { "bare", "NULL", "NULL", "NULL", "NULL", "unknown", "NULL", history::format_history_timestamp(m_test.clock().wall_now()), "NULL", "cloud", "NULL", "NULL",
                "NULL" },
            { "report", "NULL", "NULL", "# r", "NULL", "unknown", "NULL", "2024-04-01 10:00:00", "6", "cloud", "0", "2024-06-01T00:00:00Z", "dev-2" },
        }));
    EXPECT_EQ(m_service.last_request()->target, "/sync/list");
    EXPECT_EQ(last_pull_at(), now_text());
    // One event for the whole pull, however many items it brought.
    EXPECT_EQ(updates(), (std::vector<OrderedJson> { { { "source", "sync_pull" } } }));
}

TEST_F(CloudSync, FullPullDemotesWhatTheServiceNoLongerHas)
{
    insert("kept", "cloud");
    insert("gone", "cloud");
    insert("never pushed", "local");
    // Without a since date the list is taken as complete, so a cloud row that is missing from it
    // is no longer in the cloud.
    m_service.on("GET", "/sync/list", ScriptedAnswer::json(Json::array({ Json { { "id", "kept" } } })));
    ASSERT_TRUE(m_test.invoke("sync_pull").ok);
    // "gone" is turned back into a local row and not deleted, so its text is kept. "never pushed"
    // was local already and stays so.
    EXPECT_EQ(rows("SELECT sync_id, sync_status FROM Transcriptions ORDER BY id"), (Rows { { "kept", "cloud" }, { "gone", "local" }, { "never pushed", "local" } }));

    // An empty list is a valid full answer: it counts 0 items and still demotes the last cloud
    // row.
    m_service.on("GET", "/sync/list", ScriptedAnswer::json(Json::array()));
    auto reply = m_test.invoke("sync_pull");
    EXPECT_EQ(reply.value, 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Transcriptions WHERE sync_status = 'cloud'"), (Rows { { "0" } }));
}

TEST_F(CloudSync, SinceModeSendsTheEncodedTimeAndKeepsOtherRows)
{
    insert("old cloud row", "cloud");
    // The spaces around the 1 are ignored, so this turns the mode on.
    m_test.env().set("MURMALINE_SYNC_USE_SINCE_DATE", " 1 ");
    m_test.store().set("sync_last_pull_at", "2024-05-01T10:00:00.5+02:00");
    m_service.on("GET", "/sync/list",
        ScriptedAnswer::json(Json::array({ Json { { "id", "a" }, { "created_at", "2024-05-02T00:00:00Z" } }, Json { { "id", "b" }, { "created_at", "2024-05-03 00:00:00" } },
            Json { { "id", "c" } } })));
    ASSERT_TRUE(m_test.invoke("sync_pull").ok);
    // The stored time is sent as it stands, fraction and offset included, with ":" encoded as %3A
    // and "+" as %2B. A bare "+" in a query is often read as a space.
    EXPECT_EQ(m_service.last_request()->target, "/sync/list?since_date=2024-05-01T10%3A00%3A00.5%2B02%3A00");
    // A since list holds just a part of the items, so a row's absence from it proves nothing and
    // the row stays "cloud".
    EXPECT_EQ(rows("SELECT sync_status FROM Transcriptions WHERE sync_id = 'old cloud row'"), (Rows { { "cloud" } }));
    // The new mark is the latest created_at received, here that of "b", whose time without a zone
    // is read as UTC. Item "c" has no time and doesn't move it.
    EXPECT_EQ(last_pull_at(), "2024-05-03T00:00:00+00:00");

    // Nothing newer: the stored time is written again, in normal form.
    m_test.store().set("sync_last_pull_at", "2024-05-01T10:00:00+02:00");
    // This item carries no created_at, so the old mark stands. It is rewritten in UTC: 10:00 at
    // +02:00 becomes 08:00 at +00:00.
    m_service.on("GET", "/sync/list", ScriptedAnswer::json(Json::array({ Json { { "id", "c" } } })));
    ASSERT_TRUE(m_test.invoke("sync_pull").ok);
    EXPECT_EQ(last_pull_at(), "2024-05-01T08:00:00+00:00");

    // Only exactly "1" turns it on.
    m_test.env().set("MURMALINE_SYNC_USE_SINCE_DATE", "true");
    ASSERT_TRUE(m_test.invoke("sync_pull").ok);
    EXPECT_EQ(m_service.last_request()->target, "/sync/list");
    // A full pull stores the current time and not the latest item's time.
    EXPECT_EQ(last_pull_at(), now_text());
}

TEST_F(CloudSync, PullFailuresAndTheSyncSwitch)
{
    // The pull wants a bare array; a list wrapped in an object is refused as a request error.
    m_service.on("GET", "/sync/list", ScriptedAnswer::json({ { "items", Json::array() } }));
    auto not_array = m_test.invoke("sync_pull");
    EXPECT_FALSE(not_array.ok);
    EXPECT_NE(not_array.value.get<std::string>().find(R"("type":"request_error")"), std::string::npos);
    m_service.on("GET", "/sync/list", ScriptedAnswer::json({ { "detail", "nope" } }, 403));
    murmaline::testing::LogCapture logs;
    auto refused = m_test.invoke("sync_pull");
    EXPECT_EQ(refused.value, R"({"message":"nope","request_id":null,"status":403,"type":"backend_response"})");
    EXPECT_TRUE(logs.contains("Backend sync_list failed status=403 body_len=17"));
    // Neither failure may move the mark, or a later since pull would skip the items that were
    // never received.
    EXPECT_EQ(last_pull_at(), std::nullopt);
    EXPECT_TRUE(updates().empty());

    m_test.store().set("sync_enabled", false);
    // Drops the two earlier requests, so the zero below speaks for the disabled pull alone. That
    // pull answers 0 and not an error.
    m_service.clear_requests();
    auto disabled = m_test.invoke("sync_pull");
    EXPECT_EQ(disabled.value, 0);
    EXPECT_EQ(m_service.request_count(), 0u);
}

TEST_F(CloudSync, PullWithTheHistoryKillSwitchCountsButWritesNothing)
{
    // Inserted before the switch is set, so that there is a cloud row which a full pull would
    // otherwise demote.
    insert("cloud row", "cloud");
    m_test.env().set("MURMALINE_HISTORY_DISABLE", "1");
    m_service.on("GET", "/sync/list", ScriptedAnswer::json(Json::array({ Json { { "id", "a" } }, Json { { "id", "b" } } })));
    // The count is of items received, so it is 2 although neither is stored. The pull time is
    // still moved on.
    EXPECT_EQ(m_test.invoke("sync_pull").value, 2);
    EXPECT_EQ(last_pull_at(), now_text());
    // Lifted again before rows() opens the history to read it back.
    m_test.env().unset("MURMALINE_HISTORY_DISABLE");
    // Still one row and still "cloud": the switch held back the demotion as well as the new rows.
    EXPECT_EQ(rows("SELECT sync_id, sync_status FROM Transcriptions"), (Rows { { "cloud row", "cloud" } }));
}

TEST_F(CloudSync, DeleteOneEncodesTheIdAndLeavesTheRow)
{
    insert("a/b", "cloud");
    m_service.on("DELETE", "/sync/*", ScriptedAnswer::empty());
    auto reply = m_test.invoke("sync_delete_cloud_item", { { "itemId", "a/b" } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_TRUE(reply.value.is_null());
    // The slash in the id becomes %2F, which keeps the id a single path segment.
    EXPECT_EQ(m_service.last_request()->target, "/sync/a%2Fb");
    // Deleting the cloud copy doesn't touch the local row, not even its status.
    EXPECT_EQ(rows("SELECT sync_status FROM Transcriptions"), (Rows { { "cloud" } }));
    EXPECT_EQ(updates(), (std::vector<OrderedJson> { { { "source", "sync_delete_cloud_item" } } }));

    // The body of a successful delete is not parsed, so text that isn't JSON does no harm.
    m_service.on("DELETE", "/sync/*", ScriptedAnswer::text("odd", 200));
    EXPECT_TRUE(m_test.invoke("sync_delete_cloud_item", { { "itemId", "..x" } }).ok);
    EXPECT_EQ(m_service.last_request()->target, "/sync/..x");

    m_service.clear_requests();
    // These ids would change the path itself: "." and ".." are dot segments that URL handling may
    // resolve away, and an empty id leaves "/sync/", close to the purge address "/sync". They are
    // refused before a request is made, whereas "..x" above is an ordinary name.
    for (auto id : { "..", ".", "" }) {
        auto refused = m_test.invoke("sync_delete_cloud_item", { { "itemId", id } });
        EXPECT_FALSE(refused.ok) << id;
        EXPECT_EQ(refused.value, "invalid sync item id") << id;
    }
    EXPECT_EQ(m_service.request_count(), 0u);

    m_service.on("DELETE", "/sync/*", ScriptedAnswer::empty(404));
    murmaline::testing::LogCapture logs;
    auto missing = m_test.invoke("sync_delete_cloud_item", { { "itemId", "x" } });
    // With an empty body there is no detail to quote, so message is null and the logged length is
    // 0.
    EXPECT_EQ(missing.value, R"({"message":null,"request_id":null,"status":404,"type":"backend_response"})");
    EXPECT_TRUE(logs.contains("Backend sync_delete failed status=404 body_len=0"));
}

TEST_F(CloudSync, PurgeAllDemotesEveryCloudRow)
{
    insert("a", "cloud");
    insert("b", "error");
    struct Case {
        ScriptedAnswer answer;
        uint64_t deleted;
    };
    // A count that is missing, negative or in an empty body is reported as 0. The first round
    // demotes row "a"; the later ones find no cloud row and must still succeed and send their
    // event.
    for (auto const& test : std::vector<Case> { { ScriptedAnswer::json(Json::object()), 0 }, { ScriptedAnswer::json({ { "deleted", 5 } }), 5 },
             { ScriptedAnswer::empty(), 0 }, { ScriptedAnswer::json({ { "deleted", -1 } }), 0 } }) {
        m_service.on("DELETE", "/sync", test.answer);
        m_test.shell().clear_events();
        auto reply = m_test.invoke("sync_purge_all");
        ASSERT_TRUE(reply.ok) << reply.value.dump();
        EXPECT_EQ(reply.value.dump(), OrderedJson({ { "deleted", test.deleted } }).dump());
        EXPECT_EQ(updates(), (std::vector<OrderedJson> { { { "deleted", test.deleted }, { "source", "sync_purge_all" } } }));
    }
    EXPECT_EQ(m_service.last_request()->target, "/sync");
    // Only the "cloud" row becomes local; the one whose push had failed keeps its "error" status.
    EXPECT_EQ(rows("SELECT sync_id, sync_status FROM Transcriptions ORDER BY id"), (Rows { { "a", "local" }, { "b", "error" } }));
    // A purge also stores the current time as the last pull.
    EXPECT_EQ(last_pull_at(), now_text());
}

TEST_F(CloudSync, DevicesAreMappedInTheServiceOrder)
{
    // The second device has a numeric id and the third isn't an object. Unlike pulled items they
    // aren't skipped: each gives an entry whose fields are all null. The unknown field "extra" is
    // dropped.
    m_service.on("GET", "/sync/devices",
        ScriptedAnswer::json(Json::array({ Json { { "device_id", "d2" }, { "device_label", "Desk" }, { "platform", "desktop-linux" }, { "first_seen_at", "t1" },
                                               { "last_seen_at", "t2" }, { "status", "active" }, { "extra", 1 } },
            Json { { "device_id", 7 } }, Json("odd") })));
    auto reply = m_test.invoke("sync_list_devices");
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // Compared as text, so the order of the keys counts as well as the order of the devices.
    EXPECT_EQ(reply.value.dump(),
        R"([{"device_id":"d2","device_label":"Desk","platform":"desktop-linux","first_seen_at":"t1","last_seen_at":"t2","status":"active"},)"
        R"({"device_id":null,"device_label":null,"platform":null,"first_seen_at":null,"last_seen_at":null,"status":null},)"
        R"({"device_id":null,"device_label":null,"platform":null,"first_seen_at":null,"last_seen_at":null,"status":null}])");
    m_service.on("GET", "/sync/devices", ScriptedAnswer::json({ { "devices", 1 } }));
    EXPECT_FALSE(m_test.invoke("sync_list_devices").ok);
}

TEST_F(CloudSync, MockServiceAnswersWithoutSending)
{
    m_state->mock_backend = true;
    insert("a", "cloud");
    EXPECT_EQ(m_test.invoke("sync_pull").value, 0);
    EXPECT_EQ(m_test.invoke("sync_list_devices").value, OrderedJson::array());
    EXPECT_TRUE(m_test.invoke("sync_delete_cloud_item", { { "itemId", "a" } }).value.is_null());
    // The canned purge names no deleted rows, so the count is 0 even though row "a" was inserted
    // above.
    EXPECT_EQ(m_test.invoke("sync_purge_all").value.dump(), R"({"deleted":0})");
    int64_t id = insert("b", "local");
    // A canned push counts as a success, so the row becomes "cloud" although nothing was sent.
    sync_push(m_test.app(), client(), { id, "b", Json::object(), Json::object(), 7 });
    EXPECT_EQ(rows("SELECT sync_status FROM Transcriptions WHERE id = " + std::to_string(id)), (Rows { { "cloud" } }));
    EXPECT_EQ(m_service.request_count(), 0u);
}
