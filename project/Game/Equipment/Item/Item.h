#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "Game/World/Physics/PhysicsGameObject.h"

#include <cstdint>
#include <memory>
#include <string>

class CGameCharacter;
class CItemModelInstance;
namespace Input
{
class CInputActionMap;
}

// The base of every piece of equipment the player carries: a physics game
// object that receives events, knows its item-table entry, its holder and its
// model. The inventory moves it between slots through the operations below.
class CItem : public CPhysicsGameObject, public NEvent::CEventHandler
{
    // An item answers no to CPhysicsGameObject although it derives from it.
    GAMEOBJECT_IDENTITY("CItem", "CItem", CGameObject)

    // The carried items update after the characters that hold them.
    static constexpr int32_t kHeldItemUpdatePriority = 10;
    static constexpr int32_t kDefaultAttachPoint = 9;
    static constexpr int32_t kOtherHandAttachPoint = 43;
    static constexpr float kGravity = 9.81f;

    CItem();
    ~CItem() override;

    // Item operations, in the order derived classes extend them.
    virtual void Setup(int32_t itemIndex, const CPropertyContainer& settings);
    virtual bool IsWeapon() const { return false; }
    virtual bool IsPlaceable() const { return false; }
    virtual void ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap);
    virtual bool IsAvailable() const { return true; }
    virtual bool IsSelectable() const { return true; }
    virtual void Equip(int32_t attachPoint);
    virtual void PutAway();
    virtual void Unequip(int32_t attachPoint);
    virtual bool IsZooming(bool& usesOverlay) const;
    virtual float GetZoomFactor() const { return 1.0f; }
    virtual std::string GetZoomOverlay() const { return {}; }
    virtual void AttachToCharacter(CGameCharacter* character);
    virtual void DetachFromCharacter();
    virtual bool Consume(int32_t amount);
    // 0 for an item without a table entry.
    virtual int32_t GetCount() const;
    virtual void SetModelVisible(bool show);
    virtual bool UpdateHeldItem(float dt, bool showWhenDisabled);
    virtual void FollowHolder() {}
    virtual CMatrix4f& GetItemSpaceTransform(CMatrix4f& out) const { return out; }
    virtual CMatrix4f* GetTransformPointer() { return &m_transform; }
    virtual float GetWeight() const { return 0.0f; }
    virtual const uint32_t* GetAnimModifier() const { return nullptr; }
    virtual int32_t MapKey(int32_t key) const;

    // The object category of the world's queries: 0 for the base.
    virtual int32_t GetObjectCategory() const { return 0; }

    // Game-object operations.
    void SetProperties(const CPropertyContainer& node) override;
    void PostUpdate(float dt) override;
    void Teleport(const CMatrix4f& matrix) override;
    void SetTransform(const CMatrix4f& matrix) override { m_transform = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    IModelInstanceHolder* GetModelInstance() const override;
    void SetEnabled(bool on) override;

    // Events: the base ignores them all.
    void HandleEvent(CEventChannel* channel, void* data) override;

    bool IsModelVisible() const;
    bool IsEnabled() const { return m_enabled; }
    bool IsEquipped() const { return m_equipped; }
    bool IsConsumable() const { return m_consumable; }
    int32_t GetItemIndex() const { return m_itemIndex; }
    int32_t GetIcon() const { return m_icon; }
    int32_t GetAttachPoint() const { return m_attachPoint; }
    CGameCharacter* GetHolder() const { return m_holder; }
    // The item now goes where the holder carries it; null lets it go.
    void SetHolder(CGameCharacter* holder)
    {
        m_holder = holder;
        m_followsHolder = true;
    }
    bool GetWielderCanFreeLook() const { return m_wielderCanFreeLook; }
    float GetReadyZoomFactor() const { return m_readyZoomFactor; }
    CItemModelInstance* GetItemModel() const { return m_modelInstance.get(); }
    const CVector3f& GetRenderPosition() const { return m_renderPosition; }
    void SetRenderPosition(const CVector3f& position) { m_renderPosition = position; }

    // Places the item at the holder's attach bone: the render position
    // relative to the camera, the transform in the world. Only while held
    // and following.
    void FollowHolderAttachBone(const CVector3f& cameraPosition);
    void FollowHolderAttachBone(const CVector3f& cameraPosition, int32_t attachPoint);
    // The same with the active camera's position.
    void FollowHolderAttachBone();
    // The same at another attach point than the item's own.
    void FollowHolderAttachBone(int32_t attachPoint);

    // The input action pressed in this frame, or held (value above 0); false
    // without a map.
    static bool ActionWentDown(Input::CInputActionMap* inputMap, uint32_t action);
    static bool ActionHeld(Input::CInputActionMap* inputMap, uint32_t action);

    // Drops the item from where it is to the rest height.
    void StartFalling(float restHeight);
    bool IsFalling() const { return m_fallTargetHeight > 0.0f; }
    // One step of the fall; only while enabled, loose and falling.
    void UpdateFall(float dt);

protected:
    // Creates the model at the item's matrix, hidden, with its attach record.
    void CreateModel(const std::string& modelName);
    void ReleaseModel();
    void SetConsumable(bool on) { m_consumable = on; }
    void SetItemIndex(int32_t index) { m_itemIndex = index; }
    void SetAttachPoint(int32_t attachPoint) { m_attachPoint = attachPoint; }
    void SetWielderCanFreeLook(bool on) { m_wielderCanFreeLook = on; }
    void SetFollowsHolder(bool on) { m_followsHolder = on; }
    bool FollowsHolder() const { return m_followsHolder; }
    CMatrix4f& Transform() { return m_transform; }
    const CMatrix4f& Transform() const { return m_transform; }

private:
    int16_t m_icon = 0;
    bool m_enabled = false;
    float m_fallVelocity = 0.0f;
    float m_fallTargetHeight = -1.0f;
    CMatrix4f m_transform;
    CVector3f m_renderPosition;
    CGameCharacter* m_holder = nullptr;
    bool m_followsHolder = true;
    std::unique_ptr<CItemModelInstance> m_modelInstance;
    bool m_wielderCanFreeLook = true;
    bool m_equipped = false;
    float m_readyZoomFactor = 1.0f;
    int32_t m_attachPoint = kDefaultAttachPoint;
    int32_t m_itemIndex = -1;
    bool m_consumable = false;
};
