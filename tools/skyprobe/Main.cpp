// skyprobe [DATA] --hours 0,6,12,18 [--severity S] [--prefix NAME] [--no-pictures]
// skyprobe [DATA] --zone Z [--border B] [--hours LIST]
#include "SkyProbe.h"

#include <cstring>
#include <iostream>

// An option that takes a value is matched only when another argument follows it, so a trailing
// "--hours" falls through to the last branch. That branch clears hoursGiven and ends the loop. A
// bad value returns 2 at once, while the codes from Run and RunZone are passed on unchanged.
int main(int argc, char** argv)
{
    NSkyProbe::SOptions options;
    // Kept apart from options.hours because the two modes treat a missing list differently: zone
    // mode fills in four hours, the sky mode prints the usage.
    bool hoursGiven = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--hours") == 0 && i + 1 < argc)
        {
            if (!NSkyProbe::ParseHours(argv[++i], options.hours))
            {
                std::cerr << "skyprobe: hours are numbers from 0 to 24 separated by commas\n";
                return 2;
            }
            hoursGiven = true;
        }
        else if (std::strcmp(argv[i], "--severity") == 0 && i + 1 < argc)
        {
            if (!NSkyProbe::ParseSeverity(argv[++i], options.severity))
            {
                std::cerr << "skyprobe: the severity is a number from 0 to 3\n";
                return 2;
            }
        }
        else if (std::strcmp(argv[i], "--zone") == 0 && i + 1 < argc)
        {
            // The limit is inclusive, so 15 is accepted and 16 refused. A parsed zone is never
            // negative, which lets the default of -1 mean that no zone was asked for.
            if (!NSkyProbe::ParseBounded(argv[++i], 15, options.zone))
            {
                std::cerr << "skyprobe: the zone is a number from 0 to 15\n";
                return 2;
            }
        }
        else if (std::strcmp(argv[i], "--border") == 0 && i + 1 < argc)
        {
            if (!NSkyProbe::ParseBounded(argv[++i], 3, options.border))
            {
                std::cerr << "skyprobe: the border is a number from 0 to 3\n";
                return 2;
            }
        }
        else if (std::strcmp(argv[i], "--prefix") == 0 && i + 1 < argc)
            options.prefix = argv[++i];
        else if (std::strcmp(argv[i], "--no-pictures") == 0)
            options.pictures = false;
        else if (argv[i][0] != '-')
            options.data = argv[i];
        else
            hoursGiven = false, i = argc;
    }
    // A zone takes precedence over the sky run, whatever the order of the arguments.
    if (options.zone >= 0)
    {
        if (!hoursGiven)
            options.hours = {0.0f, 6.0f, 12.0f, 18.0f};
        return NSkyProbe::RunZone(options, std::cout, std::cerr);
    }
    if (!hoursGiven)
    {
        std::cerr << "usage: skyprobe [DATA] --hours 0,6,12,18 [--severity S] [--prefix NAME] [--no-pictures]\n"
                     "       skyprobe [DATA] --zone Z [--border B] [--hours LIST]\n";
        return 2;
    }
    return NSkyProbe::Run(options, std::cout, std::cerr);
}
