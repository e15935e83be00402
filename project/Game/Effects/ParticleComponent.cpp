/*
 * Plays a particle system for an effect component. Start looks up the system's data by key and
 * starts a system identified by that data and the address of m_owner. Later calls find the running
 * system through the same pair, so the component stores no system pointer. SetTransform copies the
 * effect's matrix into m_owner, and OnInputChanged turns effect inputs into overrides on the
 * system. The update job reads m_owner under the manager's lock, so the systems must be detached
 * from it before the component goes.
 */
#include "Game/Effects/ParticleComponent.h"

#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/Path.h"
#include "Base/PropertyContainer.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectDescription.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/ParticleSystem/ParticleSystem.h"
#include "Game/ParticleSystem/ParticleSystemData.h"

#include <algorithm>
#include <mutex>

namespace
{
using NParticleSystem::CParticleManager;
using NParticleSystem::CParticleSystem;
using NParticleSystem::CParticleSystemData;

uint32_t ParticleKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Leaves out untouched when the key is missing, so the caller's default stands.
bool ReadParticleFlag(const CPropertyContainer& node, const char* name, bool& out)
{
    int32_t value = 0;
    if (!node.GetInt(ParticleKey(name), value))
        return false;
    out = value != 0;
    return true;
}

// The system and its linked systems.
template <class F> void ForSystemAndLinked(CParticleSystem& system, F&& apply)
{
    // Goes one level deep: the children of a linked system are not visited.
    apply(system);
    for (CParticleSystem* child : system.GetChildren())
        if (child)
            apply(*child);
}
} // namespace

uint32_t SParticleComponentVariation::KeyOfName(const std::string& name)
{
    // Lower-cases the name, then drops the folders up to the last backslash and the last
    // extension, so "FX\Fire.Big.prt" is hashed as "fire.big". Names that differ only in case,
    // folder or extension share a key.
    std::string base = ToLower(name);
    if (const size_t slash = base.rfind('\\'); slash != std::string::npos)
        base.erase(0, slash + 1);
    if (const size_t dot = base.rfind('.'); dot != std::string::npos)
        base.erase(dot);
    return HashLittle(base.data(), base.size(), 0);
}

bool SParticleComponentVariation::Read(const CPropertyContainer& node)
{
    // The name is the one required entry; without it the read fails before a key is made.
    if (!node.GetString(ParticleKey("name"), name))
        return false;
    key = KeyOfName(name);
    ReadParticleFlag(node, "kill_when_finished", killWhenFinished);
    node.GetFloat(ParticleKey("duration"), duration);
    node.GetInt(ParticleKey("input_id_start_velocity"), inputStartVelocity);
    node.GetInt(ParticleKey("input_id_velocity_spread"), inputVelocitySpread);
    node.GetInt(ParticleKey("input_id_particles_per_second"), inputParticlesPerSecond);
    node.GetInt(ParticleKey("input_id_scale"), inputScale);
    node.GetFloat(ParticleKey("lower_limit"), lowerLimit);
    node.GetFloat(ParticleKey("upper_limit"), upperLimit);
    node.GetFloat(ParticleKey("low_limit_offset"), lowLimitOffset);
    node.GetInt(ParticleKey("input_id_velocity_scale"), inputVelocityScale);
    node.GetFloat(ParticleKey("multiplier_velocity_scale"), multiplierVelocityScale);
    node.GetFloat(ParticleKey("input_max_start_velocity"), inputMaxStartVelocity);
    node.GetFloat(ParticleKey("input_max_velocity_spread"), inputMaxVelocitySpread);
    node.GetFloat(ParticleKey("upper_limit_offset"), upperLimitOffset);
    return true;
}

float SParticleComponentVariation::Map(float v) const
{
    const float range = upperLimit - lowerLimit;
    // Equal limits make a step at the limit rather than a division by zero.
    float t = range != 0.0f ? (v - lowerLimit) / range : (v >= upperLimit ? 1.0f : 0.0f);
    // With limits 10 and 20 and a low offset of 0.25, 15 gives 0.5 and 30 gives 1, while 11 gives
    // 0.1 and is raised to 0.25 below.
    t = std::clamp(t, 0.0f, 1.0f);
    // lowLimitOffset must not be above 1, as std::clamp needs its bounds in order.
    return std::clamp(t, lowLimitOffset, 1.0f);
}

