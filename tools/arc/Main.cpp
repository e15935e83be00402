/*
 * Turns the command line into one call of PackFolder, ListArchive or ExtractEntry. Status 0 means
 * success, 1 a failed operation with its error printed, and 2 a command line that fits none of the
 * forms.
 */
#include "ArcPack.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
int Usage()
{
    std::fputs("usage: arc pack <folder> <archive.arc> [--version N]\n"
               "       arc list <archive.arc|archive.tab>\n"
               "       arc extract <archive.arc> <name> [output]\n",
               stderr);
    return 2;
}

int Fail(const std::string& error)
{
    std::fprintf(stderr, "arc: %s\n", error.c_str());
    return 1;
}

// Takes a whole decimal number up to 0xffffffff. Empty text and trailing characters as in "12x"
// are refused, and so is a number too large for strtoull, which then returns its maximum.
bool ParseVersion(const char* text, uint32_t& version)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (!*text || *end || value > 0xffffffffull)
        return false;
    version = static_cast<uint32_t>(value);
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
        std::optional<uint32_t> version;
        if (argc == 6)
        {
            uint32_t value = 0;
            if (std::string(argv[4]) != "--version" || !ParseVersion(argv[5], value))
                return Usage();
            version = value;
        }
        return NArcTool::PackFolder(argv[2], argv[3], version, error) ? 0 : Fail(error);
    }
    // TablePathOf swaps the ending, so data.arc and data.tab both lead to data.tab.
    if (command == "list" && argc == 3)
        return NArcTool::ListArchive(NArcTool::TablePathOf(argv[2]), std::cout, error) ? 0 : Fail(error);
    if (command == "extract" && (argc == 4 || argc == 5))
    {
        const std::string name = argv[3];
        // Without a separator npos + 1 wraps to 0 and the whole name is kept; "Models\deer.mdl"
        // becomes "deer.mdl" in the current folder.
        const std::string output = argc == 5 ? argv[4] : name.substr(name.find_last_of("\\/") + 1);
        return NArcTool::ExtractEntry(argv[2], argv[3], output, error) ? 0 : Fail(error);
    }
    return Usage();
}
