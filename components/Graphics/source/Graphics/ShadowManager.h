#pragma once
#include "Base/PropertyContainerFwd.h"

namespace NGraphicsEngine
{
// The shadow buffers; created with the graphics engine.
class CShadowManager
{
public:
    bool InitializeSystem(const CPropertyContainer* settings)
    {
        (void)settings;
        m_initialized = true;
        return true;
    }
    bool IsInitialized() const { return m_initialized; }

private:
    bool m_initialized = false;
};
} // namespace NGraphicsEngine
