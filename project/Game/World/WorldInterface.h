#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <memory>
#include <vector>

class CGameObject;

// The world as its objects and the other game systems reach it (the object
// part). The world publishes itself as the one instance.
class IGameWorld : public CSingle<IGameWorld>
{
public:
    IGameWorld() = default;
    IGameWorld(const IGameWorld&) = delete;
    IGameWorld& operator=(const IGameWorld&) = delete;

    // Keeps a weak reference; an object already known is not added twice.
    virtual void AddObject(const std::shared_ptr<CGameObject>& object) = 0;
    // Queued until the next update of all objects.
    virtual void AddToUpdateList(const std::shared_ptr<CGameObject>& object) = 0;
    virtual void RemoveFromUpdateList(const std::shared_ptr<CGameObject>& object) = 0;
    // Through the object factory; empty (and reported) for an unknown class.
    virtual std::shared_ptr<CGameObject> CreateObject(const char* className, bool addToUpdateList) = 0;
    virtual std::vector<std::weak_ptr<CGameObject>> GetUpdateList() const = 0;
    // The listed root of the id's instance, searched for the id's object.
    virtual std::shared_ptr<CGameObject> FindObject(uint64_t id) const = 0;
    // Keeps the object alive for time seconds; with fade, its alpha follows
    // the last second.
    virtual void FadeOutObject(const std::shared_ptr<CGameObject>& object, float time, bool fade) = 0;
    virtual void ClearFadeOuts() = 0;
    // Connects the smart objects of a freshly loaded root's tree.
    virtual void LinkSmartObjects(CGameObject& root) { (void)root; }
};
