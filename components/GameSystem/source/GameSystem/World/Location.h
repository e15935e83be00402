#pragma once
#include "GameSystem/Resources/ResourceContainer.h"

#include <string>
#include <vector>

class CLocation;

// What the landscape, physics and particle systems make of a location's
// entries, handed to the location's constructor; without one the entries are
// only noted.
class ILocationContent
{
public:
    virtual ~ILocationContent() = default;
    virtual void LoadRoad(CLocation& location, const std::string& name, NLibrary::CStream& stream) = 0;
    virtual void LoadStaticCollision(CLocation& location, const std::string& name,
                                     NLibrary::CStream& stream) = 0;
    virtual void LoadInstancedStaticCollision(CLocation& location, const std::string& name,
                                              NLibrary::CStream& stream,
                                              CollisionInstanceList& instances) = 0;
    virtual void LoadParticleSystemData(CLocation& location, const std::string& name,
                                        NLibrary::CStream& stream) = 0;
    // Releases everything loaded for the location.
    virtual void UnloadLocation(CLocation& location) = 0;
};

// A resource container placed in the game world: besides the objects it
// holds roads, static collision and particle data.
class CLocation : public CResourceContainer
{
public:
    static constexpr int32_t kLocationPriority = 2;

    // Neither is owned; null for none.
    explicit CLocation(IResourceWorld* world = nullptr, ILocationContent* content = nullptr)
        : CResourceContainer(world), m_content(content)
    {
    }
    CLocation(IResourceWorld* world, ILocationContent* content, CResourceStreamer& streamer)
        : CResourceContainer(world, streamer), m_content(content)
    {
    }
    ~CLocation() override;

    // The location's file, at the location priority.
    bool LoadLocation(const std::string& name, int32_t timeBudget = 0)
    {
        return Load(name, timeBudget, kLocationPriority);
    }
    void Unload() override;

    void LoadRoad(const std::string& name, NLibrary::CStream& stream) override;
    void LoadStaticCollision(const std::string& name, NLibrary::CStream& stream) override;
    void LoadInstancedStaticCollisionToList(const std::string& name, NLibrary::CStream& stream,
                                            CollisionInstanceList& instances) override;
    void LoadParticleSystemData(const std::string& name, NLibrary::CStream& stream) override;

    // The entries loaded since the last unload, in load order.
    const std::vector<std::string>& GetRoads() const { return m_roads; }
    const std::vector<std::string>& GetStaticCollisions() const { return m_staticCollisions; }
    const std::vector<std::string>& GetParticleData() const { return m_particleData; }

private:
    // The content, remembered as having something to release.
    ILocationContent* TakeContent();

    std::vector<std::string> m_roads;
    std::vector<std::string> m_staticCollisions; // plain and instanced
    std::vector<std::string> m_particleData;
    ILocationContent* m_content = nullptr;
    ILocationContent* m_contentLoadedBy = nullptr;
};
