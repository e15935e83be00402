/*
 * Gives planner tests the pieces they script: world state keys, actions with a chosen result, and
 * a body the agent can be attached to. An action is created through its own prototype, which
 * carries the preconditions and effects, and is then loaded from a property node so that its cost
 * arrives by the normal path. As it runs, it writes its calls into a journal owned by the test,
 * which must therefore outlive the action. The body exposes its fields, so a test moves it by
 * writing to them.
 */
#pragma once
#include "AI/AIFactoryObject.h"
#include "AI/Agent.h"
#include "AI/AgentAvatar.h"
#include "AI/PlanningAction.h"
#include "AI/WorldStateKey.h"
#include "Base/PropertyContainer.h"
#include "GameSystem/Input/InputActionMap.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace NAITest
{
inline NVumAI::CWorldStateKey BoolState(const char* name, bool value)
{
    NVumAI::CWorldStateKey key;
    key.key = NVumAI::CWorldStateKey::TKeyId(name);
    key.dataType = NVumAI::CWorldStateKey::kBool;
    key.SetBool(value);
    return key;
}

// An action whose update answers what the test says and that counts its
// calls by name into a shared journal.
class CScriptedAction : public NVumAI::CAIPlanningAction
{
    RTTI_CLASS_IDENTITY("CScriptedAction", NVumAI::CAIPlanningAction)

public:
    int Update(NVumAI::CAgent&, float, NVumAI::CActionContextData*) override
    {
        Log("update");
        return result;
    }
    // The base call is kept, so whatever the base class does on activation still happens after the
    // journal entry. Deactivate, by contrast, only writes to the journal.
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override
    {
        Log("activate");
        CAIPlanningAction::Activate(agent, context);
    }
    void Deactivate(NVumAI::CAgent&, NVumAI::CActionContextData*) override { Log("deactivate"); }
    bool RunsInLowDetail() const override { return lowDetail; }

    // Entries read as the name, a space and the call, for example "eat deactivate". Without a
    // journal nothing is written.
    void Log(const char* what)
    {
        if (journal)
            journal->push_back(name + " " + what);
    }

    // The default keeps the action running update after update until the test sets another result.
    int result = kRunning;
    bool lowDetail = false;
    std::string name;
    std::vector<std::string>* journal = nullptr;
};

class CScriptedPrototype : public NVumAI::CSpecificActionPrototype<CScriptedAction>
{
public:
    CScriptedPrototype(std::initializer_list<NVumAI::CWorldStateKey> preconditions,
                       std::initializer_list<NVumAI::CWorldStateKey> effects)
    {
        m_preconditions.assign(preconditions);
        m_effects.assign(effects);
    }
};

// An action made through its own prototype, with a penalty cost; the
// prototype lives as long as the holder keeps it.
struct SMadeAction
{
    // Members are destroyed in reverse order, so when the holder dies it lets go of the action
    // before the prototype.
    std::shared_ptr<CScriptedPrototype> prototype;
    std::shared_ptr<CScriptedAction> action;
};

inline SMadeAction MakeScriptedAction(const char* name,
                                      std::initializer_list<NVumAI::CWorldStateKey> preconditions,
                                      std::initializer_list<NVumAI::CWorldStateKey> effects, int penalty,
                                      NVumAI::CAIFactory& factory, std::vector<std::string>* journal)
{
    SMadeAction made;
    made.prototype = NVumAI::NewFactoryObject<CScriptedPrototype>(preconditions, effects);
    made.prototype->SetSelf(made.prototype);
    // The cast is unchecked and holds because this prototype type is a CSpecificActionPrototype
    // made for CScriptedAction.
    made.action = std::static_pointer_cast<CScriptedAction>(made.prototype->Create());
    made.action->SetFactory(made.prototype);
    CPropertyContainer node;
    // The cost has to be stored as an int, since an entry of float type is not read and the
    // default cost would stay.
    node.SetInt(CPropertyContainer::MakeKey("PenaltyCost"), penalty);
    made.action->LoadProperties(node, factory);
    made.action->name = name;
    made.action->journal = journal;
    return made;
}

// Changes the cost by a full load from a node that holds nothing else, so lists of enabling and
// disabling events the action had are cleared as well.
inline void SetPenalty(NVumAI::CAIPlanningAction& action, int penalty, NVumAI::CAIFactory& factory)
{
    CPropertyContainer node;
    node.SetInt(CPropertyContainer::MakeKey("PenaltyCost"), penalty);
    action.LoadProperties(node, factory);
}
// A body standing where the test puts it, at the level of detail it says.
class CTestAvatar final : public NVumAI::IAgentAvatar
{
public:
    int GetBoneIndex(const std::string&) override { return 0; }
    void GetBoneTransform(int, CMatrix4f& transform) override { transform = CMatrix4f(); }
    // Returns the address of the public field, so a change to world is seen at the next read
    // without another SetAvatar call.
    const CMatrix4f* GetWorldMatrix() const override { return &world; }
    Input::CInputActionMap* GetInputActionMap() override { return &actions; }
    void GetVelocity(CVector3f& out) const override { out = velocity; }
    NVumAI::CAIPathfindingAgent* GetPathfindingAgent() override { return nullptr; }
    void* GetOwnerObject() override { return nullptr; }

    CMatrix4f world;
    CVector3f velocity;
    // The body's own map of 94 actions, on.
    Input::CInputActionMap actions{nullptr, "ai_avatar", 94};
    CTestAvatar() { actions.SetEnabled(true); }
};
} // namespace NAITest
