#include "bug_report_bundle_fixture.h"

#include "bug_report/bug_report_bundle.h"
#include "settings/settings_keys.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <openssl/evp.h>

#include <fstream>
#include <random>

namespace murmaline::testing {
namespace {

namespace fs = std::filesystem;

// Writes exactly size bytes: the fill first, the tail last, so a test can tell which end was kept.
// The tail may not be longer than size, or the unsigned subtraction wraps round. The file is
// closed on return, so a modification time set afterwards stays.
void write_sized_file(fs::path const& path, size_t size, char fill, std::string const& tail = "")
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string body(size - tail.size(), fill);
    out << body << tail;
}

// A larger number means an older file. Explicit times give files written within the same moment a
// certain order.
void set_mtime(fs::path const& path, int seconds_ago)
{
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

TEST_F(BugReportBundleTest, BuildsTheWholeBundleAndReadsBackWithTheZipLibrary)
{
    auto& store = app.store();
    store.set(settings::keys::backend_url, "https://api.example");
    store.set("legacy_api_key", api_key);
    store.set("account", Json { { "device_token", api_key }, { "name", "Ana" } });
    ASSERT_TRUE(store.save().has_value());

    write_text_file(recordings() / "recording-1700000000000.ogg", "OGG-AUDIO");
    int64_t with_audio = insert_dictation("first text", "2026-01-02 10:00:00", recordings() / "recording-1700000000000.ogg");
    int64_t without_audio = insert_dictation("second text", "2026-01-02 11:00:00");

    // Five logs: the three newest are taken, the big one only by its tail.
    for (int i = 0; i < 5; ++i) {
        auto path = logs() / ("murmaline." + std::to_string(i) + ".log");
        if (i == 1)
            write_sized_file(path, 3 * 1024 * 1024, 'x', "THE-END");
        else
            write_text_file(path, "log " + std::to_string(i));
        set_mtime(path, 100 * (i + 1));
    }
    // The newest entry is a link to a file elsewhere: links are never followed.
    TempDir elsewhere;
    write_text_file(elsewhere / "secret.txt", api_key);
    fs::create_symlink(elsewhere / "secret.txt", logs() / "zz-newest.log");
    write_text_file(telemetry_path(), "{\"event\":\"x\"}\n");

    app.env().set("USER", "ana");
    Json value = input();
    value["selectedTranscriptions"] = Json::array({
        Json { { "id", with_audio }, { "includeAudio", true } },
        Json { { "id", 424242 }, { "includeAudio", false } },
        Json { { "id", without_audio }, { "includeAudio", true } },
    });
    value["clipboardImages"] = Json::array({ Json { { "filename", "my shot.PNG" }, { "mimeType", "IMAGE/PNG" }, { "bytesBase64", "AAECAwQFBgcICQoL" }, { "sizeBytes", 10 } } });
    auto reply = create(value);
    ASSERT_TRUE(reply.ok) << reply.value.dump();

    std::vector<std::string> keys;
    for (auto const& [key, member] : reply.value.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "reportId", "zipPath", "zipSizeBytes", "subject", "bodyText", "warnings" }));
    std::string report_id = reply.value["reportId"];
    fs::path root = app.dir() / "tmp" / ("murmaline-bug-reports-" + std::to_string(::getuid()));
    fs::path zip_path = reply.value["zipPath"].get<std::string>();
    EXPECT_EQ(zip_path, root / ("murmaline-bug-report-" + report_id + ".zip"));
    EXPECT_EQ(reply.value["zipSizeBytes"], fs::file_size(zip_path));
    EXPECT_EQ(file_mode(root), 0700u);
    EXPECT_EQ(file_mode(root / ("murmaline-bug-report-" + report_id)), 0700u);
    EXPECT_EQ(file_mode(zip_path), 0600u);
    EXPECT_EQ(file_mode(root / ("murmaline-bug-report-" + report_id) / "manifest.json"), 0600u);
    EXPECT_EQ(reply.value["subject"], "[Murmaline Desktop][Bug] Paste fails | app " + state->app_version + " | backend mock-backend-v0.0.0");
    EXPECT_EQ(reply.value["warnings"],
        OrderedJson::array({ "Screenshot 1 declared size 10 but decoded to 12 bytes.", "Selected transcription 424242 was not found in local history." }));

