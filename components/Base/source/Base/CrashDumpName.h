#pragma once
#include <string>

// The next crash-dump file name in folder (created when missing; "." when it
// cannot be): folder\depot_product_vYYYYMMDD_tHHMMSS_counter_process_thread.dmp.
// The counter starts at 1 and grows with every name made.
std::string MakeCrashDumpPath(const std::string& folder);
