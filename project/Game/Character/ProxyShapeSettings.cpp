#include "Game/Character/ProxyShapeSettings.h"

#include "Physics/PfxCharacterInstance.h"

void ToShapes(const SProxyShapeSettings& settings, SPfxCharacterShapes& out)
{
    for (size_t i = 0; i < 3; ++i)
    {
        out.radius[i] = settings.radius[i];
        out.first[i] = settings.top[i];
        out.second[i] = settings.bottom[i];
        out.transformed[i] = settings.tilt[i];
    }
}
