#include "lib/run.h"

int main(int argc, char** argv)
{
    return murmaline::lib::run(argc, argv);
}
