#pragma once
#include "AI/BBVariant.h"
#include "AI/IntrusivePointer.h"
#include "AI/PathfindingAgent.h"
#include "Base/Vector.h"

#include <cstdint>
#include <vector>

namespace NVumAI
{
// What the on-foot steering tells its users about the current path, under
// "PathfindStatus".
struct CAIPathfindStatus
{
    enum EStatus : int32_t
    {
        kSearching = 0,
        kFollowingPath = 1,
        kIdle = 2,
    };

    int32_t status = kIdle;
    float pathLength = 0.0f; // metres

    bool operator==(const CAIPathfindStatus&) const = default;
    // "Searching", "FollowingPath", "Idle", else "Unknown".
    static const char* GetStatusName(int32_t status);
};

// An area to walk into, under "Undesired_AtPosition".
struct SUndesiredPosition
{
    CVector3f centre{0.0f, 0.0f, 0.0f};
    float radius = 0.0f;

    bool operator==(const SUndesiredPosition&) const = default;
};

// Lets an action veto paths, under "PathfindingValidator" (not owned).
class IAIPathValidator
{
public:
    virtual ~IAIPathValidator() = default;
    // The waypoint positions in order; true when the path may be walked.
    virtual bool IsPathAcceptable(const std::vector<CVector3f>& path) = 0;
};
using IAIPathValidatorPtr = IAIPathValidator*;

// The agents an agent's paths must consider, under "pf_ConsideredAgents".
using ipPathfindingAgentList = TIntrusivePointer<CAIPathfindingAgentList>;

template <> struct SBBValueTraits<CAIPathfindStatus>
{
    static constexpr const char* kTypeName = "CBBVariantClass<CAIPathfindStatus>";
    static CAIPathfindStatus Default() { return {}; }
    static bool Equal(const CAIPathfindStatus& a, const CAIPathfindStatus& b) { return a == b; }
    static void Write(NLibrary::CStream&, const CAIPathfindStatus&) {}
    static bool Read(NLibrary::CStream&, CAIPathfindStatus&) { return false; }
    // "Status" = the status name.
    static void Save(CPropertyContainer& container, const CAIPathfindStatus& value);
};

template <> struct SBBValueTraits<SUndesiredPosition>
{
    static constexpr const char* kTypeName = "CBBVariantClass<SUndesiredPosition>";
    static SUndesiredPosition Default() { return {}; }
    static bool Equal(const SUndesiredPosition& a, const SUndesiredPosition& b) { return a == b; }
    static void Write(NLibrary::CStream&, const SUndesiredPosition&) {}
    static bool Read(NLibrary::CStream&, SUndesiredPosition&) { return false; }
    static void Save(CPropertyContainer&, const SUndesiredPosition&) {}
};

template <> struct SBBValueTraits<IAIPathValidatorPtr>
{
    static constexpr const char* kTypeName = "CBBVariantClass<IAIPathValidatorPtr>";
    static IAIPathValidatorPtr Default() { return nullptr; }
    static bool Equal(IAIPathValidatorPtr a, IAIPathValidatorPtr b) { return a == b; }
    static void Write(NLibrary::CStream&, IAIPathValidatorPtr) {}
    static bool Read(NLibrary::CStream&, IAIPathValidatorPtr&) { return false; }
    static void Save(CPropertyContainer&, IAIPathValidatorPtr) {}
};

// Copies share the list; equal when they hold the same list.
template <> struct SBBValueTraits<ipPathfindingAgentList>
{
    static constexpr const char* kTypeName = "CBBVariantClass<ipPathfindingAgentList>";
    static ipPathfindingAgentList Default() { return {}; }
    static bool Equal(const ipPathfindingAgentList& a, const ipPathfindingAgentList& b) { return a == b; }
    static void Write(NLibrary::CStream&, const ipPathfindingAgentList&) {}
    static bool Read(NLibrary::CStream&, ipPathfindingAgentList&) { return false; }
    static void Save(CPropertyContainer&, const ipPathfindingAgentList&) {}
};

using CBBPathfindStatus = CBBVariantClass<CAIPathfindStatus>;
using CBBUndesiredPosition = CBBVariantClass<SUndesiredPosition>;
using CBBPathValidator = CBBVariantClass<IAIPathValidatorPtr>;
using CBBPathfindingAgentList = CBBVariantClass<ipPathfindingAgentList>;
} // namespace NVumAI
