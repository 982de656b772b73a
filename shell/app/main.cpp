// Tepora/Win: watches over and configures one laboratory incubator on a serial line.
#include "shell/app/Startup.h"

int main(int argc, char** argv)
{
    return tepora::RunTepora(argc, argv);
}
