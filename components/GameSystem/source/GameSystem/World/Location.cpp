/*
 * Notes the names of a location's roads, collisions and particle entries and passes each entry's
 * stream on to the content given at construction, if there is one.
 */
#include "GameSystem/World/Location.h"

// Done here because the lists and the content pointer no longer exist once the base destructor
// runs.
CLocation::~CLocation() { CLocation::Unload(); }

ILocationContent* CLocation::TakeContent()
{
    // Set by the load calls alone, so a location that handed nothing over never calls
    // UnloadLocation.
    if (m_content)
        m_contentLoadedBy = m_content;
    return m_content;
}

void CLocation::Unload()
{
    // Comes before the lists are cleared, so the content can still read the entry names.
    if (m_contentLoadedBy)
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
