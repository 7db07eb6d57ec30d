// The bug-report bundle's ZIP. First our writer (minizip, Deflate level 6)
// against the `zip` command at the same level on the same staged files in
// the same order; then the whole create_bug_report_bundle command (copying,
// manifest, ZIP) against `zip` of the folder it staged. The inputs: three
// logs of log-like text, a telemetry file, a few JSON and Markdown files and
// recordings of incompressible Ogg-like bytes. Prints the median of each
// side and the size of both archives.

#include "bug_report/zip_writer.h"
#include "history/history_paths.h"
#include "history/history_records.h"
#include "lib/app_state.h"
#include "support/bench_timing.h"
#include "support/fake_audio_host.h"
#include "support/history_fixture.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

#include <fmt/format.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace murmaline;
using namespace murmaline::testing;

namespace fs = std::filesystem;

namespace {

// Sizes are for each file, so log_bytes counts three times and recording_bytes once per recording.
// runs counts the measured rounds only; both benchmarks do one more as a warm-up. main fills the
// fields by position, so their order matters.
struct Scale {
    size_t log_bytes;
    size_t telemetry_bytes;
    int recordings;
    size_t recording_bytes;
    int runs;
};

// Creates missing parent folders first, so callers can name a nested path directly. A stream that
// failed to open also fails the check after the write and throws.
void write_file(fs::path const& path, std::string const& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string timestamp(int64_t milliseconds)
{
    int64_t seconds = milliseconds / 1000;
    return fmt::format("2026-12-{:02}T{:02}:{:02}:{:02}.{:03}Z", 1 + seconds / 86400 % 28, seconds / 3600 % 24, seconds / 60 % 60, seconds % 60,
        milliseconds % 1000);
}

std::string hex_id(std::mt19937& random)
{
    return fmt::format("{:08x}{:08x}", random(), random());
}

// Lines of the kinds the application logs, with changing numbers and ids.
std::string log_text(size_t size, std::mt19937& random)
{
    std::string text;
    int64_t clock = 0;
    std::string session = hex_id(random);
    // The loop stops after the line that reaches the size, and resize then cuts the surplus, so
    // the result has exactly `size` bytes and its last line may end midway.
    while (text.size() < size) {
        clock += random() % 900;
        std::string when = timestamp(clock);
        switch (random() % 7) {
        case 0:
            text += fmt::format("{} INFO murmaline::audio: capture started device=\"default\" rate=48000 channels=1 session={}\n", when, session);
            break;
        case 1:
            text += fmt::format("{} DEBUG murmaline::upload: POST /transcriptions bytes={} status=200 elapsed_ms={}\n", when, 20'000 + random() % 400'000,
                120 + random() % 3000);
            break;
        case 2:
            text += fmt::format("{} INFO murmaline::paste: pasted chars={} window=\"{}\" method=clipboard\n", when, random() % 900,
                random() % 2 ? "Text Editor" : "Mail");
            break;
        case 3:
            text += fmt::format("{} DEBUG murmaline::trigger: key event code={} state={} held_ms={}\n", when, 30 + random() % 200, random() % 2,
                random() % 5000);
            break;
        case 4:
            // The delay doubles from 250: shifts of 0 to 3 give 250, 500, 1000 or 2000 ms.
            text += fmt::format("{} WARN murmaline::backend: retrying request id={} attempt={} after {} ms\n", when, hex_id(random), 1 + random() % 3,
                250 << (random() % 4));
            break;
        case 5:
            text += fmt::format("{} INFO murmaline::history: saved transcription id={} duration_s={:.2f}\n", when, random() % 100'000,
                (random() % 60'000) / 1000.0);
            break;
        default:
            text += fmt::format("{} DEBUG murmaline::audio: level peak={:.3f} rms={:.3f} frames={}\n", when, (random() % 1000) / 1000.0,
                (random() % 1000) / 4000.0, 960 * (1 + random() % 50));
            break;
        }
    }
    text.resize(size);
    return text;
}

std::string telemetry_text(size_t size, std::mt19937& random)
{
    std::string text;
    int64_t clock = 0;
    static constexpr char const* events[] = { "dictation_started", "dictation_finished", "upload_finished", "paste_done", "settings_changed" };
    while (text.size() < size) {
        clock += random() % 5000;
        // fmt reads single braces as fields, so the JSON's own are doubled. The newline stands in
        // a separate ordinary literal because a raw one would keep the backslash and the n as two
        // characters.
        text += fmt::format(R"({{"ts":"{}","event":"{}","session_id":"{}","duration_ms":{},"latency_ms":{},"model":"model-a","chars":{}}})"
                            "\n",
            timestamp(clock), events[random() % 5], hex_id(random), random() % 60'000, random() % 4000, random() % 900);
    }
    text.resize(size);
    return text;
}

// Random bytes with the Ogg capture pattern at the start of every 4 KiB
// page: what compressed audio looks like to Deflate.
std::string recording_bytes(size_t size, std::mt19937& random)
{
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    // The bound skips a page start with fewer than four bytes after it, since replacing there
    // would lengthen the string. For 16 KiB the marks go to 0, 4096, 8192 and 12288.
    for (size_t page = 0; page + 4 <= size; page += 4096)
        bytes.replace(page, 4, "OggS");
    return bytes;
}

std::string selected_json(int count, std::mt19937& random)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back({ { "id", i + 1 }, { "includeAudio", true }, { "timestamp", timestamp(i * 60'000) }, { "durationSeconds", (random() % 60'000) / 1000.0 },
            { "transcribedText", "Please send the quarterly figures to the team before Friday and add the notes from the meeting." },
            { "sttModelUsed", "model-a" }, { "syncStatus", "local" }, { "transcriptionStatus", "completed" } });
    return list.dump(2);
}

// A folder laid out as a bundle's staging folder.
void stage_inputs(fs::path const& staging, Scale const& scale)
{
    // The fixed seed makes the inputs repeatable. All files draw from this one generator in turn,
    // so adding or moving a draw changes what is generated after it. prepare_app uses the same
    // seed and order for logs, telemetry and recordings, which keeps those files identical in both
    // benchmarks.
    std::mt19937 random(11);
    for (int i = 0; i < 3; ++i)
        write_file(staging / "logs" / (i == 0 ? std::string("murmaline.log") : fmt::format("murmaline.log.{}", i)), log_text(scale.log_bytes, random));
    write_file(staging / "telemetry" / "murmaline-telemetry.jsonl", telemetry_text(scale.telemetry_bytes, random));
    for (int i = 0; i < scale.recordings; ++i)
        write_file(staging / "audio" / fmt::format("recording-{}.ogg", 1'700'000'000'000 + i * 60'000), recording_bytes(scale.recording_bytes, random));
    write_file(staging / "transcriptions" / "selected.json", selected_json(scale.recordings, random));
    Json manifest = { { "reportId", hex_id(random) }, { "createdAtUtc", timestamp(0) }, { "title", "Paste fails in the mail client" },
        { "system", { { "os", "linux" }, { "arch", "x86_64" }, { "desktop", "GNOME" }, { "sessionType", "wayland" } } },
        { "settings", { { "language", "en" }, { "triggerKey", "RightCtrl" }, { "pasteMethod", "clipboard" } } },
        { "attachments", { { "logs", 3 }, { "audio", scale.recordings }, { "telemetry", 1 } } } };
    write_file(staging / "manifest.json", manifest.dump(2));
    write_file(staging / "user_description.txt", "It pastes nothing after the second dictation.\nThe text appears a minute later in another window.\n");
    write_file(staging / "report.md",
        "# Paste fails in the mail client\n\n## Description\n\nIt pastes nothing after the second dictation.\n\n## Selected transcriptions\n\n"
            + std::string(static_cast<size_t>(scale.recordings), '-') + "\n");
    Json store = { { "language", "en" }, { "backend_url", "https://api.example" }, { "api_key", "[redacted]" }, { "history", { { "retention_days", 30 } } } };
    write_file(staging / "settings" / "murmaline-store.json", store.dump(2));
}

// The entries of `folder` as our writer names and orders them: byte-wise
// within a folder, a sub-folder walked at its place.
void entry_names(fs::path const& folder, fs::path const& base, std::vector<std::string>& names)
{
    std::vector<fs::path> entries;
    for (auto const& entry : fs::directory_iterator(folder))
        entries.push_back(entry.path());
    // directory_iterator gives no defined order. The paths share one parent, so comparing them
    // whole amounts to comparing names: audio and logs come first in the staged folder, then
    // manifest.json and report.md.
    std::sort(entries.begin(), entries.end(), [](fs::path const& a, fs::path const& b) { return a.native() < b.native(); });
    for (auto const& entry : entries) {
        // symlink_status does not follow links, so a link is neither case here: it gets no entry,
        // and a link to a parent folder cannot start an endless descent.
        if (fs::is_directory(fs::symlink_status(entry)))
            entry_names(entry, base, names);
        else if (fs::is_regular_file(fs::symlink_status(entry)))
            names.push_back(entry.lexically_relative(base).generic_string());
    }
}

uint64_t folder_bytes(fs::path const& folder)
{
    uint64_t total = 0;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            total += entry.file_size();
    return total;
}

// The command run in `folder`, waited for without polling.
bool run_in(fs::path const& folder, std::vector<std::string> argv)
{
    // The spawn call wants writable char pointers, so these point into argv's own strings. argv is
    // a copy taken by value and must stay unchanged until the spawn; the closing null marks the
    // end of the list.
    std::vector<char*> arguments;
    for (auto& argument : argv)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child changes folder; the benchmark's own working directory, which all its threads
    // share, stays as it was.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    // The p variant looks the command up in PATH. It returns an error number instead of setting
    // errno, and then there is no child to wait for.
    int spawned = posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    // Only a normal exit with code 0 counts as success; a child ended by a signal fails WIFEXITED.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `zip` at our level on the same files in the same order, with no extra
// attributes. A new archive each time: `zip` would update an old one.
double time_reference_zip(fs::path const& staging, fs::path const& archive)
{
    // The child opens this path after it has moved into the staging folder, so a relative archive
    // path would be looked up there; pass an absolute one.
    std::vector<std::string> argv { "zip", "-6", "-q", "-X", archive.string() };
    // The names are listed one by one after the options, because zip -r would use its own order
    // and add entries for the folders.
    entry_names(staging, staging, argv);
    fs::remove(archive);
    return time_of([&] { return run_in(staging, argv); });
}

double time_our_zip(fs::path const& staging, fs::path const& archive)
{
    // Creating, filling and finishing all fall inside the timing, as the zip process does the same
    // work before it exits. Callers take a negative time as a failed round.
    return time_of([&] {
        auto writer = bug_report::ZipWriter::create(archive);
        if (!writer)
            return false;
        auto added = bug_report::add_dir_to_zip(**writer, staging, staging, std::chrono::system_clock::now());
        return added && (*writer)->finish().has_value();
    });
}

void print_comparison(char const* name, std::vector<double> const& ours, std::vector<double> const& reference, uint64_t ours_bytes, uint64_t reference_bytes,
    int runs)
{
    // A ratio below 1 means ours was faster: 80 ms against 100 ms prints 0.80. A reference median
    // of zero prints 0.00 instead of dividing by it.
    double ours_ms = median(ours);
    double reference_ms = median(reference);
    fmt::print("{} ratio={:.2f} ours={:.1f}ms reference={:.1f}ms ours_bytes={} reference_bytes={} runs={}\n", name,
        reference_ms > 0 ? ours_ms / reference_ms : 0.0, ours_ms, reference_ms, ours_bytes, reference_bytes, runs);
}

// Our writer against `zip` on one staged folder; the first round warms both
// up and is not counted.
int bench_zip(fs::path const& work, Scale const& scale)
{
    fs::path staging = work / "staged";
    stage_inputs(staging, scale);
    std::vector<std::string> names;
    entry_names(staging, staging, names);
    fmt::print("bundle dataset files={} bytes={}\n", names.size(), folder_bytes(staging));

    // Both archives lie beside the staging folder, not in it, or the second round would pack the
    // first round's output.
    fs::path ours_zip = work / "ours.zip";
    fs::path reference_zip = work / "reference.zip";
    std::vector<double> ours, reference;
    // The two sides take turns within each round, so a slow spell of the machine tends to touch
    // both rather than one. With 9 runs there are 10 rounds.
    for (int i = 0; i < scale.runs + 1; ++i) {
        double our_time = time_our_zip(staging, ours_zip);
        double zip_time = time_reference_zip(staging, reference_zip);
        if (our_time < 0 || zip_time < 0) {
            fmt::print(stderr, "bundle: a ZIP run failed (ours={}, zip={})\n", our_time, zip_time);
            return 1;
        }
        if (i == 0)
            continue;
        ours.push_back(our_time);
        reference.push_back(zip_time);
    }
    // An independent tool tests the archive of the last round; -t checks the CRC of its entries,
    // and a failure ends the benchmark without figures.
    if (!run_command({ "unzip", "-tqq", ours_zip.string() })) {
        fmt::print(stderr, "bundle: unzip does not accept our archive\n");
        return 1;
    }
    print_comparison("bundle_zip", ours, reference, fs::file_size(ours_zip), fs::file_size(reference_zip), scale.runs);
    return 0;
}

// The same inputs where the application keeps them: logs in the log folder,
// the telemetry file, recordings of dictations chosen with their audio.
Json prepare_app(TestApp& test, Scale const& scale)
{
    auto state = test.register_state();
    state->mock_backend = true;
    state->audio_host = FakeAudioHost::with_default_microphone();
    fs::create_directories(test.dir() / "tmp");
    test.env().set("TMPDIR", (test.dir() / "tmp").string());
    fs::path telemetry = test.dir() / "telemetry" / "murmaline-telemetry.jsonl";
    test.env().set("MURMALINE_TELEMETRY_PATH", telemetry.string());
    test.runner().answer(0, "bench-key");
    test.store().set("language", "en");
    if (!test.store().save())
        throw std::runtime_error("cannot save the settings");

    std::mt19937 random(11);
    for (int i = 0; i < 3; ++i) {
        fs::path log = test.dir() / "logs" / (i == 0 ? std::string("murmaline.log") : fmt::format("murmaline.log.{}", i));
        write_file(log, log_text(scale.log_bytes, random));
        // The files are written within moments of each other, so their ages are set by hand: 100,
        // 200 and 300 seconds, with murmaline.log the newest and .2 the oldest.
        fs::last_write_time(log, fs::file_time_type::clock::now() - std::chrono::seconds(100 * (i + 1)));
    }
    write_file(telemetry, telemetry_text(scale.telemetry_bytes, random));
    Json selected = Json::array();
    auto history = history::history_context(test.app());
    for (int i = 0; i < scale.recordings; ++i) {
        fs::path recording = test.dir() / "data" / "audio_records" / fmt::format("recording-{}.ogg", 1'700'000'000'000 + i * 60'000);
        write_file(recording, recording_bytes(scale.recording_bytes, random));
        // The index becomes the minute of the dictation's time, so times stay valid up to 60
        // recordings; the scales use 3 and 10.
        auto record = HistoryFixture::dictation("Please send the quarterly figures to the team before Friday.", fmt::format("2026-01-02 10:{:02}:00", i));
        record.audio_path = recording.string();
        auto id = history::history_insert_transcription(history, record);
        if (!id)
            throw std::runtime_error(id.error());
        selected.push_back({ { "id", *id }, { "includeAudio", true } });
    }
    return Json { { "title", "Paste fails in the mail client" }, { "description", "It pastes nothing after the second dictation." }, { "locale", "en-US" },
        { "selectedTranscriptions", selected }, { "clipboardImages", Json::array() } };
}

// The whole command against `zip` of the folder that run staged. Every run
// leaves its staging folder and archive, removed here once measured.
int bench_command(fs::path const& work, Scale const& scale)
{
    TestApp test;
    Json input = prepare_app(test, scale);
    fs::path reference_zip = work / "command-reference.zip";
    std::vector<double> ours, reference;
    uint64_t ours_bytes = 0;
    for (int i = 0; i < scale.runs + 1; ++i) {
        shell::CommandReply reply;
        double command_time = time_of([&] {
            reply = test.invoke("create_bug_report_bundle", Json { { "input", input } });
            return reply.ok;
        });
        if (command_time < 0) {
            fmt::print(stderr, "bundle: the command failed: {}\n", reply.value.dump());
            return 1;
        }
        fs::path zip_path = reply.value["zipPath"].get<std::string>();
        // The staging folder lies next to the archive and carries the report id, so its path is
        // put together from two fields of the reply.
        fs::path staging = zip_path.parent_path() / ("murmaline-bug-report-" + reply.value["reportId"].get<std::string>());
        ours_bytes = reply.value["zipSizeBytes"].get<uint64_t>();
        // This has to come before the removal below, as it reads the folder the command has just
        // filled.
        double zip_time = time_reference_zip(staging, reference_zip);
        fs::remove_all(staging);
        fs::remove(zip_path);
        if (zip_time < 0) {
            fmt::print(stderr, "bundle: zip failed on {}\n", staging.string());
            return 1;
        }
        if (i == 0)
            continue;
        ours.push_back(command_time);
        reference.push_back(zip_time);
    }
    print_comparison("bundle_command", ours, reference, ours_bytes, fs::file_size(reference_zip), scale.runs);
    return 0;
}

}

int main()
{
    // Only the presence of the variable counts, so an empty value or 0 also selects the small
    // scale.
    bool smoke = std::getenv("MURMALINE_BENCH_SMOKE") != nullptr;
    // Logs, telemetry and recordings add up to 192 + 128 + 48 = 368 KiB for the smoke scale and
    // 3072 + 2048 + 2000 = 7120 KiB for the full one, before the small text files.
    Scale scale = smoke ? Scale { 64 * 1024, 128 * 1024, 3, 16 * 1024, 2 } : Scale { 1024 * 1024, 2 * 1024 * 1024, 10, 200 * 1024, 9 };
    try {
        TempDir work;
        // A non-zero result is an exit code and ends the program here, before the command
        // benchmark starts.
        if (int failed = bench_zip(work.path(), scale))
            return failed;
        return bench_command(work.path(), scale);
    } catch (std::exception const& error) {
        fmt::print(stderr, "bundle: {}\n", error.what());
        return 1;
    }
}
