/*
 * Keeps world objects as trees that load, move and update from the root down, and finds them by a
 * 64-bit id in one registry for the whole process. An object needs its self pointer first, because
 * registration, parent links and the world's update list are made from it. Loading reads
 * properties, attaches the object to its parent, then descends to its own children. Later moves
 * and updates multiply a child's stored local matrix by its parent's current one. The last part
 * answers decal queries from the model record.
 */
#include "Game/World/GameObject.h"

#include "Base/Geometry.h"
#include "Base/Hash.h"
#include "Base/Matrix.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Game/World/WorldInterface.h"
#include "GameSystem/World/GameObjectFactoryInterface.h"
#include "Graphics/ChildObjectKeys.h"
#include "Graphics/DecalUtils.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/RenderBlock.h"

#include <map>
#include <mutex>
#include <new>

struct CGameObject::SChildEntry
{
    std::unique_ptr<CMatrix4f> local; // null: the child has no matrix
    std::shared_ptr<CGameObject> child;
};

namespace
{
using TObjectRegistry = std::map<uint64_t, std::weak_ptr<CGameObject>>;

// The id registry outlives every object, static ones included: it is built in
// place on first use and never destroyed.
struct SObjectRegistry
{
    // Guards entries. It is not recursive, so code holding it must not call a method that takes it
    // again.
    std::mutex lock;
    // Weak pointers, so being registered never keeps an object alive; an entry may outlast its
    // object and then counts as absent.
    TObjectRegistry entries;
};

SObjectRegistry& ObjectRegistry()
{
    alignas(SObjectRegistry) static unsigned char storage[sizeof(SObjectRegistry)];
    static SObjectRegistry* registry = ::new (storage) SObjectRegistry;
    return *registry;
}

// Compares control blocks instead of objects, so it still works inside a destructor, when lock()
// would already give null.
bool SameOwner(const std::weak_ptr<CGameObject>& a, const std::weak_ptr<CGameObject>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

uint32_t ObjectIdKey()
{
    static const uint32_t key = HashLittle("_object_id", 10, 0);
    return key;
}

uint32_t InstanceIdKey()
{
    static const uint32_t key = HashLittle("_instance_id", 12, 0);
    return key;
}

uint32_t ClassNameKey()
{
    static const uint32_t key = HashLittle("_class", 6, 0);
    return key;
}

// A flat box passes, since equal sides are allowed; an inverted one fails, and so does one with a
// NaN coordinate, because comparisons with NaN are false.
bool IsValidBox(const CAABB& box)
{
    return box.max.x >= box.min.x && box.max.y >= box.min.y && box.max.z >= box.min.z;
}

const CMatrix4f& IdentityMatrix()
{
    static const CMatrix4f identity;
    return identity;
}
} // namespace

CGameObject::CGameObject() = default;

CGameObject::~CGameObject() { UnregisterId(); }

// The entry goes only when it is this object's or its object has died: a
// replaced object must not take its live successor out of the registry.
void CGameObject::UnregisterId()
{
    SObjectRegistry& registry = ObjectRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    const auto found = registry.entries.find(m_objectId);
    if (found == registry.entries.end())
        return;
    if (found->second.expired() || SameOwner(found->second, m_self))
        registry.entries.erase(found);
}

// Must come before SetObjectId, which copies m_self into the registry: an entry made from an empty
// pointer reads as a dead object in FindById.
void CGameObject::SetSelfPointer(const std::weak_ptr<CGameObject>& self)
{
    m_self = self;
    IWorldObject::SetSelfPointer(self.lock());
}

void CGameObject::SetObjectId(uint32_t objectId, uint32_t instanceId)
{
    // Drops the entry under the old id before m_objectId changes, as the lookup uses that id. It
    // also has to finish before the guard below takes the same mutex.
    UnregisterId();
    m_objectId = MakeId(objectId, instanceId);
    SObjectRegistry& registry = ObjectRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    // Overwrites an entry another object may hold for this id, so the latest registration wins;
    // the earlier object, when destroyed, finds a different owner and leaves it.
    registry.entries[m_objectId] = m_self;
}

bool CGameObject::FindById(uint32_t objectId, uint32_t instanceId, std::shared_ptr<CGameObject>& out)
{
    SObjectRegistry& registry = ObjectRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    const auto found = registry.entries.find(MakeId(objectId, instanceId));
    if (found == registry.entries.end())
        return false;
    std::shared_ptr<CGameObject> object = found->second.lock();
    if (!object)
        return false;
    out = std::move(object);
    return true;
}

std::vector<std::shared_ptr<CGameObject>> CGameObject::GetRegisteredObjects()
{
    // Strong references keep the objects alive after the lock goes. The map sorts by the instance
    // half first: instance 0, object 9 comes before instance 1, object 5.
    std::vector<std::shared_ptr<CGameObject>> objects;
    SObjectRegistry& registry = ObjectRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    objects.reserve(registry.entries.size());
    for (const auto& [id, weak] : registry.entries)
        if (std::shared_ptr<CGameObject> object = weak.lock())
            objects.push_back(std::move(object));
    return objects;
}

bool CGameObject::FindInHierarchy(uint32_t objectId, std::shared_ptr<CGameObject>& out) const
{
    // Compares the low half only, so the instance id plays no part. An object that never got an id
    // holds 0, and a search for 0 stops there.
    if (uint32_t(m_objectId) == objectId)
    {
        out = m_self.lock();
        return true;
    }
    if (!m_children)
        return false;
    for (const SChildEntry& entry : *m_children)
    {
        if (entry.child && entry.child->FindInHierarchy(objectId, out))
            return true;
    }
    return false;
}

size_t CGameObject::GetChildCount() const { return m_children ? m_children->size() : 0; }

std::shared_ptr<CGameObject> CGameObject::GetChild(size_t index) const
{
    if (!m_children || index >= m_children->size())
        return nullptr;
    return (*m_children)[index].child;
}

const CMatrix4f* CGameObject::GetChildLocal(size_t index) const
{
    if (!m_children || index >= m_children->size())
        return nullptr;
    return (*m_children)[index].local.get();
}

void CGameObject::PostLoad()
{
    if (!m_children)
        return;
    // The size is read again on each pass and the child held by a shared copy, so a PostLoad that
    // adds children here does not break the loop.
    for (size_t i = 0; i < m_children->size(); ++i)
    {
        const std::shared_ptr<CGameObject> child = (*m_children)[i].child;
        if (child)
            child->PostLoad();
    }
}

void CGameObject::SetChildProperties(const CPropertyContainer& node, const CPropertyContainer& parentNode)
{
    (void)parentNode;
    SetProperties(node);
}

void CGameObject::SetProperties(const CPropertyContainer& node)
{
    int32_t objectId = 0;
    if (!node.GetInt(ObjectIdKey(), objectId))
        return;
    int32_t instanceId = 0;
    if (!node.GetInt(InstanceIdKey(), instanceId))
        return;
    SetObjectId(uint32_t(objectId), uint32_t(instanceId));
}

bool CGameObject::Update(float dt)
{
    (void)dt;
    return false;
}

void CGameObject::PostUpdate(float dt) { (void)dt; }

bool CGameObject::HierarchicalUpdate(float dt, bool isChild)
{
    (void)isChild;
    PROFILE_SCOPE("CGameObject::HierarchicalUpdate", "GAME");
    // This object goes first so that the matrix read for the children below already holds this
    // frame's movement.
    bool result = Update(dt);
    PostUpdate(dt);
    if (!m_children)
        return result;
    for (size_t i = 0; i < m_children->size(); ++i)
    {
        const SChildEntry& entry = (*m_children)[i];
        CMatrix4f parent;
        if (entry.local && GetTransform(parent))
            entry.child->SetTransform(*entry.local * parent);
        // The call has to stand left of ||: with result first, one true answer would short-circuit
        // and the remaining children would miss their update.
        result = entry.child->HierarchicalUpdate(dt, true) || result;
    }
    return result;
}

bool CGameObject::NeedsUpdate() const
{
    if (GetFlags() & kFlagUpdateWanted)
        return true;
    if (!m_children)
        return false;
    for (const SChildEntry& entry : *m_children)
    {
        if (entry.child->NeedsUpdate())
            return true;
    }
    return false;
}

bool CGameObject::GetReservedFlag() const { return (GetFlags() & kFlagReserved) != 0; }

void CGameObject::Teleport(const CMatrix4f& matrix) { SetTransform(matrix); }

bool CGameObject::GetTransform(CMatrix4f& matrix) const
{
    (void)matrix;
    return false;
}

bool CGameObject::Validate(std::vector<std::string>& errors) const
{
    (void)errors;
    return true;
}

void* CGameObject::Reserved20(int32_t argument)
{
    (void)argument;
    return nullptr;
}

bool CGameObject::GetLocalBoundingBox(CAABB& box) const
{
    // With a holder the model alone decides: no instance means no box. The unit cube is for
    // objects without a holder that do have a matrix.
    if (const IModelInstanceHolder* holder = GetModelInstance())
    {
        if (!holder->GetModelBoundingBox(box))
            return false;
        return IsValidBox(box);
    }
    CMatrix4f matrix;
    if (!GetTransform(matrix))
        return false;
    box = CAABB(CVector3f(-0.5f, -0.5f, -0.5f), CVector3f(0.5f, 0.5f, 0.5f));
    return IsValidBox(box);
}

bool CGameObject::GetWorldBoundingBox(CAABB& box) const
{
    CMatrix4f matrix;
    const IModelInstanceHolder* holder = GetModelInstance();
    CAABB local(CVector3f(-0.5f, -0.5f, -0.5f), CVector3f(0.5f, 0.5f, 0.5f));
    if (holder && !holder->GetModelBoundingBox(local))
        return false;
    if (!GetTransform(matrix))
        return false;
    // The translation sits in the fourth row, matching the local * parent order used here. A unit
    // cube at (10, 0, 5) gives (9.5, -0.5, 4.5) to (10.5, 0.5, 5.5).
    const CVector3f translation(matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]);
    box = CAABB(local.min + translation, local.max + translation);
    return IsValidBox(box);
}

