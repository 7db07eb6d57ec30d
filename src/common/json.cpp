#include "common/json.h"

#include <type_traits>
#include <utility>

namespace murmaline::common {

namespace {

enum class Texts {
    Copy,
    Take,
};

// Converts between the two key orders without a round trip through text.
// Keys of a sorted object are unique, so an ordered object is filled by
// appending, not by the linear look-up its own insertion does.
template<typename To, Texts texts, typename From>
To convert_json(From& value)
{
    switch (value.type()) {
    case From::value_t::null:
        return To(nullptr);
    case From::value_t::boolean:
        return To(value.template get<bool>());
    case From::value_t::number_integer:
        return To(value.template get<typename From::number_integer_t>());
    case From::value_t::number_unsigned:
        return To(value.template get<typename From::number_unsigned_t>());
    case From::value_t::number_float:
        return To(value.template get<typename From::number_float_t>());
    case From::value_t::string:
        if constexpr (texts == Texts::Take)
            return To(std::move(value.template get_ref<std::string&>()));
        else
            return To(value.template get_ref<std::string const&>());
    case From::value_t::array: {
        To array = To::array();
        auto& items = array.template get_ref<typename To::array_t&>();
        items.reserve(value.size());
        for (auto& item : value)
            items.push_back(convert_json<To, texts>(item));
        return array;
    }
    case From::value_t::object: {
        To object = To::object();
        auto& members = object.template get_ref<typename To::object_t&>();
        for (auto& [key, member] : value.items()) {
            if constexpr (std::is_same_v<To, OrderedJson>)
                members.emplace_back(key, convert_json<To, texts>(member));
            else
                members.emplace(key, convert_json<To, texts>(member));
        }
        return object;
    }
    case From::value_t::binary:
        return To::binary(value.get_binary());
    case From::value_t::discarded:
        return To(To::value_t::discarded);
    }
    return To(nullptr);
}

// Builds the tree as the library's own parser does, but refuses to open an
// array or object deeper than the limit; the parser stops right there, before
// the tree gets any deeper.
template<typename J>
class DepthLimitedBuilder {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    DepthLimitedBuilder(J& result, size_t max_depth)
        : m_builder(result, false)
        , m_max_depth(max_depth)
    {
    }

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(number_float_t value, string_t const& text) { return m_builder.number_float(value, text); }
    bool string(string_t& value) { return m_builder.string(value); }
    bool binary(binary_t& value) { return m_builder.binary(value); }
    bool key(string_t& value) { return m_builder.key(value); }
    bool start_object(size_t elements) { return enter() && m_builder.start_object(elements); }
    bool end_object() { return leave() && m_builder.end_object(); }
    bool start_array(size_t elements) { return enter() && m_builder.start_array(elements); }
    bool end_array() { return leave() && m_builder.end_array(); }

    bool parse_error(size_t, std::string const&, nlohmann::detail::exception const& error)
    {
        m_error = error.what();
        return false;
    }

    std::string error() const
    {
        if (m_too_deep)
            return "JSON nested deeper than " + std::to_string(m_max_depth) + " levels";
        return m_error.empty() ? std::string("invalid JSON") : m_error;
    }

private:
    bool enter()
    {
        if (m_depth >= m_max_depth) {
            m_too_deep = true;
            return false;
        }
        ++m_depth;
        return true;
    }

    bool leave()
    {
        --m_depth;
        return true;
    }

    // The builder behind the library's own parse; the one piece of its
    // interface not in its public namespace, used as its parse uses it.
    nlohmann::detail::json_sax_dom_parser<J> m_builder;
    size_t m_max_depth;
    size_t m_depth = 0;
    bool m_too_deep = false;
    std::string m_error;
};

}

Json to_sorted(OrderedJson const& value)
{
    return convert_json<Json, Texts::Copy>(value);
}

Json to_sorted(OrderedJson&& value)
{
    return convert_json<Json, Texts::Take>(value);
}

OrderedJson to_ordered(Json const& value)
{
    return convert_json<OrderedJson, Texts::Copy>(value);
}

OrderedJson to_ordered(Json&& value)
{
    return convert_json<OrderedJson, Texts::Take>(value);
}

template<typename J>
std::expected<J, std::string> parse_untrusted_json(std::string_view text, size_t max_depth)
{
    J result;
    DepthLimitedBuilder<J> builder(result, max_depth);
    // The parser reports syntax errors to the builder; it throws nothing
    // itself for text input.
    bool parsed = J::sax_parse(text, &builder, J::input_format_t::json, true, false);
    if (!parsed)
        return std::unexpected(builder.error());
    return result;
}

template std::expected<Json, std::string> parse_untrusted_json<Json>(std::string_view, size_t);
template std::expected<OrderedJson, std::string> parse_untrusted_json<OrderedJson>(std::string_view, size_t);

}
