#include "text_injection/injection_delays.h"

#include "lib/settings_loaders.h"

#include <algorithm>

namespace murmaline::text_injection {

namespace {

std::chrono::milliseconds capped(uint64_t milliseconds)
{
    auto value = std::min<uint64_t>(milliseconds, static_cast<uint64_t>(max_settings_sleep.count()));
    return std::chrono::milliseconds(static_cast<int64_t>(value));
}

}

InjectionDelays read_injection_delays(lib::AppHandle const& app)
{
    settings::AdvancedSettings settings = load_injection_settings(app);
    return { capped(settings.paste_delay_ms), capped(settings.insert_delay_ms), capped(settings.copy_delay_ms) };
}

}
