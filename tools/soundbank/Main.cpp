/*
 * Maps one command to one call of the sound bank library and turns its result into an exit code.
 * The code is 0 on success, 1 when the call fails, with its error text on stderr, and 2 when the
 * arguments don't fit a command.
 */
#include "SoundBankTool.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
int Usage()
{
    std::fputs("usage: soundbank --write <folder>\n"
               "       soundbank --list <bank.fsb|project.sproj>\n"
               "       soundbank --play <bank.fsb> <index> --out <file.wav>\n",
               stderr);
    return 2;
}

int Fail(const std::string& error)
{
    std::fprintf(stderr, "soundbank: %s\n", error.c_str());
    return 1;
}

// Refuses empty text, trailing characters and values beyond 32 bits; index is written only on
// success.
bool ParseIndex(const char* text, uint32_t& index)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (!*text || *end || value > 0xffffffffUL)
        return false;
    index = uint32_t(value);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    std::string error;
    if (command == "--write" && argc == 3)
        return NSoundBankTool::WriteGenerated(argv[2], error) ? 0 : Fail(error);
    if (command == "--list" && argc == 3)
        return NSoundBankTool::ListFile(argv[2], std::cout, error) ? 0 : Fail(error);
    uint32_t index = 0;
    // ParseIndex comes last, so a bad index ends in the usage text.
    if (command == "--play" && argc == 6 && std::string(argv[4]) == "--out" && ParseIndex(argv[3], index))
        return NSoundBankTool::PlayToWav(argv[2], index, argv[5], error) ? 0 : Fail(error);
    return Usage();
}
