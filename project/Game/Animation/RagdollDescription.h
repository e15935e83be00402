#pragma once
#include "Game/Animation/StateMachineIds.h"
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}

namespace NAnimationSystem
{
// One parameter set of the controller that drives a ragdoll towards the
// animated pose.
struct SRagdollParameters
{
    float tau = 0.8f;
    float damping = 1.0f;
    float proportionalRecoveryVelocity = 5.0f;
    float constantRecoveryVelocity = 0.2f;
    float maxForce = 100.0f;
    float hierarchyGain = 0.17f;
    float velocityDamping = 0.0f;
    float accelerationGain = 1.0f;
    float velocityGain = 0.6f;
    float positionGain = 0.33f;
    float positionMaxLinearVelocity = 1.4f;
    float positionMaxAngularVelocity = 1.8f;
    float snapGain = 0.1f;
    float snapMaxLinearVelocity = 0.8f;
    float snapMaxAngularVelocity = 0.8f;
    float snapMaxLinearDistance = 0.03f;
    float snapMaxAngularDistance = 0.1f;
    int32_t controllerType = 1;
    RagdollParamIdString name;
    bool mapAnimationToPhysics = true;
    bool mapPhysicsToAnimation = true;
    bool disableConstraints = false;
    std::vector<std::string> keyframedParts;
};

// The parameter sets of the ragdolls, which set applies in which animation
// state, and which ragdoll file a character's ragdoll group uses for a set.
class CRagdollDescription : public IResource
{
public:
    // A binary property file whose "ragdoll" object holds the tables; false
    // when the stream is not open or holds no property file. Missing objects
    // leave their tables empty.
    bool Load(NLibrary::CStream& stream);
    // The pool's buoyancy is built once; the table is not needed after.
    void ClearBuoyancySettings() { m_buoyancy.clear(); }

    // Body part to mass scale of a buoyancy setting; null for an unknown key.
    const std::map<std::string, float>* FindBuoyancy(uint32_t settingKey) const
    {
        const auto found = m_buoyancy.find(settingKey);
        return found == m_buoyancy.end() ? nullptr : &found->second;
    }
    // The hit group of a rigid body; null for a body in none.
    const RagdollRBGroupIdString* FindRigidBodyGroup(const std::string& bodyName) const
    {
        const auto found = m_rigidBodyGroups.find(bodyName);
        return found == m_rigidBodyGroups.end() ? nullptr : &found->second;
    }
    bool HasTypeMap() const { return !m_typeMap.empty(); }

    // The set named for the state; the default set when the state or its set
    // is missing (added with the defaults when that is missing too). The
    // reference stays valid while the description lives.
    const SRagdollParameters& GetParametersForState(const StateIdString& state);
    // The group's file for the set, else the default group's; 0 when neither
    // has one. An unknown group other than 0 is reported.
    uint32_t GetRagdollFileForGroup(uint32_t groupKey, const RagdollParamIdString& set) const;

    // The tables as the reader fills them.
    void SetParameters(const SRagdollParameters& parameters) { m_parameters[parameters.name] = parameters; }
    void SetStateParameters(const StateIdString& state, const RagdollParamIdString& set)
    {
        m_stateToParameters[state] = set;
    }
    void SetRagdollFile(uint32_t groupKey, const RagdollParamIdString& set, uint32_t fileKey)
    {
        m_typeMap[groupKey][set] = fileKey;
    }
    void SetDefaultParameters(const RagdollParamIdString& set) { m_defaultParameters = set; }
    void SetDefaultGroup(uint32_t groupKey) { m_defaultGroup = groupKey; }

private:
    void ReadParameterSets(const CPropertyContainer& ragdoll);
    void ReadTypeMap(const CPropertyContainer& ragdoll);
    void ReadStates(const CPropertyContainer& ragdoll);
    void ReadRigidBodyGroups(const CPropertyContainer& ragdoll);
    void ReadBuoyancy(const CPropertyContainer& ragdoll);

    std::map<StateIdString, RagdollParamIdString> m_stateToParameters;
    std::map<std::string, RagdollRBGroupIdString> m_rigidBodyGroups;
    std::map<uint32_t, std::map<std::string, float>> m_buoyancy;
    std::map<uint32_t, std::map<RagdollParamIdString, uint32_t>> m_typeMap;
    std::map<RagdollParamIdString, SRagdollParameters> m_parameters;
    RagdollParamIdString m_defaultParameters;
    uint32_t m_defaultGroup = 0;
};

// Body-part names against ragdoll bone names: a leading "ragdoll_" is
// skipped on either side, so "Spine" names "ragdoll_Spine". Like strcmp.
int CompareRagdollBoneNames(const std::string& a, const std::string& b);
} // namespace NAnimationSystem
