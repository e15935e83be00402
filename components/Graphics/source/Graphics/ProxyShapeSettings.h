#pragma once
#include "Base/Vector.h"

#include <array>

// The three capsules of a character's physics proxy (standing, crouching,
// swimming) in the character's own space, y up. A paper-doll type may
// give its own; characters without one use these defaults.
struct SProxyShapeSettings
{
    std::array<float, 3> radius{0.3f, 0.3f, 0.5f};
    std::array<CVector3f, 3> top{CVector3f(0.0f, 1.5f, 0.0f), CVector3f(0.0f, 0.7f, 0.0f),
                                 CVector3f(0.0f, -0.2f, -0.5f)};
    std::array<CVector3f, 3> bottom{CVector3f(0.0f, 0.3f, 0.0f), CVector3f(0.0f, 0.3f, 0.0f),
                                    CVector3f(0.0f, -0.6f, 0.5f)};
    std::array<bool, 3> tilt{false, false, true};
};
