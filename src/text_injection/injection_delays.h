#pragma once

// The pauses of text injection and of the text action, from the advanced
// settings. Every pause is capped at 60 s, so a stray value in the store
// cannot hang an injection.

#include <chrono>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::text_injection {

struct InjectionDelays {
    // Between writing the clipboard and sending Ctrl+V.
    std::chrono::milliseconds paste;
    // Between the paste and the clipboard restore.
    std::chrono::milliseconds insert;
    // Between Ctrl+C and reading the copied selection.
    std::chrono::milliseconds copy;
};

inline constexpr std::chrono::milliseconds max_settings_sleep { 60'000 };

// Read at each use, so that a change applies to the next injection.
InjectionDelays read_injection_delays(lib::AppHandle const& app);

}
