/*
 * Loads a location's archive and turns its entries into roads, static collision, composed
 * collision instances and particle data, remembering what it registered so that it can give it
 * back. The archive name is derived from the location path, and the entry loaders then work on the
 * streams they are handed. Static collision has to be loaded before the instanced collision if its
 * stored code is to be used. Unload and the destructor share ReleaseEntries, which returns roads,
 * road files and particle data to their managers.
 */
#include "Game/World/Location.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/ParticleSystem/ParticleSystemData.h"
#include "Game/World/StaticCollisionInstance.h"
#include "GameSystem/Game.h"
#include "Physics/PfxBuilder.h"
#include "Physics/PfxInstanceComposer.h"
#include "Physics/PfxMoppCode.h"
#include "Physics/PfxRigidBody.h"
#include "System/Landscape/RoadManager.h"
#include "platform/Physics/PhysicsObjects.h"

CLocationCollisionInstance::CLocationCollisionInstance(std::shared_ptr<IPfxInstance> instance)
    : m_instance(std::move(instance))
{
}

// Dropping the last reference to the list entry is what takes the instance out of the physics
// world; the check covers one that was never added or has already left.
CLocationCollisionInstance::~CLocationCollisionInstance()
{
    if (m_instance && m_instance->IsInWorld())
        m_instance->RemoveFromWorld();
}

CLocation::CLocation(bool nearVariant, IResourceWorld* world) : CResourceContainer(world), m_near(nearVariant)
{
}

CLocation::CLocation(bool nearVariant, IResourceWorld* world, CResourceStreamer& streamer)
    : CResourceContainer(world, streamer), m_near(nearVariant)
{
}

CLocation::~CLocation()
{
    ReleaseEntries();
    // ReleaseEntries leaves m_composed alone, so it is emptied here, after the composer is gone.
    m_composed.clear();
}

std::string CLocation::ArchiveName(const std::string& path, const char* suffix)
{
    std::string name = path;
    // "a/b.location" with ".nl" becomes "a/b.nl". Anything behind the last ".location" is cut too,
    // and a path without it just gets the suffix appended.
    const size_t cut = name.rfind(".location");
    if (cut != std::string::npos)
        name.erase(cut);
    return name + suffix;
}

bool CLocation::LoadVariantArchive(const std::string& path)
{
    // Must be set before LoadArchive, which uses it as the name of the load and in the failure
    // report.
    m_path = path;
    return LoadArchive(ArchiveName(path, m_near ? ".nl" : ".fl"));
}

bool CLocation::LoadPlainArchive(const std::string& path)
{
    m_path = path;
    return LoadArchive(ArchiveName(path, ".bl"));
}

bool CLocation::LoadArchive(const std::string& fileName)
{
    // A drive letter or a leading '/' marks a path that is already whole.
    const bool absolute =
        fileName.find(':') != std::string::npos || (!fileName.empty() && fileName[0] == '/');
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = absolute || !paths ? fileName : paths->GetFullPath(fileName);
    // Cleared before the load starts, so a failure of an earlier attempt does not mark this one.
    m_loadFailed = false;
    const std::string& name = m_path.empty() ? fileName : m_path;
    if (LoadFromPath(name, path, 0, kLoaderMode))
        return true;
    DebugPrintf("Failed to load archive %s\n", name.c_str());
    return false;
}

void CLocation::OnLoadFailed()
{
    m_loadFailed = true;
    CResourceContainer::OnLoadFailed();
}

// A foreign road file is only loaded and noted. For the location's own file, the roads are also
// copied into m_roads and added to the manager, replacing those of an earlier call.
void CLocation::LoadRoad(const std::string& name, NLibrary::CStream& stream, const std::string& ownRoadFile)
{
    PROFILE_SCOPE("CLoaction::LoadRoad", "GAME");
    CRoadManager* roads = CRoadManager::GetInstance();
    if (!roads)
        return;
    if (name != ownRoadFile)
    {
        roads->LoadRoadFile(stream, name);
        m_roadFiles.push_back(name);
        return;
    }
    while (!m_roads.empty())
    {
        roads->RemoveRoad(m_roads.back());
        m_roads.pop_back();
    }
    // The file may already be loaded, and then copying is enough. m_roadFiles gets only files
    // loaded by this location, so releasing does not give back a load made elsewhere.
    if (!roads->CopyRoadsOfFile(name, m_roads))
    {
        roads->LoadRoadFile(stream, name);
        m_roadFiles.push_back(name);
        if (!roads->CopyRoadsOfFile(name, m_roads))
        {
            DebugPrintf("Error reading roadfile %s", name.c_str());
            return;
        }
    }
    for (const std::shared_ptr<CRoad>& road : m_roads)
        roads->AddRoad(road);
}

