/*
 * Pins down how instruction settings, a flag plus a list of template ids, are cleaned, read,
 * written and marked as migrated. Cleaning checks the active ids against the known templates.
 * Reading a record is strict and answers a wrong field with an error text, while reading the local
 * copy from a settings store is lenient and falls back to false and an empty list. The migration
 * flag lives in the same kind of store.
 */
#include "settings/settings_keys.h"
#include "settings/settings_store.h"
#include "services/instruction_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace murmaline;
using namespace murmaline::services;

namespace {

using Ids = std::vector<uint64_t>;

// Takes the ids as Json, not as integers, so that a case can also give a template an id of the
// wrong type, such as "1" or null.
Json templates_with_ids(std::initializer_list<Json> ids)
{
    // Starting from an explicit array makes an empty list dump as [] and not as null.
    Json templates = Json::array();
    for (auto const& id : ids)
        templates.push_back(Json { { "id", id }, { "name", "t" } });
    return templates;
}

}

TEST(InstructionSettings, CleaningKeepsKnownIdsOnceAndAtMostFive)
{
    struct Case {
        Ids active;
        Json templates;
        Ids kept;
    };
    Json const one_to_six = templates_with_ids({ 1, 2, 3, 4, 5, 6 });
    // The first row shows all three rules at once: the second 3 is a duplicate, 9 has no template,
    // and 6 would be the sixth id, which leaves 3, 1, 2, 4, 5. The order is that of the active
    // list, not of the templates.
    Case const cases[] = {
        { { 3, 3, 9, 1, 2, 4, 5, 6 }, one_to_six, { 3, 1, 2, 4, 5 } },
        { { 6, 5 }, one_to_six, { 6, 5 } },
        { {}, one_to_six, {} },
        // Ids that are not non-negative integers name no template.
        { { 1, 2 }, templates_with_ids({ "1", -2, 2.0, nullptr }), {} },
        { { 1, 2 }, Json::array({ Json(2), Json { { "name", "no id" } }, Json { { "id", 1 } } }), { 1 } },
        { { 1 }, Json::object(), {} },
    };
    for (auto const& c : cases) {
        // Cleaning must pass the flag through untouched, even when no id survives, so each case
        // runs with both values.
        for (bool apply : { false, true }) {
            auto cleaned = sanitize_active_template_ids({ apply, c.active }, c.templates);
            EXPECT_EQ(cleaned.active_template_ids, c.kept) << c.templates.dump();
            EXPECT_EQ(cleaned.apply_instructions, apply);
        }
    }
}

TEST(InstructionSettings, RecordReadingNeedsBothFieldsOfTheRightType)
{
    auto read = read_instruction_settings(Json { { "apply_instructions", true }, { "active_template_ids", { 4, 2 } }, { "extra", "ignored" } });
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, (InstructionSettings { true, { 4, 2 } }));

    // An empty object lacks both fields and is reported for `apply_instructions`, so that field is
    // checked first. One bad element refuses the whole list: [1, -2] does not shrink to [1].
    std::pair<Json, std::string> const refused[] = {
        { Json { { "active_template_ids", Json::array() } }, "missing field `apply_instructions`" },
        { Json { { "apply_instructions", false } }, "missing field `active_template_ids`" },
        { Json::object(), "missing field `apply_instructions`" },
        { Json { { "apply_instructions", "yes" }, { "active_template_ids", Json::array() } }, "invalid type: string \"yes\", expected a boolean" },
        { Json { { "apply_instructions", true }, { "active_template_ids", { 1, -2 } } }, "invalid value: integer `-2`, expected u64" },
        { Json { { "apply_instructions", true }, { "active_template_ids", { 1.5 } } }, "invalid type: floating point `1.5`, expected u64" },
        { Json { { "apply_instructions", true }, { "active_template_ids", 3 } }, "invalid type: integer `3`, expected a sequence" },
        { Json::array(), "invalid type: sequence, expected struct InstructionSettings" },
    };
    for (auto const& [value, message] : refused) {
        auto result = read_instruction_settings(value);
        ASSERT_FALSE(result) << value.dump();
        EXPECT_EQ(result.error(), message) << value.dump();
    }
}

TEST(InstructionSettings, AnswersKeepFieldOrderAndBodiesAreSorted)
{
    InstructionSettings settings { true, { 7, 3 } };
    // The answer keeps the declared field order while the body sorts its keys. Only the keys are
    // sorted: the ids stay 7, 3 in both texts.
    EXPECT_EQ(instruction_settings_answer(settings).dump(), R"({"apply_instructions":true,"active_template_ids":[7,3]})");
    EXPECT_EQ(instruction_settings_body(settings).dump(), R"({"active_template_ids":[7,3],"apply_instructions":true})");
}

TEST(InstructionSettings, LocalCopyReadsWhatItCanAndSkipsTheRest)
{
    murmaline::testing::TempDir dir;
    struct Case {
        std::optional<Json> apply;
        std::optional<Json> ids;
        InstructionSettings read;
    };
    // Each wrong value costs only itself: [1, "2", 3.5, 4] reads as 1 and 4, and the string "true"
    // leaves the flag false without harming the ids. Zero is a valid id.
    Case const cases[] = {
        { std::nullopt, std::nullopt, { false, {} } },
        { Json(true), Json::array({ 1, "2", 3.5, 4 }), { true, { 1, 4 } } },
        { Json("true"), Json::array({ -1, 0, nullptr, Json::array({ 5 }) }), { false, { 0 } } },
        // Neither cleaned nor limited: duplicates and a seventh id stay.
        { Json(false), Json::array({ 1, 1, 2, 3, 4, 5, 6 }), { false, { 1, 1, 2, 3, 4, 5, 6 } } },
        { Json(1), Json { { "ids", 1 } }, { false, {} } },
    };
    for (auto const& c : cases) {
        settings::SettingsStore store(dir.path() / "store.json", Json::object());
        // An empty optional leaves the key unset, which is a different case from a stored null.
        if (c.apply)
            store.set(settings::keys::instruction_apply, *c.apply);
        if (c.ids)
            store.set(settings::keys::instruction_active_template_ids, *c.ids);
        EXPECT_EQ(load_local_instruction_settings(store), c.read) << c.ids.value_or(nullptr).dump();
    }
}

TEST(InstructionSettings, MigrationFlagCountsOnlyTheBooleanTrue)
{
    murmaline::testing::TempDir dir;
    settings::SettingsStore store(dir.path() / "store.json", Json::object());
    // A store without the key counts as not migrated.
    EXPECT_FALSE(instruction_settings_migrated(store));
    for (auto const& value : { Json("true"), Json(1), Json(false) }) {
        store.set(settings::keys::instruction_settings_backend_migrated, value);
        EXPECT_FALSE(instruction_settings_migrated(store)) << value.dump();
    }
    ASSERT_TRUE(mark_instruction_settings_migrated(store));
    EXPECT_TRUE(instruction_settings_migrated(store));
    // Marking has to save as well as set the flag, so nothing may be left unsaved afterwards.
    EXPECT_FALSE(store.has_unsaved_changes());
}
