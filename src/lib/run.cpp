#include "lib/run.h"

namespace murmaline::lib {

int run(int, char**)
{
    return 0;
}

}