    auto entries = read_zip(zip_path);
    std::vector<std::string> names;
    for (auto const& entry : entries) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.unix_mode, 0100644u) << entry.name;
        EXPECT_EQ(entry.made_by_system, 3u) << entry.name;
        EXPECT_EQ(entry.method, 8u) << entry.name;
        EXPECT_EQ(entry.content.find(api_key), std::string::npos) << entry.name;
    }
    EXPECT_EQ(names, (std::vector<std::string> { "audio/recording-1700000000000.ogg", "logs/murmaline.0.log", "logs/murmaline.1.log", "logs/murmaline.2.log",
                         "manifest.json", "report.md", "screenshots/my-shot.PNG", "settings/murmaline-store.json", "telemetry/murmaline-telemetry.jsonl",
                         "transcriptions/selected.json", "user_description.txt" }));
    EXPECT_EQ(*find(entries, "audio/recording-1700000000000.ogg"), "OGG-AUDIO");
    auto const& big_log = *find(entries, "logs/murmaline.1.log");
    EXPECT_EQ(big_log.size(), 1024u * 1024u);
    EXPECT_TRUE(big_log.ends_with("THE-END"));
    EXPECT_EQ(find(entries, "screenshots/my-shot.PNG")->size(), 12u);
    EXPECT_EQ(*find(entries, "user_description.txt"), "It pastes nothing.\nSecond line.\n");
    EXPECT_EQ(reply.value["bodyText"].get<std::string>().find(api_key), std::string::npos);

    auto settings = Json::parse(*find(entries, "settings/murmaline-store.json"));
    EXPECT_EQ(settings["legacy_api_key"], "<redacted>");
    EXPECT_EQ(settings["account"].dump(), R"({"device_token":"<redacted>","name":"Ana"})");
    EXPECT_EQ(settings["backend_url"], "https://api.example");

    auto manifest = Json::parse(*find(entries, "manifest.json"));
    EXPECT_EQ(manifest["reportId"], report_id);
    EXPECT_EQ(manifest["locale"], "fr-FR");
    EXPECT_EQ(manifest["summary"]["description"], "It pastes nothing.\nSecond line.");
    EXPECT_EQ(manifest["system"]["platform"], "linux");
    EXPECT_EQ(manifest["system"]["hostname"], nullptr);
    EXPECT_EQ(manifest["system"]["username"], "ana");
    EXPECT_FALSE(manifest["system"]["arch"].get<std::string>().empty());
    EXPECT_EQ(manifest["backend"]["apiKeyPresent"], true);
    EXPECT_EQ(manifest["backend"]["apiKeyStorageMode"], "keychain");
    EXPECT_EQ(manifest["backend"]["version"].dump(), R"({"mock":true,"version":"mock-backend-v0.0.0"})");
    EXPECT_EQ(manifest["diagnostics"]["audioInput"]["availableDevices"], Json::array({ "Built-in Microphone" }));
    EXPECT_EQ(manifest["diagnostics"]["runtime"]["recordingState"], "idle");
    EXPECT_EQ(manifest["attachments"]["logs"].size(), 3u);
    EXPECT_EQ(manifest["attachments"]["screenshots"].dump(), R"([{"path":"screenshots/my-shot.PNG","sizeBytes":12}])");
    auto const& selected = manifest["selectedTranscriptions"];
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0]["id"], with_audio);
    EXPECT_EQ(selected[0]["audioIncluded"], true);
    EXPECT_EQ(selected[0]["audioAvailable"], true);
    EXPECT_EQ(selected[1]["id"], without_audio);
    EXPECT_EQ(selected[1]["audioPath"], nullptr);
    EXPECT_EQ(selected[1]["audioAvailable"], false);
    EXPECT_EQ(selected[1]["audioIncluded"], false);
    EXPECT_EQ(selected[1]["includeAudio"], true);
    EXPECT_EQ(Json::parse(*find(entries, "transcriptions/selected.json")), selected);
    EXPECT_NE(find(entries, "report.md")->find("## Selected Transcriptions"), std::string::npos);
    EXPECT_NE(find(entries, "report.md")->find("\n\nIt pastes nothing.\nSecond line.\n"), std::string::npos);
}

