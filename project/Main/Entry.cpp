/*
 * Stores the command line and sets up the foundation before the shell runs.
 */
#include "Main/Main.h"

#include "platform/System/CommandLine.h"
#include "platform/Window/Messages.h"

int main(int argc, char** argv)
{
    NPlatform::SetCommandLine(argc, argv);
    InitFoundation();
    return CMain::WinMain(NPlatform::SW_SHOWNORMAL);
}
