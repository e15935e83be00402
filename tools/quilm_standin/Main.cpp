// quilm_standin --make-cert FOLDER: writes ca.pem, server.pem and server.key.
#include "StandinCertificates.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--make-cert") != 0)
    {
        std::fprintf(stderr, "usage: quilm_standin --make-cert FOLDER\n");
        return 2;
    }
    std::string error;
    if (!NQuilmStandin::WriteCertificates(argv[2], error))
    {
        std::fprintf(stderr, "quilm_standin: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
