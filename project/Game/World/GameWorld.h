#pragma once
#include "Base/AppSystem.h"
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/GameWorldObjectManager.h"
#include "Game/World/LandscapeExtensions.h"
#include "Game/World/LocationStreaming.h"
#include "Game/World/ResourceObject.h"
#include "Game/World/WorldInterface.h"
#include "GameSystem/Resources/ResourceContainer.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "GameSystem/Saves/SaveManager.h"

#include <functional>
#include <memory>
#include <string>

class CMaterialSystem;
class CPfxSea;
class CVector3f;

// The world: its configuration, the object factory, the material table and
// the sea it hands to the physics system, the landscape extensions, its
// objects with their update list, and its part of a saved game. Publishes
// itself as the world's one instance while it lives.
class CGameWorld : public IGameWorld,
                   public IAppSystem,
                   public NEvent::CEventHandler,
                   public CSingle<CGameWorld>,
                   public ISaveWorld,
                   public IResourceWorld
{
public:
    CGameWorld();
    ~CGameWorld() override;

    // The world as the game world; IGameWorld::GetInstance names it as the interface.
    using CSingle<CGameWorld>::GetInstance;
    using CSingle<CGameWorld>::SetInstance;

    const char* GetName() const override { return "CGameWorld"; }
    // Reads the configuration and sets up what the world owns; false when
    // "global_locations_file" or "world_file" is missing.
    bool PostInitializeSystem(const CPropertyContainer* settings) override;
    // "__exit_application" ends the message loop.
    void HandleEvent(CEventChannel* channel, void* data) override;

    // The RUN frame: objects and fade-outs unless paused, location streaming
    // unless disabled, then the landscape extensions. The frame time comes
    // from the clock; dt is the caller's.
    void Update(float dt);
    // Where streaming is centred: the active camera (the origin without a
    // camera manager) unless a source is given; null restores that.
    using TPositionSource = std::function<CVector3f()>;
    void SetPositionSource(TPositionSource source) { m_positionSource = std::move(source); }
    CVector3f GetStreamingPosition() const;
    // A location is being read or one is still queued.
    bool IsStreamingBusy() const override
    {
        return m_locations.IsBusy() || m_locations.GetLoadingEntry() != nullptr;
    }
    // How locations are made; null restores plain ones on the global streamer.
    void SetLocationFactory(CLocationStreaming::TLocationFactory factory);
    CLocationStreaming& GetLocationStreaming() { return m_locations; }
    // A world-file location: a far entry and its near twin; false (reported)
    // when the world-file list is full.
    bool AddLocationInfo(const std::string& name, const CVector3f& minimum, const CVector3f& maximum,
                         bool flag, float farPadding)
    {
        return m_locations.AddLocationInfo(name, minimum, maximum, flag, farPadding);
    }
    // The world file's locations; false when the file does not load.
    bool ReadWorldFile();

    // The camera the sea's waves are seen from, taken before the physics step.
    void SnapshotCamera(const CVector3f& position);

    CResourceObject::TResourceItemMap& GetResourceItems() { return m_resourceItems; }
    CGameWorldObjectManager& GetObjectManager() { return m_objects; }
    CLandscapeExtensions& GetLandscapeExtensions() { return m_landscape; }
    const CMaterialSystem* GetMaterialSystem() const { return m_materials.get(); }
    const CPfxSea* GetSea() const { return m_sea.get(); }
    bool IsStreamingEnabled() const { return !m_streamingDisabled; }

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
    void FadeOutObject(const std::shared_ptr<CGameObject>& object, float time, bool fade) override
    {
        m_objects.FadeOutObject(object, time, fade);
    }
    std::shared_ptr<CGameObject> FindObject(uint64_t id) const override { return m_objects.FindObject(id); }
    void ClearFadeOuts() override { m_objects.ClearFadeOuts(); }
    void SetObjectUpdatesPaused(bool paused) override { m_objectUpdatesPaused = paused; }
    bool AreObjectUpdatesPaused() const override { return m_objectUpdatesPaused; }
    std::shared_ptr<CCreatedObjectList> MakeObjectListHandle() override { return CreateObjectList(); }
    bool IsClassListed(const std::string& className) const override;
    void SetStreamingEnabled(bool enabled) override { m_streamingDisabled = !enabled; }
    std::string GetGlobalLocationsFile() const override { return m_globalLocationsFile; }
    const std::string& GetWorldFile() const override { return m_worldFile; }

    bool RequestLocation(const std::string& name) override { return m_locations.RequestLocation(name); }
    bool RequestGlobalLocation(const std::string& name) override
    {
        return m_locations.RequestGlobalLocation(name);
    }
    bool RequestDynamicLocation(const std::string& name) override
    {
        return m_locations.RequestDynamicLocation(name);
    }
    bool RequestUnloadLocation(const std::string& name) override
    {
        return m_locations.RequestUnloadLocation(name);
    }
    bool UnloadLocation(const std::string& name) override { return m_locations.UnloadLocation(name); }
    bool IsLocationLoaded(const std::string& name) const override
    {
        return m_locations.IsLocationLoaded(name);
    }
    void UnloadAllLocations() override { m_locations.UnloadAllLocations(); }
    void ClearLocations() override { m_locations.ClearLocations(); }
    void CancelLocationLoad(bool force) override { m_locations.CancelLocationLoad(force); }
    void SetLocationDisabled(const std::string& name, bool disabled) override
    {
        m_locations.SetLocationDisabled(name, disabled);
    }
    void ForgetLocationObject(const CLocation* location) override
    {
        m_locations.ForgetLocationObject(location);
    }
    bool FindWorldLocation(const std::string& name, SLocationInfo** nearEntry,
                           SLocationInfo** farEntry) override
    {
        return m_locations.FindWorldLocation(name, nearEntry, farEntry);
    }
    const std::deque<SLocationInfo>& GetWorldLocations() const override { return m_locations.GetWorldList(); }
    void SetStreamingMargin(const CVector3f& margin) override { m_locations.SetMargin(margin); }
    // One streaming step at the streaming position, unless disabled.
    void UpdateStreaming() override;
    void PollLocationStreaming() override { m_locations.PollLocationStreaming(); }
    bool StartUnloadOutside(const CVector3f& position) override
    {
        return m_locations.StartUnloadOutside(position);
    }
    void StartLoadAt(const CVector3f& position) override { m_locations.StartLoadAt(position); }
    void LinkSmartObjects(CGameObject& root) override;

    // Saves (IGameWorld and ISaveWorld). The global records only while the
    // player has a character.
    void SaveGlobalState(CSaveContainer& container) override;
    void LoadGlobalState(CSaveContainer& container) override;
    void SaveObjectStates(CSaveContainer& container) override;
    void LoadObjectStates(CSaveContainer& container) override;
    void SaveGlobalObjectStates(CSaveContainer& container) override;
    void SaveGlobalObjects(CSaveContainer& container) override { SaveGlobalObjectStates(container); }
    void LoadObjectState(CGameObject& object) override;
    void SaveObjectState(CGameObject& object) override;
    void LoadObjectTreeState(CGameObject& object) override;
    void SaveObjectTreeState(CGameObject& object) override;

    // The "Weather" and "Difficulty" records.
    static void SaveWeather(CSaveContainer& container);
    static void LoadWeather(CSaveContainer& container);
    static void SaveDifficulty(CSaveContainer& container);
    static void LoadDifficulty(CSaveContainer& container);
    static uint32_t GetWeatherSaveKey();
    static uint32_t GetDifficultySaveKey();

    // IResourceWorld: what containers' objects become in the world.
    std::shared_ptr<CCreatedObjectList> CreateObjectList() override;
    void InitializeObject(IWorldObject& object) override;
    void AddObject(const std::shared_ptr<IWorldObject>& object) override;
    void AnnounceObject(const std::shared_ptr<IWorldObject>& object) override;
    // A world-object file: its "_class" elements become objects of the
    // container, a budget's worth per slice.
    std::unique_ptr<IWorldObjectReader> CreateWorldObjectReader(CResourceContainer& container,
                                                                const std::string& name,
                                                                NLibrary::CStream& stream,
                                                                SParseBudget& budget) override;
    // The location's cull grid read into a model collection; empty when the
    // file is refused.
    std::shared_ptr<IResource> CreateModelCollection(const std::string& name,
                                                     NLibrary::CStream& stream) override;

private:
    // A container's object leaves the world: its state is saved first.
    static void RemoveWorldObject(IWorldObject& object);
    void SaveStatesOf(CSaveContainer& container, bool globalOnly);
    void ReadGlobalLocations();
    void LoadMaterials(const CPropertyContainer& settings);
    TRefPtr<CLocation> MakeLocation(bool nearVariant);
    static void SendLocationEvent(const std::string& name);

    std::string m_globalLocationsFile;
    std::string m_worldFile;
    CResourceObject::TResourceItemMap m_resourceItems;
    std::unique_ptr<CGameObjectFactory> m_factory;
    std::unique_ptr<CResourceFactory> m_resourceFactory; // when the world made it
    CGameWorldObjectManager m_objects;
    bool m_objectUpdatesPaused = false;
    bool m_streamingDisabled = false;
    bool m_ready = false;
    CLandscapeExtensions m_landscape;
    std::shared_ptr<CMaterialSystem> m_materials;
    std::shared_ptr<CPfxSea> m_sea;
    CSendEvent m_exitEvent;
    TPositionSource m_positionSource;
    CLocationStreaming::TLocationFactory m_locationFactory;
    CLocationStreaming m_locations;
};
