#pragma once
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/ItemEffect.h"

#include <cstdint>

// The record "player_sense_scale" carries: which sense (2, smell), its scale
// and for how long.
struct SPlayerSenseScale
{
    int32_t sense = 2;
    float scale = 1.0f;
    float lifetime = 0.0f;
};
static_assert(sizeof(SPlayerSenseScale) == 12, "three 4-byte fields");

// The scent bottle: an attracting scent draws animals of one type to where
// it was sprayed; a cover scent lowers how well animals smell the player.
class CUrineBottle : public CItem
{
    GAMEOBJECT_IDENTITY("CUrineBottle", "CUrineBottle", CItem)
    int32_t GetUpdatePriority() const override { return kHeldItemUpdatePriority; }

    // The interest point's id for a scent.
    static constexpr int32_t kInterestId = 2;

    CUrineBottle();
    ~CUrineBottle() override;

    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override;
    void ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap) override;
    void Equip(int32_t attachPoint) override;
    void PutAway() override;
    void Unequip(int32_t attachPoint) override;
    bool UpdateHeldItem(float dt, bool showWhenDisabled) override;
    void FollowHolder() override;
    const uint32_t* GetAnimModifier() const override { return &m_animModifier; }
    int32_t GetObjectCategory() const override { return 10; }
    void SetEnabled(bool on) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    bool IsPutAway() const { return m_putAway; }
    bool IsScentAway() const { return m_isScentAway; }
    const CMatrix4f& GetEffectTransform() const { return m_effectTransform; }
    CSprayComponent& GetSpray() { return m_spray; }

private:
    void ReadSettings(const CPropertyContainer& settings);
    void Spray();

    int32_t m_heldAttachPoint = 0;
    uint32_t m_animModifier = 0;
    AnimalTypeId m_animalType;
    int32_t m_attracts = 0;
    float m_initialRadius = 0.0f;
    float m_maxRadius = 100.0f;
    float m_radiusIncrease = 1.0f;
    float m_minRadius = 0.0f;
    float m_lifetime = 30.0f;
    float m_probability = 1.0f;
    bool m_putAway = false;
    bool m_isScentAway = false;
    float m_smellSenseScale = 1.0f;
    CSendEvent m_useEvent;
    CSendEvent m_shakeEvent;
    CSendEvent m_stopShakeEvent;
    CSendEvent m_senseScaleEvent;
    CSprayComponent m_spray;
    CVector3f m_effectOffset;
    CMatrix4f m_effectTransform;
};
