#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murmaline::testing {

// JSON text of `levels` containers nested in one another around `core`:
// arrays "[[0]]", or objects {"a":{"a":0}}.
enum class Nesting { Arrays, Objects };
std::string nested_json(size_t levels, Nesting nesting = Nesting::Arrays, std::string_view core = "0");

}