void CGameObject::Reserved28(void* first, void* second)
{
    (void)first;
    (void)second;
}

bool CGameObject::IsOrdinaryObject(void* argument) const
{
    (void)argument;
    return true;
}

// The base keeps no enabled state and only passes the call on; an override has to call it, or its
// children are not told.
void CGameObject::SetEnabled(bool enabled)
{
    if (!m_children)
        return;
    for (size_t i = 0; i < m_children->size(); ++i)
    {
        const std::shared_ptr<CGameObject> child = (*m_children)[i].child;
        if (child)
            child->SetEnabled(enabled);
    }
}

void CGameObject::NotifyHierarchy()
{
    if (!m_children)
        return;
    for (const SChildEntry& entry : *m_children)
    {
        if (entry.child)
            entry.child->NotifyHierarchy();
    }
}

void CGameObject::LoadChildren(const CPropertyContainer& node)
{
    if (m_children)
        return;
    int32_t objectId = 0;
    // Replaces the low half only and leaves the registry alone: with no instance id in the node,
    // the object can still be found by FindInHierarchy.
    if (node.GetInt(ObjectIdKey(), objectId))
        m_objectId = (m_objectId & 0xffffffff00000000ull) | uint32_t(objectId);

    const size_t containerCount = node.CountChildren();
    size_t found = 0;
    IGameObjectFactory* factory = IGameObjectFactory::GetInstance();
    for (const uint32_t key : NPaperDoll::GetChildObjectKeys())
    {
        std::string childName;
        if (!node.GetString(key, childName))
            continue;
        const CPropertyContainer& childNode = node.GetChild(MakeKeyFromString(childName));
        std::string className;
        if (factory && childNode.GetString(ClassNameKey(), className))
        {
            std::shared_ptr<CGameObject> child =
                std::dynamic_pointer_cast<CGameObject>(factory->CreateObject(className));
            if (child)
            {
                // The order matters: AddChild takes the matrix set by the properties as the local
                // one, and the child needs its place and parent before its own children load,
                // since they multiply by its matrix and a parentless object links smart objects
                // below.
                child->SetChildProperties(childNode, node);
                AddChild(*this, child);
                child->LoadChildren(childNode);
            }
        }
        // Counts names found, even when no child could be built. With two child containers the
        // loop ends at the second name; with none it tries every key.
        if (++found == containerCount)
            break;
    }

    if (!m_parent.lock())
    {
        if (IGameWorld* world = IGameWorld::GetInstance())
            world->LinkSmartObjects(*this);
    }
}

