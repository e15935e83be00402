#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CGameObject;

// The world's knowledge of its objects: weak references to every object
// added, the update list of roots ordered by update priority, and the timed
// fade-outs. Changes to the update list are queued and applied at fixed
// points of the update; queueing may come from any thread.
class CGameWorldObjectManager
{
public:
    void AddObject(const std::shared_ptr<CGameObject>& object);
    void AddToUpdateList(const std::shared_ptr<CGameObject>& object);
    void RemoveFromUpdateList(const std::shared_ptr<CGameObject>& object);
    // Empty, with a report, for a class the factory does not know.
    std::shared_ptr<CGameObject> CreateObject(const char* className, bool addToUpdateList);
    std::vector<std::weak_ptr<CGameObject>> GetUpdateList() const;
    const std::vector<std::weak_ptr<CGameObject>>& GetObjects() const { return m_objects; }
    std::shared_ptr<CGameObject> FindObject(uint64_t id) const;
    void FadeOutObject(const std::shared_ptr<CGameObject>& object, float time, bool fade);
    void ClearFadeOuts() { m_fadeOuts.clear(); }
    size_t GetFadeOutCount() const { return m_fadeOuts.size(); }

    // Applies the queue, updates every listed root (lowest priority first),
    // drops the trees that want no more, and applies the queue again.
    void UpdateAllGameObjects(float dt);
    // Counts the fade-outs down within a 1 ms budget.
    void UpdateFadeOuts(float dt);

    static constexpr int64_t kFadeOutBudgetMicroseconds = 1000;

    // The queued adds and removals, as the frame's object update applies them.
    void ApplyPendingOperations();

private:
    enum class EOperation : uint32_t
    {
        Add = 0,
        Remove = 1,
    };
    struct SPendingOperation
    {
        std::weak_ptr<CGameObject> object;
        EOperation operation;
    };
    struct SListedObject
    {
        std::weak_ptr<CGameObject> object;
        int32_t priority; // the object's, taken when it was listed
    };
    struct SFadeOut
    {
        std::shared_ptr<CGameObject> object;
        float remaining;
        bool fade;
    };

    void Queue(const std::shared_ptr<CGameObject>& object, EOperation operation);
    void Insert(const std::shared_ptr<CGameObject>& object);
    void Remove(const std::shared_ptr<CGameObject>& object);

    std::vector<SListedObject> m_updateList;
    std::vector<std::weak_ptr<CGameObject>> m_objects;
    std::mutex m_pendingLock;
    std::vector<SPendingOperation> m_pending;  // under the lock
    std::vector<SPendingOperation> m_applying; // main thread; swapped with the queue
    std::vector<SFadeOut> m_fadeOuts;
};
