/*
 * Prints one start line and returns 0, whatever its arguments are.
 */
#include "Base/Debug.h"

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    DebugPrintf("tervok: start\n");
    return 0;
}
