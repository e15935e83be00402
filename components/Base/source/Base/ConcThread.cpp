/*
 * Runs a job-system thread's entry function while a thread-local pointer holds its record, so that
 * code called from the entry can find it.
 */
#include "Base/ConcThread.h"

namespace Conc
{
namespace
{
thread_local SThreadRecord* t_currentRecord = nullptr;
}

uint32_t ThreadEntry(void* record)
{
    auto* threadRecord = static_cast<SThreadRecord*>(record);
    t_currentRecord = threadRecord;
    if (threadRecord->entry)
        threadRecord->entry(threadRecord->userData);
    t_currentRecord = nullptr;
    return 0;
}

SThreadRecord* GetCurrentThreadRecord() { return t_currentRecord; }
} // namespace Conc
