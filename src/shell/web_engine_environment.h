#pragma once

// What the web engine is told about this machine before the first window:
// whether there is a GPU to paint with, and how the engine's processes run
// JavaScript. No toolkit here, so that it can be checked without a display.

#include <filesystem>

namespace murmaline::shell {

// Whether a GPU render node (`renderD*`) in `dri_dir` opens for reading
// and writing. Without one, OpenGL on this machine is a software renderer.
bool has_render_node(std::filesystem::path const& dri_dir = "/dev/dri");

// Has this process and every web process it starts afterwards run
// JavaScript without the JIT, unless the environment already chose.
// The program calls it first in `main`, before any other thread runs.
void run_javascript_without_jit();

}
