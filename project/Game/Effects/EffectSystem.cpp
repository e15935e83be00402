#include "Game/Effects/EffectSystem.h"

#include "Game/Effects/Effect.h"

CEffectSystem::CEffectSystem() = default;
CEffectSystem::~CEffectSystem() = default;

std::shared_ptr<CEffect> CEffectSystem::GetEffect(int32_t uid)
{
    const auto found = m_holds.find(uid);
    if (found == m_holds.end())
        return nullptr;
    return std::make_shared<CEffect>(uid, found->second);
}

void CEffectSystem::AddDescription(int32_t uid, float hold) { m_holds[uid] = hold; }
