#include "embedded_modules.h"
#include "lib/run.h"
#include "shell/web_engine_environment.h"

int main(int argc, char** argv)
{
    // First, while no other thread can read the environment.
    murmaline::shell::run_javascript_without_jit();
    murmaline::common::set_embedded_modules(murmaline::embedded_modules());
    return murmaline::lib::run(argc, argv);
}
