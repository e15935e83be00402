#pragma once
#include "GameSystem/Resources/ExportedEntityManager.h"

#include <memory>
#include <string>
#include <vector>

class IResource;
class CResourceStreamer;

// Loads one entity file at a time through the resource streamer and hears
// when it has loaded. The owner calls AdvanceLoad every frame while a load
// is wanted; the derived class takes what it needs in OnEntityLoaded.
class CEntityLoader : public IResourceLoadListener
{
public:
    // streamer and world: null for the global streamer and no world.
    explicit CEntityLoader(CResourceStreamer* streamer = nullptr, IResourceWorld* world = nullptr);
    ~CEntityLoader() override;
    CEntityLoader(const CEntityLoader&) = delete;
    CEntityLoader& operator=(const CEntityLoader&) = delete;

    // The file to load next (a full path). A request still loading another
    // file no longer counts as loaded; the loaded entity is dropped. True
    // when the name is not empty.
    bool SetEntityFile(const std::string& name);
    const std::string& GetEntityFile() const { return m_entityFile; }

    // Starts or steps the load of the entity file; OnEntityLoaded comes once
    // it has loaded or failed.
    void AdvanceLoad();
    // A load was asked for and has not been answered yet.
    bool IsLoadPending() const { return m_loadPending; }
    // Stops the load in progress, without an answer.
    void CancelLoad();
    // The last loaded entity set, empty when none.
    const std::shared_ptr<CExportedEntity>& GetLoadedEntity() const { return m_loadedEntity; }
    void ClearLoadedEntity() { m_loadedEntity.reset(); }
    // The resources the last load created; the owner may move them out in
    // OnEntityLoaded.
    std::vector<std::shared_ptr<IResource>>& GetLoadedResources() { return m_loadedResources; }
    // Null: the global streamer.
    void SetEntityStreamer(CResourceStreamer* streamer) { m_streamer = streamer; }

    virtual void OnEntityLoaded(bool failed) = 0;

    // IResourceLoadListener
    void OnResourceLoadCompleted(CResourceLoadRequest& request, int32_t result) override;

protected:
    std::unique_ptr<CResourceLoadRequest> m_loadRequest;
    std::string m_entityFile;
    std::string m_secondName;
    std::shared_ptr<CExportedEntity> m_loadedEntity;
    std::vector<std::shared_ptr<IResource>> m_loadedResources;

private:
    void Answer(bool failed);

    CResourceStreamer* m_streamer = nullptr;
    IResourceWorld* m_world = nullptr;
    bool m_requestLoaded = false;
    bool m_loadPending = false;
};
