// quilm_standin: the online service's local stand-in.
//   --make-cert FOLDER         writes ca.pem, server.pem and server.key
//   [--data FOLDER] [--fault METHOD:KIND[:COUNT]]... --run COMMAND [ARGS...]
//                              serves the data folder's service (default .),
//                              runs the command with {port} filled in and
//                              NO_PROXY set for loopback, stops and returns
//                              the command's exit code
#include "StandinCertificates.h"
#include "StandinServer.h"

#include "platform/System/Process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: quilm_standin --make-cert FOLDER\n"
                         "       quilm_standin [--data FOLDER] [--fault METHOD:KIND[:COUNT]]... "
                         "--run COMMAND [ARGS...]\n");
    return 2;
}

std::string FillPort(std::string text, int port)
{
    const std::string placeholder = "{port}";
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
        text.replace(at, placeholder.size(), std::to_string(port));
    return text;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--make-cert") == 0)
    {
        std::string error;
        if (NQuilmStandin::WriteCertificates(argv[2], error))
            return 0;
        std::fprintf(stderr, "quilm_standin: %s\n", error.c_str());
        return 1;
    }

    std::string data = ".";
    NQuilmStandin::CStandin standin;
    int arg = 1;
    for (; arg < argc && std::strcmp(argv[arg], "--run") != 0; ++arg)
    {
        if (std::strcmp(argv[arg], "--data") == 0 && arg + 1 < argc)
        {
            data = argv[++arg];
            continue;
        }
        std::string method;
        NQuilmStandin::SFault fault;
        if (std::strcmp(argv[arg], "--fault") == 0 && arg + 1 < argc &&
            NQuilmStandin::ParseFault(argv[arg + 1], method, fault))
        {
            standin.SetFault(method, fault);
            ++arg;
            continue;
        }
        return Usage();
    }
    if (arg + 1 >= argc)
        return Usage();

    std::string error;
    if (!standin.Start(data, error))
    {
        std::fprintf(stderr, "quilm_standin: %s\n", error.c_str());
        return 1;
    }
    std::printf("quilm_standin: serving https://127.0.0.1:%d\n", standin.GetPort());
    std::fflush(stdout);

    // Loopback never goes through a proxy.
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    std::vector<std::string> arguments;
    for (int i = arg + 2; i < argc; ++i)
        arguments.push_back(FillPort(argv[i], standin.GetPort()));
    long process = 0;
    int code = 127;
    if (NPlatform::StartProcess(FillPort(argv[arg + 1], standin.GetPort()), arguments, std::string(),
                                &process))
        code = NPlatform::WaitForProcess(process);
    else
        std::fprintf(stderr, "quilm_standin: cannot start %s\n", argv[arg + 1]);
    standin.Stop();
    return code;
}
