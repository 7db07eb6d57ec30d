/*
 * Turns a JSON object into typed fields without a check after each read. A typed getter finds its
 * field with member() and converts it with convert(), and both record a failure in m_error. Once
 * that is set, member() returns null, so a later field cannot replace the first message. Callers
 * can therefore read the whole record and look at error() once at the end.
 */
#include "commands/record_reader.h"

#include <fmt/format.h>

namespace murmaline::commands {

using namespace common;

// Keeps a reference to `value`, which must outlive the reader. A value that is not an object sets
// the error at once, so member() never searches it.
RecordReader::RecordReader(Json const& value, std::string_view record_name)
    : m_value(value)
{
    if (!value.is_object())
        m_error = fmt::format("invalid type: {}, expected struct {}", describe_json_value(value), record_name);
}

Json const* RecordReader::member(std::string_view field, bool required)
{
    if (m_error)
        return nullptr;
    auto it = m_value.find(field);
    // A field holding null counts as present: it goes on to the conversion instead of being
    // reported as missing. The pointer refers into the caller's JSON.
    if (it != m_value.end())
        return &*it;
    if (required)
        m_error = fmt::format("missing field `{}`", field);
    return nullptr;
}

template<typename T, typename Convert>
std::optional<T> RecordReader::convert(Json const* value, Convert convert)
{
    // Null means an absent field or an earlier failure; the empty result lets the getter's
    // value_or supply the default.
    if (!value)
        return std::nullopt;
    auto converted = convert(*value);
    if (!converted) {
        m_error = converted.error();
        return std::nullopt;
    }
    return static_cast<T>(*converted);
}

namespace {

auto const to_text = [](Json const& value) { return expect_string(value); };
auto const to_bool = [](Json const& value) { return expect_bool(value); };
auto const to_u64 = [](Json const& value) { return expect_u64(value); };
auto const to_u32 = [](Json const& value) { return expect_u32(value); };

// Makes null look absent. Only the optional getters use it, so the others still pass null to the
// type check.
Json const* non_null(Json const* value)
{
    return value && !value->is_null() ? value : nullptr;
}

}

std::string RecordReader::text(std::string_view field)
{
    return convert<std::string>(member(field, true), to_text).value_or("");
}

bool RecordReader::boolean(std::string_view field)
{
    return convert<bool>(member(field, true), to_bool).value_or(false);
}

uint64_t RecordReader::u64(std::string_view field)
{
    return convert<uint64_t>(member(field, true), to_u64).value_or(0);
}

uint32_t RecordReader::u32(std::string_view field)
{
    return convert<uint32_t>(member(field, true), to_u32).value_or(0);
}

std::string RecordReader::text_or(std::string_view field, std::string_view fallback)
{
    return convert<std::string>(member(field, false), to_text).value_or(std::string(fallback));
}

bool RecordReader::boolean_or(std::string_view field, bool fallback)
{
    return convert<bool>(member(field, false), to_bool).value_or(fallback);
}

uint64_t RecordReader::u64_or(std::string_view field, uint64_t fallback)
{
    return convert<uint64_t>(member(field, false), to_u64).value_or(fallback);
}

std::optional<std::string> RecordReader::optional_text(std::string_view field)
{
    return convert<std::string>(non_null(member(field, false)), to_text);
}

std::optional<uint64_t> RecordReader::optional_u64(std::string_view field)
{
    return convert<uint64_t>(non_null(member(field, false)), to_u64);
}

std::optional<uint32_t> RecordReader::optional_u32(std::string_view field)
{
    return convert<uint32_t>(non_null(member(field, false)), to_u32);
}

std::expected<std::map<std::string, uint64_t>, std::string> read_profile_mapping(Json const& value)
{
    if (!value.is_object())
        return std::unexpected("invalid type: " + describe_json_value(value) + ", expected a map");
    std::map<std::string, uint64_t> mapping;
    for (auto const& [name, id] : value.items()) {
        if (id.is_null())
            continue;
        // One bad value fails the whole mapping: {"a":1,"b":null} gives just a, while
        // {"a":1,"b":"x"} gives an error and no entries.
        auto number = expect_u64(id);
        if (!number)
            return std::unexpected(number.error());
        mapping.emplace(name, *number);
    }
    return mapping;
}

}
