#include "Game/Effects/CollisionEffectsExtension.h"

#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Physics/PhysicsSystem.h"

#include <string>
#include <vector>

namespace
{
constexpr const char* kColumnNames[CCollisionEffectsExtension::E_COLUMN_COUNT] = {"impact", "slide", "roll",
                                                                                  "splash"};

uint32_t CollisionKey(const std::string& name) { return CPropertyContainer::MakeKey(name.c_str()); }

bool IsEffectActive(const std::shared_ptr<CEffect>& effect)
{
    return effect && effect->GetState() != CEffect::STATE_STOPPED;
}
} // namespace

CCollisionEffectsExtension::~CCollisionEffectsExtension() = default;

bool CCollisionEffectsExtension::ReadProperties(const CPropertyContainer& node)
{
    for (size_t i = 0; i < m_columns.size(); ++i)
    {
        SColumn& column = m_columns[i];
        node.GetInt(CollisionKey(std::string("collision_effect_id_") + kColumnNames[i]), column.effectId);
        column.inputId = 0;
        node.GetInt(CollisionKey(std::string("collision_effect_input_size_id_") + kColumnNames[i]), column.inputId);
    }
    return HasEffects();
}

bool CCollisionEffectsExtension::HasEffects() const
{
    for (const SColumn& column : m_columns)
        if (column.effectId >= 0)
            return true;
    return false;
}

bool CCollisionEffectsExtension::IsUnderWater(const CVector3f& point)
{
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    const CPhysicsSystem::IPfxSea* sea = physics ? physics->GetSea() : nullptr;
    return sea && sea->GetWaterHeight(point.x, point.z) >= point.y;
}

bool CCollisionEffectsExtension::EnsureEffect(SColumn& column)
{
    if (column.effect)
        return true;
    CEffectSystem* effects = CEffectSystem::GetInstance();
    if (column.effectId < 0 || !effects)
        return false;
    column.effect = effects->GetEffect(column.effectId);
    column.lastStrength = 0.0f;
    return column.effect != nullptr;
}

void CCollisionEffectsExtension::SetStrength(EColumn index, float value)
{
    SColumn& column = m_columns[size_t(index)];
    if (!column.effect || column.inputId < 0)
        return;
    // A weaker knock while the impact sounds does not turn it down.
    if (index == E_IMPACT && !(value > column.lastStrength))
        return;
    column.effect->SetInput(column.inputId, value);
    column.lastStrength = value;
}

void CCollisionEffectsExtension::PlayOneKey(EColumn index, const SEffectInteractionKey& key, float strength,
                                            const CMatrix4f& transform)
{
    SColumn& column = m_columns[size_t(index)];
    if (!EnsureEffect(column))
        return;
    SetStrength(index, strength);
    column.effect->SetTransform(transform);
    if (column.state == E_STARTED || IsEffectActive(column.effect))
        return;
    column.effect->Start(key);
    column.state = E_STARTED;
    ++m_plays[size_t(index)];
}

void CCollisionEffectsExtension::PlayImpact(float strength, const CMatrix4f& transform)
{
    const bool water = IsUnderWater(transform.GetTranslation());
    PlayOneKey(E_IMPACT, {water ? SEffectInteractionKey::kWater : SEffectInteractionKey::kMaterial, 1}, strength,
               transform);
}

void CCollisionEffectsExtension::PlaySplash(float strength, const CMatrix4f& transform)
{
    PlayOneKey(E_SPLASH, {SEffectInteractionKey::kWater, 1}, strength, transform);
}

void CCollisionEffectsExtension::PlayEffect(EColumn index, int32_t a, int32_t b, float strength,
                                            const CMatrix4f& transform)
{
    SColumn& column = m_columns[size_t(index)];
    if (!EnsureEffect(column))
        return;
    SetStrength(index, strength);
    column.effect->SetTransform(transform);
    if (column.state == E_STARTED)
        return;
    std::vector<SEffectInteractionKey> keys = {{SEffectInteractionKey::kMaterial, a},
                                               {SEffectInteractionKey::kMaterial, b}};
    if (IsUnderWater(transform.GetTranslation()))
        keys.push_back({SEffectInteractionKey::kWater, 1});
    // Waiting or releasing: the effect plays out before it starts again.
    if (IsEffectActive(column.effect))
        return;
    column.effect->Start(keys);
    column.state = E_STARTED;
    ++m_plays[size_t(index)];
}

bool CCollisionEffectsExtension::IsImpactActive() const
{
    const SColumn& impact = m_columns[E_IMPACT];
    return impact.effect && impact.inputId >= 0 && IsEffectActive(impact.effect);
}

bool CCollisionEffectsExtension::IsActive(EColumn column) const
{
    return IsEffectActive(m_columns[size_t(column)].effect);
}

void CCollisionEffectsExtension::SetTransform(const CMatrix4f& transform)
{
    for (SColumn& column : m_columns)
        if (column.effect)
            column.effect->SetTransform(transform);
}

void CCollisionEffectsExtension::Update(float dt)
{
    for (SColumn& column : m_columns)
    {
        if (!column.effect)
        {
            column.state = E_IDLE;
            continue;
        }
        if (!IsEffectActive(column.effect))
        {
            // One ended effect per update; the later columns wait a frame.
            column.effect.reset();
            column.state = E_IDLE;
            return;
        }
        switch (column.state)
        {
        case E_STARTED:
            column.state = E_WAITING;
            column.timer = 0.0f;
            break;
        case E_WAITING:
            column.timer += dt;
            if (column.timer > column.releaseDelay)
            {
                column.effect->Stop(false);
                column.state = E_RELEASING;
                column.timer = 0.0f;
            }
            break;
        case E_RELEASING:
            column.timer = 0.0f;
            break;
        default:
            break;
        }
    }
}
