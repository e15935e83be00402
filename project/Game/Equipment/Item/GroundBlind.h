#pragma once
#include "Base/SendEvent.h"
#include "Game/Equipment/Item/Enterable.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/TreeStand.h"
#include "Game/World/Physics/SimpleRigidObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class CAIAvoidObject;
class CArrow;
class CCharacter;
class CInventory;
class IStandWorld;

// The blind's solid part in the world. The arrows stuck in it are held
// weakly: an arrow that ended on its own is never touched again.
class CGroundBlindObject : public CSimpleRigidObject
{
    GAMEOBJECT_IDENTITY("CGroundBlindObject", "CGroundBlindObject", CSimpleRigidObject)

    void AddArrow(const CArrow& arrow);
    // Ends every arrow still stuck in the blind and forgets them all.
    void ReleaseAttached();
    // The arrows go, then the body and model.
    void Disable();
    size_t GetArrowCount() const { return m_arrows.size(); }

private:
    std::vector<std::weak_ptr<CArrow* const>> m_arrows;
};

// The blind as placed: the hide in the world, the obstacle for the animals,
// the way in and out behind a fade.
class CGroundBlindEnterable final : public IEnterable
{
    RTTI_CLASS_IDENTITY("CGroundBlindEnterable", IEnterable)

    static constexpr float kAvoidRadius = 5.0f;

    explicit CGroundBlindEnterable(IStandWorld& world);
    ~CGroundBlindEnterable() override;
    CGroundBlindEnterable(const CGroundBlindEnterable&) = delete;
    CGroundBlindEnterable& operator=(const CGroundBlindEnterable&) = delete;

    // The "physicsobject" child makes the blind object (switched off), the
    // penalties and factors; the avoid object starts disabled.
    void ReadSettings(const CPropertyContainer& settings);
    void Place(const CMatrix4f& matrix, const std::shared_ptr<CGameObject>& character);

    bool Update() override;
    void RequestExit() override;
    void OnExited() override;
    float GetWobbleFactor() const override { return m_settings.wobbleFactor; }
    float GetSmellSenseFactor() const override { return m_settings.smellSenseFactor; }
    float GetHearingSenseFactor() const override { return m_settings.hearingSenseFactor; }
    bool IsOnStand() const override { return false; }
    int32_t GetPoseCode() const override { return kStanceLookMode; }
    bool AllowsGroundStances() const override { return true; }
    bool IsBackOnGround() const override
    {
        return m_fade.state != SStandFade::kStart && m_fade.state != SStandFade::kFadingOut;
    }
    bool IsOnGroundDuringFade() const override { return true; }

    const SStandFade& GetFade() const { return m_fade; }
    const SStandSettings& GetSettings() const { return m_settings; }
    const std::shared_ptr<CGroundBlindObject>& GetBlindObject() const { return m_blindObject; }
    const std::shared_ptr<CAIAvoidObject>& GetAvoidObject() const { return m_avoidObject; }
    const CMatrix4f& GetPlacement() const { return m_placement; }

private:
    CCharacter* Character() const;
    CInventory* Inventory() const;
    void Enter(CCharacter* character);

    IStandWorld& m_world;
    SStandFade m_fade;
    SStandSettings m_settings;
    CMatrix4f m_placement;
    std::shared_ptr<CGroundBlindObject> m_blindObject;
    std::shared_ptr<CAIAvoidObject> m_avoidObject;
    std::weak_ptr<CGameObject> m_character;
};

// A portable hide the hunter carries and sets up on level ground ahead.
class CGroundBlind : public CItem
{
    GAMEOBJECT_IDENTITY("CGroundBlind", "CGroundBlind", CItem)

    // CheckPlacement's answers.
    static constexpr int32_t kPlacementValid = 0;
    static constexpr int32_t kPlacementWater = 1;
    static constexpr int32_t kPlacementSlope = 2;
    static constexpr int32_t kPlacementOccupied = 3;
    static constexpr float kWaterLevel = 200.0f;

    CGroundBlind();
    // Tests hand in their own world.
    explicit CGroundBlind(IStandWorld& world);
    ~CGroundBlind() override;

    int32_t GetUpdatePriority() const override { return kHeldItemUpdatePriority; }
    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override;
    bool IsPlaceable() const override { return true; }
    int32_t GetObjectCategory() const override { return 10; }
    void ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap) override;
    void Equip(int32_t attachPoint) override;
    void Unequip(int32_t attachPoint) override;
    bool UpdateHeldItem(float dt, bool showWhenDisabled) override;
    void FollowHolder() override { FollowHolderAttachBone(); }
    const uint32_t* GetAnimModifier() const override { return &m_animModifier; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    void ReadSettings(const CPropertyContainer& settings);
    // 0 valid, 1 water under the footprint, 2 too steep, 3 no room.
    int32_t CheckPlacement() const;
    // The preview frame ahead of the camera, on the ground's normal.
    void UpdatePlacement();

    const CMatrix4f& GetPlacement() const { return m_placement; }
    void SetPlacement(const CMatrix4f& placement) { m_placement = placement; }
    bool IsIconShown() const { return m_iconShown; }
    float GetBlindRadius() const { return m_blindRadius; }
    float GetMaxElevationDiff() const { return m_maxElevationDiff; }
    const std::shared_ptr<CGroundBlindEnterable>& GetEnterable() const { return m_enterable; }

private:
    IStandWorld& m_world;
    uint32_t m_animModifier = 0;
    CSendEvent m_useEvent;
    std::shared_ptr<CGroundBlindEnterable> m_enterable;
    float m_blindRadius = 0.5f;
    float m_maxElevationDiff = 0.1f;
    bool m_iconShown = false;
    CMatrix4f m_placement;
};
