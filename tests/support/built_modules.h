#pragma once

#include "common/loadable_module.h"

namespace murmaline::testing {

// Tests run from folders of their own: the modules they open are the ones
// built beside the program.
inline void use_built_modules()
{
    common::set_module_directory(MURMALINE_MODULE_DIR);
}

}
