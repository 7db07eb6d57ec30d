#pragma once

// The pauses of text injection and of the text action, from the advanced
// settings of the store. Every pause is capped at 60 s, so a stray value in
// the store cannot hang an injection.

#include <chrono>

namespace murmaline::lib {

class AppHandle;

struct InjectionDelays {
    // Between writing the clipboard and sending Ctrl+V.
    std::chrono::milliseconds paste { 120 };
    // Between the paste and the clipboard restore.
    std::chrono::milliseconds insert { 250 };
    // Between Ctrl+C and reading the copied selection.
    std::chrono::milliseconds copy { 150 };
};

inline constexpr std::chrono::milliseconds max_settings_sleep { 60'000 };

// Read at each use: a change in the settings applies to the next injection.
// A store that cannot be opened gives the defaults.
InjectionDelays read_injection_delays(AppHandle const& app);

}
