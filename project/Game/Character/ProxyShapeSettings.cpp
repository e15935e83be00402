#include "Game/Character/ProxyShapeSettings.h"

#include "Physics/PfxCharacterInstance.h"

void SProxyShapeSettings::ToShapes(SPfxCharacterShapes& out) const
{
    for (size_t i = 0; i < 3; ++i)
    {
        out.radius[i] = radius[i];
        out.first[i] = top[i];
        out.second[i] = bottom[i];
        out.transformed[i] = tilt[i];
    }
}
