#pragma once
#include "Base/Rtti.h"
#include "Game/World/DecalTarget.h"
#include "GameSystem/Saves/SaveManager.h"
#include "GameSystem/World/WorldObject.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAABB;
class CMatrix4f;
class CRenderContext;
struct SGameModelInstance;
namespace NCharacterSystem
{
class CCharacterBase;
}

// What an object's model instance gives its bounding box from.
class IModelInstanceHolder
{
public:
    virtual ~IModelInstanceHolder() = default;
    // False while the holder has no instance; else the model's own box.
    virtual bool GetModelBoundingBox(CAABB& box) const = 0;
    // The tint, four bytes with the fade byte highest; none by default.
    virtual uint32_t GetTintColour() const { return 0; }
    virtual void SetTintColour(uint32_t colour) { (void)colour; }
    // The model-instance manager's record behind the holder; null without one.
    virtual SGameModelInstance* GetModelRecord() const { return nullptr; }
};

// The name text of a game class.
#define GAMEOBJECT_CLASS_NAME(NameText)                                                                      \
public:                                                                                                      \
    const char* GetClassName() const override { return NameText; }

// The identity of a game class: its name text, its id text and the next class
// its kind test asks. Ends in the public section.
#define GAMEOBJECT_IDENTITY(NameText, IdText, NextClass)                                                     \
    RTTI_CLASS_IDENTITY(IdText, NextClass)                                                                   \
    GAMEOBJECT_CLASS_NAME(NameText)

// The base of every object placed in the world: a tree of children with their
// local matrices, a weak pointer to itself, a 64-bit id (low half the object
// id, high half the instance id) kept in a process-wide registry, and the
// per-frame update of its tree. Held by shared pointers; the parent owns its
// children. Every object with a model takes bullet holes and marks on it.
// Main thread, except RequestUpdate.
class CGameObject : public CRtti, public IWorldObject, public ISaveObject, public IDecalTarget
{
public:
    static constexpr uint8_t kFlagUpdateWanted = 1u << 0;
    static constexpr uint8_t kFlagReserved = 1u << 1;
    static constexpr uint8_t kFlagInUpdateList = 1u << 2;

    CGameObject();
    ~CGameObject() override;

    RTTI_CLASS_IDENTITY("CGameObject", CRtti)
    const char* GetClassName() const override { return ""; }

