#pragma once
#include "Base/AppSystem.h"

namespace NSoundLibrary
{
// A node of the sound module tree; pausing a module pauses what plays under it.
class CSMod_Base
{
public:
    virtual ~CSMod_Base() = default;
    void Pause(bool pause) { m_paused = pause; }
    bool IsPaused() const { return m_paused; }

private:
    bool m_paused = false;
};

// The root of the module tree.
class CSMod_Root : public CSMod_Base, public CSingle<CSMod_Root>
{
};
} // namespace NSoundLibrary