TEST_F(BugReportBundleTest, RefusesBlankTextsAndIncompleteInput)
{
    // Both texts are blank here, and the title is the one reported, so it is checked first.
    EXPECT_EQ(create(input("   ", "  ")).value, "Bug report title is required");
    EXPECT_EQ(create(input("Title", " \n ")).value, "Bug report description is required");
    Json without_locale = input();
    without_locale.erase("locale");
    EXPECT_EQ(create(without_locale).value, "invalid args `input` for command `create_bug_report_bundle`: missing field `locale`");
    EXPECT_EQ(app.invoke("create_bug_report_bundle").value, "command create_bug_report_bundle missing required key input");
    // A refused request must stop before the output folder is created.
    EXPECT_FALSE(fs::exists(app.dir() / "tmp" / ("murmaline-bug-reports-" + std::to_string(::getuid()))));
}

TEST_F(BugReportBundleTest, WithoutSelectionsTheListIsEmptyAndMissingPartsAreWarnings)
{
    // The log folder is removed and the settings were not saved, so two sources are missing.
    fs::remove_all(logs());
    auto reply = create(input());
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    auto entries = read_zip(reply.value["zipPath"].get<std::string>());
    std::vector<std::string> names;
    for (auto const& entry : entries)
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string> { "manifest.json", "report.md", "transcriptions/selected.json", "user_description.txt" }));
    // The file is written even without a selection, as an empty array, while the report leaves out
    // its section.
    EXPECT_EQ(*find(entries, "transcriptions/selected.json"), "[]");
    EXPECT_EQ(find(entries, "report.md")->find("Selected Transcriptions"), std::string::npos);
    // The absent telemetry file adds no warning of its own; only logs and settings do.
    EXPECT_EQ(reply.value["warnings"], OrderedJson::array({ "Log directory does not exist: " + logs().string(),
                                           "Settings store file does not exist: " + (app.dir() / "config" / "murmaline-store.json").string() }));
}

TEST_F(BugReportBundleTest, AnUnreadableScreenshotEndsTheBundle)
{
    Json value = input();
    // The blank and the exclamation mark are not in the base64 alphabet. A screenshot that cannot
    // be decoded fails the whole command instead of becoming a warning.
    value["clipboardImages"] = Json::array({ Json { { "filename", "a.png" }, { "mimeType", "image/png" }, { "bytesBase64", "not base64!" } } });
    auto reply = create(value);
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(reply.value.get<std::string>().starts_with("Invalid screenshot payload: ")) << reply.value.dump();
}