    // Passed down the tree once the owner has loaded everything.
    virtual void PostLoad();
    virtual void Reserved4() {}
    // Children read their own node; the parent's is there for classes that need it.
    virtual void SetChildProperties(const CPropertyContainer& node, const CPropertyContainer& parentNode);
    // Registers the object under "_object_id" and "_instance_id" when both are there.
    void SetProperties(const CPropertyContainer& node) override;
    // True asks to stay in the world's update list.
    virtual bool Update(float dt);
    virtual void PostUpdate(float dt);
    // Update, post-update, then the children, each placed at its local matrix
    // times this object's matrix. True when any of the tree wants more.
    virtual bool HierarchicalUpdate(float dt, bool isChild);
    virtual bool NeedsUpdate() const;
    virtual bool GetReservedFlag() const;
    virtual void DebugRender(CRenderContext* context) { (void)context; }
    virtual void Reserved13(void* argument) { (void)argument; }
    virtual void Teleport(const CMatrix4f& matrix);
    virtual void SetTransform(const CMatrix4f& matrix) { (void)matrix; }
    // False: the base has no matrix.
    virtual bool GetTransform(CMatrix4f& matrix) const;
    // Appends a message and answers false for each fault found.
    virtual bool Validate(std::vector<std::string>& errors) const;
    virtual void Reserved18() {}
    virtual void Reserved19() {}
    virtual void* Reserved20(int32_t argument);
    virtual IModelInstanceHolder* GetModelInstance() const { return nullptr; }
    virtual void* Reserved22() { return nullptr; }
    // Translated, never rotated: the local box moved by the matrix's translation.
    virtual bool GetWorldBoundingBox(CAABB& box) const;
    virtual bool GetLocalBoundingBox(CAABB& box) const;
    virtual void SetAlpha(float alpha) { (void)alpha; }
    // Lower priorities update earlier in the frame.
    virtual int32_t GetUpdatePriority() const { return 0; }
    virtual void Reserved28(void* first, void* second);
    virtual bool IsOrdinaryObject(void* argument) const;
    virtual NCharacterSystem::CCharacterBase* GetCharacterBase() const { return nullptr; }
    virtual void SetEnabled(bool enabled);
    virtual void Reserved32() {}
    virtual void Reserved33() {}
    virtual void Reserved34(void* argument) { (void)argument; }
    virtual void Reserved35(void* argument) { (void)argument; }
    virtual void NotifyHierarchy();
    // ISaveObject: the base is not saved.
    void SaveState(CSaveContainer& container) override { (void)container; }
    void LoadState(CSaveContainer& container) override { (void)container; }
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return nullptr; }

    // IDecalTarget, through the object's model: visible while the model is
    // drawn, gone once it has none; its blocks that give their vertex streams
    // take decals unless the record refuses them.
    uint32_t GetDecalTargetFlags() const override;
    CMatrix4f GetDecalTargetWorld() const override;
    void CollectDecalBlocks(std::vector<NGraphicsEngine::CRenderBlock*>& out) const override;
    const NGraphicsEngine::SRenderInstanceData* GetDecalRenderData() const override;
    // The first decal block's own table, or one that moves nothing for rigid models.
    const NGraphicsEngine::CDeformTable* GetDecalDeformTable() const override;

    // Set once by the creator right after construction.
    void SetSelfPointer(const std::weak_ptr<CGameObject>& self);
    std::shared_ptr<CGameObject> GetSelfPointer() const { return m_self.lock(); }
    std::shared_ptr<CGameObject> GetParent() const { return m_parent.lock(); }

    // Re-registers the object under (instance id << 32) | object id.
    void SetObjectId(uint32_t objectId, uint32_t instanceId);
    uint64_t GetObjectId() const { return m_objectId; }
    static uint64_t MakeId(uint32_t objectId, uint32_t instanceId)
    {
        return (uint64_t(instanceId) << 32) | objectId;
    }
    // The live object registered under the id; out untouched otherwise.
    static bool FindById(uint32_t objectId, uint32_t instanceId, std::shared_ptr<CGameObject>& out);
    // The live objects of the registry, in id order; taken under its lock so
    // that the caller may save or load them freely.
    static std::vector<std::shared_ptr<CGameObject>> GetRegisteredObjects();
    // Depth first through this tree: the first object with that object id.
    bool FindInHierarchy(uint32_t objectId, std::shared_ptr<CGameObject>& out) const;

    // Builds the children from the numbered "_child_objects" keys of the
    // node, once; a root then has its smart objects linked.
    void LoadChildren(const CPropertyContainer& node) override;
    // Takes the child's matrix as relative to the parent and places it.
    static void AddChild(CGameObject& parent, const std::shared_ptr<CGameObject>& child);
    // Marks the object as wanting updates and puts its root in the world's list.
    void RequestUpdate();
    // Moves every descendant to its local matrix times its parent's, by Teleport.
    void TeleportChildren();

    size_t GetChildCount() const;
    std::shared_ptr<CGameObject> GetChild(size_t index) const;
    // The child's matrix relative to this object; null when it has none.
    const CMatrix4f* GetChildLocal(size_t index) const;
    uint8_t GetFlags() const { return m_flags.load(std::memory_order_acquire); }
    void SetFlags(uint8_t flags) { m_flags.fetch_or(flags, std::memory_order_acq_rel); }
    void ClearFlags(uint8_t flags) { m_flags.fetch_and(uint8_t(~flags), std::memory_order_acq_rel); }

private:
    struct SChildEntry;
    void UnregisterId();

    // Destroyed in reverse: the children, then the self and parent pointers.
    std::weak_ptr<CGameObject> m_parent;
    std::weak_ptr<CGameObject> m_self;
    std::unique_ptr<std::vector<SChildEntry>> m_children;
    std::atomic<uint8_t> m_flags{kFlagUpdateWanted};
    uint64_t m_objectId = 0;
};
