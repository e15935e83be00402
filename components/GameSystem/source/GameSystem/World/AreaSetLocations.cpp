/*
 * Streams area-set locations for callers that know them by path. Each accepted path gets an entry
 * in m_locations with its own resource loader. Update steps the loaders, and their callbacks set
 * the loaded or failed flag that the queries read. An entry, finished or failed, stays until
 * ReleaseLocation removes it.
 */
#include "GameSystem/World/AreaSetLocations.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "GameSystem/Resources/ResourceLoader.h"
#include "GameSystem/Resources/ResourceStreamer.h"

// One requested location: the loader's owner and the loader.
class CAreaSetLocationStreamer::CAreaLocation final : public IResourceLoaderOwner
{
public:
    // m_path and the flags are declared before m_loader, so they are initialised when the loader
    // receives this.
    CAreaLocation(std::string path, CResourceStreamer& streamer)
        : m_path(std::move(path)), m_loader(this, streamer)
    {
        m_loader.SetPriority(kLocationPriority);
    }

    bool Load() { return m_loader.Load(GetLocationFile(m_path)); }
    void Update()
    {
        // After either callback has set its flag the loader is not stepped again.
        if (!m_loaded && !m_failed)
            m_loader.Update();
    }
    bool IsLoaded() const { return m_loaded; }
    bool HasFailed() const { return m_failed; }

    const std::string& GetResourceName() const override { return m_path; }
    // Roads belong to the landscape's road manager, which a location reaches
    // only through the game world.
    void LoadRoad(const std::string&, NLibrary::CStream&, const std::string&) override {}
    void OnObjectsCreated() override { m_loaded = true; }
    void OnLoadFailed() override
    {
        m_failed = true;
        DebugPrintf("CAreaSetLocationStreamer: location '%s' failed to load\n", m_path.c_str());
    }

private:
    std::string m_path;
    bool m_loaded = false;
    bool m_failed = false;
    // Last: it goes first, while its owner is still whole.
    CResourceLoader m_loader;
};

CAreaSetLocationStreamer::CAreaSetLocationStreamer()
    : CAreaSetLocationStreamer(*CResourceStreamer::GetInstance())
{
}

CAreaSetLocationStreamer::CAreaSetLocationStreamer(CResourceStreamer& streamer) : m_streamer(&streamer) {}

CAreaSetLocationStreamer::~CAreaSetLocationStreamer() = default;

// The directory is joined to the path with no separator added. Without a path manager
// "Global\AreaSets\Harbour" simply becomes "Global\AreaSets\Harbour.location".
std::string CAreaSetLocationStreamer::GetLocationFile(const std::string& path)
{
    const CPathManager* paths = CPathManager::GetInstance();
    if (!paths)
        return path + ".location";
    return paths->GetFullPath(paths->GetDirectory(CPathManager::KeyOf("LocationDirectory")) + path +
                              ".location");
}

bool CAreaSetLocationStreamer::LoadLocation(const std::string& path)
{
    // A path already held is accepted whatever its state; only a release makes a new load
    // possible.
    if (m_locations.count(path))
        return true;
    auto location = std::make_unique<CAreaLocation>(path, *m_streamer);
    // A location refused at once is never stored, so HasFailed stays false for it and the return
    // value is the only sign.
    if (!location->Load())
    {
        DebugPrintf("CAreaSetLocationStreamer: cannot load location '%s'\n", path.c_str());
        return false;
    }
    m_locations.emplace(path, std::move(location));
    return true;
}

void CAreaSetLocationStreamer::ReleaseLocation(const std::string& path) { m_locations.erase(path); }

void CAreaSetLocationStreamer::Update()
{
    // The location callbacks only set flags, so they do not alter the map during this walk.
    for (auto& [path, location] : m_locations)
        location->Update();
}

bool CAreaSetLocationStreamer::IsLoaded(const std::string& path) const
{
    const auto it = m_locations.find(path);
    return it != m_locations.end() && it->second->IsLoaded();
}

bool CAreaSetLocationStreamer::HasFailed(const std::string& path) const
{
    // An unknown path gives false here and in IsLoaded, the same answers as one still loading.
    const auto it = m_locations.find(path);
    return it != m_locations.end() && it->second->HasFailed();
}
