#pragma once
#include "Base/AppSystem.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/GameWorldObjectManager.h"
#include "Game/World/ResourceObject.h"
#include "Game/World/WorldInterface.h"
#include "GameSystem/Saves/SaveManager.h"

// The world and its objects. Publishes itself as the world's one instance
// while it lives.
class CGameWorld : public IAppSystem, public CSingle<CGameWorld>, public ISaveWorld, public IGameWorld
{
public:
    // The frame time handed to objects while the clock is paused.
    static constexpr float kPausedFrameTime = 0.000001f;

    CGameWorld();
    ~CGameWorld() override;

    // The world as the game world; IGameWorld::GetInstance names it as the interface.
    using CSingle<CGameWorld>::GetInstance;
    using CSingle<CGameWorld>::SetInstance;

    const char* GetName() const override { return "CGameWorld"; }
    // Creates and publishes the object factory: no object exists before.
    bool PostInitializeSystem(const CPropertyContainer* settings) override;

    // The framework's records, then the world's resource items.
    void SaveGlobalState(CSaveContainer& container) override;
    void LoadGlobalState(CSaveContainer& container) override;

    CResourceObject::TResourceItemMap& GetResourceItems() { return m_resourceItems; }

    // IGameWorld
    void AddObject(const std::shared_ptr<CGameObject>& object) override { m_objects.AddObject(object); }
    void AddToUpdateList(const std::shared_ptr<CGameObject>& object) override
    {
        m_objects.AddToUpdateList(object);
    }
    void RemoveFromUpdateList(const std::shared_ptr<CGameObject>& object) override
    {
        m_objects.RemoveFromUpdateList(object);
    }
    std::shared_ptr<CGameObject> CreateObject(const char* className, bool addToUpdateList) override
    {
        return m_objects.CreateObject(className, addToUpdateList);
    }
    std::vector<std::weak_ptr<CGameObject>> GetUpdateList() const override
    {
        return m_objects.GetUpdateList();
    }
    std::shared_ptr<CGameObject> FindObject(uint64_t id) const override { return m_objects.FindObject(id); }
    void FadeOutObject(const std::shared_ptr<CGameObject>& object, float time, bool fade) override
    {
        m_objects.FadeOutObject(object, time, fade);
    }
    void ClearFadeOuts() override { m_objects.ClearFadeOuts(); }

    // The objects' frame: the update list, then the fade-outs, with the
    // clock's frame time.
    void UpdateObjects();
    CGameWorldObjectManager& GetObjectManager() { return m_objects; }

private:
    CResourceObject::TResourceItemMap m_resourceItems;
    std::unique_ptr<CGameObjectFactory> m_factory;
    CGameWorldObjectManager m_objects;
};