void DetachParticleSystemsOfOwner(CParticleManager& manager, const CMatrix4f* owner)
{
    // Held for the whole walk, because the update job works on the systems under this lock.
    std::lock_guard lock(manager.GetLock());
    for (int32_t i = 0; i < manager.GetUsedCount(); ++i)
    {
        CParticleSystem* system = manager.GetPoolEntry(i);
        // Owners are compared by address, not by contents; two equal matrices are still different
        // owners.
        if (system && system->GetOwner() == owner)
            system->SetOwnerTransform(nullptr, false);
    }
}

CECI_VisualParticleSystem::~CECI_VisualParticleSystem()
{
    CParticleManager* manager = CParticleManager::GetInstance();
    if (!manager)
        return;
    CParticleSystemData* data = FindData();
    // Stopping comes first because it looks for the owner that the detach below clears.
    if (data && manager->FindSystem(data, &m_owner))
        manager->StopSystems(data, &m_owner);
    // A stopped system may still be in the pool and must not keep a pointer to m_owner, which dies
    // with the component. This runs even when the data is not found.
    DetachParticleSystemsOfOwner(*manager, &m_owner);
}

CParticleSystemData* CECI_VisualParticleSystem::FindData() const
{
    CParticleManager* manager = CParticleManager::GetInstance();
    // Looked up afresh on each call, so callers have to check for null each time.
    return manager ? manager->GetSystemData(m_variation.key) : nullptr;
}

bool CECI_VisualParticleSystem::Start()
{
    // Set before the checks, so it marks an attempted start, not a successful one.
    m_started = true;
    CParticleManager* manager = CParticleManager::GetInstance();
    if (!manager)
        return false;
    CParticleSystemData* data = FindData();
    if (!data)
    {
        DebugPrintf("Failed to find particlesystem  %s in memory. Make sure the particlesystem is in the global "
                    "particle location.\n",
                    m_variation.name.c_str());
        return false;
    }
    // Fills m_owner before StartSystem gets its address, so the system does not begin at an old
    // transform.
    SetTransform();
    // If this owner already runs a system of the same data, Start fails instead of adding a
    // second.
    if (manager->FindSystem(data, &m_owner))
        return false;
    if (!manager->StartSystem(data, &m_owner, m_variation.killWhenFinished, m_variation.duration))
        return false;
    if (const CEffectImplementation* effect = GetEffect())
    {
        // Inputs set before the start had no system to act on, so they are replayed now that one
        // exists.
        for (const auto& [id, value] : effect->GetInputs())
            OnInputChanged(id);
        if (effect->TakeFirstReport(GetComponentUid()))
            DebugPrintf("CECI_VisualParticleSystem: effect %d runs \"%s\" at %.1f %.1f %.1f\n",
                        effect->GetDescription()->GetUid(), m_variation.name.c_str(), double(m_owner.m[3][0]),
                        double(m_owner.m[3][1]), double(m_owner.m[3][2]));
    }
    // Finds the system through the manager, so it has to come after StartSystem.
    SetVelocity();
    return true;
}

void CECI_VisualParticleSystem::Signal(int32_t signal)
{
    CParticleManager* manager = CParticleManager::GetInstance();
    CParticleSystemData* data = FindData();
    if (!manager || !data)
        return;
    // Signal 0 stops whatever this owner runs, 1 just the systems made from this data; other
    // values do nothing. Both need the data to be found.
    if (signal == 0)
        manager->StopSystemsOfOwner(&m_owner);
    else if (signal == 1)
        manager->StopSystems(data, &m_owner);
}

bool CECI_VisualParticleSystem::IsPlaying() const
{
    CParticleManager* manager = CParticleManager::GetInstance();
    CParticleSystemData* data = FindData();
    // Asks the manager rather than m_started, so a system that has ended by itself counts as not
    // playing.
    return manager && data && manager->FindSystem(data, &m_owner);
}

