/*
 * Finds the proxy shape settings for a character's appearance type and copies settings into the
 * form the physics proxy takes.
 */
#include "Game/Character/ProxyShapeSettings.h"

#include "Game/Character/CharacterBase.h"
#include "Graphics/CharacterPDType.h"
#include "Graphics/PDManager.h"
#include "Physics/PfxCharacterInstance.h"

void ToShapes(const SProxyShapeSettings& settings, SPfxCharacterShapes& out)
{
    // Index i names the same shape in all four arrays, so top, bottom, radius and tilt must be
    // copied together.
    for (size_t i = 0; i < 3; ++i)
    {
        out.radius[i] = settings.radius[i];
        out.first[i] = settings.top[i];
        out.second[i] = settings.bottom[i];
        out.transformed[i] = settings.tilt[i];
    }
}

SProxyShapeSettings AppearanceProxyShapes(const NCharacterSystem::CCharacterBaseInfo& info)
{
    NPaperDoll::CPDManager* dolls = NPaperDoll::CPDManager::GetInstance();
    if (info.appearanceType.empty() || !dolls)
        return {};
    // The manager's stand-in for an unreadable type keeps the defaults.
    const std::shared_ptr<NPaperDoll::CCharacterPDType> type = dolls->ReadPaperDoll(info.appearanceType);
    // A null type falls back to default settings too.
    return type ? type->proxyShapeSettings : SProxyShapeSettings();
}
