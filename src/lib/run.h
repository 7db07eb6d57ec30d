#pragma once

namespace murmaline::lib {

// The whole start-up sequence; returns the process's exit code when the
// event loop ends.
int run(int argc, char** argv);

}
