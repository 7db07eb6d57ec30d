/*
 * Prepares an isolated app for bug report tests and gives them the steps they share. The
 * constructor registers the state, then points the temporary folder and telemetry file into the
 * app's own directory. A test puts logs, recordings or history rows in place, adapts the JSON from
 * input, passes it to create and looks up the entries of the resulting zip with find.
 */
#pragma once

#include "bundle_zip_reader.h"
#include "history/history_paths.h"
#include "history/history_records.h"
#include "lib/app_state.h"
#include "support/fake_audio_host.h"
#include "support/history_fixture.h"
#include "support/test_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace murmaline::testing {

// A test app whose temporary folder, telemetry file and keychain are its
// own, with a fake microphone and the service in mock mode unless a test
// says otherwise.
class BugReportBundleTest : public ::testing::Test {
protected:
    // Made-up key that the tests plant in several places and then search for in the bundle, where
    // it must not appear.
    static constexpr char const* api_key = "mlk_top-secret-key-42";

    BugReportBundleTest()
    {
        // Has to come first, as the following lines change the state it returns.
        state = app.register_state();
        state->mock_backend = true;
        state->audio_host = FakeAudioHost::with_default_microphone();
        std::filesystem::create_directories(app.dir() / "tmp");
        app.env().set("TMPDIR", (app.dir() / "tmp").string());
        app.env().set("MURMALINE_TELEMETRY_PATH", telemetry_path().string());
        app.runner().answer(0, api_key);
    }

    std::filesystem::path telemetry_path() const { return app.dir() / "telemetry" / "murmaline-telemetry.jsonl"; }
    std::filesystem::path recordings() const { return app.dir() / "data" / "audio_records"; }
    std::filesystem::path logs() const { return app.dir() / "logs"; }

    // Returns the id of the new row. It throws on failure because the fatal test assertions work
    // only in functions returning void.
    int64_t insert_dictation(std::string text, std::string const& timestamp, std::optional<std::filesystem::path> audio = std::nullopt)
    {
        auto record = HistoryFixture::dictation(std::move(text), timestamp);
        if (audio)
            record.audio_path = audio->string();
        auto id = history::history_insert_transcription(history::history_context(app.app()), record);
        if (!id)
            throw std::runtime_error(id.error());
        return *id;
    }

    // The default description has blanks and line breaks at both ends, so tests can see what
    // trimming removes and that the inner line break stays.
    static Json input(std::string title = "Paste fails", std::string description = "\n  It pastes nothing.\nSecond line.  \n\n")
    {
        return Json {
            { "title", title },
            { "description", description },
            { "locale", "fr-FR" },
            { "selectedTranscriptions", Json::array() },
            { "clipboardImages", Json::array() },
        };
    }

    shell::CommandReply create(Json const& value) { return app.invoke("create_bug_report_bundle", Json { { "input", value } }); }

    // The pointer refers into entries, so the vector must outlive it. A missing name gives
    // nullptr, which callers must rule out before they dereference.
    static std::string const* find(std::vector<ZipEntry> const& entries, std::string const& name)
    {
        for (auto const& entry : entries)
            if (entry.name == name)
                return &entry.content;
        return nullptr;
    }

    // Declared before state, so the fixture's hold on the state is released before the app is
    // destroyed.
    TestApp app;
    std::shared_ptr<lib::AppState> state;
};

}
