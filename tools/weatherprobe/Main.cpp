// weatherprobe --frames N --severity S
#include "WeatherProbe.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    NWeatherProbe::SOptions options;
    for (int i = 1; i < argc; ++i)
    {
        char* end = nullptr;
        // A flag given last, without a value, fails this test and ends up at the usage message.
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
        {
            const long frames = std::strtol(argv[++i], &end, 10);
            // A nonzero *end means text was left after the number, as in "12x". The upper limit
            // also makes the cast to int lossless.
            if (*end || frames < 0 || frames > 10000000)
            {
                std::cerr << "weatherprobe: --frames takes a count from 0 to 10000000\n";
                return 2;
            }
            options.frames = int(frames);
        }
        else if (std::strcmp(argv[i], "--severity") == 0 && i + 1 < argc)
        {
            options.severity = std::strtof(argv[++i], &end);
            // Written as a negated range check so that "nan", which strtof accepts, is refused
            // too: both comparisons are false for it.
            if (*end || !(options.severity >= -10.0f && options.severity <= 10.0f))
            {
                std::cerr << "weatherprobe: --severity takes a number from -10 to 10\n";
                return 2;
            }
        }
        else
        {
            std::cerr << "usage: weatherprobe [--frames N] [--severity S]\n";
            return 2;
        }
    }
    return NWeatherProbe::Run(options, std::cout);
}
