/*
 * Ties a placed world object to the particle manager: systems are started and stopped by the pair
 * of data key and address of m_transform, so that address is the object's identity towards the
 * manager. SetProperties turns the file name into the key and subscribes the events, the next
 * Update performs a pending start, and events then restart, stop or move the object. Writes to the
 * matrix take the manager's lock when there is a manager.
 */
#include "Game/Effects/ParticleObject.h"

#include "Base/Hash.h"
#include "Base/PropertyContainer.h"
#include "Game/Effects/ParticleComponent.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/World/WorldHost.h"

#include <mutex>

namespace
{
using NParticleSystem::CParticleManager;
using NParticleSystem::CParticleSystemData;

// The base name of a particle file: folders and a four-letter ending cut.
std::string ParticleObjectBaseName(std::string name)
{
    // The ending goes first, then the folders: "fx\Smoke.xml" becomes "fx\Smoke", then "Smoke". A
    // name shorter than four characters becomes empty.
    name.resize(name.size() >= 4 ? name.size() - 4 : 0);
    if (const size_t slash = name.rfind('\\'); slash != std::string::npos)
        name.erase(0, slash + 1);
    return name;
}
} // namespace

CParticleObject::CParticleObject() = default;

CParticleObject::~CParticleObject()
{
    CParticleManager* manager = CParticleManager::GetInstance();
    if (!manager)
        return;
    CParticleSystemData* data = FindData();
    // Stopping finds the systems by the address of m_transform, so it has to come before the
    // detach, after which they follow their own copy.
    if (data && manager->FindSystem(data, &m_transform))
        manager->StopSystems(data, &m_transform);
    DetachParticleSystemsOfOwner(*manager, &m_transform);
}

CParticleSystemData* CParticleObject::FindData() const
{
    CParticleManager* manager = CParticleManager::GetInstance();
    return manager && m_key != kNoKey ? manager->GetSystemData(m_key) : nullptr;
}

void CParticleObject::StopSystems()
{
    if (CParticleManager* manager = CParticleManager::GetInstance())
        manager->StopSystems(FindData(), &m_transform);
}

void CParticleObject::SetProperties(const CPropertyContainer& node)
{
    // Must run before m_key changes, because the running systems are looked up through the old
    // key.
    StopSystems();
    std::string name;
    if (node.GetString(kNameKey, name))
    {
        name = ParticleObjectBaseName(std::move(name));
        if (name != m_name)
            StopSystems();
        m_name = name;
        if (!m_name.empty())
            m_key = HashLittle(m_name.data(), m_name.size(), 0);
    }
    int32_t value = 0;
    if (node.GetInt(kStartKey, value))
        m_startPending = value != 0 ? 1 : 0;
    if (node.GetInt(kTranslationOnlyKey, value))
        m_translationOnly = value != 0 ? 1 : 0;
    // Read after the translation-only switch, since SetTransform applies that switch to the
    // matrix.
    CMatrix4f world;
    if (node.GetMatrix(CPropertyContainer::MakeKey("world"), world))
        SetTransform(world);
    CSendEvent::LoadAndSubscribe(m_restartEvents, kRestartEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_stopEvents, kStopEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_moveToPlayerEvents, kMoveToPlayerEventsKey, this, "", node);
}

void CParticleObject::Restart()
{
    CParticleManager* manager = CParticleManager::GetInstance();
    if (!manager)
        return;
    CParticleSystemData* data = FindData();
    if (!data)
        return;
    manager->StopSystems(data, &m_transform);
    manager->StartSystem(data, &m_transform, true, 0.0f);
}

bool CParticleObject::Update(float dt)
{
    (void)dt;
    if (m_startPending)
        Restart();
    // Cleared even when Restart found no manager or data, so a failed first start is not retried
    // by later updates.
    m_startPending = 0;
    return false;
}

void CParticleObject::SetTransform(const CMatrix4f& matrix)
{
    CMatrix4f placed = matrix;
    if (m_translationOnly)
    {
        placed = CMatrix4f();
        placed.SetTranslation(matrix.GetTranslation());
    }
    // The systems that follow the matrix are read by the update job under
    // the manager's lock.
    if (CParticleManager* manager = CParticleManager::GetInstance())
    {
        std::lock_guard lock(manager->GetLock());
        m_transform = placed;
        return;
    }
    m_transform = placed;
}

bool CParticleObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_transform;
    return true;
}

// Samples the character's matrix once per event. Running systems move along because they hold the
// address of m_transform; without a character nothing changes.
void CParticleObject::MoveToPlayer()
{
    const std::shared_ptr<CGameObject> character = GetWorldHost().GetPlayerCharacter();
    CMatrix4f at;
    if (!character || !character->GetTransform(at))
        return;
    if (CParticleManager* manager = CParticleManager::GetInstance())
    {
        std::lock_guard lock(manager->GetLock());
        m_transform = at;
        return;
    }
    m_transform = at;
}

void CParticleObject::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // The tests are independent and their order counts: a channel listed for both restart and stop
    // leaves the system stopped.
    if (m_restartEvents.Contains(channel))
        Restart();
    if (m_stopEvents.Contains(channel))
        StopSystems();
    if (m_moveToPlayerEvents.Contains(channel))
        MoveToPlayer();
}
