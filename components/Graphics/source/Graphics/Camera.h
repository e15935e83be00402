#pragma once

namespace NGraphicsEngine
{
// The least of a camera the frame needs: a copy of the active camera is the
// frame's snapshot, drawn with reversed depth (near 1, far 0).
class CCamera
{
public:
    void EnableReversedDepth(bool enable) { m_reversedDepth = enable; }
    bool IsReversedDepth() const { return m_reversedDepth; }
    float GetAspect() const { return m_aspect; }
    void SetAspect(float aspect) { m_aspect = aspect; }

private:
    bool m_reversedDepth = false;
    float m_aspect = 4.0f / 3.0f;
};
} // namespace NGraphicsEngine
