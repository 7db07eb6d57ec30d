/*
 * Copies the attachments into subfolders of the staging folder, one for each kind, and records
 * them in the inventory. The steps share one BundleWork: files go below its staging path, finished
 * items into its lists and lesser problems into its warnings. A source that is missing or unfit
 * usually costs only that item, whereas a failed copy or write, or a screenshot that cannot be
 * decoded, returns an error that ends the bundle. The known secrets must be in the work before the
 * settings store is added.
 */
#include "bug_report/bundle_attachments.h"

#include "bug_report/base64_decode.h"
#include "bug_report/bug_report_bundle.h"
#include "bug_report/bundle_file_names.h"
#include "bug_report/bundle_files.h"
#include "bug_report/settings_copy.h"
#include "common/private_file.h"
#include "common/text.h"

#include <fmt/format.h>

namespace murmaline::bug_report {

namespace fs = std::filesystem;

namespace {

// The caller's write or copy runs while the arguments are evaluated, so the file is already in
// place when its inventory item is made. After a failure nothing is listed and the error is passed
// on.
StepResult write_item(BundleWork& work, std::vector<BundleInventoryItem>& list, fs::path const& file, StepResult written)
{
    if (!written)
        return written;
    list.push_back(bundle_inventory_item(file, work.staging));
    return {};
}

bool path_exists(fs::path const& path)
{
    // With the error code the call does not throw; a path that cannot be examined counts as
    // absent.
    std::error_code error;
    return fs::exists(path, error);
}

TranscriptionSelectionSnapshot snapshot_of(history::HistoryRecord const& row, bool include_audio)
{
    // Works on a copy of the row, so the map of rows stays unchanged. A blank audio path is turned
    // into none, and add_row_audio then treats the row as one without a recording and gives no
    // warning.
    TranscriptionSelectionSnapshot snapshot { .row = row, .include_audio = include_audio };
    if (snapshot.row.audio_path && common::trim_view(*snapshot.row.audio_path).empty())
        snapshot.row.audio_path.reset();
    return snapshot;
}

// audio/<stem>.<ext> of a recording.
std::string audio_file_name(fs::path const& recording, int64_t row_id)
{
    // Each part has its own fallback: if neither yields a usable name, row 7 becomes
    // history-7.bin.
    std::string stem = sanitize_file_name(recording.stem().string()).value_or(fmt::format("history-{}", row_id));
    std::string extension = sanitize_file_name(common::trim(recording.extension().string())).value_or("bin");
    return stem + "." + extension;
}

// The audio the history holds for a row: a recording, or the file the user
// had transcribed, wherever it lies. It is copied into the user's own report
// only as the regular file the database names (a link is not followed) and
// only when it fits into a bundle.
StepResult add_row_audio(BundleWork& work, TranscriptionSelectionSnapshot& snapshot)
{
    auto const& audio_path = snapshot.row.audio_path;
    int64_t row_id = snapshot.row.id;
    std::optional<uint64_t> size;
    if (audio_path)
        size = unlinked_regular_file_size(*audio_path);
    // Set whether or not the audio was asked for, so a snapshot can tell a recording that is gone
    // from one left out by choice.
    snapshot.audio_available = size.has_value();
    if (!snapshot.include_audio || !audio_path)
        return {};
    if (!size) {
        work.warnings.push_back(fmt::format("Audio for transcription {} was requested but is not available locally.", row_id));
        return {};
    }
    // Compares the recording's own size with the limit for the whole ZIP. One of exactly that size
    // still passes here, and the finished archive is checked again later.
    if (*size > max_bundle_zip_bytes) {
        work.warnings.push_back(fmt::format("Audio for transcription {} is larger than a bug report may be and was not included.", row_id));
        return {};
    }
    fs::path folder = work.staging / "audio";
    if (auto created = create_bundle_dir(folder); !created)
        return created;
    fs::path recording = *audio_path;
    fs::path file = folder / audio_file_name(recording, row_id);
    // The limit is handed to the copy as well, because the file may change between the size check
    // and the reading.
    if (auto copied = write_item(work, work.inventory.audio, file, copy_unlinked_file(recording, file, max_bundle_zip_bytes)); !copied)
        return copied;
    // Reached only after the file was copied and listed. On the earlier returns the flag keeps its
    // initial value, even when audio was requested.
    snapshot.audio_included = true;
    return {};
}

}

StepResult add_screenshots(BundleWork& work, std::vector<BugReportImageInput> const& images)
{
    if (images.empty())
        return {};
    fs::path folder = work.staging / "screenshots";
    if (auto created = create_bundle_dir(folder); !created)
        return created;
    // Counts from 1 and goes into both the warnings and the file names, so the first image is
    // number 1.
    size_t number = 0;
    for (auto const& image : images) {
        ++number;
        auto bytes = decode_base64(image.bytes_base64);
        if (!bytes)
            return std::unexpected("Invalid screenshot payload: " + bytes.error());
        // A wrong size is only a warning, and the decoded bytes are kept: 100 declared and 98
        // decoded gives the warning and a file of 98 bytes.
        if (image.size_bytes && *image.size_bytes != bytes->size())
            work.warnings.push_back(fmt::format("Screenshot {} declared size {} but decoded to {} bytes.", number, *image.size_bytes, bytes->size()));
        fs::path file = folder / screenshot_file_name(image.filename, image.mime_type, number);
        if (auto written = write_item(work, work.inventory.screenshots, file, write_text_file(file, *bytes)); !written)
            return written;
    }
    return {};
}

std::expected<std::vector<TranscriptionSelectionSnapshot>, std::string> add_selected_transcriptions(BundleWork& work,
    std::vector<BugReportSelectedTranscriptionInput> const& selections, std::map<int64_t, history::HistoryRecord> const& rows)
{
    std::vector<TranscriptionSelectionSnapshot> snapshots;
    // Snapshots follow the order of the selections, not that of the history. An id without a row
    // is skipped with a warning, and an id chosen twice gives two snapshots from the same row.
    for (auto const& selection : selections) {
        auto row = rows.find(selection.id);
        if (row == rows.end()) {
            work.warnings.push_back(fmt::format("Selected transcription {} was not found in local history.", selection.id));
            continue;
        }
        auto snapshot = snapshot_of(row->second, selection.include_audio);
        if (auto added = add_row_audio(work, snapshot); !added)
            return std::unexpected(added.error());
        snapshots.push_back(std::move(snapshot));
    }
    return snapshots;
}

StepResult add_logs(BundleWork& work, std::optional<fs::path> const& log_folder)
{
    // No folder, or a blank one, is passed over silently; a folder that is named but does not
    // exist gives a warning.
    if (!log_folder || common::trim_view(log_folder->string()).empty())
        return {};
    if (!path_exists(*log_folder)) {
        work.warnings.push_back(fmt::format("Log directory does not exist: {}", log_folder->string()));
        return {};
    }
    fs::path folder = work.staging / "logs";
    if (auto created = create_bundle_dir(folder); !created)
        return created;
    auto files = list_regular_files_with_mtime(*log_folder);
    if (!files)
        return std::unexpected(files.error());
    // Keeps the front of the list, so it relies on the listing putting the newest files first.
    if (files->size() > max_log_files)
        files->resize(max_log_files);
    for (auto const& source : *files) {
        fs::path file = folder / sanitize_file_name(source.path.filename().string()).value_or("app.log");
        if (auto copied = write_item(work, work.inventory.logs, file, copy_log_tail(source.path, file, max_log_tail_bytes)); !copied)
            return copied;
    }
    return {};
}

StepResult add_telemetry(BundleWork& work, fs::path const& telemetry_file)
{
    // A missing telemetry file is skipped without a warning, unlike a missing log folder or
    // settings store.
    std::error_code error;
    if (!fs::exists(telemetry_file, error))
        return {};
    fs::path folder = work.staging / "telemetry";
    if (auto created = create_bundle_dir(folder); !created)
        return created;
    std::string name = telemetry_file.filename().string();
    if (name.empty())
        name = "murmaline-telemetry.jsonl";
    fs::path file = folder / name;
    if (auto copied = write_item(work, work.inventory.telemetry, file, copy_log_tail(telemetry_file, file, max_telemetry_tail_bytes)); !copied)
        return copied;
    // Measures the source, not the copy, which is already cut to the tail. If the size cannot be
    // read, only the warning is dropped.
    uint64_t size = fs::file_size(telemetry_file, error);
    if (!error && size > max_telemetry_tail_bytes)
        work.warnings.push_back("Telemetry file was truncated to the most recent 512 KiB.");
    return {};
}

StepResult add_settings_store(BundleWork& work, std::string_view store_path)
{
    std::string path = common::trim(store_path);
    if (path.empty()) {
        work.warnings.push_back("Settings store path is empty.");
        return {};
    }
    // One status lookup serves both tests below. If it fails, the status is unknown and the store
    // is reported as not existing.
    std::error_code error;
    auto status = fs::status(path, error);
    if (!fs::exists(status)) {
        work.warnings.push_back(fmt::format("Settings store file does not exist: {}", path));
        return {};
    }
    if (!fs::is_regular_file(status)) {
        work.warnings.push_back(fmt::format("Settings store path is not a file: {}", path));
        return {};
    }
    fs::path folder = work.staging / "settings";
    if (auto created = create_bundle_dir(folder); !created)
        return created;
    std::string name = fs::path(path).filename().string();
    if (name.empty())
        name = "murmaline-store.json";
    fs::path file = folder / name;
    // From here on a failure to read ends the bundle, while the path problems above cost only the
    // settings copy.
    auto content = common::read_file(path);
    if (!content)
        return std::unexpected(content.error());
    // The store is not copied byte for byte: it is parsed, redacted with the known secrets and
    // written out anew.
    auto copy = redacted_store_copy(*content, work.secrets);
    if (!copy) {
        // A store that cannot be read as JSON cannot be checked for secrets,
        // so it stays out of the bundle.
        work.warnings.push_back(fmt::format("Settings store file is not valid JSON and was not copied: {}", copy.error()));
        return {};
    }
    if (auto written = write_json_file(file, *copy); !written)
        return written;
    // Listed only after the write has succeeded, so the item describes the redacted copy and not
    // the user's store.
    work.inventory.settings.push_back(bundle_inventory_item(file, work.staging));
    return {};
}

}