void CGameObject::AddChild(CGameObject& parent, const std::shared_ptr<CGameObject>& child)
{
    if (!child)
        return;
    if (!parent.m_children)
        parent.m_children = std::make_unique<std::vector<SChildEntry>>();
    child->m_parent = parent.m_self;
    SChildEntry entry;
    CMatrix4f matrix;
    if (child->GetTransform(matrix))
    {
        // The local copy is taken before Teleport replaces the child's matrix. With translations
        // only, a child at (1, 0, 0) under a parent at (10, 0, 0) keeps (1, 0, 0) as local and
        // moves to (11, 0, 0).
        entry.local = std::make_unique<CMatrix4f>(matrix);
        CMatrix4f parentMatrix;
        if (parent.GetTransform(parentMatrix))
            child->Teleport(matrix * parentMatrix);
    }
    entry.child = child;
    parent.m_children->push_back(std::move(entry));
}

void CGameObject::RequestUpdate()
{
    // Each ancestor gets the flag on the way up, but only the root joins the list, because
    // HierarchicalUpdate reaches the rest from there.
    SetFlags(kFlagUpdateWanted);
    if (const std::shared_ptr<CGameObject> parent = m_parent.lock())
    {
        parent->RequestUpdate();
        return;
    }
    IGameWorld* world = IGameWorld::GetInstance();
    if (!world)
        return;
    if (std::shared_ptr<CGameObject> self = m_self.lock())
        world->AddToUpdateList(self);
}

