/*
 * Builds the text with loops, not recursion, so depth costs no stack; two object levels around 0
 * give {"a":{"a":0}}, and zero levels give the core alone.
 */
#include "support/deep_json.h"

namespace murmaline::testing {

std::string nested_json(size_t levels, Nesting nesting, std::string_view core)
{
    std::string_view open = nesting == Nesting::Arrays ? "[" : "{\"a\":";
    std::string_view close = nesting == Nesting::Arrays ? "]" : "}";
    std::string text;
    text.reserve(levels * (open.size() + close.size()) + core.size());
    for (size_t i = 0; i < levels; ++i)
        text += open;
    text += core;
    for (size_t i = 0; i < levels; ++i)
        text += close;
    return text;
}

}
