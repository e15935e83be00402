#pragma once
#include "Graphics/ProxyShapeSettings.h"

struct SPfxCharacterShapes;
namespace NCharacterSystem
{
class CCharacterBaseInfo;
}

// The physics proxy's shapes of the settings.
void ToShapes(const SProxyShapeSettings& settings, SPfxCharacterShapes& out);
// The shapes the info's appearance type gives its characters; the defaults
// without an appearance or when its type cannot be read.
SProxyShapeSettings AppearanceProxyShapes(const NCharacterSystem::CCharacterBaseInfo& info);
