/*
 * Reads typed values out of the JSON arguments of one command. Each typed getter looks up its
 * member with find and hands it, with a converter, to one of two templates, which decide what
 * absence means and wrap a converter's message in the command's error text. Nothing is changed by
 * reading, so getters may be called in any order and repeatedly.
 */
#include "commands/arguments.h"

#include <fmt/format.h>

namespace murmaline::commands {

using namespace common;

std::string Arguments::invalid(std::string_view key, std::string_view message) const
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, message);
}

std::string Arguments::missing(std::string_view key) const
{
    return fmt::format("command {} missing required key {}", m_command, key);
}

Json const* Arguments::find(std::string_view key) const
{
    // Arguments that are not an object, such as null or an array, count as having no members, so
    // required keys are reported missing and optional ones come back empty.
    if (!m_args.is_object())
        return nullptr;
    auto it = m_args.find(key);
    if (it == m_args.end())
        return nullptr;
    // Points into m_args, so it is valid only as long as this object lives.
    return &*it;
}

namespace {

// The getters pass in the member they found because find is private and this free function cannot
// call it. Only a null pointer means missing; a JSON null goes on to the converter, which decides
// whether to accept it.
template<typename T, typename Convert>
Resolved<T> required(Arguments const& arguments, Json const* member, std::string_view key, Convert convert)
{
    if (!member)
        return std::unexpected(arguments.missing(key));
    auto converted = convert(*member);
    if (!converted)
        return std::unexpected(arguments.invalid(key, converted.error()));
    return static_cast<T>(*converted);
}

// Absent and JSON null both give an empty optional, but a present value of the wrong type is still
// an error and is not treated as absent.
template<typename T, typename Convert>
Resolved<std::optional<T>> optional(Arguments const& arguments, Json const* member, std::string_view key, Convert convert)
{
    if (!member || member->is_null())
        return std::optional<T> {};
    auto converted = convert(*member);
    if (!converted)
        return std::unexpected(arguments.invalid(key, converted.error()));
    return std::optional<T>(static_cast<T>(*converted));
}

}

Resolved<std::string> Arguments::text(std::string_view key) const
{
    return required<std::string>(*this, find(key), key, [](Json const& v) { return expect_string(v); });
}

Resolved<std::optional<std::string>> Arguments::optional_text(std::string_view key) const
{
    return optional<std::string>(*this, find(key), key, [](Json const& v) { return expect_string(v); });
}

Resolved<bool> Arguments::boolean(std::string_view key) const
{
    return required<bool>(*this, find(key), key, [](Json const& v) { return expect_bool(v); });
}

Resolved<std::optional<bool>> Arguments::optional_boolean(std::string_view key) const
{
    return optional<bool>(*this, find(key), key, [](Json const& v) { return expect_bool(v); });
}

Resolved<uint64_t> Arguments::u64(std::string_view key) const
{
    // A value the converter refuses comes back as an "invalid args" text; the number is never
    // replaced by a default.
    return required<uint64_t>(*this, find(key), key, [](Json const& v) { return expect_u64(v); });
}

Resolved<std::optional<uint64_t>> Arguments::optional_u64(std::string_view key) const
{
    return optional<uint64_t>(*this, find(key), key, [](Json const& v) { return expect_u64(v); });
}

Resolved<uint32_t> Arguments::u32(std::string_view key) const
{
    return required<uint32_t>(*this, find(key), key, [](Json const& v) { return expect_u32(v); });
}

Resolved<uint16_t> Arguments::u16(std::string_view key) const
{
    return required<uint16_t>(*this, find(key), key, [](Json const& v) { return expect_u16(v); });
}

Resolved<int64_t> Arguments::i64(std::string_view key) const
{
    return required<int64_t>(*this, find(key), key, [](Json const& v) { return expect_i64(v); });
}

Resolved<std::vector<std::string>> Arguments::text_list(std::string_view key) const
{
    return required<std::vector<std::string>>(*this, find(key), key, [](Json const& v) -> std::expected<std::vector<std::string>, std::string> {
        // A single string is not taken as a list of one. An empty array passes and gives an empty
        // list.
        if (!v.is_array())
            return std::unexpected("invalid type: " + describe_json_value(v) + ", expected a sequence");
        std::vector<std::string> result;
        for (auto const& item : v) {
            // The first bad item fails the whole list, and the message does not give its position.
            auto text = expect_string(item);
            if (!text)
                return std::unexpected(text.error());
            result.push_back(*text);
        }
        return result;
    });
}

Resolved<std::vector<int64_t>> Arguments::integer_list(std::string_view key) const
{
    return required<std::vector<int64_t>>(*this, find(key), key, [](Json const& v) -> std::expected<std::vector<int64_t>, std::string> {
        if (!v.is_array())
            return std::unexpected("invalid type: " + describe_json_value(v) + ", expected a sequence");
        std::vector<int64_t> result;
        for (auto const& item : v) {
            // As in text_list, one item that does not convert discards the numbers already
            // collected.
            auto number = expect_i64(item);
            if (!number)
                return std::unexpected(number.error());
            result.push_back(*number);
        }
        return result;
    });
}

Resolved<Json> Arguments::value(std::string_view key) const
{
    // The converter accepts everything, so the only failure is a missing key, and a JSON null is
    // returned as a value. The result is a copy, independent of the arguments.
    return required<Json>(*this, find(key), key, [](Json const& v) -> std::expected<Json, std::string> { return v; });
}

Resolved<std::optional<Json>> Arguments::optional_value(std::string_view key) const
{
    // Here JSON null gives an empty optional, unlike value, so a caller cannot tell null from an
    // absent key.
    return optional<Json>(*this, find(key), key, [](Json const& v) -> std::expected<Json, std::string> { return v; });
}

}
