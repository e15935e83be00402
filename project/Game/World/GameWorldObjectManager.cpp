/*
 * Keeps a frame's work over game objects in order: changes to the update list are queued, applied
 * in one place, and the listed roots are then updated front to back. AddToUpdateList and
 * RemoveFromUpdateList only append to a locked queue; ApplyPendingOperations drains it through
 * Insert and Remove, which keep the list sorted by priority. The known objects, the queue and the
 * list hold weak references, so they keep nothing alive, whereas a fade-out holds a strong one
 * until its time runs out.
 */
#include "Game/World/GameWorldObjectManager.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/TimeBudget.h"
#include "Game/World/GameObject.h"
#include "GameSystem/World/GameObjectFactoryInterface.h"

#include <algorithm>

namespace
{
// Compares ownership, not pointers, so it still tells objects apart after they have expired and
// needs no lock() on either side.
bool IsSameObject(const std::weak_ptr<CGameObject>& a, const std::weak_ptr<CGameObject>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}
} // namespace

void CGameWorldObjectManager::AddObject(const std::shared_ptr<CGameObject>& object)
{
    if (!object)
        return;
    // An expired entry cannot match a new object by accident: its weak reference keeps the old
    // control block allocated, so that address is not reused.
    const std::weak_ptr<CGameObject> weak(object);
    for (const std::weak_ptr<CGameObject>& known : m_objects)
    {
        if (IsSameObject(known, weak))
            return;
    }
    m_objects.push_back(weak);
}

void CGameWorldObjectManager::AddToUpdateList(const std::shared_ptr<CGameObject>& object)
{
    Queue(object, EOperation::Add);
}

void CGameWorldObjectManager::RemoveFromUpdateList(const std::shared_ptr<CGameObject>& object)
{
    Queue(object, EOperation::Remove);
}

void CGameWorldObjectManager::Queue(const std::shared_ptr<CGameObject>& object, EOperation operation)
{
    const std::lock_guard<std::mutex> guard(m_pendingLock);
    m_pending.push_back({object, operation});
}

std::shared_ptr<CGameObject> CGameWorldObjectManager::CreateObject(const char* className,
                                                                   bool addToUpdateList)
{
    std::shared_ptr<CGameObject> object;
    // A product that is not a CGameObject casts to null and ends in the same report as an unknown
    // class.
    if (IGameObjectFactory* factory = IGameObjectFactory::GetInstance(); factory && className)
        object = std::dynamic_pointer_cast<CGameObject>(factory->CreateObject(className));
    if (!object)
    {
        DebugPrintf("GameWorld Failed to create class %s\n", className ? className : "");
        return nullptr;
    }
    // Queueing alone does not keep the object alive; if nothing holds it by the time the queue is
    // applied, the add is skipped.
    if (addToUpdateList)
        AddToUpdateList(object);
    return object;
}

std::vector<std::weak_ptr<CGameObject>> CGameWorldObjectManager::GetUpdateList() const
{
    std::vector<std::weak_ptr<CGameObject>> list;
    list.reserve(m_updateList.size());
    for (const SListedObject& listed : m_updateList)
        list.push_back(listed.object);
    return list;
}

// The upper 32 bits of the id pick the root, the lower 32 the object below it: 0x0000000500000002
// looks for object 2 in the tree of root instance 5. The first matching root settles the answer,
// even if the part is not found in it. A root whose add is still queued is not searched.
std::shared_ptr<CGameObject> CGameWorldObjectManager::FindObject(uint64_t id) const
{
    const uint32_t instanceId = uint32_t(id >> 32);
    for (const SListedObject& listed : m_updateList)
    {
        const std::shared_ptr<CGameObject> root = listed.object.lock();
        if (!root || uint32_t(root->GetObjectId() >> 32) != instanceId)
            continue;
        std::shared_ptr<CGameObject> found;
        root->FindInHierarchy(uint32_t(id), found);
        return found;
    }
    return nullptr;
}

void CGameWorldObjectManager::FadeOutObject(const std::shared_ptr<CGameObject>& object, float time, bool fade)
{
    if (!object)
        return;
    // Fading an object again restarts its entry with the new time, so it has one countdown at
    // most.
    for (SFadeOut& entry : m_fadeOuts)
    {
        if (entry.object == object)
        {
            entry.remaining = time;
            entry.fade = fade;
            return;
        }
    }
    m_fadeOuts.push_back({object, time, fade});
}

