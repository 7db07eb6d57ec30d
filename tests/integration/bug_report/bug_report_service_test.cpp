/*
 * Checks how creating and uploading a bug report talk to the backend, with a local HTTP service
 * playing the backend's part. A test scripts the service's answers where it needs them, runs a
 * command through the app, and then inspects the reply, the manifest inside the written zip, the
 * requests the service received or the captured log. The constructor points the client in the
 * shared state at the local service and turns mock mode off; two tests turn it on again to show
 * that nothing is sent then.
 */
#include "bug_report_bundle_fixture.h"

#include "backend/backend_client.h"
#include "support/local_service.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace murmaline::testing {
namespace {

namespace fs = std::filesystem;

class BugReportServiceTest : public BugReportBundleTest {
protected:
    BugReportServiceTest()
    {
        state->mock_backend = false;
        // The key and device id given here are the values the upload test expects in the x-api-key
        // and x-device-id headers, so both places must change together.
        auto client = backend::backend_client_with_session(
            backend::backend_client_with_device(backend::backend_client_new(service.url(), "configured-key"), "dev-1", "desktop-linux", "Laptop"), state->session_id, state->app_version);
        backend::replace_backend_client(*state, client);
    }

    // Needs a successful reply, whose zipPath names the archive, and an archive that holds
    // manifest.json, because the result of find is dereferenced directly. Callers therefore assert
    // reply.ok first.
    Json manifest_of(shell::CommandReply const& reply)
    {
        auto entries = read_zip(reply.value["zipPath"].get<std::string>());
        return Json::parse(*find(entries, "manifest.json"));
    }

    // The content need not be a real archive, since the upload sends the bytes unread. The last
    // part of the path is the file name expected in the request.
    fs::path zip_file(std::string const& content = "PK-zip-bytes")
    {
        auto path = app.dir() / "bundle" / "murmaline-bug-report-r1.zip";
        write_text_file(path, content);
        return path;
    }

    shell::CommandReply upload(Json args) { return app.invoke("backend_upload_bug_report", std::move(args)); }

