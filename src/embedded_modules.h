#pragma once

#include "common/loadable_module.h"

#include <span>

namespace murmaline {

// The modules built into this executable (the desktop shell and the media
// prober), for `common::set_embedded_modules`.
std::span<common::EmbeddedModule const> embedded_modules();

}
