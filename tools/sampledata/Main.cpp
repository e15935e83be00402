// sampledata FOLDER: writes the sample data folder the game runs on.
#include "SampleData.h"

#include "Base/Debug.h"

#include <cstdio>

int main(int argc, char** argv)
{
    SetDebugSink(&DebugToStderr);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: sampledata FOLDER\n");
        return 2;
    }
    std::string error;
    if (!NSampleData::WriteSampleData(argv[1], error))
    {
        std::fprintf(stderr, "sampledata: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
