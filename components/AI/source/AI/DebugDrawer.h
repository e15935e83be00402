#pragma once
#include "Base/Vector.h"

namespace NVumAI
{
// Where the library's debug views draw; the game hands in one that forwards
// to its renderer, since the library may not reach the graphics engine.
class IDebugDrawer
{
public:
    virtual ~IDebugDrawer() = default;
    virtual void AddLine(const CVector3f& a, const CVector3f& b, const float colourA[4], const float colourB[4]) = 0;
    virtual void AddCross(const CVector3f& point, float halfSize, const float colour[4]) = 0;
    virtual void AddBox(const CVector3f& minimum, const CVector3f& maximum, const float colour[4]) = 0;
    virtual void AddText(const CVector3f& position, const char* text, const float colour[4]) = 0;
};
} // namespace NVumAI
