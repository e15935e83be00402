#pragma once
#include "AI/AISmartObjectInterface.h"
#include "AI/Blackboard.h"
#include "AI/IntrusivePointer.h"
#include "AI/PlanningAction.h"
#include "Base/Vector.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSmartObject;
class CSmartObjectAction;
class CGameCharacter;
namespace NGraphicsEngine
{
class IDebugDrawer;
}

namespace NVumAI
{
class CAgent;

// A blackboard inside a blackboard value, under "KnownSmartObjects".
struct CNestedBlackboard
{
    CBlackboard blackboard;
    bool operator==(const CNestedBlackboard& other) const { return blackboard == other.blackboard; }
};

// One smart object an agent knows for an action.
struct SSmartActionContainer
{
    int32_t reserved = 0;
    std::weak_ptr<CSmartObjectAction> action;
};

// The smart objects an agent knows for one action; equal when both resolve
// pairwise to the same live objects.
struct CSmartObjectActionList
{
    std::vector<SSmartActionContainer> entries;
    bool operator==(const CSmartObjectActionList& other) const;
};

using wpSmartObjectAction = std::weak_ptr<CSmartObjectAction>;

// Smart objects not to be chosen for a while; an add never looks for an
// existing entry.
struct CAISOABlacklist
{
    struct SEntry
    {
        const CSmartObjectAction* object = nullptr;
        float seconds = 0.0f;
        bool operator==(const SEntry&) const = default;
    };
    std::vector<SEntry> entries;

    void Add(const CSmartObjectAction* object, float seconds) { entries.push_back({object, seconds}); }
    bool operator==(const CAISOABlacklist&) const = default;
};

template <> struct SBBValueTraits<CNestedBlackboard>
{
    static constexpr const char* kTypeName = "CBBVariantClass<CNestedBlackboard>";
    static CNestedBlackboard Default() { return {}; }
    static bool Equal(const CNestedBlackboard& a, const CNestedBlackboard& b) { return a == b; }
    static void Write(NLibrary::CStream&, const CNestedBlackboard&) {}
    static bool Read(NLibrary::CStream&, CNestedBlackboard&) { return false; }
    static void Save(CPropertyContainer& container, const CNestedBlackboard& value)
    {
        value.blackboard.SaveToContainer(container);
    }
};
template <> struct SBBValueTraits<CSmartObjectActionList>
{
    static constexpr const char* kTypeName = "CBBVariantClass<CSmartObjectActionList>";
    static CSmartObjectActionList Default() { return {}; }
    static bool Equal(const CSmartObjectActionList& a, const CSmartObjectActionList& b) { return a == b; }
    static void Write(NLibrary::CStream&, const CSmartObjectActionList&) {}
    static bool Read(NLibrary::CStream&, CSmartObjectActionList&) { return false; }
    // "Size".
    static void Save(CPropertyContainer& container, const CSmartObjectActionList& value);
};
template <> struct SBBValueTraits<wpSmartObjectAction>
{
    static constexpr const char* kTypeName = "CBBVariantClass<wpSmartObjectAction>";
    static wpSmartObjectAction Default() { return {}; }
    static bool Equal(const wpSmartObjectAction& a, const wpSmartObjectAction& b)
    {
        return !a.owner_before(b) && !b.owner_before(a);
    }
    static void Write(NLibrary::CStream&, const wpSmartObjectAction&) {}
    static bool Read(NLibrary::CStream&, wpSmartObjectAction&) { return false; }
    static void Save(CPropertyContainer&, const wpSmartObjectAction&) {}
};
template <> struct SBBValueTraits<CAISOABlacklist>
{
    static constexpr const char* kTypeName = "CBBVariantClass<CAISOABlacklist>";
    static CAISOABlacklist Default() { return {}; }
    static bool Equal(const CAISOABlacklist& a, const CAISOABlacklist& b) { return a == b; }
    static void Write(NLibrary::CStream&, const CAISOABlacklist&) {}
    static bool Read(NLibrary::CStream&, CAISOABlacklist&) { return false; }
    static void Save(CPropertyContainer&, const CAISOABlacklist&) {}
};
using CBBNestedBlackboard = CBBVariantClass<CNestedBlackboard>;
using CBBSmartObjectActionList = CBBVariantClass<CSmartObjectActionList>;
using CBBSmartObjectAction = CBBVariantClass<wpSmartObjectAction>;
using CBBSmartActionBlacklist = CBBVariantClass<CAISOABlacklist>;

class CActionContextData;

// What the evaluator fills: the chosen smart object and its use position.
struct SSmartObjectSelection
{
    std::shared_ptr<CSmartObjectAction> chosen;
    CVector3f usePosition{0.0f, 0.0f, 0.0f};
    CVector3f agentPosition{0.0f, 0.0f, 0.0f};
    float bestScore = -FLT_MAX;
    CActionContextData* context = nullptr;
};

// Chooses among the smart objects an agent knows.
class IAISmartObjectEvaluator
{
public:
    virtual ~IAISmartObjectEvaluator() = default;
    virtual void SetBlacklist(const CAISOABlacklist& blacklist) = 0;
    virtual void Evaluate(const CSmartObjectActionList& list, SSmartObjectSelection& selection) = 0;
};

// One use of a smart object, as the agent's body carries it out.
class IAISmartObjectUseHandle
{
public:
    virtual ~IAISmartObjectUseHandle() = default;
    virtual bool CanContinue(const CSmartObjectAction& object, CAgent& agent) = 0;
    virtual void Finish(const CSmartObjectAction& object, CAgent& agent) = 0;
    virtual void Release(CAgent& agent, const CSmartObjectAction* object) = 0;
    virtual bool Check(CAgent& agent, CActionContextData* context) = 0;
};

// The avatar's face toward the game's smart objects, with its body's tests
// and moves for them. Without one an agent never uses a smart object.
class IAIGameSmartObjectInterface : public IAISmartObjectInterface
{
public:
    virtual std::unique_ptr<IAISmartObjectEvaluator>
    CreateEvaluator(SSmartObjectSelection& selection, const std::shared_ptr<CSmartObjectAction>& first,
                    CBlackboard& blackboard) = 0;
    virtual std::unique_ptr<IAISmartObjectUseHandle> CreateUseHandle(const CSmartObjectAction& object,
                                                                     CBlackboard& blackboard) = 0;
    // The body has reached the object's use point; it is still busy with it.
    virtual bool IsAtSmartObject(const CSmartObjectAction& object) = 0;
    virtual bool IsUsingSmartObject(const CSmartObjectAction& object) = 0;
    virtual void TurnToward(const CVector3f& direction) = 0;
    virtual void StartUse(uint32_t useValue, int32_t flags) = 0;
};
} // namespace NVumAI

