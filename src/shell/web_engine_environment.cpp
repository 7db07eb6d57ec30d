#include "shell/web_engine_environment.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace murmaline::shell {

bool has_render_node(std::filesystem::path const& dri_dir)
{
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(dri_dir, error)) {
        if (!entry.path().filename().string().starts_with("renderD"))
            continue;
        // Opening is the only sure test: the node may exist for a group
        // this user is not in, or inside a container that left it out.
        int const node = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (node >= 0) {
            ::close(node);
            return true;
        }
    }
    return false;
}

void run_javascript_without_jit()
{
    // The pages are a few small screens of our own: the interpreter runs
    // them as fast as anyone can see, and without the JIT each engine
    // process keeps several megabytes less of compiled code and compiler.
    // The engine reads its options from the environment, which the web
    // processes inherit.
    ::setenv("JSC_useJIT", "false", 0);
}

}
