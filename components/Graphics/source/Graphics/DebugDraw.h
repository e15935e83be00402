#pragma once
// Debug shapes that game code draws while the global debug-draw switch is
// on. Callers hold the drawer they are given, so tests can record.
#include "Base/Vector.h"

namespace NGraphicsEngine
{
class IDebugDrawer
{
public:
    virtual ~IDebugDrawer() = default;
    // The global debug-draw switch.
    virtual bool IsOn() const = 0;
    virtual void DrawLine(const CVector3f& from, const CVector3f& to, const float colour[4]) = 0;
    virtual void DrawSphere(const CVector3f& centre, float radius, const float colour[4]) = 0;
    virtual void DrawCross(const CVector3f& point, float halfSize, const float colour[4]) = 0;
};

// The render engine's switch and primitives; off and silent without an engine.
IDebugDrawer& GetEngineDebugDrawer();
} // namespace NGraphicsEngine