TEST_F(BugReportBundleTest, TheAudioFileOfARowIsCopiedWhereverItLiesButNeverThroughALink)
{
    // A transcribed file keeps the picked file as its audio, outside the
    // recordings folder; the user asked for it in their own report.
    TempDir elsewhere;
    write_text_file(elsewhere / "interview.mp3", "PICKED-FILE");
    write_text_file(elsewhere / "private.ogg", "NOT-A-RECORDING");
    fs::create_directories(recordings());
    fs::create_symlink(elsewhere / "private.ogg", recordings() / "link.ogg");
    // Sparse: larger than a bundle may be without taking the disk.
    fs::path huge = elsewhere / "huge.wav";
    write_text_file(huge, "");
    fs::resize_file(huge, bug_report::max_bundle_zip_bytes + 1);
    int64_t picked = insert_dictation("picked", "2026-01-02 10:00:00", elsewhere / "interview.mp3");
    int64_t linked = insert_dictation("linked", "2026-01-02 10:01:00", recordings() / "link.ogg");
    int64_t purged = insert_dictation("purged", "2026-01-02 10:02:00", recordings() / "gone.ogg");
    int64_t too_large = insert_dictation("too large", "2026-01-02 10:03:00", huge);

    Json value = input();
    for (auto id : { picked, linked, purged, too_large })
        value["selectedTranscriptions"].push_back(Json { { "id", id }, { "includeAudio", true } });
    auto reply = create(value);
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    OrderedJson expected = OrderedJson::array();
    for (auto id : { linked, purged })
        expected.push_back("Audio for transcription " + std::to_string(id) + " was requested but is not available locally.");
    expected.push_back("Audio for transcription " + std::to_string(too_large) + " is larger than a bug report may be and was not included.");
    expected.push_back("Settings store file does not exist: " + (app.dir() / "config" / "murmaline-store.json").string());
    EXPECT_EQ(reply.value["warnings"], expected);

    auto entries = read_zip(reply.value["zipPath"].get<std::string>());
    std::vector<std::string> audio;
    for (auto const& entry : entries) {
        if (entry.name.starts_with("audio/"))
            audio.push_back(entry.name);
        EXPECT_EQ(entry.content.find("NOT-A-RECORDING"), std::string::npos) << entry.name;
    }
    EXPECT_EQ(audio, std::vector<std::string> { "audio/interview.mp3" });
    EXPECT_EQ(*find(entries, "audio/interview.mp3"), "PICKED-FILE");

    auto selected = Json::parse(*find(entries, "transcriptions/selected.json"));
    ASSERT_EQ(selected.size(), 4u);
    std::vector<std::pair<bool, bool>> flags;
    for (auto const& snapshot : selected)
        flags.emplace_back(snapshot["audioAvailable"].get<bool>(), snapshot["audioIncluded"].get<bool>());
    EXPECT_EQ(flags, (std::vector<std::pair<bool, bool>> { { true, true }, { false, false }, { false, false }, { true, false } }));
}

TEST_F(BugReportBundleTest, CredentialsUnderHarmlessNamesStayOutOfTheBundle)
{
    auto& store = app.store();
    store.set(settings::keys::backend_url, "https://ana:hunter2-pass@api.example/v1");
    store.set("notes", std::string("Bearer ") + "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbmEifQ.c2lnbmF0dXJl");
    store.set("pasted", std::string(api_key));
    store.set("profile", Json { { "label", std::string(" ") + api_key + " " }, { "name", "Ana" } });
    ASSERT_TRUE(store.save().has_value());

    auto reply = create(input());
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    auto entries = read_zip(reply.value["zipPath"].get<std::string>());
    for (auto const& entry : entries) {
        for (std::string_view secret : { std::string_view(api_key), std::string_view("hunter2-pass"), std::string_view("eyJhbGciOiJIUzI1NiJ9") })
            EXPECT_EQ(entry.content.find(secret), std::string::npos) << entry.name << " holds " << secret;
    }
    auto settings = Json::parse(*find(entries, "settings/murmaline-store.json"));
    EXPECT_EQ(settings["backend_url"], "https://<redacted>@api.example/v1");
    EXPECT_EQ(settings["notes"], "<redacted>");
    EXPECT_EQ(settings["pasted"], "<redacted>");
    EXPECT_EQ(settings["profile"].dump(), R"({"label":"<redacted>","name":"Ana"})");
    auto manifest = Json::parse(*find(entries, "manifest.json"));
    EXPECT_EQ(manifest["backend"]["baseUrl"], "https://<redacted>@api.example/v1");
}

TEST_F(BugReportBundleTest, OnlyTheTwoHundredNewestRowsCanBeChosen)
{
    // The 200 later rows, running from 00:00:00 to 00:03:19, make this one the 201st newest. It
    // still exists, but is reported like an unknown id.
    int64_t oldest = insert_dictation("oldest", "2025-01-01 00:00:00");
    for (int i = 0; i < 200; ++i)
        insert_dictation("row", fmt::format("2026-01-01 00:{:02}:{:02}", i / 60, i % 60));
    Json value = input();
    value["selectedTranscriptions"] = Json::array({ Json { { "id", oldest }, { "includeAudio", false } } });
    auto reply = create(value);
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value["warnings"][0], "Selected transcription " + std::to_string(oldest) + " was not found in local history.");
}

