#pragma once
#include "GameSystem/Resources/ExportedEntityManager.h"

#include <memory>
#include <string>
#include <vector>

class IResource;
class CResourceStreamer;

// Loads one entity file at a time through the resource streamer and calls
// its owner back on the main thread when the file has loaded or failed.
class CEntityLoader : public IResourceLoadListener
{
public:
    CEntityLoader();
    ~CEntityLoader() override;
    CEntityLoader(const CEntityLoader&) = delete;
    CEntityLoader& operator=(const CEntityLoader&) = delete;

    virtual void OnEntityLoaded(bool failed) = 0;

    // False for an empty name. Unless that file is loading now, what was
    // loaded is forgotten and the next update loads the file again.
    bool SetEntityFile(const std::string& name);
    // Every frame while loading: starts the load once the streamer has no
    // queued work, advances it, and calls OnEntityLoaded when it ends.
    void UpdateEntityLoad();
    // Drops a load in progress; no call-back follows.
    void CancelEntityLoad();

    const std::string& GetEntityFile() const { return m_entityFile; }
    bool IsEntityLoaded() const { return m_loaded; }
    bool IsEntityLoading() const;
    // What the last load created; the owner takes it in OnEntityLoaded.
    std::vector<std::shared_ptr<IResource>>& GetLoadedResources() { return m_resources; }
    // Null: the global streamer.
    void SetEntityStreamer(CResourceStreamer* streamer) { m_streamer = streamer; }

private:
    void OnResourceLoadCompleted(CResourceLoadRequest& request, int32_t result) override;
    void Finish(bool failed);

    std::unique_ptr<CResourceLoadRequest> m_request;
    std::string m_entityFile;
    bool m_loaded = false;
    bool m_finished = false;
    CResourceStreamer* m_streamer = nullptr;
    std::vector<std::shared_ptr<IResource>> m_resources;
};
