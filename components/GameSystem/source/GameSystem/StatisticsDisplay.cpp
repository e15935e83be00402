/*
 * Keeps the last statistics text and position behind a replaceable hook; GetLastStatisticsText
 * shows only what the default hook received.
 */
#include "GameSystem/StatisticsDisplay.h"

namespace
{
SStatisticsText g_lastStatistics;

void KeepStatisticsText(const char* text, int x, int y)
{
    // A std::string must not be assigned a null pointer, so null becomes empty text.
    g_lastStatistics.text = text ? text : "";
    g_lastStatistics.x = x;
    g_lastStatistics.y = y;
}
} // namespace

StatisticsDisplayHook g_statisticsDisplayHook = &KeepStatisticsText;

const SStatisticsText& GetLastStatisticsText() { return g_lastStatistics; }