void CLocation::LoadStaticCollision(const std::string& name, NLibrary::CStream& stream)
{
    (void)name;
    // An empty entry leaves the collision loaded before it in place.
    if (stream.IsEof())
        return;
    // A second entry replaces the first; the first is let go rather than kept forever.
    m_staticCollision.reset();
    m_staticCollision = CPfxBuilder::Load(&stream, nullptr);
}

// Puts an instance into the world and ties its stay there to the list entry. A null instance is
// skipped, so callers can pass on a build result unchecked.
void CLocation::EnableComposed(const std::shared_ptr<IPfxInstance>& instance, CollisionInstanceList& list)
{
    if (!instance)
        return;
    list.push_back(std::make_shared<CLocationCollisionInstance>(instance));
    // The filter word is set before the body enters the world. It holds the system group in the
    // upper half and 18 in the lower: group 3 gives 0x00030012.
    if (auto* body = dynamic_cast<CPfxRigidBody*>(instance.get()); body && body->GetRigidBody())
        body->GetRigidBody()->SetFilterWord((instance->GetSystemGroup() << 16) | 18u);
    instance->AddToWorld();
}

void CLocation::LoadInstancedStaticCollisionToList(const std::string& name, NLibrary::CStream& stream,
                                                   CollisionInstanceList& list)
{
    (void)name;
    PROFILE_SCOPE("CLocation::LoadInstancedStaticCollisionToList", "HAVOK");
    m_composer = std::make_unique<CPfxInstanceComposer>();
    const bool inSync = CPfxInstanceComposer::BuildupFromFormat(m_composed, *m_composer, stream);
    // Stored code is used only if it is of the expected type and the composer was built in sync
    // with the format; otherwise the code is built at run time, as it also is when no static
    // collision was loaded.
    const auto* stored = dynamic_cast<const CPfxMoppCode*>(m_staticCollision.get());
    std::shared_ptr<IPfxInstance> instance = inSync && stored
                                                 ? CPfxInstanceComposer::BuildFromMopp(*m_composer, *stored)
                                                 : CPfxInstanceComposer::BuildMoppRuntime(*m_composer);
    EnableComposed(instance, list);
    EnableComposed(m_composer->TakeExtraInstance(), list);
}

void CLocation::LoadParticleSystemData(const std::string& name, NLibrary::CStream& stream)
{
    NParticleSystem::CParticleManager* particles = NParticleSystem::CParticleManager::GetInstance();
    if (!particles)
        return;
    // Only the key is kept, which is what unloading asks for; a failed load leaves nothing to
    // undo.
    if (const NParticleSystem::CParticleSystemData* data = particles->LoadSystemData(stream, name))
        m_particleData.push_back(data->key);
}

void CLocation::Unload()
{
    CResourceContainer::Unload();
    ReleaseEntries();
}

// Can run twice, from Unload and again from the destructor: each list is emptied as it is given
// back, so the second pass finds nothing left to return.
void CLocation::ReleaseEntries()
{
    if (CRoadManager* roads = CRoadManager::GetInstance())
    {
        // The roads leave the manager before the files they were copied from are released.
        while (!m_roads.empty())
        {
            roads->RemoveRoad(m_roads.back());
            m_roads.pop_back();
        }
        for (const std::string& file : m_roadFiles)
            roads->ReleaseRoadFile(file);
        m_roadFiles.clear();
    }
    // Loading keeps particle data registered: the next location may use it.
    NParticleSystem::CParticleManager* particles = NParticleSystem::CParticleManager::GetInstance();
    // While the game is loading, the keys stay in m_particleData, so a later call outside that
    // state can still unload them.
    if (particles && g_gameState != E_GAME_LOAD)
    {
        while (!m_particleData.empty())
        {
            particles->UnloadSystemData(m_particleData.back());
            m_particleData.pop_back();
        }
    }
    // Instances already handed to a collision list are not touched here; they stay until that list
    // lets them go.
    m_staticCollision.reset();
    m_composer.reset();
}