// The prototype of one smart-object action, registered under its own
// "PrototypeIdentifier", so that several coexist.
class CAISmartObjectActionPrototype : public NVumAI::CAIContentCreatedActionPrototype
{
public:
    static const CRtti::TClassId& StaticClassId()
    {
        static const CRtti::TClassId id("CAISmartObjectActionPrototype");
        return id;
    }
    const CRtti::TClassId* GetClassId() const override { return &StaticClassId(); }
    // Itself, the content-created prototype, then the base's chain.
    bool IsKindOf(const CRtti::TClassId& id) const override;

    std::shared_ptr<CRtti> Create() override;
    NVumAI::TFactoryKey GetFactoryKey() const override { return m_identifier; }
    void LoadProperties(const CPropertyContainer& properties, NVumAI::CAIFactory& factory) override;
    void SaveProperties(CPropertyContainer& properties) const override;

private:
    NVumAI::TFactoryKey m_identifier;
};

// Makes smart-object action prototypes from AI data.
class CAISmartObjectPrototypeFactory : public NVumAI::CAIFactoryObject
{
    RTTI_CLASS_IDENTITY("CAISmartObjectPrototypeFactory", NVumAI::CAIFactoryObject)

public:
    std::shared_ptr<CRtti> Create() override;
};

// An agent's use of a smart object: chosen while planning, then walked to,
// turned to, used and released.
class CAISmartObjectAction : public NVumAI::CAIPlanningAction
{
    RTTI_CLASS_IDENTITY("CAISmartObjectAction", NVumAI::CAIPlanningAction)

public:
    enum EState : int32_t
    {
        STATE_MOVING = 1,
        STATE_MOVE_BY_JOYSTICK = 2,
        STATE_ROTATING = 3,
        STATE_INSTANT_EXECUTING = 4,
        STATE_EXECUTING = 5,
    };
    static constexpr float kAllowedOffset = 10.0f;
    static constexpr float kArrivalThreshold = 2.0f;
    static constexpr float kUnreachableSeconds = 5.0f;
    static constexpr float kFacingCosine = 0.9848f; // 10 degrees
    static constexpr float kProgressSeconds = 1.0f;
    static constexpr float kLeastProgress = 0.3f;
    static constexpr float kArrivedSquared = 0.01f;
    static constexpr float kDebugCrossHalfSize = 0.5f;

