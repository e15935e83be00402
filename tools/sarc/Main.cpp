/*
 * Turns the command line into one call of NSarcTool and its result into an exit status: 0 for
 * success, 1 with a message on stderr for a failed operation, 2 for wrong usage.
 */
#include "SarcTool.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace
{
int Usage()
{
    std::fputs("usage: sarc pack <folder> <output> [--level 0-9]\n"
               "       sarc list <file>\n"
               "       sarc extract <file> <name> [output]\n"
               "A resource set named N is stored as the file N + \"z\".\n",
               stderr);
    return 2;
}

int Fail(const std::string& error)
{
    std::fprintf(stderr, "sarc: %s\n", error.c_str());
    return 1;
}

// Takes exactly one digit, so "10" and "-1" are refused, and leaves level alone on failure.
bool ParseLevel(const std::string& text, int& level)
{
    if (text.size() != 1 || text[0] < '0' || text[0] > '9')
        return false;
    level = text[0] - '0';
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    std::string error;
    if (command == "pack" && (argc == 4 || argc == 6))
    {
        int level = 9;
        if (argc == 6 && (std::string(argv[4]) != "--level" || !ParseLevel(argv[5], level)))
            return Usage();
        return NSarcTool::PackFolder(argv[2], argv[3], level, error) ? 0 : Fail(error);
    }
    if (command == "list" && argc == 3)
        return NSarcTool::ListFile(argv[2], std::cout, error) ? 0 : Fail(error);
    if (command == "extract" && (argc == 4 || argc == 5))
    {
        const std::string name = argv[3];
        // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the
        // whole name; "models\deer.rbm" becomes "deer.rbm".
        const std::string output = argc == 5 ? argv[4] : name.substr(name.find_last_of("\\/") + 1);
        return NSarcTool::ExtractEntry(argv[2], name, output, error) ? 0 : Fail(error);
    }
    return Usage();
}
