/*
 * Passes the physics system's debug drawing on to a render-side renderer, and provides a renderer
 * that records instead of drawing. CPfxDebugger tests its renderer pointer on each call and
 * unpacks ARGB colours on the way. The recorder reduces boxes, crosses and axes to its own
 * DrawLine, so m_lines holds them in call order until Clear. SetCamera affects IsBoxVisible alone
 * and filters nothing that is recorded.
 */
#include "Physics/PfxDebugger.h"

#include <algorithm>

void CPfxDebugger::DrawTransform(const CMatrix4f& transform, float size)
{
    if (m_renderer)
        m_renderer->DrawAxes(transform, size);
}

void CPfxDebugger::DrawLine(const CVector3f& from, const CVector3f& to, uint32_t fromArgb, uint32_t toArgb)
{
    if (m_renderer)
        m_renderer->DrawLine(from, ColorFromARGB(fromArgb), to, ColorFromARGB(toArgb));
}

void CPfxDebugger::DrawWhiteLine(const CVector3f& from, const CVector3f& to)
{
    if (m_renderer)
        m_renderer->DrawLine(from, CColor4f(), to, CColor4f());
}

void CPfxDebugger::DrawBox(const CVector3f& min, const CVector3f& max, uint32_t argb)
{
    if (m_renderer)
        m_renderer->DrawBox(min, max, ColorFromARGB(argb));
}

void CPfxDebugger::DrawCross(const CVector3f& point, float halfSize, uint32_t argb)
{
    if (m_renderer)
        m_renderer->DrawCross(point, halfSize, ColorFromARGB(argb));
}

bool CPfxDebugger::IsVisible(const CAABB& box) const
{
    return m_renderer && m_renderer->IsBoxVisible(box.min, box.max);
}

void CPfxDebugLineRecorder::DrawLine(const CVector3f& from, const CColor4f& fromColor, const CVector3f& to,
                                     const CColor4f& toColor)
{
    m_lines.push_back({from, to, fromColor, toColor});
}

void CPfxDebugLineRecorder::DrawBox(const CVector3f& min, const CVector3f& max, const CColor4f& color)
{
    // Bits 0, 1 and 2 of i choose max over min on x, y and z: corner 5 (binary 101) is (max.x,
    // min.y, max.z).
    auto corner = [&](int i) {
        return CVector3f((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
    };
    // Corners differing in exactly one bit share an edge.
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit))
                DrawLine(corner(i), color, corner(i | bit), color);
}

void CPfxDebugLineRecorder::DrawCross(const CVector3f& point, float halfSize, const CColor4f& color)
{
    // Each arm reaches halfSize to both sides: x = 1 with a halfSize of 0.5 gives a line from 0.5
    // to 1.5.
    for (int axis = 0; axis < 3; ++axis)
    {
        CVector3f offset;
        offset[axis] = halfSize;
        DrawLine(point - offset, color, point + offset, color);
    }
}

void CPfxDebugLineRecorder::DrawAxes(const CMatrix4f& transform, float size)
{
    static const CColor4f kAxisColors[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const CVector3f origin = transform.GetTranslation();
    for (int axis = 0; axis < 3; ++axis)
    {
        CVector3f direction = transform.GetRow(axis);
        // Takes any scale out of the row, so the drawn length depends on size alone.
        direction.Normalize();
        DrawLine(origin, kAxisColors[axis], origin + direction * size, kAxisColors[axis]);
    }
}

void CPfxDebugLineRecorder::SetCamera(const CVector3f& eye, const CVector3f& direction, float farDistance)
{
    m_eye = eye;
    m_direction = direction;
    m_direction.Normalize();
    m_far = farDistance;
}

// There are no side planes: a box far off to the side passes as long as it is ahead and near
// enough.
bool CPfxDebugLineRecorder::IsBoxVisible(const CVector3f& min, const CVector3f& max) const
{
    // In front of the eye: some corner ahead of it; within reach: the box's
    // nearest point no farther than the far distance.
    bool ahead = false;
    for (int i = 0; i < 8; ++i)
    {
        const CVector3f c((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
        ahead = ahead || CVector3f::Dot(c - m_eye, m_direction) > 0.0f;
    }
    // Clamping the eye to the box gives the nearest point; an eye inside gets itself back, at
    // distance 0. With eye.x = 5 and a box from 0 to 2, the nearest x is 2.
    const CVector3f nearest(std::clamp(m_eye.x, min.x, max.x), std::clamp(m_eye.y, min.y, max.y),
                            std::clamp(m_eye.z, min.z, max.z));
    return ahead && (nearest - m_eye).Length() <= m_far;
}
