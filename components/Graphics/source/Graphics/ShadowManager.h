#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"

#include <cfloat>

namespace NGraphicsEngine
{
class IRenderPass;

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
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    // The pass of buffer 0 or 1 that takes the casters' passes as children.
    IRenderPass* GetShadowPass(int buffer) const { return m_passes[buffer & 1]; }
    // The world box a buffer covers this frame.
    void SetBufferBounds(int buffer, const float box[6])
    {
        for (int i = 0; i < 6; ++i)
            m_bounds[buffer & 1][i] = box[i];
    }
    // Whether a world box (min xyz, max xyz) overlaps what a buffer covers;
    // false while shadows are off.
    bool IsBoxInShadowBuffer(const float box[6], int buffer) const
    {
        if (!m_enabled || buffer < 0 || buffer > 1)
            return false;
        const float* covered = m_bounds[buffer];
        for (int axis = 0; axis < 3; ++axis)
            if (box[axis] > covered[axis + 3] || box[axis + 3] < covered[axis])
                return false;
        return true;
    }

private:
    bool m_initialized = false;
    bool m_enabled = false;
    CMatrix4f m_matrices[2];
    IRenderPass* m_passes[2] = {};
    float m_bounds[2][6] = {{FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX},
                            {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}};
};
} // namespace NGraphicsEngine
