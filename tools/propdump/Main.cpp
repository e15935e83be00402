// propdump [--text|--binary] FILE...: prints property files as trees.
#include "PropDump.h"

#include "Base/Debug.h"

#include <cstdio>
#include <cstring>
#include <string>

// Options act on the files after them: in "a --text b" the form of a is detected and b is read as
// text. A file that fails is reported and counted, and the rest are still printed.
int main(int argc, char** argv)
{
    // The readers' diagnostics say what was wrong with a damaged file.
    SetDebugSink([](const char* text) { std::fputs(text, stderr); });
    EPropertyForm form = EPropertyForm::Detect;
    int files = 0;
    // Files are counted ahead of the printing, because the heading before the first one depends on
    // whether more follow.
    for (int i = 1; i < argc; ++i)
        files += argv[i][0] != '-' ? 1 : 0;
    const bool several = files > 1;
    int failures = 0;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--text") == 0)
            form = EPropertyForm::Text;
        else if (std::strcmp(argv[i], "--binary") == 0)
            form = EPropertyForm::Binary;
        else
        {
            std::string out;
            if (!DumpPropertyFile(argv[i], form, out))
            {
                std::fprintf(stderr, "propdump: %s\n", out.c_str());
                ++failures;
                continue;
            }
            if (several)
                std::printf("== %s\n", argv[i]);
            // Written by length, so a zero byte inside a string does not cut the output short.
            std::fwrite(out.data(), 1, out.size(), stdout);
        }
    }
    if (files == 0)
    {
        std::fprintf(stderr, "usage: propdump [--text|--binary] FILE...\n");
        return 2;
    }
    return failures ? 1 : 0;
}