    // As a member it is built before the constructor body runs, which needs its URL to make the
    // client.
    LocalService service;
};

TEST_F(BugReportServiceTest, BundleRecordsTheServiceVersionAndClientInformation)
{
    service.on("GET", "/version", ScriptedAnswer::json({ { "version", "5.1.0" }, { "git_ref", "abc" } }));
    // max_devices is text where a number is wanted, so it alone becomes null in the manifest while
    // the other fields keep their values.
    service.on("GET", "/me", ScriptedAnswer::json({ { "client_id", 4 }, { "client_name", "Acme" }, { "max_devices", "three" }, { "key_expiry", "2027-01-01" } }));
    auto reply = create(input());
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_TRUE(reply.value["subject"].get<std::string>().ends_with(" | backend 5.1.0"));
    auto backend = manifest_of(reply)["backend"];
    EXPECT_EQ(backend["version"].dump(), R"({"git_ref":"abc","version":"5.1.0"})");
    EXPECT_EQ(backend["clientInfo"].dump(), R"({"clientId":4,"clientName":"Acme","keyExpiry":"2027-01-01","maxDevices":null})");
    // One bundle may ask each endpoint just once, although the version is used both in the subject
    // and in the manifest.
    EXPECT_EQ(service.request_count("GET", "/version"), 1u);
    EXPECT_EQ(service.request_count("GET", "/me"), 1u);
}

TEST_F(BugReportServiceTest, ServiceFailuresAreRecordedNotFatal)
{
    // Either lookup may fail without failing the bundle: the subject then ends in "backend
    // unknown", the version field holds the error with its status 503, and the client fields are
    // null.
    service.on("GET", "/version", ScriptedAnswer::text("down", 503));
    service.on("GET", "/me", ScriptedAnswer::text("nope", 401));
    auto reply = create(input());
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_TRUE(reply.value["subject"].get<std::string>().ends_with(" | backend unknown"));
    auto backend = manifest_of(reply)["backend"];
    EXPECT_EQ(backend["version"].dump(), R"({"error":{"message":"down","request_id":null,"status":503,"type":"backend_response"}})");
    EXPECT_EQ(backend["clientInfo"]["clientName"], nullptr);
}

TEST_F(BugReportServiceTest, MockServiceModeAsksNothing)
{
    state->mock_backend = true;
    app.runner().answer(0, "   ");
    auto reply = create(input());
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_TRUE(reply.value["subject"].get<std::string>().ends_with(" | backend mock-backend-v0.0.0"));
    // The client still holds configured-key from the constructor, yet in mock mode the manifest
    // has to say that no key is present.
    EXPECT_EQ(manifest_of(reply)["backend"]["apiKeyPresent"], false);
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(BugReportServiceTest, UploadSendsTheZipReportIdAndTrimmedTitle)
{
    LogCapture logs;
    // The service answers with its own id, so the reply must carry srv-9 and not the r1 that was
    // sent.
    service.on("POST", "/bug-reports", ScriptedAnswer::json({ { "report_id", "srv-9" }, { "status", "queued" }, { "received_at", "2026-01-02T03:04:05Z" } }));
    auto path = zip_file();
    auto reply = upload({ { "zipPath", path.string() }, { "reportId", "r1" }, { "title", "  Paste fails \n" } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value.dump(), R"({"reportId":"srv-9","status":"queued","receivedAt":"2026-01-02T03:04:05Z"})");
    auto request = service.last_request().value();
    EXPECT_EQ(request.path, "/bug-reports");
    // Part names are compared as a list, so their order in the multipart body counts as well.
    EXPECT_EQ(request.part_names(), (std::vector<std::string> { "bundle_zip", "report_id", "title" }));
    auto const* zip = request.part("bundle_zip");
    EXPECT_EQ(zip->file_name, "murmaline-bug-report-r1.zip");
    EXPECT_EQ(zip->content_type, "application/zip");
    EXPECT_EQ(zip->content, "PK-zip-bytes");
    EXPECT_EQ(request.part("report_id")->content, "r1");
    EXPECT_EQ(request.part("title")->content, "Paste fails");
    EXPECT_EQ(request.header("x-api-key"), "configured-key");
    EXPECT_EQ(request.header("x-device-id"), "dev-1");
    EXPECT_EQ(request.header_count("x-workflow-id"), 0u);
    EXPECT_TRUE(logs.contains(logging::Level::Debug, "app_lib::commands", "backend_upload_bug_report requested report_id=r1 zip_exists=true"));
}

// Only report_id is required in the answer. A missing or blank status falls back to "received",
// and a received_at that is absent or not text becomes null, but a numeric or blank report_id
// fails the upload even with a success status.
TEST_F(BugReportServiceTest, UploadReadsTheAnswerStrictly)
{
    auto path = zip_file();
    struct Case {
        ScriptedAnswer answer;
        bool ok;
        std::string expected;
    };
    Case const cases[] = {
        { ScriptedAnswer::json({ { "report_id", "only" } }), true, R"({"reportId":"only","status":"received","receivedAt":null})" },
        { ScriptedAnswer::json({ { "report_id", "r" }, { "status", "  " }, { "received_at", 5 } }), true, R"({"reportId":"r","status":"received","receivedAt":null})" },
        { ScriptedAnswer::json({ { "report_id", 12 } }), false, "Backend response missing report_id" },
        { ScriptedAnswer::json({ { "report_id", "  " } }), false, "Backend response missing report_id" },
        { ScriptedAnswer::json({ { "detail", "bad bundle" } }, 422), false, R"({"message":"bad bundle","request_id":null,"status":422,"type":"backend_response"})" },
    };
    for (auto const& c : cases) {
        // Registering the same route again puts the next answer in place for this round.
        service.on("POST", "/bug-reports", c.answer);
        // A title of blanks is trimmed to nothing, and the part is then left out of the request
        // instead of being sent empty.
        auto reply = upload({ { "zipPath", path.string() }, { "reportId", "r1" }, { "title", "   " } });
        EXPECT_EQ(reply.ok, c.ok) << c.expected;
        // A failed reply carries its message as a JSON string, so it is read as text; dumping it
        // would add quotes and escapes.
        EXPECT_EQ(reply.ok ? reply.value.dump() : reply.value.get<std::string>(), c.expected);
        EXPECT_EQ(service.last_request()->part_names(), (std::vector<std::string> { "bundle_zip", "report_id" }));
    }
}

TEST_F(BugReportServiceTest, UploadFailuresAreLoggedAndTyped)
{
    LogCapture logs;
    auto path = zip_file();
    service.on("POST", "/bug-reports", ScriptedAnswer::text("boom", 500));
    auto failed = upload({ { "zipPath", path.string() }, { "reportId", "r1" } });
    EXPECT_EQ(failed.value, R"({"message":"boom","request_id":null,"status":500,"type":"backend_response"})");
    // body_len=4 is the length of "boom"; the log gives the size of the body and not its content.
    EXPECT_TRUE(logs.contains(logging::Level::Error, "app_lib::backend", "Backend upload_bug_report failed status=500 Internal Server Error body_len=4"));

    // A success status with a body that is not JSON is still an error, but of type request_error,
    // as opposed to backend_response for an error status.
    service.on("POST", "/bug-reports", ScriptedAnswer::text("not json", 200));
    auto garbled = upload({ { "zipPath", path.string() }, { "reportId", "r1" } });
    ASSERT_FALSE(garbled.ok);
    EXPECT_EQ(Json::parse(garbled.value.get<std::string>())["type"], "request_error");
}

TEST_F(BugReportServiceTest, UploadRefusesWhatIsNotABundleBeforeSending)
{
    LogCapture logs;
    auto huge = app.dir() / "huge.zip";
    write_text_file(huge, "");
    // 18,874,369 is 18 * 1024 * 1024 + 1. Resizing gives the file this length without the test
    // writing that many bytes.
    fs::resize_file(huge, 18'874'369);
    std::string const missing = (app.dir() / "missing.zip").string();
    // The three paths fail for different reasons: no such file, a directory, and a file that is
    // too large. All of them must be caught before a request goes out, which the final count of 0
    // confirms.
    for (auto const& path : { missing, app.dir().str(), huge.string() }) {
        auto reply = upload({ { "zipPath", path }, { "reportId", "r1" } });
        ASSERT_FALSE(reply.ok) << path;
        auto details = Json::parse(reply.value.get<std::string>());
        EXPECT_EQ(details["type"], "request_error") << path;
        EXPECT_TRUE(logs.contains("Backend request error: ")) << path;
    }
    EXPECT_TRUE(logs.contains("backend_upload_bug_report requested report_id=r1 zip_exists=false"));
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(BugReportServiceTest, UploadChecksComeBeforeMockMode)
{
    state->mock_backend = true;
    // Both values are blank here and the report id is named, so it is checked first. A key that is
    // absent altogether gets a different message, from the check of the command's arguments.
    EXPECT_EQ(upload({ { "zipPath", "  " }, { "reportId", "   " } }).value, "report_id is required");
    EXPECT_EQ(upload({ { "zipPath", " " }, { "reportId", "r1" } }).value, "zip_path is required");
    EXPECT_EQ(upload({ { "reportId", "r1" } }).value, "command backend_upload_bug_report missing required key zipPath");

    // 1767323045000 ms is 2026-01-02 03:04:05 UTC, the time the mock reply must show as
    // receivedAt.
    app.clock().set_wall_ms(1767323045000);
    auto reply = upload({ { "zipPath", "/nowhere/bundle.zip" }, { "reportId", " r1 " } });
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // Trimming serves only the blank check: the id comes back with its spaces. The zip path does
    // not exist, so mock mode does not look at the file.
    EXPECT_EQ(reply.value.dump(), R"({"reportId":" r1 ","status":"received","receivedAt":"2026-01-02T03:04:05+00:00"})");
    EXPECT_EQ(service.request_count(), 0u);
}

}
}