    // The planning context of one planned use.
    class CAISOActionContext : public NVumAI::CActionContextData
    {
    public:
        NVumAI::TFactoryKey key;
        std::weak_ptr<CSmartObjectAction> chosen;
        CVector3f usePosition{0.0f, 0.0f, 0.0f};
    };

    CAISmartObjectAction();
    ~CAISmartObjectAction() override;

    NVumAI::TFactoryKey GetFactoryKey() const override { return m_actionKey; }
    void LoadProperties(const CPropertyContainer& properties, NVumAI::CAIFactory& factory) override;
    void SaveProperties(CPropertyContainer& properties) const override;
    void SaveExposedProperties(CPropertyContainerIdString& properties) const override;
    void SetFactory(const std::shared_ptr<NVumAI::CAIFactoryObject>& factory) override;
    bool CheckContextPreconditions(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    void Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;
    std::shared_ptr<NVumAI::CActionContextData> CreateContextData() override;
    void OnPlanAdopted(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    void BindToAgent(NVumAI::CAgent& agent) override;
    // With debug drawing on: a cyan cross at the current smart object's use
    // point, and the state's name.
    void DebugDraw(NVumAI::CAgent& agent) override;
    std::string GetDebugName() const override;
    // The render engine's drawer unless one is given.
    void SetDebugDrawer(NGraphicsEngine::IDebugDrawer* drawer) { m_debugDrawer = drawer; }
    const std::string& GetDebugText() const { return m_debugText; }

    // True when the agent should stop moving toward the use position.
    bool CheckProgress(NVumAI::CAgent& agent, const CVector3f& usePosition, float dt, bool absolute);

    int32_t GetState() const { return m_state; }
    float GetObjectCooldown() const { return m_objectCooldown; }
    bool IsUsable() const { return m_usable; }
    bool IsBlocked() const { return m_blocked; }
    bool IsRotating() const { return m_rotating; }
    static const char* GetStateName(int32_t state);

private:
    std::shared_ptr<CSmartObjectAction> CurrentSmartObject() const;
    bool GetUsePosition(const CSmartObjectAction& object, CVector3f& out) const;
    int MovingStep(NVumAI::CAgent& agent, const CSmartObjectAction& object);
    int RotatingStep(NVumAI::CAgent& agent, const CSmartObjectAction& object);
    int ExecutingStep(NVumAI::CAgent& agent, CSmartObjectAction& object);
    void AddToBlacklist(const CSmartObjectAction& object, float seconds);
    void SetWeaponFlag(bool on);

    int32_t m_state = STATE_MOVING;
    NVumAI::TFactoryKey m_actionKey;
    NVumAI::TIntrusivePointer<NVumAI::CBBVariantBase> m_knownSmartObjects;
    NVumAI::TIntrusivePointer<NVumAI::CBBVariantBase> m_smartObjects;
    NVumAI::TIntrusivePointer<NVumAI::CBBVariantBase> m_currentSmartAction;
    NVumAI::TIntrusivePointer<NVumAI::CBBVariantBase> m_movementParameters;
    NVumAI::TIntrusivePointer<NVumAI::CBBVariantBase> m_weaponSystemStatus;
    NVumAI::TIntrusivePointer<NVumAI::CBBVariantBase> m_blacklist;
    bool m_started = false;
    bool m_rotating = false;
    bool m_blocked = false;
    std::unique_ptr<NVumAI::IAISmartObjectUseHandle> m_useHandle;
    float m_objectCooldown = 0.0f;
    bool m_usable = true;
    float m_allowedOffset = 0.0f;
    float m_progressTimer = kProgressSeconds;
    // No sample yet while y is the largest float.
    CVector3f m_lastProgressPosition{0.0f, FLT_MAX, 0.0f};
    NGraphicsEngine::IDebugDrawer* m_debugDrawer = nullptr;
    std::string m_debugText;
};
