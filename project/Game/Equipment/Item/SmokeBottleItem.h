#pragma once
#include "Base/SendEvent.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/ItemEffect.h"

#include <cstdint>
#include <vector>

class CVector3f;
namespace NParticleSystem
{
class CParticleSystem;
}

// The smoke bottle: each use puffs a small cloud that drifts with the wind,
// so that the player reads the wind's direction.
class CSmokeBottleItem : public CItem
{
    GAMEOBJECT_IDENTITY("CSmokeBottleItem", "CSmokeBottleItem", CItem)
    int32_t GetUpdatePriority() const override { return kHeldItemUpdatePriority; }

    // The cloud's rise and its sideways drift per unit of wind.
    static constexpr float kRise = 0.05f;
    static constexpr float kWindScale = 0.04f;
    static constexpr float kMaxDrift = 0.4f;

    CSmokeBottleItem();
    ~CSmokeBottleItem() override;

    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override;
    void ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap) override;
    void Equip(int32_t attachPoint) override;
    void Unequip(int32_t attachPoint) override;
    bool UpdateHeldItem(float dt, bool showWhenDisabled) override;
    void FollowHolder() override { FollowHolderAttachBone(m_heldAttachPoint); }
    const uint32_t* GetAnimModifier() const override { return &m_animModifier; }
    int32_t GetObjectCategory() const override { return 10; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    // The drift of a cloud in a wind of that strength and direction.
    static CVector3f WindDrift(float strength, const CVector3f& direction);

    uint32_t GetSmokeEffectKey() const { return m_smokeEffectKey; }
    const std::vector<NParticleSystem::CParticleSystem*>& GetSmokeSystems() const { return m_smokeSystems; }
    CSprayComponent& GetSpray() { return m_spray; }

private:
    void ReadSettings(const CPropertyContainer& settings);
    void PuffSmoke();
    void DriftClouds();

    uint32_t m_smokeEffectKey = 0;
    CSendEvent m_useEvent;
    int32_t m_heldAttachPoint = 0;
    uint32_t m_animModifier = 0;
    std::vector<NParticleSystem::CParticleSystem*> m_smokeSystems;
    CSprayComponent m_spray;
};

// A bottle's use needs a count of at least 1, or -1 (never runs out); -2 and
// 0 refuse it.
inline bool CanUseCount(int32_t count) { return count >= 1 || count == -1; }
