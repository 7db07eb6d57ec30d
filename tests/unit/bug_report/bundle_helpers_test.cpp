#include "bug_report/base64_decode.h"
#include "bug_report/bug_report_bundle.h"
#include "bug_report/bug_report_input.h"
#include "bug_report/bug_report_upload.h"
#include "bug_report/bundle_file_names.h"
#include "bug_report/settings_copy.h"

#include <gtest/gtest.h>

namespace murmaline::bug_report {
namespace {

TEST(BundleFileNames, SanitizeKeepsOnlySafeCharacters)
{
    // Whitespace, including the no-break and ideographic spaces, turns into a dash, and other
    // characters outside the accepted set are dropped. Dashes are then stripped from both ends,
    // and after them dots, once each: "-.-name.-." loses its leading dash, then the outer dots,
    // which leaves "-name.-". A name with nothing left gives no value.
    std::pair<std::string, std::optional<std::string>> const cases[] = {
        { "my shot.PNG", "my-shot.PNG" },
        { "  padded name  ", "padded-name" },
        { "../../etc/passwd", "etcpasswd" },
        { "..", std::nullopt },
        { "#!$%&*", std::nullopt },
        { "-.-name.-.", "-name.-" },
        { "--..x..--", "x" },
        { "tab\there\u00a0nbsp", "tab-here-nbsp" },
        { "caf\u00e9_1.log", "caf_1.log" },
        { "a\u3000b", "a-b" },
        { "", std::nullopt },
    };
    for (auto const& [input, expected] : cases)
        EXPECT_EQ(sanitize_file_name(input), expected) << input;
}

TEST(BundleFileNames, ScreenshotNamesGetTheirExtension)
{
    struct Case {
        char const* file_name;
        char const* mime_type;
        size_t number;
        char const* expected;
    };
    // The MIME type decides the extension, whatever its case or outer spaces, and an unlisted type
    // such as text/plain gives .bin. It is added only when the name does not already end in it:
    // "photo.jpeg" becomes "photo.jpeg.jpg", since .jpeg does not count as .jpg. A name that
    // sanitizes to nothing becomes screenshot- plus the number.
    Case const cases[] = {
        { "my shot.PNG", "IMAGE/PNG", 1, "my-shot.PNG" },
        { "@@@", "text/plain", 1, "screenshot-1.bin" },
        { "photo", " image/jpeg ", 2, "photo.jpg" },
        { "photo.jpeg", "image/jpg", 3, "photo.jpeg.jpg" },
        { "anim.gif", "image/gif", 4, "anim.gif" },
        { "", "image/webp", 5, "screenshot-5.webp" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(screenshot_file_name(c.file_name, c.mime_type, c.number), c.expected) << c.file_name;
}

TEST(BundleBase64, DecodesStandardBase64AndRefusesTheRest)
{
    EXPECT_EQ(decode_base64("aGVsbG8="), "hello");
    EXPECT_EQ(decode_base64("aGk="), "hi");
    EXPECT_EQ(decode_base64(""), "");
    // Sixteen characters without padding are four groups of three bytes, so 12.
    EXPECT_EQ(decode_base64("AAECAwQFBgcICQoL")->size(), 12u);
    // In turn: missing padding, a foreign character, a line break, data after the padding, and a
    // lone character padded to four.
    for (auto bad : { "aGVsbG8", "aGV$bG8=", "aGVs\nbG8=", "aGVsbG8=aGk=", "a===" })
        EXPECT_FALSE(decode_base64(bad).has_value()) << bad;
}

TEST(BundleSize, EighteenMebibytesIsTheLastSizeAccepted)
{
    // 18 * 1024 * 1024 is 18874368; one byte more is refused, and the message repeats the exact
    // size.
    EXPECT_TRUE(check_bundle_size(18'874'368).has_value());
    EXPECT_EQ(check_bundle_size(18'874'369).error(), "Bug report bundle is too large (18874369 bytes). Remove audio samples or screenshots and try again.");
}

TEST(SettingsCopy, SecretsAreReplacedAtEveryDepth)
{
    // The secrets sit at the top level, in a nested object and in an object inside an array. Two
    // entries must stay as they are: api_key_present keeps its true, and the null Password remains
    // null, which shows that it was not set.
    Json store {
        { "api_key", "mlk_secret" },
        { "api_key_present", true },
        { "backend_url", "https://api.example" },
        { "account", { { "device_token", "tok" }, { "name", "Ana" }, { "Password", nullptr } } },
        { "list", Json::array({ Json { { "client_secret", "s" } } }) },
    };
    Json redacted = redact_settings(store);
    EXPECT_EQ(redacted.dump(),
        R"({"account":{"Password":null,"device_token":"<redacted>","name":"Ana"},"api_key":"<redacted>","api_key_present":true,"backend_url":"https://api.example","list":[{"client_secret":"<redacted>"}]})");
    // Text that does not parse gives no copy at all, because there would be no keys by which to
    // redact it.
    EXPECT_FALSE(redacted_store_copy("{not json").has_value());
}

TEST(SecretValues, CredentialsAreRecognisedByTheirValue)
{
    KnownSecrets const secrets({ "  stored-device-token-77\n", "", "ab" });
    std::string const prefix = MURMALINE_API_KEY_PREFIX;
    struct Case {
        std::string text;
        std::string expected;
    };
    Case const cases[] = {
        { "stored-device-token-77", "<redacted>" },
        { "token=stored-device-token-77;", "<redacted>" },
        { "ab", "ab" }, // too short to stand for a secret
        { prefix + "k3y", "<redacted>" },
        { prefix, prefix },
        { "Bearer abc.def-ghi_jkl", "<redacted>" },
        { "  basic dXNlcjpwYXNzd29yZA==", "<redacted>" },
        { "Basic mode", "Basic mode" },
        { "token counting", "token counting" },
        { "Authorization: whatever", "<redacted>" },
        { "Bearer", "Bearer" },
        { "Token of gratitude", "Token of gratitude" },
        { "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-part_x", "<redacted>" },
        { "eyJ-not.a token", "eyJ-not.a token" },
        { "https://user:pa%40ss@host.example:8443/path?q=1", "https://<redacted>@host.example:8443/path?q=1" },
        { "see https://u@a.example/ and http://b.example/x@y", "see https://<redacted>@a.example/ and http://b.example/x@y" },
        { "https://api.example/v1", "https://api.example/v1" },
        { "ordinary text", "ordinary text" },
        { "8d0c1c5e-4a8b-4f34-a1c9-2c8e0f6c1f1a", "8d0c1c5e-4a8b-4f34-a1c9-2c8e0f6c1f1a" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(redacted_text(c.text, secrets), c.expected) << c.text;
}

TEST(BugReportInput, ReadsTheFiveRequiredKeys)
{
    // The id is negative to show that ids are signed, and the unknown key "extra" is ignored
    // rather than refused.
    Json full {
        { "title", "T" },
        { "description", "D" },
        { "locale", "en" },
        { "selectedTranscriptions", Json::array({ Json { { "id", -3 }, { "includeAudio", true }, { "extra", 1 } } }) },
        { "clipboardImages", Json::array({ Json { { "filename", "a.png" }, { "mimeType", "image/png" }, { "bytesBase64", "aGk=" }, { "sizeBytes", 2 } } }) },
    };
    auto input = parse_bug_report_input(full);
    ASSERT_TRUE(input.has_value()) << input.error();
    EXPECT_EQ(input->selected_transcriptions.at(0).id, -3);
    EXPECT_TRUE(input->selected_transcriptions.at(0).include_audio);
    EXPECT_EQ(input->clipboard_images.at(0).size_bytes, 2u);

    std::pair<char const*, char const*> const missing[] = {
        { "title", "missing field `title`" },
        { "locale", "missing field `locale`" },
        { "selectedTranscriptions", "missing field `selectedTranscriptions`" },
        { "clipboardImages", "missing field `clipboardImages`" },
    };
    for (auto const& [key, message] : missing) {
        // Starting from a fresh copy of the full input each time means exactly one key is missing,
        // so the message can name only that one.
        Json without = full;
        without.erase(key);
        EXPECT_EQ(parse_bug_report_input(without).error(), message) << key;
    }
    Json no_audio_flag = full;
    no_audio_flag["selectedTranscriptions"][0].erase("includeAudio");
    EXPECT_EQ(parse_bug_report_input(no_audio_flag).error(), "missing field `includeAudio`");
    Json wrong_id = full;
    wrong_id["selectedTranscriptions"][0]["id"] = "7";
    EXPECT_EQ(parse_bug_report_input(wrong_id).error(), "invalid type: string \"7\", expected i64");
}

TEST(BugReportUpload, ChecksReportIdBeforeZipPath)
{
    // Both fields are blank here and the report id is the one named, which fixes the order of the
    // checks. Whitespace alone counts as blank for it.
    EXPECT_EQ(check_bug_report_upload({ .zip_path = " ", .report_id = "  ", .title = {} }).error(), "report_id is required");
    EXPECT_EQ(check_bug_report_upload({ .zip_path = "/tmp/x.zip", .report_id = "\t", .title = {} }).error(), "report_id is required");
    EXPECT_EQ(check_bug_report_upload({ .zip_path = "", .report_id = "rid", .title = {} }).error(), "zip_path is required");
    EXPECT_TRUE(check_bug_report_upload({ .zip_path = "/tmp/x.zip", .report_id = "rid", .title = {} }).has_value());
}

TEST(BugReportUpload, AnswerKeepsItsFieldOrder)
{
    // These keys are not in alphabetical order, so the result has to use a JSON type that keeps
    // insertion order. A missing receivedAt is written as null.
    EXPECT_EQ(to_json(BackendBugReportUploadResult { "r", "received", std::nullopt }).dump(), R"({"reportId":"r","status":"received","receivedAt":null})");
}

}
}
