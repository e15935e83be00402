#include "Game/Animation/RagdollDescription.h"

#include "Base/Debug.h"
#include "Game/Animation/AnimationStreamReader.h"

namespace NAnimationSystem
{
bool CRagdollDescription::Load(NLibrary::CStream& stream)
{
    return RefuseUnreadResource(stream, "CRagdollDescription");
}

const SRagdollParameters& CRagdollDescription::GetParametersForState(const StateIdString& state)
{
    const auto named = m_stateToParameters.find(state);
    if (named != m_stateToParameters.end())
    {
        const auto set = m_parameters.find(named->second);
        if (set != m_parameters.end())
            return set->second;
    }
    const auto fallback = m_parameters.find(m_defaultParameters);
    if (fallback != m_parameters.end())
        return fallback->second;
    SRagdollParameters defaults;
    defaults.name = m_defaultParameters;
    return m_parameters.emplace(m_defaultParameters, defaults).first->second;
}

uint32_t CRagdollDescription::GetRagdollFileForGroup(uint32_t groupKey, const RagdollParamIdString& set) const
{
    const auto fileOf = [this, &set](uint32_t key, uint32_t& file) {
        const auto group = m_typeMap.find(key);
        if (group == m_typeMap.end())
            return false;
        const auto entry = group->second.find(set);
        if (entry == group->second.end())
            return false;
        file = entry->second;
        return true;
    };
    uint32_t file = 0;
    if (fileOf(groupKey, file))
        return file;
    if (groupKey != 0)
        DebugPrintf("[Warning] Non-existent ragdoll group used. Falling back on default group.\n");
    return fileOf(m_defaultGroup, file) ? file : 0;
}
} // namespace NAnimationSystem