void CECI_VisualParticleSystem::OnInputChanged(int32_t inputId)
{
    CParticleManager* manager = CParticleManager::GetInstance();
    CParticleSystemData* data = FindData();
    const CEffectImplementation* effect = GetEffect();
    if (!manager || !data || !effect)
        return;
    const auto input = effect->GetInputs().find(inputId);
    if (input == effect->GetInputs().end())
        return;
    // The update job works on the systems under this lock.
    std::lock_guard lock(manager->GetLock());
    CParticleSystem* system = nullptr;
    if (!manager->FindSystem(data, &m_owner, &system) || !system)
        return;
    // One input may drive several settings, so the tests below are not exclusive. Overrides start
    // from the emitter's own value and do not add up: speed 4 at t 0.5 gives 2 however often it is
    // set.
    const float t = m_variation.Map(input->second);
    if (inputId == m_variation.inputStartVelocity)
        ForSystemAndLinked(*system, [t](CParticleSystem& s) { s.Work().speedOverride = s.Work().emitter.speed * t; });
    if (inputId == m_variation.inputVelocitySpread)
        ForSystemAndLinked(*system, [t](CParticleSystem& s) {
            s.Work().speedSpreadOverride = s.Work().emitter.speedSpread * t;
        });
    // The rate is held as an interval, so it is divided: 0.2 at t 0.5 becomes 0.4, half as many
    // particles. At t 0 nothing is written, which avoids a division by zero and keeps the last
    // interval.
    if (inputId == m_variation.inputParticlesPerSecond && t > 0.0f)
        ForSystemAndLinked(*system,
                           [t](CParticleSystem& s) { s.Work().intervalOverride = s.Work().emitter.interval / t; });
    if (inputId == m_variation.inputScale)
        ForSystemAndLinked(*system, [t](CParticleSystem& s) { s.Work().scale = t; });
}

void CECI_VisualParticleSystem::CollectInputValues(int32_t inputId, std::vector<float>& values) const
{
    const bool velocity = inputId == m_variation.inputStartVelocity;
    const bool spread = inputId == m_variation.inputVelocitySpread;
    if (!velocity && !spread)
        return;
    CParticleManager* manager = CParticleManager::GetInstance();
    CParticleSystemData* data = FindData();
    if (!manager || !data)
        return;
    std::lock_guard lock(manager->GetLock());
    CParticleSystem* system = nullptr;
    if (!manager->FindSystem(data, &m_owner, &system) || !system)
        return;
    // Appends one value per system, the main one first; what the caller already had in the vector
    // stays.
    ForSystemAndLinked(*system, [&](CParticleSystem& s) {
        const auto& work = s.Work();
        // A negative override means none is set, so the emitter's own value is reported. An id
        // bound to both settings reports the speed.
        if (velocity)
            values.push_back(work.speedOverride >= 0.0f ? work.speedOverride : work.emitter.speed);
        else
            values.push_back(work.speedSpreadOverride >= 0.0f ? work.speedSpreadOverride : work.emitter.speedSpread);
    });
}

void CECI_VisualParticleSystem::SetTransform()
{
    const CEffectImplementation* effect = GetEffect();
    if (!effect)
        return;
    // The update job reads the owner matrix under the manager's lock.
    if (CParticleManager* manager = CParticleManager::GetInstance())
    {
        std::lock_guard lock(manager->GetLock());
        m_owner = effect->GetTransform();
        return;
    }
    // Without a manager there is no lock to take, so the matrix is copied directly.
    m_owner = effect->GetTransform();
}

void CECI_VisualParticleSystem::SetVelocity()
{
    CParticleManager* manager = CParticleManager::GetInstance();
    CParticleSystemData* data = FindData();
    const CEffectImplementation* effect = GetEffect();
    if (!manager || !data || !effect)
        return;
    CParticleSystem* system = nullptr;
    // Does nothing when the system has already ended.
    if (manager->FindSystem(data, &m_owner, &system) && system)
        manager->SetInheritedVelocity(system, effect->GetVelocity());
}