TEST_F(BugReportBundleTest, TelemetryKeepsItsNewestHalfMebibyte)
{
    // 600 KiB are 614400 bytes, so the oldest 90112 must go to leave 524288. The marker at the end
    // shows which part was kept.
    write_sized_file(telemetry_path(), 600 * 1024, 'a', "LAST-LINE\n");
    auto reply = create(input());
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value["warnings"][0], "Telemetry file was truncated to the most recent 512 KiB.");
    auto entries = read_zip(reply.value["zipPath"].get<std::string>());
    auto const* telemetry = find(entries, "telemetry/murmaline-telemetry.jsonl");
    ASSERT_NE(telemetry, nullptr);
    EXPECT_EQ(telemetry->size(), 524288u);
    EXPECT_TRUE(telemetry->ends_with("LAST-LINE\n"));
}

TEST_F(BugReportBundleTest, ACorruptStoreNeverLeaksIntoTheBundle)
{
    // The broken JSON cannot be parsed, so its members cannot be redacted one by one. The raw text
    // holds the key and must not be copied in its place.
    write_text_file(app.dir() / "config" / "murmaline-store.json", std::string("{\"api_key\": \"") + api_key + "\", broken");
    auto reply = create(input());
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_TRUE(reply.value["warnings"].back().get<std::string>().starts_with("Settings store file ")) << reply.value["warnings"].dump();
    for (auto const& entry : read_zip(reply.value["zipPath"].get<std::string>()))
        EXPECT_EQ(entry.content.find(api_key), std::string::npos) << entry.name;
}


// Gives noise that deflate cannot shrink, so the size of the zip can be foreseen. The fixed seed
// yields the same bytes on each run.
std::string random_base64(size_t bytes)
{
    std::mt19937 generator(7);
    std::string raw(bytes, '\0');
    for (auto& c : raw)
        c = static_cast<char>(generator());
    // Every 3 bytes, or a remainder of them, become 4 characters; the extra one is for the zero
    // that EVP_EncodeBlock writes at the end. For 18900000 bytes that is 25200000 + 1.
    std::string encoded(4 * ((bytes + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), reinterpret_cast<unsigned char const*>(raw.data()), static_cast<int>(raw.size()));
    // The returned length leaves out the closing zero, so this cuts it off.
    encoded.resize(static_cast<size_t>(length));
    return encoded;
}

TEST_F(BugReportBundleTest, ABundleOverTheLimitFailsAndStaysOnDisk)
{
    Json value = input();
    // 18900000 bytes are 25632 more than 18 MiB (18874368), so the screenshot alone exceeds the
    // limit.
    value["clipboardImages"] = Json::array({ Json { { "filename", "noise.png" }, { "mimeType", "image/png" }, { "bytesBase64", random_base64(18'900'000) } } });
    auto reply = create(value);
    ASSERT_FALSE(reply.ok);
    std::string error = reply.value.get<std::string>();
    EXPECT_TRUE(error.starts_with("Bug report bundle is too large (")) << error;
    EXPECT_TRUE(error.ends_with(" bytes). Remove audio samples or screenshots and try again.")) << error;
    fs::path root = app.dir() / "tmp" / ("murmaline-bug-reports-" + std::to_string(::getuid()));
    size_t zips = 0;
    // The conditional applies to both tests together, so an entry adds 1 only if it is a zip and
    // over the limit. The size is asked for only after the extension matched, which leaves out the
    // unpacked report folder beside the zip.
    for (auto const& entry : fs::directory_iterator(root))
        zips += entry.path().extension() == ".zip" && fs::file_size(entry.path()) > 18'874'368 ? 1 : 0;
    EXPECT_EQ(zips, 1u);
}

}
}
