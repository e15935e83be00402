/*
 * Keeps the names of a location's roads, static collisions and particle data, and passes each
 * stream on to the one installed ILocationContent. TakeContent remembers which content took part
 * in loading, so that Unload can tell that same content to let go. The content pointer is not
 * owned here, and with none installed the loads still record their names.
 */
#include "GameSystem/Location.h"

namespace
{
ILocationContent* g_locationContent = nullptr;
} // namespace

void SetLocationContent(ILocationContent* content) { g_locationContent = content; }
ILocationContent* GetLocationContent() { return g_locationContent; }

CLocation::~CLocation() { CLocation::Unload(); }

// Asked anew on every load. With nothing installed it returns null and leaves the remembered
// content as it was.
ILocationContent* CLocation::TakeContent()
{
    if (g_locationContent)
        m_contentLoadedBy = g_locationContent;
    return g_locationContent;
}

// Can run twice, as when the destructor follows an explicit unload: the second pass finds no
// remembered content and empty lists.
void CLocation::Unload()
{
    // A content uninstalled since has already let go of everything.
    if (m_contentLoadedBy && m_contentLoadedBy == g_locationContent)
        m_contentLoadedBy->UnloadLocation(*this);
    m_contentLoadedBy = nullptr;
    m_roads.clear();
    m_staticCollisions.clear();
    m_particleData.clear();
    CResourceContainer::Unload();
}

void CLocation::LoadRoad(const std::string& name, NLibrary::CStream& stream)
{
    m_roads.push_back(name);
    if (ILocationContent* content = TakeContent())
        content->LoadRoad(*this, name, stream);
}

void CLocation::LoadStaticCollision(const std::string& name, NLibrary::CStream& stream)
{
    m_staticCollisions.push_back(name);
    if (ILocationContent* content = TakeContent())
        content->LoadStaticCollision(*this, name, stream);
}

void CLocation::LoadInstancedStaticCollisionToList(const std::string& name, NLibrary::CStream& stream,
                                                   CollisionInstanceList& instances)
{
    // Instanced collisions share the list of the plain ones.
    m_staticCollisions.push_back(name);
    if (ILocationContent* content = TakeContent())
        content->LoadInstancedStaticCollision(*this, name, stream, instances);
}

void CLocation::LoadParticleSystemData(const std::string& name, NLibrary::CStream& stream)
{
    m_particleData.push_back(name);
    if (ILocationContent* content = TakeContent())
        content->LoadParticleSystemData(*this, name, stream);
}
