#pragma once
#include "Base/Matrix.h"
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
    // The view-projection of shadow buffer 0 or 1.
    const CMatrix4f& GetShadowMatrix(int buffer) const { return m_matrices[buffer & 1]; }

private:
    bool m_initialized = false;
    CMatrix4f m_matrices[2];
};
} // namespace NGraphicsEngine
