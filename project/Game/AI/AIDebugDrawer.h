#pragma once
#include "AI/DebugDrawer.h"

// The AI library's debug views drawn through the render engine's primitives.
// The engine's text layer takes no strings, so labels are not drawn.
class CEngineAIDebugDrawer final : public NVumAI::IDebugDrawer
{
public:
    // False when there is no render engine to draw into.
    static bool IsAvailable();

    void AddLine(const CVector3f& a, const CVector3f& b, const float colourA[4], const float colourB[4]) override;
    void AddCross(const CVector3f& point, float halfSize, const float colour[4]) override;
    void AddBox(const CVector3f& minimum, const CVector3f& maximum, const float colour[4]) override;
    void AddText(const CVector3f& position, const char* text, const float colour[4]) override
    {
        (void)position, (void)text, (void)colour;
    }
};
