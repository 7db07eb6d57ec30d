#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::common {

// The process environment as a port, so that code reading variables can be
// tested without touching the real environment. The real environment is only
// written by start-up, before any other thread exists.
class Env {
public:
    virtual ~Env() = default;
    // The value as text, or nothing when unset or not valid UTF-8.
    virtual std::optional<std::string> get(std::string_view name) const = 0;
    virtual bool set(std::string_view name, std::string_view value) = 0;
    virtual void unset(std::string_view name) = 0;

    bool is_set(std::string_view name) const { return get(name).has_value(); }
    // On for "1", "true", "yes" after trimming and lower-casing.
    bool switch_on(std::string_view name) const;
    // The value trimmed, or nothing when unset or blank.
    std::optional<std::string> trimmed_non_empty(std::string_view name) const;
};

class SystemEnv final : public Env {
public:
    std::optional<std::string> get(std::string_view name) const override;
    bool set(std::string_view name, std::string_view value) override;
    void unset(std::string_view name) override;
};

// The real environment, shared by the whole process.
Env& system_env();

// An environment held in memory: tests and code that must not see the real one.
class MapEnv final : public Env {
public:
    MapEnv() = default;
    explicit MapEnv(std::map<std::string, std::string> const& values)
        : m_values(values.begin(), values.end())
    {
    }
    MapEnv(std::initializer_list<std::pair<std::string const, std::string>> values)
        : m_values(values.begin(), values.end())
    {
    }
    MapEnv(MapEnv const&) = delete;
    MapEnv& operator=(MapEnv const&) = delete;
    std::optional<std::string> get(std::string_view name) const override;
    bool set(std::string_view name, std::string_view value) override;
    void unset(std::string_view name) override;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_values;
};

// Three-way reading of development switches: "1", "true", "yes", "on" give
// true; "0", "false", "no", "off" give false; anything else gives nothing.
std::optional<bool> parse_env_bool(std::string_view value);

}
