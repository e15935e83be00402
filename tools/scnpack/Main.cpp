// scnpack write PACKAGE FILE...   packs the files under their own names
// scnpack list PACKAGE            one line per entry: name, size, CRC-32
#include "ScnPack.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

// Exits with 0 on success, 1 when a file or package is refused and 2 for wrong usage.
int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "list") == 0 && argc == 3)
    {
        std::string package, listing, error;
        if (!NScnPack::ReadFile(argv[2], package))
        {
            std::fprintf(stderr, "scnpack: cannot read %s\n", argv[2]);
            return 1;
        }
        if (!NScnPack::ListPackage(package, listing, error))
        {
            std::fprintf(stderr, "scnpack: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        // Printed only once the whole package has been accepted, so a bad entry leaves stdout
        // empty.
        std::fputs(listing.c_str(), stdout);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "write") == 0)
    {
        NScnPack::Entries entries;
        // With no files after the package name the loop does nothing, and a package with a count
        // of 0 is written.
        for (int i = 3; i < argc; ++i)
        {
            std::string bytes;
            if (!NScnPack::ReadFile(argv[i], bytes))
            {
                std::fprintf(stderr, "scnpack: cannot read %s\n", argv[i]);
                return 1;
            }
            // Folders are dropped: maps/a.txt is stored as a.txt.
            entries.emplace_back(std::filesystem::path(argv[i]).filename().string(), bytes);
        }
        std::string package, error;
        // A refused entry stops before WriteFile opens the output. If the writing fails instead,
        // error is empty and only the path is shown.
        if (!NScnPack::BuildPackage(entries, package, error) || !NScnPack::WriteFile(argv[2], package))
        {
            std::fprintf(stderr, "scnpack: cannot write %s %s\n", argv[2], error.c_str());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: scnpack write PACKAGE FILE... | scnpack list PACKAGE\n");
    return 2;
}
