#pragma once
#include "Base/SendEvent.h"
#include "Game/Equipment/Item/Enterable.h"
#include "Game/Equipment/Item/Item.h"
#include "System/Landscape/VegetationModel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CCharacter;
class CGameObject;
class CInventory;
class IStandWorld;

// The fade of a placed stand: 1 starts the fade to black, 2 waits for the
// black, 3 waits for the way back; 0 idle. Shared by the tree stand and the
// ground blind.
struct SStandFade
{
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kStart = 1;
    static constexpr int32_t kFadingOut = 2;
    static constexpr int32_t kFadingIn = 3;
    static constexpr int32_t kEntering = 0;
    static constexpr int32_t kLeaving = 1;
    // The inventory's large-equipment slot, locked while a stand is placed.
    static constexpr int32_t kLargeEquipmentSlot = 8;

    int32_t state = kIdle;
    int32_t direction = kEntering;
};

// The carried stand leaves the character's hands as he takes his place:
// the large-equipment item is put away and hidden, no slot stays current.
void TakeStandFromHands(CCharacter* character);

// The mount and unmount penalties and the perception factors every placed
// stand reads from its settings.
struct SStandSettings
{
    float mountPenaltyThreat = 0.5f;
    float mountPenaltyRadius = 50.0f;
    float unmountPenaltyThreat = 0.5f;
    float unmountPenaltyRadius = 50.0f;
    float wobbleFactor = 1.0f;
    float hearingSenseFactor = 1.0f;
    float smellSenseFactor = 1.0f;

    void Read(const CPropertyContainer& settings);
};

// The tree stand as placed: the seat on the trunk, the climb up and down
// behind a fade, and the alarm it raises among the animals.
class CTreeStandEnterable final : public IEnterable, public CVegetationModel::SHandler
{
    RTTI_CLASS_IDENTITY("CTreeStandEnterable", IEnterable)

    explicit CTreeStandEnterable(IStandWorld& world);
    ~CTreeStandEnterable() override;
    CTreeStandEnterable(const CTreeStandEnterable&) = delete;
    CTreeStandEnterable& operator=(const CTreeStandEnterable&) = delete;

    // "stand_model", the penalties and factors, the distances and
    // "unmount_event_name".
    void ReadSettings(const CPropertyContainer& settings);
    // Fixes the seat there and starts the climb of the character.
    void Place(const CMatrix4f& matrix, const std::shared_ptr<CGameObject>& character);
    // The tree the seat goes on; null forgets it.
    void SetTree(CVegetationModel* tree);
    CVegetationModel* GetTree() const { return m_tree; }

    bool Update() override;
    void RequestExit() override;
    void OnExited() override;
    float GetWobbleFactor() const override { return m_settings.wobbleFactor; }
    float GetSmellSenseFactor() const override { return m_settings.smellSenseFactor; }
    float GetHearingSenseFactor() const override { return m_settings.hearingSenseFactor; }
    bool IsOnStand() const override;
    int32_t GetPoseCode() const override;
    bool AllowsGroundStances() const override { return false; }
    bool IsBackOnGround() const override;
    bool IsOnGroundDuringFade() const override;

    void OnVegetationModelReleased(CVegetationModel& model) override;

    const SStandFade& GetFade() const { return m_fade; }
    const SStandSettings& GetSettings() const { return m_settings; }
    const CMatrix4f& GetStandMatrix() const { return m_standMatrix; }
    bool IsStandVisible() const { return m_standVisible; }
    float GetPlayerDistanceFromTrunk() const { return m_playerDistanceFromTrunk; }
    float GetPlayerHeightAboveStand() const { return m_playerHeightAboveStand; }

private:
    CCharacter* Character() const;
    CInventory* Inventory() const;
    void ClimbUp(CCharacter* character);
    void ClimbDown(CCharacter* character);
    void ShowStand(bool show);
    void SetTreeSway(bool on);
    // The character's hold on the stand: motion, collision, in-stand flag.
    static void SetOnStand(CCharacter& character, bool on);

    IStandWorld& m_world;
    SStandFade m_fade;
    SStandSettings m_settings;
    float m_playerDistanceFromTrunk = 0.25f;
    float m_playerHeightAboveStand = 0.25f;
    std::unique_ptr<CItemModelInstance> m_standModel;
    CMatrix4f m_standMatrix;
    bool m_standVisible = false;
    CVegetationModel* m_tree = nullptr;
    std::string m_unmountEventName;
    std::weak_ptr<CGameObject> m_character;
};

// A stand the hunter fixes to a tree in front of him and climbs.
class CTreeStand : public CItem
{
    GAMEOBJECT_IDENTITY("CTreeStand", "CTreeStand", CItem)

    static constexpr float kClearanceLength = 2.0f;
    static constexpr float kClearanceOffset = 0.5f;

    CTreeStand();
    // Tests hand in their own world.
    explicit CTreeStand(IStandWorld& world);
    ~CTreeStand() override;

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
    // Whether the tree ahead takes the stand; on success the placement and
    // the enterable's tree are set.
    bool CanMount();

    const CMatrix4f& GetPlacement() const { return m_placement; }
    bool IsMountIconShown() const { return m_mountIconShown; }
    const std::shared_ptr<CTreeStandEnterable>& GetEnterable() const { return m_enterable; }
    float GetMaxTreeAngle() const { return m_maxTreeAngle; }
    float GetRayCastLength() const { return m_rayCastLength; }
    // 0 when the key has no height.
    float GetClimbHeight(uint32_t modelKey) const;

private:
    IStandWorld& m_world;
    int32_t m_heldAttachPoint = 0;
    uint32_t m_animModifier = 0;
    CSendEvent m_useEvent;
    float m_rayCastLength = 3.0f;
    float m_maxTreeAngle = 20.0f;
    std::map<uint32_t, float> m_climbHeights;
    CMatrix4f m_placement;
    bool m_mountIconShown = false;
    std::shared_ptr<CTreeStandEnterable> m_enterable;
};