void CGameObject::TeleportChildren()
{
    if (!m_children)
        return;
    for (const SChildEntry& entry : *m_children)
    {
        CMatrix4f parent;
        if (!GetTransform(parent))
            continue;
        // A child with no local matrix lands exactly on this object, unlike in HierarchicalUpdate,
        // which leaves it where it is.
        const CMatrix4f& local = entry.local ? *entry.local : IdentityMatrix();
        entry.child->Teleport(local * parent);
        if (entry.child->GetChildCount() > 0)
            entry.child->TeleportChildren();
    }
}

// --- Decal target ------------------------------------------------------------

namespace
{
// The record whose model takes decals: none for first-person models and
// records that refuse them.
const SGameModelInstance* DecalRecordOf(const CGameObject& object)
{
    // The record comes back whatever its flags say; CollectDecalBlocks is where refusals are
    // tested.
    const IModelInstanceHolder* holder = object.GetModelInstance();
    return holder ? holder->GetModelRecord() : nullptr;
}

bool GivesDecalStreams(const NGraphicsEngine::CRenderBlock& block)
{
    NGraphicsEngine::SVertexBufferResource* buffer = nullptr;
    uint32_t stride = 0;
    uint32_t offset = 0;
    return block.GetStream(0, buffer, stride, offset) && block.GetStream(1, buffer, stride, offset);
}
} // namespace

uint32_t CGameObject::GetDecalTargetFlags() const
{
    const SGameModelInstance* record = DecalRecordOf(*this);
    if (!record || !record->instance)
        return kDecalTargetGone;
    return (record->flags & SGameModelInstance::kVisible) != 0 ? kDecalTargetVisible : 0u;
}

CMatrix4f CGameObject::GetDecalTargetWorld() const
{
    CMatrix4f world;
    GetTransform(world);
    return world;
}

void CGameObject::CollectDecalBlocks(std::vector<NGraphicsEngine::CRenderBlock*>& out) const
{
    const SGameModelInstance* record = DecalRecordOf(*this);
    constexpr uint8_t kRefused = SGameModelInstance::kNoDecals | SGameModelInstance::kFirstPerson;
    if (!record || !record->instance || !record->instance->model || (record->flags & kRefused) != 0)
        return;
    NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
    // Blocks come from the detail level in use now, so the list may differ between calls. The
    // caller's vector is added to, not cleared.
    const int count = record->instance->model->GetRenderBlocks(record->instance->lod, blocks);
    for (int i = 0; i < count && blocks; ++i)
        if (auto* block = dynamic_cast<NGraphicsEngine::CRenderBlock*>(blocks[i]); block && GivesDecalStreams(*block))
            out.push_back(block);
}

const NGraphicsEngine::SRenderInstanceData* CGameObject::GetDecalRenderData() const
{
    const SGameModelInstance* record = DecalRecordOf(*this);
    return record ? record->instance : nullptr;
}

// Never null. A record that refuses decals yields no blocks, so it gets the shared rigid table as
// well.
const NGraphicsEngine::CDeformTable* CGameObject::GetDecalDeformTable() const
{
    // Every slot names no weight: the decal lies still on a rigid model.
    static const NGraphicsEngine::CDeformTable rigid;
    std::vector<NGraphicsEngine::CRenderBlock*> blocks;
    CollectDecalBlocks(blocks);
    for (const NGraphicsEngine::CRenderBlock* block : blocks)
        if (const NGraphicsEngine::CDeformTable* table = block->GetDeformTable())
            return table;
    return &rigid;
}
