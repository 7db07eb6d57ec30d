#pragma once

// JSON types of the program and strict readers for them.
//
// `Json` (nlohmann::json) keeps object keys sorted: maps, telemetry lines and
// every payload that is built as a tree of maps. `OrderedJson` keeps keys in
// insertion order: records written in the order of their fields.
//
// The strict readers refuse what a loose conversion would accept: a fraction,
// a negative number or a boolean where an unsigned integer is wanted, a number
// out of range, a string where a boolean is wanted.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

}

namespace murmaline::common {

// "integer `-1`", "string \"x\"", "floating point `5.5`", ...: the value as the
// error texts of argument conversion describe it.
template<typename J>
std::string describe_json_value(J const& value)
{
    switch (value.type()) {
    case J::value_t::null:
        return "null";
    case J::value_t::boolean:
        return std::string("boolean `") + (value.template get<bool>() ? "true" : "false") + "`";
    case J::value_t::number_integer:
    case J::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case J::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case J::value_t::string:
        return "string " + value.dump();
    case J::value_t::array:
        return "sequence";
    case J::value_t::object:
        return "map";
    default:
        return "value";
    }
}

template<typename J>
std::optional<uint64_t> json_u64(J const& value)
{
    if (value.is_number_unsigned())
        return value.template get<uint64_t>();
    if (value.is_number_integer()) {
        int64_t number = value.template get<int64_t>();
        if (number >= 0)
            return static_cast<uint64_t>(number);
    }
    return std::nullopt;
}

template<typename J>
std::optional<int64_t> json_i64(J const& value)
{
    if (value.is_number_unsigned()) {
        uint64_t number = value.template get<uint64_t>();
        if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return static_cast<int64_t>(number);
        return std::nullopt;
    }
    if (value.is_number_integer())
        return value.template get<int64_t>();
    return std::nullopt;
}

template<typename J>
std::optional<bool> json_bool(J const& value)
{
    if (value.is_boolean())
        return value.template get<bool>();
    return std::nullopt;
}

template<typename J>
std::optional<std::string> json_string(J const& value)
{
    if (value.is_string())
        return value.template get<std::string>();
    return std::nullopt;
}

// Member readers: absent key or wrong type gives nothing.
template<typename J>
J const* json_member(J const& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end())
        return nullptr;
    return &*it;
}

template<typename J>
std::optional<std::string> json_member_string(J const& object, std::string_view key)
{
    if (auto const* member = json_member(object, key))
        return json_string(*member);
    return std::nullopt;
}

template<typename J>
std::optional<uint64_t> json_member_u64(J const& object, std::string_view key)
{
    if (auto const* member = json_member(object, key))
        return json_u64(*member);
    return std::nullopt;
}

template<typename J>
std::optional<bool> json_member_bool(J const& object, std::string_view key)
{
    if (auto const* member = json_member(object, key))
        return json_bool(*member);
    return std::nullopt;
}

// The value, or null when it is absent: how every record and answer writes
// an optional field. `J` is the JSON type of the document it goes into.
template<typename J = Json, typename T>
J json_or_null(std::optional<T> const& value)
{
    return value ? J(*value) : J(nullptr);
}

// Conversions with an error message, for IPC arguments and record fields.
template<typename J>
std::expected<uint64_t, std::string> expect_unsigned(J const& value, uint64_t maximum, std::string_view type_name)
{
    if (value.is_number_float() || value.is_boolean() || value.is_string() || value.is_null() || value.is_array() || value.is_object())
        return std::unexpected("invalid type: " + describe_json_value(value) + ", expected " + std::string(type_name));
    auto number = json_u64(value);
    if (!number || *number > maximum)
        return std::unexpected("invalid value: " + describe_json_value(value) + ", expected " + std::string(type_name));
    return *number;
}

template<typename J>
std::expected<uint64_t, std::string> expect_u64(J const& value)
{
    return expect_unsigned(value, std::numeric_limits<uint64_t>::max(), "u64");
}

template<typename J>
std::expected<uint32_t, std::string> expect_u32(J const& value)
{
    auto number = expect_unsigned(value, std::numeric_limits<uint32_t>::max(), "u32");
    if (!number)
        return std::unexpected(number.error());
    return static_cast<uint32_t>(*number);
}

template<typename J>
std::expected<uint16_t, std::string> expect_u16(J const& value)
{
    auto number = expect_unsigned(value, std::numeric_limits<uint16_t>::max(), "u16");
    if (!number)
        return std::unexpected(number.error());
    return static_cast<uint16_t>(*number);
}

template<typename J>
std::expected<int64_t, std::string> expect_i64(J const& value)
{
    if (!value.is_number_integer() && !value.is_number_unsigned())
        return std::unexpected("invalid type: " + describe_json_value(value) + ", expected i64");
    auto number = json_i64(value);
    if (!number)
        return std::unexpected("invalid value: " + describe_json_value(value) + ", expected i64");
    return *number;
}

template<typename J>
std::expected<bool, std::string> expect_bool(J const& value)
{
    if (!value.is_boolean())
        return std::unexpected("invalid type: " + describe_json_value(value) + ", expected a boolean");
    return value.template get<bool>();
}

template<typename J>
std::expected<std::string, std::string> expect_string(J const& value)
{
    if (!value.is_string())
        return std::unexpected("invalid type: " + describe_json_value(value) + ", expected a string");
    return value.template get<std::string>();
}

// Sorted-key copy of an ordered value and the other way round, converted
// member by member; a temporary gives up its texts instead of copying them.
Json to_sorted(OrderedJson const& value);
Json to_sorted(OrderedJson&& value);
OrderedJson to_ordered(Json const& value);
OrderedJson to_ordered(Json&& value);

// Nesting deeper than this is refused in JSON that comes from outside. Real
// documents (requests, service answers, the store) stay below twenty levels;
// copying, comparing and writing a tree recurse once per level, and 256 levels
// cost well under a megabyte of stack even in a sanitizer build, on any of
// our threads.
inline constexpr size_t untrusted_json_max_depth = 256;

// Parses JSON that comes from outside the program (a socket peer, a page, a
// service, a file). Nesting deeper than `max_depth` arrays and objects is
// refused as soon as the parser reaches it, so no later copy or dump of the
// tree can run out of stack. The error is the parser's message, or
// "JSON nested deeper than N levels".
template<typename J = Json>
std::expected<J, std::string> parse_untrusted_json(std::string_view text, size_t max_depth = untrusted_json_max_depth);

extern template std::expected<Json, std::string> parse_untrusted_json<Json>(std::string_view, size_t);
extern template std::expected<OrderedJson, std::string> parse_untrusted_json<OrderedJson>(std::string_view, size_t);

}
