#pragma once
#include "Base/Color.h"
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Physics/PhysicsSystem.h"

#include <vector>

// What the physics debugger needs of the render side: its primitive
// renderer's lines, boxes, markers and axis frames, and the active camera's
// box test. The render engine implements it; tests record.
class IPfxDebugRenderer
{
public:
    virtual ~IPfxDebugRenderer() = default;
    // A depth-tested line, each end in its own colour.
    virtual void DrawLine(const CVector3f& from, const CColor4f& fromColor, const CVector3f& to,
                          const CColor4f& toColor) = 0;
    // The twelve edges of an axis-aligned box.
    virtual void DrawBox(const CVector3f& min, const CVector3f& max, const CColor4f& color) = 0;
    // A point marker.
    virtual void DrawCross(const CVector3f& point, float halfSize, const CColor4f& color) = 0;
    // Three lines of the given length from the translation along the first
    // three rows, each in its axis colour.
    virtual void DrawAxes(const CMatrix4f& transform, float size) = 0;
    // The active camera's frustum and far-distance test.
    virtual bool IsBoxVisible(const CVector3f& min, const CVector3f& max) const = 0;
};

// The physics system's debugger over a debug renderer (not owned). Without a
// renderer nothing is drawn and nothing is visible.
class CPfxDebugger : public CPhysicsSystem::IPfxDebugger
{
public:
    explicit CPfxDebugger(IPfxDebugRenderer* renderer) : m_renderer(renderer) {}

    void DrawTransform(const CMatrix4f& transform, float size) override;
    void DrawLine(const CVector3f& from, const CVector3f& to, uint32_t fromArgb, uint32_t toArgb) override;
    void DrawWhiteLine(const CVector3f& from, const CVector3f& to) override;
    void DrawBox(const CVector3f& min, const CVector3f& max, uint32_t argb) override;
    void DrawCross(const CVector3f& point, float halfSize, uint32_t argb) override;
    bool IsVisible(const CAABB& box) const override;

private:
    IPfxDebugRenderer* m_renderer;
};

// A debug renderer that keeps every primitive as lines, for tests and for
// headless runs that want to look at what was drawn. Its camera is an eye,
// a unit view direction and a far distance.
class CPfxDebugLineRecorder : public IPfxDebugRenderer
{
public:
    struct SLine
    {
        CVector3f from, to;
        CColor4f fromColor, toColor;
    };

    void DrawLine(const CVector3f& from, const CColor4f& fromColor, const CVector3f& to,
                  const CColor4f& toColor) override;
    void DrawBox(const CVector3f& min, const CVector3f& max, const CColor4f& color) override;
    void DrawCross(const CVector3f& point, float halfSize, const CColor4f& color) override;
    void DrawAxes(const CMatrix4f& transform, float size) override;
    bool IsBoxVisible(const CVector3f& min, const CVector3f& max) const override;

    void SetCamera(const CVector3f& eye, const CVector3f& direction, float farDistance);
    const std::vector<SLine>& GetLines() const { return m_lines; }
    void Clear() { m_lines.clear(); }

private:
    std::vector<SLine> m_lines;
    CVector3f m_eye;
    CVector3f m_direction{0.0f, 0.0f, -1.0f};
    float m_far = 1000.0f;
};
