#pragma once
#include <string>

// Where engine parts hand a block of statistics text to be shown at a screen
// position. Nothing draws it yet: the hook keeps the last text so that it can
// be inspected.
using StatisticsDisplayHook = void (*)(const char* text, int x, int y);

extern StatisticsDisplayHook g_statisticsDisplayHook;

struct SStatisticsText
{
    std::string text;
    int x = 0;
    int y = 0;
};
// The text the default hook last received.
const SStatisticsText& GetLastStatisticsText();
