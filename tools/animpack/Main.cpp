// animpack: writes animation and skeleton files from their text form and
// prints them back.
#include "AnimPack.h"
#include "AnimPlay.h"

#include "platform/Animation/AnimationFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace
{
int Usage()
{
    std::fputs("usage: animpack build <description.txt> <output>\n"
               "       animpack print <file>\n"
               "       animpack play <data folder> <frames> [--deer] [ACT@seconds ...]\n",
               stderr);
    return 2;
}

// Hands back 1 so that a caller can return it straight from main, while Usage gives 2; a script
// can tell failed work from a wrong command line.
int Fail(const std::string& error)
{
    std::fprintf(stderr, "animpack: %s\n", error.c_str());
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    // Past this check argv[1] and argv[2] exist, and each command below checks its own argument
    // count.
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    std::string error;
    if (command == "build" && argc == 4)
    {
        std::ifstream in(argv[2]);
        if (!in)
            return Fail(std::string("cannot open ") + argv[2]);
        // The extra parentheses round the first iterator matter: without them the line would
        // declare a function called text.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return NAnimPack::Build(text, argv[3], error) ? 0 : Fail(error);
    }
    if (command == "print" && argc == 3)
    {
        NPlatform::SAnimContainer container;
        if (!NAnimPack::ReadFile(argv[2], container, error))
            return Fail(error);
        std::cout << NAnimPack::Print(container);
        return 0;
    }
    if (command == "play" && argc >= 4)
    {
        NAnimPack::SPlaySettings settings;
        settings.dataFolder = argv[2];
        settings.frames = std::atoi(argv[3]);
        // atoi gives 0 for a word without a leading number, so "abc" is refused here together with
        // 0 and negative counts.
        if (settings.frames <= 0 || settings.frames > 100000)
            return Fail(std::string("bad frame count ") + argv[3]);
        int first = 4;
        // The flag counts only right after the frame count; in a later place it goes to
        // ParsePlayAct like any act.
        if (argc > 4 && std::string(argv[4]) == "--deer")
        {
            NAnimPack::UseDeer(settings);
            first = 5;
        }
        for (int i = first; i < argc; ++i)
        {
            NAnimPack::SPlayAct act;
            if (!NAnimPack::ParsePlayAct(argv[i], act))
                return Fail(std::string("bad act ") + argv[i] + " (ACT_NAME@seconds)");
            settings.acts.push_back(act);
        }
        return NAnimPack::Play(settings, std::cout, error) ? 0 : Fail(error);
    }
    // Reached by an unknown command and by a known one with the wrong number of arguments.
    return Usage();
}
