#pragma once

// A build's number from the compiler's date ("Aug 18 2011") and time
// ("10:00:00"): hours counted from 2008 by 365-day years and 31-day months.
// 0 for a date or time it cannot read.
int GetBuildVersionNumber(const char* date, const char* time);
// This build's number, as the service and the version file see it.
int GetBuildVersion();
