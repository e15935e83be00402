#pragma once
#include "Base/Vector.h"
#include "GameSystem/Resources/ResourceContainer.h"

#include <memory>
#include <string>
#include <vector>

class CPfxInstanceComposer;
class CRoad;
class IPfxInstance;

// One streamed piece of the world: the resource container of a location's
// archive while it is loaded. Reference-counted; the world entry that asked
// for it holds one reference.
class CLocation : public CResourceContainer
{
public:
    // The loader mode locations stream with.
    static constexpr int32_t kLoaderMode = 2;

    // The world is not owned; null for none.
    CLocation(bool nearVariant, IResourceWorld* world);
    // Streams through the caller's streamer (tests); otherwise the global one.
    CLocation(bool nearVariant, IResourceWorld* world, CResourceStreamer& streamer);
    ~CLocation() override;

    // A world-file location: path + ".nl" for the near variant, ".fl" for the
    // far one, after cutting a trailing ".location".
    bool LoadVariantArchive(const std::string& path);
    // A global or requested location: path + ".bl", cut the same way.
    bool LoadPlainArchive(const std::string& path);
    // Relative to the data directory unless the name is already absolute.
    bool LoadArchive(const std::string& fileName);

    void OnLoadFailed() override;
    // Archive entries that go to their systems, and their release.
    // ownRoadFile: the location's own road file name; other road files are
    // only read into the road manager's cache.
    void LoadRoad(const std::string& name, NLibrary::CStream& stream,
                  const std::string& ownRoadFile) override;
    void LoadStaticCollision(const std::string& name, NLibrary::CStream& stream) override;
    void LoadInstancedStaticCollisionToList(const std::string& name, NLibrary::CStream& stream,
                                            CollisionInstanceList& list) override;
    void LoadParticleSystemData(const std::string& name, NLibrary::CStream& stream) override;
    void Unload() override;

    const std::vector<std::shared_ptr<CRoad>>& GetRoads() const { return m_roads; }
    const std::vector<std::string>& GetRoadFileNames() const { return m_roadFiles; }
    const std::vector<uint32_t>& GetParticleData() const { return m_particleData; }
    const std::shared_ptr<IPfxInstance>& GetStaticCollision() const { return m_staticCollision; }
    const CPfxInstanceComposer* GetComposer() const { return m_composer.get(); }
    // The archive was refused or lost while streaming.
    bool HasLoadFailed() const { return m_loadFailed; }

    bool IsNearVariant() const { return m_near; }
    const CVector3f& GetCentre() const { return m_centre; }
    void SetCentre(const CVector3f& centre) { m_centre = centre; }

    // The archive name a path loads: ".location" and what follows cut, the
    // suffix appended.
    static std::string ArchiveName(const std::string& path, const char* suffix);

private:
    void ReleaseEntries();
    void EnableComposed(const std::shared_ptr<IPfxInstance>& instance, CollisionInstanceList& list);

    bool m_near = false;
    bool m_loadFailed = false;
    CVector3f m_centre;
    std::string m_path;
    std::vector<std::shared_ptr<CRoad>> m_roads;
    std::vector<std::string> m_roadFiles;
    std::vector<uint32_t> m_particleData;
    std::shared_ptr<IPfxInstance> m_staticCollision;
    std::unique_ptr<CPfxInstanceComposer> m_composer;
    std::vector<std::shared_ptr<IPfxInstance>> m_composed;
};
