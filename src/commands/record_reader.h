#pragma once

// Reads the fields of a record argument (`settings`, `config`) with the
// messages of the JSON reader: "missing field `{}`", "invalid type: ...,
// expected ...". The first failure is kept; the reads after it give defaults.
// The command wraps the message into its "invalid args" text.

#include "common/json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::commands {

class RecordReader {
public:
    // `record_name` names the record in "expected struct {}".
    RecordReader(Json const& value, std::string_view record_name);

    std::string text(std::string_view field);
    bool boolean(std::string_view field);
    uint64_t u64(std::string_view field);

    // Absent gives the default; null is a type error, as for required fields.
    std::string text_or(std::string_view field, std::string_view fallback);
    bool boolean_or(std::string_view field, bool fallback);
    uint64_t u64_or(std::string_view field, uint64_t fallback);

    // Absent or null gives nothing.
    std::optional<std::string> optional_text(std::string_view field);
    std::optional<uint64_t> optional_u64(std::string_view field);
    std::optional<uint32_t> optional_u32(std::string_view field);
    uint32_t u32(std::string_view field);

    std::optional<std::string> const& error() const { return m_error; }

private:
    Json const* member(std::string_view field, bool required);
    template<typename T, typename Convert>
    std::optional<T> convert(Json const* value, Convert convert);

    Json const& m_value;
    std::optional<std::string> m_error;
};

// A mapping argument of names to profile ids: an object whose values are
// unsigned integers or null; null entries are dropped.
std::expected<std::map<std::string, uint64_t>, std::string> read_profile_mapping(Json const& value);

}
