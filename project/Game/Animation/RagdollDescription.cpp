/*
 * Turns the "ragdoll" object of a binary property file into lookup tables and answers questions
 * from them. Load parses the whole file first and then runs one reader per table; a reader walks
 * the children of one named object and copies what it needs under id strings or hashed keys. The
 * queries chain the tables: a state names a parameter set, and a group key with a set name gives a
 * file key, each with a default to fall back on. Load does not clear the tables, so a second load
 * adds to the first.
 */
#include "Game/Animation/RagdollDescription.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"

#include <cstring>

namespace NAnimationSystem
{
namespace NRagdollDescriptionDetail
{
using CDescriptionFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t DescKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The text starts empty, so a property that GetString does not write reads as an empty string and
// the readers need no check of their own.
std::string TextOf(const CPropertyContainer& object, const char* name)
{
    std::string text;
    object.GetString(DescKey(name), text);
    return text;
}

// The table pairs property names with field addresses. The result of GetFloat is not looked at: a
// value it does not write keeps the default of SRagdollParameters, for example 0.8 for tau.
void ReadParameters(const CPropertyContainer& values, SRagdollParameters& p)
{
    const std::pair<const char*, float*> floats[] = {
        {"tau", &p.tau},
        {"damping", &p.damping},
        {"proportional_recovery_velocity", &p.proportionalRecoveryVelocity},
        {"constant_recovery_velocity", &p.constantRecoveryVelocity},
        {"max_force", &p.maxForce},
        {"hierarchy_gain", &p.hierarchyGain},
        {"velocity_damping", &p.velocityDamping},
        {"acceleration_gain", &p.accelerationGain},
        {"velocity_gain", &p.velocityGain},
        {"position_gain", &p.positionGain},
        {"position_max_linear_velocity", &p.positionMaxLinearVelocity},
        {"position_max_angular_velocity", &p.positionMaxAngularVelocity},
        {"snap_gain", &p.snapGain},
        {"snap_max_linear_velocity", &p.snapMaxLinearVelocity},
        {"snap_max_angular_velocity", &p.snapMaxAngularVelocity},
        {"snap_max_linear_distance", &p.snapMaxLinearDistance},
        {"snap_max_angular_distance", &p.snapMaxAngularDistance},
    };
    for (const auto& [name, field] : floats)
        values.GetFloat(DescKey(name), *field);
    static const std::pair<const char*, int32_t> kControllers[] = {
        {"DISABLE", 0}, {"RIGID_BODY", 1}, {"POWERED_CHAIN", 2}, {"POWERED_CONSTRAINT", 3}};
    const std::string controller = TextOf(values, "controller_type");
    // A name outside the table matches no row and leaves the type as it was, which for a fresh set
    // is 1, the same as RIGID_BODY.
    for (const auto& [name, type] : kControllers)
        if (controller == name)
            p.controllerType = type;
    values.GetBool(DescKey("map_anim_to_physics"), p.mapAnimationToPhysics);
    values.GetBool(DescKey("map_physics_to_anim"), p.mapPhysicsToAnimation);
    values.GetBool(DescKey("disable_constraints"), p.disableConstraints);
}
} // namespace NRagdollDescriptionDetail

using namespace NRagdollDescriptionDetail;

// Both failure checks come before the first table is touched, so a failed load leaves the
// description as it was.
bool CRagdollDescription::Load(NLibrary::CStream& stream)
{
    // 1.
    if (!stream.IsOpen())
        return false;
    CPropertyContainer root;
    CDescriptionFile file;
    if (!file.LoadBinary(stream, root))
    {
        DebugPrintf("CRagdollDescription: %s is no property file\n", stream.GetName().c_str());
        return false;
    }
    // The readers only borrow this object and copy what they keep, because root is gone when Load
    // returns.
    const CPropertyContainer& ragdoll = root.GetChild(DescKey("ragdoll"));
    // 2.
    m_defaultParameters = RagdollParamIdString(TextOf(ragdoll, "default_params"));
    // 3. - 7.
    ReadParameterSets(ragdoll);
    ReadTypeMap(ragdoll);
    ReadStates(ragdoll);
    ReadRigidBodyGroups(ragdoll);
    ReadBuoyancy(ragdoll);
    // 8.
    return true;
}

void CRagdollDescription::ReadParameterSets(const CPropertyContainer& ragdoll)
{
    const CPropertyContainer& sets = ragdoll.GetChild(DescKey("RagdollParams"));
    for (auto at = sets.FirstChild(); at != sets.End(); at = sets.NextChild(at))
    {
        const CPropertyContainer& entry = sets.ChildAt(at);
        // Built anew for each entry, so a value one set leaves out takes the default and not the
        // value of the set before it.
        SRagdollParameters parameters;
        parameters.name = RagdollParamIdString(TextOf(entry, "name"));
        ReadParameters(entry.GetChild(DescKey("parameters")), parameters);
        const CPropertyContainer& parts = entry.GetChild(DescKey("keyframed_parts"));
        for (auto part = parts.FirstValue(); part != parts.End(); part = parts.NextValue(part))
        {
            std::string text;
            if (parts.ValueAt(part).GetString(text) && !text.empty())
                parameters.keyframedParts.push_back(text);
        }
        // A later entry of the same name replaces the whole set, its keyframed parts included.
        m_parameters[parameters.name] = parameters;
    }
}

void CRagdollDescription::ReadTypeMap(const CPropertyContainer& ragdoll)
{
    std::string defaultGroup;
    // The default group and the type map are wanted together: without either, nothing is read here
    // and the default group keeps its earlier value.
    if (!ragdoll.GetString(DescKey("default_group"), defaultGroup) ||
        !ragdoll.Contains(DescKey("RagdollTypeMap")))
    {
        DebugPrintf("[Warning] Failed to successfully read ragdoll description from stream\n");
        return;
    }
    m_defaultGroup = MakeKeyFromString(defaultGroup);
    // Passes the check above yet is no child object: the default group is kept, but there are no
    // files to read.
    if (!ragdoll.HasChildByName("RagdollTypeMap"))
        return;
    const CPropertyContainer& map = ragdoll.GetChild(DescKey("RagdollTypeMap"));
    for (auto at = map.FirstChild(); at != map.End(); at = map.NextChild(at))
    {
        const CPropertyContainer& group = map.ChildAt(at);
        const uint32_t groupKey = MakeKeyFromString(TextOf(group, "ragdoll_group_name"));
        for (auto file = group.FirstChild(); file != group.End(); file = group.NextChild(file))
        {
            const CPropertyContainer& entry = group.ChildAt(file);
            // Two steps lead to a file: the group's key, then the set's name. A set listed twice
            // within a group keeps the file read last.
            m_typeMap[groupKey][RagdollParamIdString(TextOf(entry, "setting name"))] =
                MakeKeyFromString(TextOf(entry, "ragdoll file"));
        }
    }
}

void CRagdollDescription::ReadStates(const CPropertyContainer& ragdoll)
{
    const CPropertyContainer& states = ragdoll.GetChild(DescKey("StateToRagdollDesc"));
    for (auto at = states.FirstChild(); at != states.End(); at = states.NextChild(at))
    {
        // Only names are linked here. Whether the named set exists is settled at lookup, where
        // GetParametersForState falls back to the default set.
        const CPropertyContainer& entry = states.ChildAt(at);
        m_stateToParameters[StateIdString(TextOf(entry, "state_id"))] =
            RagdollParamIdString(TextOf(entry, "ragdoll_desc"));
    }
}

// The file lists bodies under their group, while the table runs from body to group so that
// FindRigidBodyGroup needs one lookup. A body listed under two groups ends in the one read last.
void CRagdollDescription::ReadRigidBodyGroups(const CPropertyContainer& ragdoll)
{
    const CPropertyContainer& groups = ragdoll.GetChild(DescKey("RigidBodyGroups"));
    for (auto at = groups.FirstChild(); at != groups.End(); at = groups.NextChild(at))
    {
        const CPropertyContainer& entry = groups.ChildAt(at);
        const RagdollRBGroupIdString group(TextOf(entry, "group_id"));
        const CPropertyContainer& bodies = entry.GetChild(DescKey("RigidBodies"));
        for (auto body = bodies.FirstValue(); body != bodies.End(); body = bodies.NextValue(body))
        {
            std::string name;
            if (bodies.ValueAt(body).GetString(name))
                m_rigidBodyGroups[name] = group;
        }
    }
}

void CRagdollDescription::ReadBuoyancy(const CPropertyContainer& ragdoll)
{
    const CPropertyContainer& settings = ragdoll.GetChild(DescKey("BoyancySettings"));
    for (auto at = settings.FirstChild(); at != settings.End(); at = settings.NextChild(at))
    {
        const CPropertyContainer& entry = settings.ChildAt(at);
        // Indexing creates the entry even when no part follows, so FindBuoyancy then returns an
        // empty map rather than null.
        std::map<std::string, float>& parts = m_buoyancy[MakeKeyFromString(TextOf(entry, "name"))];
        const CPropertyContainer& floating = entry.GetChild(DescKey("floating_body_parts"));
        for (auto part = floating.FirstChild(); part != floating.End(); part = floating.NextChild(part))
        {
            const CPropertyContainer& body = floating.ChildAt(part);
            // A part without a scale is still stored, with 0; the body it names gets no buoyancy
            // from it and ApplyWaterLift passes over it.
            float scale = 0.0f;
            body.GetFloat(DescKey("boyancy_mass_scale"), scale);
            parts[TextOf(body, "body_part")] = scale;
        }
    }
}

int CompareRagdollBoneNames(const std::string& a, const std::string& b)
{
    static constexpr const char kPrefix[] = "ragdoll_";
    // sizeof counts the terminating zero, so the array's 9 characters give a prefix length of 8.
    static constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
    const auto stripped = [](const std::string& text) {
        // The result points into the caller's string, so nothing is copied. A name shorter than
        // the prefix compares unequal and stays whole, and only one leading prefix is skipped.
        return text.compare(0, kPrefixLength, kPrefix) == 0 ? text.c_str() + kPrefixLength : text.c_str();
    };
    return std::strcmp(stripped(a), stripped(b));
}

// Not const, because a missing default set is added on demand; the next call then finds it as the
// fallback.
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
    // std::map leaves its elements in place when others are added, which is why references handed
    // out earlier stay valid.
    return m_parameters.emplace(m_defaultParameters, defaults).first->second;
}

uint32_t CRagdollDescription::GetRagdollFileForGroup(uint32_t groupKey, const RagdollParamIdString& set) const
{
    // Reports whether an entry was found, apart from its value. A known group that lacks the set
    // fails just as an unknown one does, so both go on to the default group.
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
    // Group 0 goes to the default group without a message.
    if (groupKey != 0)
        DebugPrintf("[Warning] Non-existent ragdoll group used. Falling back on default group.\n");
    return fileOf(m_defaultGroup, file) ? file : 0;
}
} // namespace NAnimationSystem
