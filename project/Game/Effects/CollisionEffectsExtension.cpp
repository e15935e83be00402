#include "Game/Effects/CollisionEffectsExtension.h"

#include "Base/PropertyContainer.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"

namespace
{
constexpr const char* kColumnKeys[CCollisionEffectsExtension::E_COLUMN_COUNT] = {
    "collision_effect_id_impact", "collision_effect_id_slide", "collision_effect_id_roll",
    "collision_effect_id_splash"};
} // namespace

void CCollisionEffectsExtension::ReadSettings(const CPropertyContainer& node)
{
    for (size_t column = 0; column < m_ids.size(); ++column)
        node.GetInt(CPropertyContainer::MakeKey(kColumnKeys[column]), m_ids[column]);
}

void CCollisionEffectsExtension::PlayEffect(EColumn column, float strength, const CMatrix4f& frame)
{
    const int32_t id = m_ids[size_t(column)];
    CEffectSystem* effects = CEffectSystem::GetInstance();
    if (id == -1 || !effects)
        return;
    std::shared_ptr<CEffect> effect = effects->GetEffect(id);
    if (!effect)
        return;
    effect->SetTransform(frame);
    effect->Start();
    m_playing[size_t(column)] = std::move(effect);
    ++m_plays[size_t(column)];
    m_lastStrength = strength;
}

bool CCollisionEffectsExtension::IsPlaying(EColumn column) const
{
    const std::shared_ptr<CEffect>& effect = m_playing[size_t(column)];
    return effect && effect->GetState() != CEffect::STATE_STOPPED;
}

void CCollisionEffectsExtension::Update(float dt)
{
    for (std::shared_ptr<CEffect>& effect : m_playing)
    {
        if (!effect)
            continue;
        effect->Update(dt);
        if (effect->GetState() == CEffect::STATE_STOPPED)
            effect.reset();
    }
}

void CCollisionEffectsExtension::OnMove(const CMatrix4f& world)
{
    for (const std::shared_ptr<CEffect>& effect : m_playing)
        if (effect)
            effect->SetTransform(world);
}
