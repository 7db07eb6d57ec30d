#include "embedded_modules.h"
#include "lib/run.h"

int main(int argc, char** argv)
{
    murmaline::common::set_embedded_modules(murmaline::embedded_modules());
    return murmaline::lib::run(argc, argv);
}
