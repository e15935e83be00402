#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class CGameObject;
class CCreatedObjectList;
class CSaveContainer;
class CLocation;
class CVector3f;
struct SLocationInfo;

// The world as its objects and the other game systems reach it. The world
// publishes itself as the one instance.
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
    // Keeps the object alive for time seconds; with fade, its alpha follows
    // the last second.
    virtual void FadeOutObject(const std::shared_ptr<CGameObject>& object, float time, bool fade) = 0;
    // The listed root of the id's instance, searched for the id's object.
    virtual std::shared_ptr<CGameObject> FindObject(uint64_t id) const = 0;
    virtual void ClearFadeOuts() = 0;
    // Paused, neither the update list nor the fade-outs advance.
    virtual void SetObjectUpdatesPaused(bool paused) { (void)paused; }
    virtual bool AreObjectUpdatesPaused() const { return false; }
    // A new list for the objects of one container, removing through the world.
    virtual std::shared_ptr<CCreatedObjectList> MakeObjectListHandle() { return nullptr; }
    // Whether the object factory knows the class.
    virtual bool IsClassListed(const std::string& className) const
    {
        (void)className;
        return false;
    }
    virtual void SetStreamingEnabled(bool enabled) { (void)enabled; }
    // A location is being read or one is still queued.
    virtual bool IsStreamingBusy() const { return false; }
    virtual std::string GetGlobalLocationsFile() const { return {}; }
    virtual const std::string& GetWorldFile() const
    {
        static const std::string none;
        return none;
    }

    // The world's part of a saved game.
    virtual void SaveGlobalState(CSaveContainer& container) { (void)container; }
    virtual void LoadGlobalState(CSaveContainer& container) { (void)container; }
    virtual void SaveObjectStates(CSaveContainer& container) { (void)container; }
    virtual void LoadObjectStates(CSaveContainer& container) { (void)container; }
    virtual void SaveGlobalObjectStates(CSaveContainer& container) { (void)container; }
    // One object's record, through the save manager.
    virtual void LoadObjectState(CGameObject& object) { (void)object; }
    virtual void SaveObjectState(CGameObject& object) { (void)object; }
    // The children's trees first, then the object.
    virtual void LoadObjectTreeState(CGameObject& object) { (void)object; }
    virtual void SaveObjectTreeState(CGameObject& object) { (void)object; }

    // Locations: requests by name (true when an entry was found or made),
    // unloads, and the streaming step with its parts.
    virtual bool RequestLocation(const std::string& name) = 0;
    virtual bool RequestGlobalLocation(const std::string& name) = 0;
    virtual bool RequestDynamicLocation(const std::string& name) = 0;
    // Deferred for loaded locations; at once for those loading.
    virtual bool RequestUnloadLocation(const std::string& name) = 0;
    virtual bool UnloadLocation(const std::string& name) = 0;
    virtual bool IsLocationLoaded(const std::string& name) const = 0;
    virtual void UnloadAllLocations() = 0;
    virtual void ClearLocations() = 0;
    virtual void CancelLocationLoad(bool force) = 0;
    virtual void SetLocationDisabled(const std::string& name, bool disabled) = 0;
    virtual void ForgetLocationObject(const CLocation* location) = 0;
    virtual bool FindWorldLocation(const std::string& name, SLocationInfo** nearEntry,
                                   SLocationInfo** farEntry) = 0;
    // The world file's far and near entries, in the order they were added.
    virtual const std::deque<SLocationInfo>& GetWorldLocations() const = 0;
    // Only x and z are used: a location is picked when the position lies that
    // far inside its box.
    virtual void SetStreamingMargin(const CVector3f& margin) = 0;
    virtual void UpdateStreaming() = 0;
    virtual void PollLocationStreaming() = 0;
    virtual bool StartUnloadOutside(const CVector3f& position) = 0;
    virtual void StartLoadAt(const CVector3f& position) = 0;

    // Connects the smart objects of a freshly loaded root's tree.
    virtual void LinkSmartObjects(CGameObject& root) { (void)root; }
};
