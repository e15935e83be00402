/*
 * Runs an item's one-shot effects: Start fetches an instance on first use, Follow moves it each
 * frame and drops it once stopped, so the next Start fetches a fresh one.
 */
#include "Game/Equipment/Item/ItemEffect.h"

#include "Base/PropertyContainer.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"

CItemEffectComponent::~CItemEffectComponent() = default;

void CItemEffectComponent::Start(const CMatrix4f& matrix)
{
    if (m_effectId == -1)
        return;
    if (!m_instance)
    {
        if (CEffectSystem* effects = CEffectSystem::GetInstance())
            m_instance = effects->GetEffect(m_effectId);
        // Just a new instance is placed here; one still held keeps the matrix from the last
        // Follow.
        if (m_instance)
            m_instance->SetTransform(matrix);
    }
    if (m_instance)
        m_instance->Start();
}

void CItemEffectComponent::Stop()
{
    // The instance is kept after Stop; Follow releases it when its state reaches STATE_STOPPED.
    if (m_instance && m_instance->GetState() == CEffect::STATE_PLAYING)
        m_instance->Stop(false);
}

void CItemEffectComponent::Follow(const CMatrix4f& matrix)
{
    if (!m_instance)
        return;
    if (m_instance->GetState() == CEffect::STATE_STOPPED)
    {
        m_instance.reset();
        return;
    }
    m_instance->SetTransform(matrix);
}

void CSprayComponent::ReadSettings(const CPropertyContainer& settings)
{
    // Preset to -1, the id with which Start does nothing.
    int32_t spray = -1;
    int32_t shake = -1;
    settings.GetInt(CPropertyContainer::MakeKey("spray_effect_id"), spray);
    settings.GetInt(CPropertyContainer::MakeKey("shake_effect_id"), shake);
    m_spray.SetEffectId(spray);
    m_shake.SetEffectId(shake);
}

void CSprayComponent::Update(const CMatrix4f& matrix)
{
    m_spray.Follow(matrix);
    m_shake.Follow(matrix);
}
