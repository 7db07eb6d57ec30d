#pragma once

// Resolution of the named arguments of one command call. Every failure text
// is part of the command contract:
//   "command {} missing required key {}"
//   "invalid args `{}` for command `{}`: {}"

#include "common/json.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::commands {

template<typename T>
using Resolved = std::expected<T, std::string>;

class Arguments {
public:
    Arguments(std::string command, Json args)
        : m_command(std::move(command))
        , m_args(std::move(args))
    {
    }

    std::string const& command() const { return m_command; }
    Json const& raw() const { return m_args; }

    Resolved<std::string> text(std::string_view key) const;
    Resolved<std::optional<std::string>> optional_text(std::string_view key) const;
    Resolved<bool> boolean(std::string_view key) const;
    Resolved<std::optional<bool>> optional_boolean(std::string_view key) const;
    Resolved<uint64_t> u64(std::string_view key) const;
    Resolved<std::optional<uint64_t>> optional_u64(std::string_view key) const;
    Resolved<uint32_t> u32(std::string_view key) const;
    Resolved<uint16_t> u16(std::string_view key) const;
    Resolved<int64_t> i64(std::string_view key) const;
    Resolved<std::vector<std::string>> text_list(std::string_view key) const;
    Resolved<std::vector<int64_t>> integer_list(std::string_view key) const;
    // A record or map, converted by the command itself (see `invalid`).
    Resolved<Json> value(std::string_view key) const;
    Resolved<std::optional<Json>> optional_value(std::string_view key) const;

    // "invalid args `{key}` for command `{command}`: {message}"
    std::string invalid(std::string_view key, std::string_view message) const;
    // "command {command} missing required key {key}"
    std::string missing(std::string_view key) const;

private:
    // The member, or nothing when absent; JSON null counts as absent for
    // optional arguments only.
    Json const* find(std::string_view key) const;

    std::string m_command;
    Json m_args;
};

}
