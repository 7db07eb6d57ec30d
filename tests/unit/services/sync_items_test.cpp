/*
 * Checks how one element pulled from sync is decoded into an item. An element is skipped just when
 * it has no text id; other faults leave the field concerned absent or at a fallback. Content and
 * metadata are read as nested objects, and the time of decoding is passed in, so that results
 * don't depend on the clock. The helper decode() runs the decoder with that fixed time and reports
 * an unexpected skip as a failure.
 */
#include "services/sync_items.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::services;
using history::UtcTime;

namespace {

// This is 2025-06-15T15:06:40 UTC, the time the table below expects when an element gives no
// usable one.
UtcTime const now { std::chrono::sys_seconds(std::chrono::seconds(1'750'000'000)), 0 };

std::string when(std::optional<UtcTime> const& time)
{
    return time ? history::format_rfc3339(*time) : "none";
}

// On a skipped element the failure is recorded and an empty item returned, so the calling test
// goes on without reading an empty optional.
PulledItem decode(Json const& element)
{
    auto item = decode_pulled_item(element, now);
    EXPECT_TRUE(item) << element.dump();
    return item.value_or(PulledItem {});
}

}

TEST(SyncItems, ElementsWithoutATextIdAreSkipped)
{
    for (auto const& element : { Json(5), Json("id"), Json::array({ "id" }), Json(nullptr), Json { { "id", 7 } }, Json { { "text", "x" } } })
        EXPECT_FALSE(decode_pulled_item(element, now)) << element.dump();
    // An empty id is still a text and is accepted.
    EXPECT_TRUE(decode_pulled_item(Json { { "id", "" } }, now));
}

TEST(SyncItems, TextsAndTheirPrecedence)
{
    // With both present, plain_text beats text for the transcription, and it also fills the
    // report's plain text.
    auto both = decode({ { "id", "a" }, { "content", { { "plain_text", "plain" }, { "text", "text" }, { "markdown", "# md" }, { "html", "<p>" } } } });
    EXPECT_EQ(both.sync_id, "a");
    EXPECT_EQ(both.transcribed_text, "plain");
    EXPECT_EQ(both.report_plain_text, "plain");
    EXPECT_EQ(both.report_markdown, "# md");
    EXPECT_EQ(both.report_html, "<p>");

    // A plain_text of the wrong type counts as missing, so text takes over for the transcription.
    // It does not stand in for the report's plain text, which stays absent.
    auto text_only = decode({ { "id", "b" }, { "content", { { "text", "text" }, { "plain_text", 5 } } } });
    EXPECT_EQ(text_only.transcribed_text, "text");
    EXPECT_EQ(text_only.report_plain_text, std::nullopt);

    auto engines = decode({ { "id", "c" }, { "content", { { "primary_text", "p" }, { "secondary_text", "s" }, { "expected_text", "e" } } } });
    EXPECT_EQ(engines.primary_stt_text, "p");
    EXPECT_EQ(engines.secondary_stt_text, "s");
    EXPECT_EQ(engines.expected_transcription, "e");

    // The same content keys as above are ignored once the metadata marks the item as a generated
    // report.
    auto report = decode({ { "id", "d" }, { "content", { { "primary_text", "p" }, { "expected_text", "e" } } },
        { "metadata", { { "artifact_type", "generated_report" }, { "report_type", "summary" } } } });
    EXPECT_EQ(report.primary_stt_text, std::nullopt);
    EXPECT_EQ(report.expected_transcription, std::nullopt);
    EXPECT_EQ(report.artifact_type, "generated_report");
    EXPECT_EQ(report.report_type, "summary");

    // A content that is a string and a metadata that is an array are treated as if they were
    // missing.
    auto not_objects = decode({ { "id", "e" }, { "content", "text" }, { "metadata", { 1, 2 } } });
    EXPECT_EQ(not_objects.transcribed_text, std::nullopt);
    EXPECT_EQ(not_objects.stt_model_used, "unknown");
}

TEST(SyncItems, TimesTable)
{
    struct Case {
        Json element;
        std::string created_at;
        std::string transcription_time;
    };
    // The transcription time comes from the metadata if it can, then from created_at, then from
    // now. original_timestamp and original_date come before timestamp. A garbled
    // original_timestamp does not give way to timestamp: that row ends at created_at, 2024-05-01.
    // Times are turned into UTC, so 10:00 at +02:00 becomes 08:00, and a time without an offset is
    // taken as UTC.
    std::vector<Case> cases = {
        { { { "id", "a" }, { "created_at", "2024-05-01T10:00:00+02:00" } }, "2024-05-01T08:00:00+00:00", "2024-05-01T08:00:00+00:00" },
        { { { "id", "a" }, { "created_at", " 2024-05-01 08:00:00.5 " } }, "2024-05-01T08:00:00.500+00:00", "2024-05-01T08:00:00.500+00:00" },
        { { { "id", "a" } }, "none", "2025-06-15T15:06:40+00:00" },
        { { { "id", "a" }, { "created_at", "yesterday" } }, "none", "2025-06-15T15:06:40+00:00" },
        { { { "id", "a" }, { "created_at", 1700000000 } }, "none", "2025-06-15T15:06:40+00:00" },
        { { { "id", "a" }, { "created_at", "2024-05-01T08:00:00Z" }, { "metadata", { { "original_timestamp", "2024-04-01 07:00:00" } } } },
            "2024-05-01T08:00:00+00:00", "2024-04-01T07:00:00+00:00" },
        { { { "id", "a" }, { "created_at", "2024-05-01T08:00:00Z" }, { "metadata", { { "original_date", "2024-03-01T00:00:00Z" }, { "timestamp", "2024-02-01T00:00:00Z" } } } },
            "2024-05-01T08:00:00+00:00", "2024-03-01T00:00:00+00:00" },
        { { { "id", "a" }, { "created_at", "2024-05-01T08:00:00Z" }, { "metadata", { { "original_timestamp", "garbled" }, { "timestamp", "2024-02-01T00:00:00Z" } } } },
            "2024-05-01T08:00:00+00:00", "2024-05-01T08:00:00+00:00" },
        { { { "id", "a" }, { "created_at", "2024-05-01T08:00:00Z" }, { "metadata", { { "original_timestamp", 12 } } } }, "2024-05-01T08:00:00+00:00",
            "2024-05-01T08:00:00+00:00" },
        { { { "id", "a" }, { "metadata", { { "timestamp", "2024-02-01T00:00:00Z" } } } }, "none", "2024-02-01T00:00:00+00:00" },
    };
    for (auto const& test : cases) {
        auto item = decode(test.element);
        EXPECT_EQ(when(item.created_at), test.created_at) << test.element.dump();
        // This time is not optional, since now is the last resort, so it needs no "none".
        EXPECT_EQ(history::format_rfc3339(item.transcription_time), test.transcription_time) << test.element.dump();
    }
}

TEST(SyncItems, MetadataAndFlagsOfTheWrongTypeAreAbsent)
{
    auto good = decode({ { "id", "a" }, { "expires_at", "2024-06-01T00:00:00Z" }, { "source_device_id", "dev" }, { "has_audio_stored", true },
        { "metadata", { { "duration_seconds", 12.5 }, { "profile_id", 3 }, { "model_used", "m1" } } } });
    // The expiry is kept as the text received: its Z is still there, where a parsed and
    // reformatted time would end in +00:00.
    EXPECT_EQ(good.expires_at, "2024-06-01T00:00:00Z");
    EXPECT_EQ(good.source_device_id, "dev");
    EXPECT_EQ(good.has_audio, true);
    EXPECT_EQ(good.duration_seconds, 12.5);
    EXPECT_EQ(good.profile_id, 3);
    EXPECT_EQ(good.stt_model_used, "m1");

    // Nothing is converted: the text "12" is no duration, "yes" is no flag, and 1.5 is not cut
    // down to profile 1.
    auto bad = decode({ { "id", "a" }, { "expires_at", 5 }, { "source_device_id", nullptr }, { "has_audio_stored", "yes" },
        { "metadata", { { "duration_seconds", "12" }, { "profile_id", 1.5 }, { "model_used", false } } } });
    EXPECT_EQ(bad.expires_at, std::nullopt);
    EXPECT_EQ(bad.source_device_id, std::nullopt);
    EXPECT_EQ(bad.has_audio, std::nullopt);
    EXPECT_EQ(bad.duration_seconds, std::nullopt);
    EXPECT_EQ(bad.profile_id, std::nullopt);
    EXPECT_EQ(bad.stt_model_used, "unknown");

    // Too large a duration is dropped, not clamped. A whole number such as 7 is fine and is read
    // as 7.0.
    EXPECT_EQ(decode({ { "id", "a" }, { "metadata", { { "duration_seconds", 40'000'000 } } } }).duration_seconds, std::nullopt);
    EXPECT_EQ(decode({ { "id", "a" }, { "metadata", { { "duration_seconds", 7 } } } }).duration_seconds, 7.0);
}
