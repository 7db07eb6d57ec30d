// The floor of the start and memory comparisons: a program that does
// nothing, linked with the libraries the real program links, so that what
// it costs to start and to hold is the cost of loading them. With a file
// name it creates that file once running and waits to be ended, so that
// its resident memory can be read.

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 0;
    int ready = ::open(argv[1], O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (ready < 0)
        return 1;
    ::close(ready);
    while (true)
        ::pause();
}
