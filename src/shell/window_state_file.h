#pragma once

// The window-state file (".window-state.json" in the configuration folder):
// where and how large a window was when it was last closed or the program
// ended, by window label, so that it opens there again. Sizes and positions
// are in the toolkit's logical pixels; the file is private (0600).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::shell {

inline constexpr std::string_view window_state_file_name = ".window-state.json";

struct SavedWindowState {
    int x = 0;
    int y = 0;
    int width = 0; // inner size
    int height = 0;
    bool maximized = false;
    bool fullscreen = false;

    bool operator==(SavedWindowState const&) const = default;
};

// The saved state of `label`, or nothing when the file, the entry or one of
// its fields is missing or malformed.
std::optional<SavedWindowState> read_window_state(std::filesystem::path const& file, std::string_view label);

// Replaces the entry of `label`, keeping the other entries.
std::expected<void, std::string> write_window_state(std::filesystem::path const& file, std::string_view label, SavedWindowState const& state);

}
