/*
 * Stores an agent's spawn parameters in its blackboard under one key, resets just their source
 * part for a new spawn, and writes the landing fields to a property container, both for saving and
 * for direct callers.
 */
#include "Game/AI/AgentSpawnParams.h"

#include "AI/Blackboard.h"
#include "Base/PropertyContainer.h"

void NVumAI::SBBValueTraits<CAgentSpawnParams>::Save(CPropertyContainer& container,
                                                     const CAgentSpawnParams& params)
{
    WriteParachuteLandingSite(container, params);
}

namespace
{
// Built on the first call and then shared, so storing and resetting address the same blackboard
// entry.
const NVumAI::TFactoryKey& SpawnParamsKey()
{
    static const NVumAI::TFactoryKey key("SpawningDefined_AgentParams");
    return key;
}
} // namespace

void SetSpawningDefinedAgentParams(NVumAI::CBlackboard& blackboard, const CAgentSpawnParams& params)
{
    blackboard.Set(SpawnParamsKey(), params, 0.0f);
}

void ResetSpawnSource(NVumAI::CBlackboard& blackboard)
{
    const NVumAI::CBlackboard::TValuePtr stored = blackboard.GetValue(SpawnParamsKey(), true);
    // The class check must come before the static_cast: an entry of another class under this key
    // is replaced with defaults instead of being read as parameters.
    if (!stored || !stored->IsKindOf(CBBAgentSpawnParams::StaticClassId()))
    {
        SetSpawningDefinedAgentParams(blackboard, CAgentSpawnParams{});
        return;
    }
    auto& value = static_cast<CBBAgentSpawnParams&>(*stored);
    CAgentSpawnParams params = value.Get();
    params.source = CAgentSpawnParams::SSpawnSource{};
    value.Set(params);
}

void WriteParachuteLandingSite(CPropertyContainer& container, const CAgentSpawnParams& params)
{
    container.SetString(CPropertyContainer::MakeKey("parachute_landing_site"), params.landingSite.c_str());
    container.SetFloat(CPropertyContainer::MakeKey("parachute_landing_offset"), params.landingOffset);
}
