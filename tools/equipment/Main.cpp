// equipment write FOLDER: writes the items file, the item archives and the
// default inventory below FOLDER. equipment dump FILE...: prints items files,
// inventory files and item archives. equipment minigame --game 0|1
// --inputs FILE: plays a GPS minigame from a control file.
#include "EquipmentTool.h"
#include "MiniGamePlay.h"

#include "Base/Debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: equipment write FOLDER | equipment dump FILE... | equipment minigame --game 0|1 --inputs FILE "
                         "[--seconds N]\n");
    // Exit code 2 marks a command line that could not be parsed; work that was tried and failed
    // gives 1.
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    // Set before any command runs, so debug text goes to stderr and stdout carries only the
    // printed results.
    SetDebugSink([](const char* text) { std::fputs(text, stderr); });
    if (argc < 3)
        return Usage();
    if (std::strcmp(argv[1], "write") == 0)
    {
        std::string error;
        // The argument count is tested first, so nothing is written unless exactly one folder is
        // given. In that case error is still empty, hence the separate message below.
        if (argc != 3 || !NEquipmentTool::WriteEquipment(argv[2], error))
        {
            std::fprintf(stderr, "equipment: %s\n", argc != 3 ? "one folder" : error.c_str());
            return 1;
        }
        return 0;
    }
    if (std::strcmp(argv[1], "minigame") == 0)
    {
        int game = -1;
        const char* inputs = nullptr;
        double seconds = 600.0;
        // Options are taken in pairs, and a last option without its value is left unread. With
        // "minigame --game 0 --inputs", argc is 5 and the loop stops before index 4; the odd argc
        // is then refused below.
        for (int i = 2; i + 1 < argc; i += 2)
        {
            if (std::strcmp(argv[i], "--game") == 0)
                game = std::atoi(argv[i + 1]);
            else if (std::strcmp(argv[i], "--inputs") == 0)
                inputs = argv[i + 1];
            else if (std::strcmp(argv[i], "--seconds") == 0)
                seconds = std::atof(argv[i + 1]);
            else
                return Usage();
        }
        // Written as a negated range so that a NaN also fails. The game number is left for
        // PlayMiniGame to check.
        if (argc % 2 != 0 || !inputs || !(seconds > 0.0 && seconds <= 86400.0))
            return Usage();
        return NEquipmentTool::PlayMiniGame(game, inputs, seconds);
    }
    if (std::strcmp(argv[1], "dump") != 0)
        return Usage();
    int failures = 0;
    for (int i = 2; i < argc; ++i)
    {
        std::string out;
        // A failed file is reported and skipped, so the remaining ones are still printed; out
        // holds either the text or the reason.
        if (!NEquipmentTool::DumpEquipmentFile(argv[i], out))
        {
            std::fprintf(stderr, "equipment: %s\n", out.c_str());
            ++failures;
            continue;
        }
        if (argc > 3)
            std::printf("== %s\n", argv[i]);
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return failures ? 1 : 0;
}