void CGameWorldObjectManager::ApplyPendingOperations()
{
    {
        // The lock covers only the swap. Insert and Remove then run without it, and whatever is
        // queued meanwhile lands in m_pending for the next call.
        const std::lock_guard<std::mutex> guard(m_pendingLock);
        m_applying.swap(m_pending);
    }
    for (const SPendingOperation& pending : m_applying)
    {
        const std::shared_ptr<CGameObject> object = pending.object.lock();
        if (!object)
            continue;
        if (pending.operation == EOperation::Add)
            Insert(object);
        else
            Remove(object);
    }
    m_applying.clear();
}

// Below 1, before the first equal or higher priority (ties in reverse order);
// from 1, after the last equal or lower one (ties in order).
void CGameWorldObjectManager::Insert(const std::shared_ptr<CGameObject>& object)
{
    // Children are updated through their root, so only parentless objects are listed. The flag
    // makes a repeated add harmless: two queued adds give one entry.
    if (object->GetParent() || !object->NeedsUpdate() ||
        (object->GetFlags() & CGameObject::kFlagInUpdateList))
        return;
    object->SetFlags(CGameObject::kFlagInUpdateList);
    const int32_t priority = object->GetUpdatePriority();
    auto position = m_updateList.end();
    // With priorities -1, 0, 1, 1, 3 listed, a new 0 goes to index 1, ahead of the old 0, and a
    // new 1 goes to index 4, behind both others.
    if (priority < 1)
    {
        position =
            std::find_if(m_updateList.begin(), m_updateList.end(),
                         [priority](const SListedObject& listed) { return listed.priority >= priority; });
    }
    else
    {
        position = m_updateList.begin();
        for (size_t i = m_updateList.size(); i > 0; --i)
        {
            if (m_updateList[i - 1].priority <= priority)
            {
                position = m_updateList.begin() + std::ptrdiff_t(i);
                break;
            }
        }
    }
    m_updateList.insert(position, {object, priority});
}

void CGameWorldObjectManager::Remove(const std::shared_ptr<CGameObject>& object)
{
    if (m_updateList.empty())
        return;
    // Without clearing the flag, Insert would refuse the object when it is added again.
    object->ClearFlags(CGameObject::kFlagInUpdateList);
    const std::weak_ptr<CGameObject> weak(object);
    const auto found =
        std::find_if(m_updateList.begin(), m_updateList.end(),
                     [&weak](const SListedObject& listed) { return IsSameObject(listed.object, weak); });
    if (found != m_updateList.end())
        m_updateList.erase(found);
}

void CGameWorldObjectManager::UpdateAllGameObjects(float dt)
{
    PROFILE_SCOPE("CGameWorldObjectManager::UpdateAllGameObjects", "GAME");
    ApplyPendingOperations();
    std::erase_if(m_updateList, [](const SListedObject& listed) { return listed.object.expired(); });
    // Adds and removals requested during the updates go to the queue, so the indices stay valid in
    // this loop.
    for (size_t i = 0; i < m_updateList.size(); ++i)
    {
        const std::shared_ptr<CGameObject> object = m_updateList[i].object.lock();
        if (object && !object->HierarchicalUpdate(dt, false))
            RemoveFromUpdateList(object);
    }
    // Takes out the roots that just declined further updates, so they are gone from the list
    // before the next frame.
    ApplyPendingOperations();
}

void CGameWorldObjectManager::UpdateFadeOuts(float dt)
{
    CTimeBudget budget;
    budget.Start(kFadeOutBudgetMicroseconds);
    size_t i = 0;
    while (i < m_fadeOuts.size() && !budget.IsExhausted())
    {
        SFadeOut& entry = m_fadeOuts[i];
        entry.remaining -= dt;
        if (entry.remaining > 0.0f)
        {
            // Alpha follows the last second only: with 1.5 left and steps of 0.25, the first step
            // sets nothing, the next sets 1.0, then 0.75.
            if (entry.remaining <= 1.0f && entry.fade)
                entry.object->SetAlpha(entry.remaining);
            ++i;
            continue;
        }
        // The following entry moves into index i, so i is not advanced. Erasing also drops the
        // reference that kept the object alive.
        m_fadeOuts.erase(m_fadeOuts.begin() + std::ptrdiff_t(i));
    }
}
