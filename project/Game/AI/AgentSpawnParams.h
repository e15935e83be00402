#pragma once
#include "AI/BBVariant.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>

namespace NVumAI
{
class CBlackboard;
}

// Where an agent came from and where it lands, kept in its blackboard under
// "SpawningDefined_AgentParams".
struct CAgentSpawnParams
{
    struct SSpawnSource
    {
        std::weak_ptr<void> object;
        bool set = false;
        float distance = FLT_MAX;
        uint16_t first = 65535;
        uint16_t second = 65535;
        int32_t value = 0;
    };

    std::string landingSite;
    float landingOffset = 0.0f;
    std::string text;
    float ranges[3] = {5.0f, 20.0f, 15.0f};
    std::string names[2];
    SSpawnSource source;
};

namespace NVumAI
{
template <> struct SBBValueTraits<CAgentSpawnParams>
{
    static constexpr const char* kTypeName = "CBBVariantClass<CAgentSpawnParams>";
    static CAgentSpawnParams Default() { return {}; }
    // Any two values of the class count as equal: the contents are not compared.
    static bool Equal(const CAgentSpawnParams&, const CAgentSpawnParams&) { return true; }
    static void Write(NLibrary::CStream&, const CAgentSpawnParams&) {}
    static bool Read(NLibrary::CStream&, CAgentSpawnParams&) { return false; }
    static void Save(CPropertyContainer& container, const CAgentSpawnParams& params);
};
} // namespace NVumAI
using CBBAgentSpawnParams = NVumAI::CBBVariantClass<CAgentSpawnParams>;

// Stores the parameters in the blackboard, kept until removed.
void SetSpawningDefinedAgentParams(NVumAI::CBlackboard& blackboard, const CAgentSpawnParams& params);
// A spawn starts from no source: stored parameters keep everything else,
// and an agent without them gets the defaults.
void ResetSpawnSource(NVumAI::CBlackboard& blackboard);
// The landing site and offset as "parachute_landing_site" and
// "parachute_landing_offset".
void WriteParachuteLandingSite(CPropertyContainer& container, const CAgentSpawnParams& params);
