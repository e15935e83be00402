#pragma once
#include "Graphics/ProxyShapeSettings.h"

struct SPfxCharacterShapes;

// The physics proxy's shapes of the settings.
void ToShapes(const SProxyShapeSettings& settings, SPfxCharacterShapes& out);
