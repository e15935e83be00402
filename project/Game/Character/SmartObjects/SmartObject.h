#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/Animation/Constraints/IKSetTransform.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "GameSystem/Saves/SaveContainer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSmartObject;
class CSmartObjectAction;
class CSmartObjectTrigger;
namespace NCharacterSystem
{
class CCharacterBase;
}

// Where a user character is held: the anchor's world matrix follows the
// object's placement.
struct SSmartObjectAnchor
{
    CMatrix4f local;
    CMatrix4f world;
    CVector3f vector{0.0f, 0.0f, 0.0f};
    CVector3f position{0.0f, 0.0f, 0.0f};
    std::string name;
    NAnimationSystem::SFourBoneReference bones;
};

// A named point a user's IK reaches for; a "_DST" node gives its destination.
struct SSmartObjectIKTarget
{
    CMatrix4f matrix;
    CVector3f position{0.0f, 0.0f, 0.0f};
    CVector3f destination{0.0f, 0.0f, 0.0f};
    int32_t filterType = 0;
    bool useRotation = false;
    std::string name;
    NAnimationSystem::SFourBoneReference bones;
};

// What the collection query fills: every smart object listening to it.
class CSmartObjectCollection
{
public:
    std::vector<CSmartObject*> objects;
};

// A placed object that offers context actions to characters: a tower to
// climb, a seat, a door. It keeps one user at a time and says so by events.
class CSmartObject : public CPhysicsGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CSmartObject", "CSmartObject", CPhysicsGameObject)

    static constexpr uint32_t kCollectionQueryKey = 0x8baf9f5u;
    static constexpr uint32_t kUserArrivedKey = 0x26426c23u;
    static constexpr uint32_t kUserLeftKey = 0x13c874d9u;
    static constexpr uint32_t kPlayerArrivedKey = 0xbb801f07u;
    static constexpr uint32_t kPlayerLeftKey = 0x7f368d35u;
    static constexpr uint32_t kExcludeIdKey = 0x63f9ea61u;

    using CharacterPtr = std::shared_ptr<NCharacterSystem::CCharacterBase>;

    CSmartObject();
    ~CSmartObject() override;
    CSmartObject(const CSmartObject&) = delete;
    CSmartObject& operator=(const CSmartObject&) = delete;

    // The smart object's own face, after the physics one.
    virtual int32_t GetSoundPerceptionId() const { return m_soundPerceptionId; }
    virtual bool SmartReserved17() const { return false; }
    virtual std::shared_ptr<CGameObject> GetCompanionObject() const { return m_companion; }
    virtual void SetCompanionObject(std::shared_ptr<CGameObject> companion)
    {
        m_companion = std::move(companion);
    }
    // The anchor point's world matrix, else the placement.
    virtual const CMatrix4f& GetAnchorMatrix() const;
    virtual void AddAction(std::shared_ptr<CSmartObjectAction> action);

    void PostLoad() override;
    // The parent's node may exclude children from becoming actions.
    void SetChildProperties(const CPropertyContainer& node, const CPropertyContainer& parentNode) override;
    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void DebugRender(CRenderContext* context) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void SetEnabled(bool enabled) override;
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    // The user: attaching first detaches the one before.
    void AttachUser(const CharacterPtr& character);
    void DetachUser();
    bool IsUser(const NCharacterSystem::CCharacterBase* character) const;
    // Lets the character go quietly: no longer a claimant, no longer the
    // current user (no leave event), and not held at this object's anchor.
    void ReleaseCharacter(NCharacterSystem::CCharacterBase& character);
    void ClearCurrentUser() { m_user.reset(); }
    bool HasUser() const { return !m_user.expired(); }
    bool IsClaimant(const NCharacterSystem::CCharacterBase* character) const;
    void SetClaimant(const CharacterPtr& character) { m_claimant = character; }
    bool HasClaimant() const { return !m_claimant.expired(); }

    uint32_t GetNameHash() const { return m_nameHash; }
    bool IsEnabled() const { return m_enabled; }
    const CMatrix4f& GetPlacement() const { return m_placement; }
    const SSmartObjectAnchor* GetAnchor() const { return m_anchor.get(); }
    const std::vector<SSmartObjectIKTarget>& GetIKTargets() const { return m_ikTargets; }
    const std::vector<std::shared_ptr<CSmartObjectTrigger>>& GetTriggers() const { return m_triggers; }
    const std::vector<std::shared_ptr<CSmartObjectAction>>& GetActions() const { return m_actions; }
    std::shared_ptr<CGameObject> GetRoot() const { return m_root.lock(); }
    void SetRoot(const std::shared_ptr<CGameObject>& root) { m_root = root; }

private:
    void ReadProperties(const CPropertyContainer& node, const CPropertyContainer* parentNode);
    void ReadChild(const CPropertyContainer& child, const CPropertyContainer* parentNode);
    void ReadTrigger(const CPropertyContainer& child);
    void ReadHelperPoint(const CPropertyContainer& child);
    void ReadIKTargets(const CPropertyContainer& node, const CMatrix4f& parent);
    void ReadActionOrCompanion(const CPropertyContainer& child, const std::string& className,
                               const CPropertyContainer* parentNode);
    // Lets go of a character held at one of this object's matrices.
    void ReleaseAnchored(NCharacterSystem::CCharacterBase& character) const;

    uint32_t m_nameHash = 0;
    std::string m_name;
    CMatrix4f m_placement;
    bool m_enabled = true;
    int32_t m_soundPerceptionId = -1;
    std::unique_ptr<SSmartObjectAnchor> m_anchor;
    std::vector<SSmartObjectIKTarget> m_ikTargets;
    std::vector<std::shared_ptr<CSmartObjectTrigger>> m_triggers;
    std::vector<std::shared_ptr<CSmartObjectAction>> m_actions;
    std::shared_ptr<CGameObject> m_companion;
    std::weak_ptr<NCharacterSystem::CCharacterBase> m_user;
    std::weak_ptr<NCharacterSystem::CCharacterBase> m_claimant;
    std::weak_ptr<CGameObject> m_root;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_collectionEvents;
    CSendEvent m_userArrived;
    CSendEvent m_userLeft;
    CSendEvent m_playerArrived;
    CSendEvent m_playerLeft;
    CSaveObjectInfo m_saveInfo;
};

// A smart object with a box in its own space.
class CSmartArea : public CSmartObject
{
    GAMEOBJECT_IDENTITY("CSmartArea", "CSmartArea", CGameObject)

    void SetProperties(const CPropertyContainer& node) override;
    void SetChildProperties(const CPropertyContainer& node, const CPropertyContainer& parentNode) override;
    bool Update(float dt) override;

    const CVector3f& GetAreaMin() const { return m_areaMin; }
    const CVector3f& GetAreaMax() const { return m_areaMax; }

private:
    void ReadArea(const CPropertyContainer& node);

    CVector3f m_areaMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    CVector3f m_areaMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
};

// After a tree is loaded: its smart objects' actions are connected to the
// objects their goal ids name.
void LinkSmartObjects(CGameObject& root);
