/*
 * Reads and writes variables through one interface, backed either by the process environment or by
 * a map in memory. Both sources report text that is not valid UTF-8 as absent, so the helpers
 * built on `get` never see it. The map locks its mutex in every operation, while the process
 * source has no lock of its own.
 */
#include "common/env.h"

#include "common/text.h"

#include <cstdlib>

namespace murmaline::common {

bool Env::switch_on(std::string_view name) const
{
    auto value = get(name);
    return value && is_switch_on(*value);
}

std::optional<std::string> Env::trimmed_non_empty(std::string_view name) const
{
    return non_blank(get(name));
}

std::optional<std::string> SystemEnv::get(std::string_view name) const
{
    // `getenv` needs a terminated string, which a view does not promise, hence the temporary copy.
    char const* value = std::getenv(std::string(name).c_str());
    if (!value || !is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

bool SystemEnv::set(std::string_view name, std::string_view value)
{
    // The final 1 replaces an existing value; an empty name or one containing `=` gives false.
    return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

void SystemEnv::unset(std::string_view name)
{
    ::unsetenv(std::string(name).c_str());
}

// Never destroyed, like the system clock: see clock.cpp.
Env& system_env()
{
    static SystemEnv* env = new SystemEnv();
    return *env;
}

std::optional<std::string> MapEnv::get(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(name);
    if (it == m_values.end() || !is_valid_utf8(it->second))
        return std::nullopt;
    return it->second;
}

bool MapEnv::set(std::string_view name, std::string_view value)
{
    std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(std::string(name), std::string(value));
    return true;
}

void MapEnv::unset(std::string_view name)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_values.find(name); it != m_values.end())
        m_values.erase(it);
}

std::optional<bool> parse_env_bool(std::string_view value)
{
    std::string normalized = ascii_lower(trim_view(value));
    if (normalized == "1" || normalized == "true" || normalized == "yes" || normalized == "on")
        return true;
    if (normalized == "0" || normalized == "false" || normalized == "no" || normalized == "off")
        return false;
    // Unknown or empty text stays distinct from an explicit false, so a caller can apply its own
    // default.
    return std::nullopt;
}

}
