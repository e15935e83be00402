/*
 * Packs a build's date and hour into one integer; minutes and seconds are ignored.
 */
#include "Base/BuildVersion.h"

#include <cstdio>
#include <cstring>

int GetBuildVersionNumber(const char* date, const char* time)
{
    static const char kMonths[] = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    char month[4] = {};
    int day = 0;
    int year = 0;
    int hour = 0;
    if (!date || !time || std::sscanf(date, "%3s %d %d", month, &day, &year) != 3 ||
        std::sscanf(time, "%d", &hour) != 1)
        return 0;
    // Each name takes four characters, so "Aug" at offset 28 gives 7; an unknown month counts as
    // January.
    const char* found = std::strstr(kMonths, month);
    const int monthIndex = found ? int(found - kMonths) / 4 : 0;
    return (((year - 2008) * 365 + monthIndex) * 31 + day) * 24 + hour;
}

int GetBuildVersion() { return GetBuildVersionNumber(__DATE__, __TIME__); }
