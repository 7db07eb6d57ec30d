#include "bug_report/bug_report_manifest.h"

#include <gtest/gtest.h>

namespace murmaline::bug_report {
namespace {

TranscriptionSelectionSnapshot snapshot(int64_t id, std::string timestamp, bool included, bool requested)
{
    TranscriptionSelectionSnapshot value;
    value.row.id = id;
    value.row.timestamp = std::move(timestamp);
    value.audio_included = included;
    value.include_audio = requested;
    value.row.transcription_status = "completed";
    return value;
}

TEST(BugReportTexts, ReportWithoutSelectionsHasNoSelectionSection)
{
    // The description keeps its inner line feed and gains one at the end. With an empty selection
    // list the count line still appears, as 0, but the selection heading does not.
    EXPECT_EQ(bug_report_markdown("Paste fails", "2026-01-02T03:04:05+00:00", "Line one\nLine two", {}),
        "# Murmaline Desktop Bug Report\n"
        "\n"
        "- Title: Paste fails\n"
        "- Created at (UTC): 2026-01-02T03:04:05+00:00\n"
        "- Selected transcriptions: 0\n"
        "\n"
        "## Description\n"
        "\n"
        "Line one\nLine two\n");
}

TEST(BugReportTexts, ReportListsEverySelectionInOrder)
{
    // The ids 7 and 3 run against numeric order, with the newer timestamp first. The expected text
    // keeps the order given, and #3 shows that audio can be requested without being included.
    std::vector<TranscriptionSelectionSnapshot> snapshots { snapshot(7, "2026-01-02 10:00:00", true, true), snapshot(3, "2026-01-01 09:00:00", false, true) };
    EXPECT_EQ(bug_report_markdown("T", "C", "D", snapshots),
        "# Murmaline Desktop Bug Report\n\n- Title: T\n- Created at (UTC): C\n- Selected transcriptions: 2\n\n## Description\n\nD\n"
        "\n## Selected Transcriptions\n\n"
        "- #7 | 2026-01-02 10:00:00 | audio included: true | audio requested: true\n"
        "- #3 | 2026-01-01 09:00:00 | audio included: false | audio requested: true\n");
}

TEST(BugReportTexts, UserDescriptionEndsWithOneLineFeed)
{
    EXPECT_EQ(user_description_text("It broke"), "It broke\n");
}

TEST(BugReportTexts, MailBodyCarriesTheTaggedJsonBlock)
{
    MailBodyInput input { "rid-1", "Title", "First\nSecond", "2026-01-02T03:04:05+00:00", { 12, 5 } };
    // The same description appears twice in different forms: as plain text with a real line feed,
    // and inside the tagged block as JSON, where the line feed is escaped. The block has sorted
    // keys, a two-space indent and ids written as strings, and its opening and closing tags each
    // stand on their own line so that it can be cut out of the mail.
    EXPECT_EQ(bug_report_mail_body(input),
        "Murmaline Desktop bug report\n"
        "\n"
        "Title: Title\n"
        "Report ID: rid-1\n"
        "Created at (UTC): 2026-01-02T03:04:05+00:00\n"
        "\n"
        "Description:\n"
        "First\nSecond\n"
        "\n"
        "[MURMALINE_BUG_REPORT_V1]\n"
        "{\n"
        "  \"createdAtUtc\": \"2026-01-02T03:04:05+00:00\",\n"
        "  \"description\": \"First\\nSecond\",\n"
        "  \"reportId\": \"rid-1\",\n"
        "  \"schemaVersion\": \"murmaline_bug_report_v1\",\n"
        "  \"selectedTranscriptionCount\": 2,\n"
        "  \"selectedTranscriptionIds\": [\n"
        "    \"12\",\n"
        "    \"5\"\n"
        "  ],\n"
        "  \"title\": \"Title\"\n"
        "}\n"
        "[/MURMALINE_BUG_REPORT_V1]\n"
        "\n"
        "The full diagnostic bundle is attached as a ZIP file.\n");
}

TEST(BugReportTexts, SubjectNamesTheBackendVersion)
{
    struct Case {
        Json version;
        char const* backend;
    };
    // The version is used when it is a string, even if a git_ref is present. In the second case it
    // is the number 3, so git_ref supplies "v3"; an answer with neither, such as an error object,
    // gives "unknown".
    Case const cases[] = {
        { Json { { "version", "2.4.0" }, { "git_ref", "main" } }, "2.4.0" },
        { Json { { "version", 3 }, { "git_ref", "v3" } }, "v3" },
        { Json { { "error", { { "type", "timeout" } } } }, "unknown" },
        { Json { { "mock", true }, { "version", "mock-backend-v0.0.0" } }, "mock-backend-v0.0.0" },
    };
    // The app version is passed with outer spaces and must appear trimmed, as 0.2.67.
    for (auto const& c : cases)
        EXPECT_EQ(bug_report_subject("Paste fails", " 0.2.67 ", c.version), std::string("[Murmaline Desktop][Bug] Paste fails | app 0.2.67 | backend ") + c.backend)
            << c.version.dump();
}

TEST(BugReportManifest, HoldsEveryPartWithSortedKeys)
{
    BugReportManifestInput input;
    input.report_id = "rid";
    input.title = "T";
    input.description = "D";
    input.locale = "fr-FR";
    input.created_at_utc = "2026-01-02T03:04:05+00:00";
    input.runtime_identity = lib::runtime_identity("1.2.3");
    input.session_id = "sid";
    // The two empty optionals must come out as null in the system object further down, not vanish
    // from it.
    input.system = { "linux", "x86_64", std::nullopt, "ana", std::nullopt };
    input.backend.base_url = "https://api.example";
    input.backend.version = Json { { "version", "9" } };
    input.backend.api_key_present = false;
    input.backend.api_key_storage_mode = "keychain";
    input.trigger_mappings.speechmike_profile_map = { { "record", 4 } };
    input.trigger_mappings.voice_profile_id = 4;
    input.runtime = { true, "idle" };
    input.selected_transcriptions = { snapshot(7, "ts", false, true) };
    input.attachments.logs = { { "logs/murmaline.log", 10 } };

    Json manifest = build_bug_report_manifest(input);
    std::vector<std::string> keys;
    // Iteration follows the order in which the object stores its keys, so comparing the list
    // checks both the set of top-level keys and their sorting.
    for (auto const& [key, value] : manifest.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "app", "attachments", "backend", "createdAtUtc", "diagnostics", "locale", "reportId", "runtimeStoragePaths",
                        "schemaVersion", "selectedTranscriptions", "settingsSnapshot", "summary", "system" }));
    EXPECT_EQ(manifest["schemaVersion"], "murmaline_bug_report_v1");
    EXPECT_EQ(manifest["summary"].dump(), R"({"description":"D","title":"T"})");
    EXPECT_EQ(manifest["system"].dump(), R"({"arch":"x86_64","hostname":null,"osDisplay":null,"platform":"linux","username":"ana"})");
    EXPECT_EQ(manifest["app"]["isPackaged"], false);
    EXPECT_EQ(manifest["app"]["sessionId"], "sid");
    EXPECT_EQ(manifest["app"]["runtimeIdentity"]["platform"], "linux");
    EXPECT_EQ(manifest["backend"].dump(),
        R"({"apiKeyPresent":false,"apiKeyStorageMode":"keychain","baseUrl":"https://api.example","clientInfo":{"clientId":null,"clientName":null,"keyExpiry":null,"maxDevices":null},"deviceId":null,"deviceLabel":null,"devicePlatform":null,"version":{"version":"9"}})");
    // Only a log was attached, yet the other attachment kinds are present as empty arrays, so a
    // reader can rely on every one of these keys.
    EXPECT_EQ(manifest["attachments"].dump(), R"({"audio":[],"logs":[{"path":"logs/murmaline.log","sizeBytes":10}],"screenshots":[],"settings":[],"telemetry":[]})");
    // Unset profile ids become null and empty maps become {}, while the two values filled in
    // above, record and the voice profile, both come out as 4.
    EXPECT_EQ(manifest["diagnostics"]["triggerMappings"].dump(),
        R"({"doubleTapProfileMap":{},"dualProfileId":null,"keyboardHotkeys":{},"speechmikeProfileMap":{"record":4},"textActionProfileId":null,"voiceProfileId":4})");
    EXPECT_EQ(manifest["diagnostics"]["runtime"].dump(), R"({"recordingState":"idle","speechmikeConnected":true})");
    // No audio input was filled in, so this is the default: no devices, none selected, and the
    // flag false.
    EXPECT_EQ(manifest["diagnostics"]["audioInput"].dump(), R"({"availableDevices":[],"hasAnyInputDevice":false,"selectedDevice":null})");
    auto settings = manifest["settingsSnapshot"];
    // The settings were not set either. These are the defaults of the snapshot: history on, kept
    // for 30 days, audio saved.
    EXPECT_EQ(settings["history"].dump(), R"({"enabled":true,"retention_days":30,"save_audio":true})");
    EXPECT_TRUE(settings.contains("updateChannel") && settings.contains("syncLastPullAt") && settings["startup"].contains("launch_at_login"));
    EXPECT_TRUE(manifest["runtimeStoragePaths"].contains("api_key_target"));
    // Pretty-printed with two spaces, keys written in byte order.
    std::string text = pretty_json(manifest);
    // Twelve characters cover the opening brace, the line feed, the two-space indent and the first
    // key with its own brace, which is app because it sorts first.
    EXPECT_EQ(text.substr(0, 12), "{\n  \"app\": {");
}

TEST(BugReportManifest, SelectionSnapshotHasItsTwentyTwoKeysAndNoReportFields)
{
    auto value = snapshot(7, "ts", false, true);
    value.row.audio_path = "/home/u/rec.ogg";
    value.row.report_markdown = "# Report";
    value.row.report_html = "<h1>Report</h1>";
    Json json = selection_snapshot_to_json(value);
    std::vector<std::string> keys;
    for (auto const& [key, member] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "audioAvailable", "audioIncluded", "audioPath", "durationSeconds", "expectedTranscription", "id", "includeAudio",
                        "primarySttText", "profileId", "secondarySttText", "sttModelUsed", "syncExpiresAt", "syncHasAudio", "syncId", "syncSourceDeviceId",
                        "syncStatus", "timestamp", "transcribedText", "transcriptionError", "transcriptionLatencySeconds", "transcriptionStatus",
                        "windowsUsername" }));
    EXPECT_EQ(json["audioPath"], "/home/u/rec.ogg");
    EXPECT_EQ(json["includeAudio"], true);
}

}
}
