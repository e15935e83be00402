// animscript write OUT TEXT: compiles a script description (see
// AnimScriptWriter.h) into a binary animation script.
// animscript print FILE...: describes each script as the game reads it.
#include "AnimScriptPrint.h"
#include "AnimScriptWriter.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Binary mode keeps every byte as it stands in the file. An empty file that opens gives true with
// empty bytes; a file that cannot be opened gives false and leaves bytes alone.
bool ReadAnimScriptFile(const char* path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// Status 2 tells a wrong command line apart from 1, which stands for a file that failed.
int Usage()
{
    std::fprintf(stderr, "usage: animscript write OUT.acsb DESCRIPTION.txt | animscript print FILE...\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    if (command == "write" && argc == 4)
    {
        std::string text, error;
        if (!ReadAnimScriptFile(argv[3], text))
        {
            std::fprintf(stderr, "animscript: cannot read %s\n", argv[3]);
            return 1;
        }
        NAnimScript::CScriptWriter writer;
        if (!NAnimScript::CompileScript(text, writer, error))
        {
            std::fprintf(stderr, "animscript: %s: %s\n", argv[3], error.c_str());
            return 1;
        }
        // OUT is first touched here, after the whole text has compiled, so a faulty description
        // leaves an existing script as it was.
        if (!writer.Save(argv[2]))
        {
            std::fprintf(stderr, "animscript: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (command != "print")
        return Usage();
    // One failed file turns the status to 1 for good, but the loop goes on and describes the
    // others.
    int status = 0;
    for (int index = 2; index < argc; ++index)
    {
        std::string bytes, out;
        if (!ReadAnimScriptFile(argv[index], bytes))
        {
            std::fprintf(stderr, "animscript: cannot read %s\n", argv[index]);
            status = 1;
            continue;
        }
        if (!NAnimScript::DescribeScript(bytes, argv[index], out))
            status = 1;
        // Printed on failure too, since DescribeScript leaves its refusal in out.
        std::fputs(out.c_str(), stdout);
    }
    return status;
}
