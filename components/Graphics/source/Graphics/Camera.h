#pragma once
#include "Base/Matrix.h"

namespace NGraphicsEngine
{
// The least of a camera the frame needs: its published matrices and a copy
// of the active camera as the frame's snapshot, drawn with reversed depth
// (near 1, far 0).
class CCamera
{
public:
    void EnableReversedDepth(bool enable) { m_reversedDepth = enable; }
    bool IsReversedDepth() const { return m_reversedDepth; }
    float GetAspect() const { return m_aspect; }
    void SetAspect(float aspect) { m_aspect = aspect; }
    float GetFov() const { return m_fov; }
    void SetFov(float fov) { m_fov = fov; }

    // Row-major with row vectors; row 3 of the world is the position, row 2
    // the backward axis.
    CMatrix4f world;
    CMatrix4f previousWorld;
    CMatrix4f view;
    CMatrix4f projection;
    CMatrix4f viewProjection;
    CMatrix4f previousView;
    CMatrix4f previousProjection;
    CMatrix4f previousViewProjection;

private:
    bool m_reversedDepth = false;
    float m_aspect = 4.0f / 3.0f;
    float m_fov = 1.0f;
};
} // namespace NGraphicsEngine
