#pragma once
#include "Base/Debug.h"
#include "Base/Stream.h"

namespace NLibrary
{
// Lifts the file layer's guard on synchronous reads for a scope, reported
// with its reason as every such read is, and puts the saved value back on
// every way out.
class CSyncReadScope
{
public:
    CSyncReadScope(int line, const char* file, const char* reason) : m_saved(g_syncLoadLock)
    {
        g_syncLoadLock = false;
        DebugPrintf("\n-- Enabling CFile sync reading at LINE %d FILE '%s' --\n-- Reason: '%s'.\n", line, file,
                    reason);
    }
    ~CSyncReadScope() { g_syncLoadLock = m_saved; }
    CSyncReadScope(const CSyncReadScope&) = delete;
    CSyncReadScope& operator=(const CSyncReadScope&) = delete;

private:
    bool m_saved;
};
} // namespace NLibrary
