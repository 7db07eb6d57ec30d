#pragma once

// The native dialogs a page may ask the shell for: choosing files or a
// folder to open, choosing where to save, and a message box. The page sends
// the kind and its options as data; they are read strictly here, and the
// shell shows the dialog and answers what the user chose. A page never gets
// a path the user did not pick in the dialog.

#include "common/json.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace murmaline::shell {

// A filter of the file choosers: its name and the file extensions it shows
// (without the dot, matched without regard to case).
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct OpenDialogRequest {
    std::optional<std::string> title;
    // An absolute path: the folder to start in, or a file to preselect.
    std::optional<std::string> default_path;
    bool directory = false; // choose a folder instead of files
    bool multiple = false; // answer a list of paths
    std::vector<FileFilter> filters;
};

struct SaveDialogRequest {
    std::optional<std::string> title;
    std::optional<std::string> default_path; // an absolute folder
    std::optional<std::string> default_name; // a file name, no folder
    std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel };

struct MessageDialogRequest {
    std::optional<std::string> title;
    std::string text;
    MessageKind kind = MessageKind::Info;
    MessageButtons buttons = MessageButtons::Ok;
};

using DialogRequest = std::variant<OpenDialogRequest, SaveDialogRequest, MessageDialogRequest>;

// Limits of what a page may pass.
inline constexpr size_t dialog_title_max_bytes = 256;
inline constexpr size_t dialog_text_max_bytes = 4096;
inline constexpr size_t dialog_path_max_bytes = 4096;
inline constexpr size_t dialog_name_max_bytes = 255;
inline constexpr size_t dialog_filters_max = 16;
inline constexpr size_t dialog_extensions_max = 32;
inline constexpr size_t dialog_extension_max_bytes = 16;

// "open", "save" or "message".
std::string_view dialog_kind_name(DialogRequest const& request);
// The permission of the application's configuration that allows the kind.
std::string dialog_permission(DialogRequest const& request);

// Reads the kind ("open", "save", "message") and its options (an object, or
// null for none). The error is the text the page's promise is rejected with.
std::expected<DialogRequest, std::string> parse_dialog_request(std::string_view kind, Json const& options);

// What the page receives when the user closed the dialog without choosing:
// null for the file choosers, false for a message box.
OrderedJson cancelled_dialog_answer(DialogRequest const& request);

}
