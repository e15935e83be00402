/*
 * Runs the smart object action through its whole life: made from a prototype, planned, activated,
 * updated and deactivated. The agent, avatar, evaluator and use handle are simple test classes
 * whose flags decide what the action sees and whose counters record what it did. The evaluator
 * picks an entry from the agent's list of known smart objects, the action claims that object, and
 * each Update moves its state from moving to rotating to executing, or directly to the instant
 * state. Deactivate must follow each Begin, since it gives the object back and lets the next pass
 * of a loop use it.
 */
#include "Game/AI/AISmartObjectAction.h"
#include "AI/AIMemory.h"
#include "AI/AISystem.h"
#include "AI/Agent.h"
#include "AI/AgentAvatar.h"
#include "AI/Blackboard.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Character/SmartObjects/SmartObject.h"
#include "Game/Character/SmartObjects/SmartObjectAction.h"
#include "Game/World/GameObjectFactory.h"
#include "GameSystem/Input/InputActionMap.h"
#include "Graphics/DebugDraw.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using namespace NVumAI;

namespace NAISmartObjectTest
{
// The position is a plain field that tests write directly. The progress check measures movement
// from it, so a test can place the agent anywhere between two samples.
class CSmartAgent : public CAgent
{
public:
    CVector3f GetPosition() const override { return position; }
    CVector3f position{0.0f, 0.0f, 0.0f};
};

// Chooses the first live entry, at the use position it was given.
class CFirstChoice final : public IAISmartObjectEvaluator
{
public:
    explicit CFirstChoice(const CVector3f& at) : m_at(at) {}
    // The blacklist is ignored, so an object on it would still be chosen; tests read the blacklist
    // from the blackboard instead.
    void SetBlacklist(const CAISOABlacklist&) override {}
    void Evaluate(const CSmartObjectActionList& list, SSmartObjectSelection& selection) override
    {
        // The assignment in the condition both stores and tests the locked pointer, so entries
        // whose action has expired are passed over. With an empty list the selection stays
        // untouched, which leaves the action without an object to use.
        for (const SSmartActionContainer& entry : list.entries)
            if ((selection.chosen = entry.action.lock()))
            {
                selection.usePosition = m_at;
                return;
            }
    }

private:
    CVector3f m_at;
};

// Agrees to every question, so a use ends by the action's own logic. Finish counts through a
// pointer to the body's counter, because the handle belongs to the action and is gone when the
// test reads the count. CreateUseHandle must set that pointer before the handle is used.
class CAlwaysHandle final : public IAISmartObjectUseHandle
{
public:
    bool CanContinue(const CSmartObjectAction&, CAgent&) override { return true; }
    void Finish(const CSmartObjectAction&, CAgent&) override { ++*finished; }
    void Release(CAgent&, const CSmartObjectAction*) override {}
    bool Check(CAgent&, CActionContextData*) override { return true; }
    int* finished = nullptr;
};

// Hands the action its evaluator and use handle and answers its questions from public flags. Turns
// and started uses are only recorded; neither changes the avatar's matrix or the flags, so the
// agent's situation stays as the test set it.
class CSmartBody final : public IAIGameSmartObjectInterface
{
public:
    std::unique_ptr<IAISmartObjectEvaluator>
    CreateEvaluator(SSmartObjectSelection&, const std::shared_ptr<CSmartObjectAction>&, CBlackboard&) override
    {
        return std::make_unique<CFirstChoice>(usePosition);
    }
    std::unique_ptr<IAISmartObjectUseHandle> CreateUseHandle(const CSmartObjectAction&, CBlackboard&) override
    {
        auto handle = std::make_unique<CAlwaysHandle>();
        handle->finished = &finished;
        return handle;
    }
    bool IsAtSmartObject(const CSmartObjectAction&) override { return atObject; }
    bool IsUsingSmartObject(const CSmartObjectAction&) override { return using_; }
    void TurnToward(const CVector3f& direction) override { turns.push_back(direction); }
    void StartUse(uint32_t, int32_t) override { ++uses; }

    // The same spot where SetUp places the smart object, 10 m down the negative z axis from the
    // agent.
    CVector3f usePosition{0.0f, 0.0f, -10.0f};
    bool atObject = false;
    // No test here sets this, so the body does not report a running use and the action can finish
    // within a few updates.
    bool using_ = false;
    std::vector<CVector3f> turns;
    int uses = 0;
    int finished = 0;
};

// Joins what the action asks of an avatar: the world matrix it faces along, an enabled input map,
// the body above and a character that can claim objects. It has no pathfinding agent, bones or
// velocity, so nothing but the test changes the agent's position.
class CSmartAvatar final : public CAgentAvatarBase
{
public:
    CSmartAvatar() { actions.SetEnabled(true); }
    int GetBoneIndex(const std::string&) override { return -1; }
    void GetBoneTransform(int, CMatrix4f&) override {}
    const CMatrix4f* GetWorldMatrix() const override { return &world; }
    Input::CInputActionMap* GetInputActionMap() override { return &actions; }
    void GetVelocity(CVector3f& velocity) const override { velocity = CVector3f(0.0f, 0.0f, 0.0f); }
    CAIPathfindingAgent* GetPathfindingAgent() override { return nullptr; }
    void* GetOwnerObject() override { return nullptr; }
    IAISmartObjectInterface* GetSmartObjectInterface() override { return &body; }
    void GetCharacter(std::shared_ptr<CRtti>& out) const override { out = character; }
    // Lets a test switch the progress check off from the avatar's side, as the "not allowed" case
    // does.
    bool AllowsProgressCheck() const override { return progressCheck; }

    CMatrix4f world;
    Input::CInputActionMap actions{nullptr, "smart_avatar", 94};
    CSmartBody body;
    std::shared_ptr<CGameCharacter> character = std::make_shared<CGameCharacter>();
    bool progressCheck = true;
};

// Records the crosses it is given while on.
class CSmartDebugRecorder final : public NGraphicsEngine::IDebugDrawer
{
public:
    struct SCross
    {
        CVector3f point;
        float halfSize = 0.0f;
        std::array<float, 4> colour{};
    };
    bool IsOn() const override { return on; }
    void DrawLine(const CVector3f&, const CVector3f&, const float*) override {}
    void DrawSphere(const CVector3f&, float, const float*) override {}
    void DrawCross(const CVector3f& point, float halfSize, const float colour[4]) override
    {
        // The four colour values are copied, because the pointer is only good for the length of
        // the call.
        crosses.push_back({point, halfSize, {colour[0], colour[1], colour[2], colour[3]}});
    }
    bool on = true;
    std::vector<SCross> crosses;
};

// A use point: an object placed at its matrix.
class CUsePoint final : public CGameObject
{
public:
    // Returns the matrix the test filled in, so the cross can be expected at exactly its
    // translation.
    bool GetTransform(CMatrix4f& matrix) const override
    {
        matrix = placement;
        return true;
    }
    CMatrix4f placement;
};

// Builds a turn about the y axis. Only the four entries that depend on the angle are written; the
// others keep what the CMatrix4f constructor gave them.
CMatrix4f TurnedBy(float degrees)
{
    const float radians = degrees * 3.14159265f / 180.0f;
    CMatrix4f matrix;
    matrix.m[0][0] = std::cos(radians);
    matrix.m[0][2] = -std::sin(radians);
    matrix.m[2][0] = std::sin(radians);
    matrix.m[2][2] = std::cos(radians);
    return matrix;
}
} // namespace NAISmartObjectTest
using namespace NAISmartObjectTest;

class AISmartObjectAction : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The memory system starts before the factory, agent, avatar and smart object are made.
        // Those members are optionals or empty pointers so that they are not constructed along
        // with the fixture, which happens before SetUp.
        MemStartup();
        CEventSystem::SetInstance(&events);
        factory.emplace();
        CAISystem::RegisterFactoryObject(*factory, new CAISmartObjectPrototypeFactory);
        agent.emplace();
        avatar.emplace();
        // The agent gets a plain pointer to the avatar, so the avatar has to outlive it; TearDown
        // resets the agent first.
        agent->SetAvatar(&*avatar);
        CGameObjectCreator<CSmartObject> creator;
        object =
            std::static_pointer_cast<CSmartObject>(std::dynamic_pointer_cast<CGameObject>(creator.Create()));
        CMatrix4f placement;
        placement.SetTranslation(CVector3f(0.0f, 0.0f, -10.0f));
        object->SetTransform(placement);
        use = std::make_shared<CSmartObjectAction>();
        // Ties the use action to its smart object. Claiming, releasing and the position of the
        // debug cross all go through this link.
        use->Link(object, nullptr);
    }
    void TearDown() override
    {
        // Actions go first because they are bound to the agent and their use handles point into
        // the avatar's body. The rest follows from user to used, and MemShutdown comes last, once
        // everything made after MemStartup is gone.
        actions.clear();
        use.reset();
        object.reset();
        agent.reset();
        avatar.reset();
        factory.reset();
        CEventSystem::SetInstance(nullptr);
        MemShutdown();
    }

    // A prototype from AI data, then the action it makes, bound to the agent.
    std::shared_ptr<CAISmartObjectAction> MakeAction(const char* identifier, float cooldown = 0.0f)
    {
        // The identifier becomes the factory key of the action, the name of its list of known
        // objects and its debug name. Each call within one test therefore uses its own identifier.
        CPropertyContainer data;
        data.SetString(CPropertyContainer::MakeKey("PrototypeIdentifier"), identifier);
        auto prototype = std::static_pointer_cast<CAISmartObjectActionPrototype>(
            CreateFromFactory(*factory, TFactoryKey("CAISmartObjectPrototypeFactory")));
        // EXPECT is used here because ASSERT only works in functions that return void.
        EXPECT_TRUE(prototype);
        prototype->LoadProperties(data, *factory);
        // Registering the prototype under its identifier is what lets the next call create an
        // action by that name.
        CAISystem::RegisterSharedFactoryObject(*factory, prototype);
        auto action = std::static_pointer_cast<CAISmartObjectAction>(
            CreateFromFactory(*factory, TFactoryKey(identifier)));
        EXPECT_TRUE(action && action->IsKindOf(CAISmartObjectAction::StaticClassId()));
        CPropertyContainer block;
        block.SetFloat(CPropertyContainer::MakeKey("ObjectCooldown"), cooldown);
        action->LoadProperties(block, *factory);
        action->BindToAgent(*agent);
        // The fixture keeps a reference so that actions live until TearDown, which releases them
        // before the agent they are bound to.
        actions.push_back(action);
        return action;
    }
    CSmartObjectActionList* KnownList(const char* identifier)
    {
        // Looks up two levels: "KnownSmartObjects" holds a nested blackboard, and that holds one
        // list per identifier. A missing entry or one of another type gives null, and the kind is
        // tested before each static_cast.
        const CBlackboard::TValuePtr known =
            agent->GetBlackboard().GetValue(TFactoryKey("KnownSmartObjects"));
        if (!known || !known->IsKindOf(CBBNestedBlackboard::StaticClassId()))
            return nullptr;
        auto& nested = const_cast<CNestedBlackboard&>(static_cast<CBBNestedBlackboard&>(*known).Get());
        const CBlackboard::TValuePtr list = nested.blackboard.GetValue(TFactoryKey(identifier));
        if (!list || !list->IsKindOf(CBBSmartObjectActionList::StaticClassId()))
            return nullptr;
        // The const is cast away so that tests can add entries to the stored list itself. A copy
        // would not be seen by the action.
        return &const_cast<CSmartObjectActionList&>(static_cast<CBBSmartObjectActionList&>(*list).Get());
    }
    // Planned and begun on the linked smart object.
    std::shared_ptr<CActionContextData> Begin(CAISmartObjectAction& action, const char* identifier)
    {
        // The entry has to be in the list before the preconditions are checked, because that check
        // runs the evaluator and stores the chosen object in the context. Adoption and activation
        // then work from the same context.
        KnownList(identifier)->entries.push_back({0, use});
        std::shared_ptr<CActionContextData> context = action.CreateContextData();
        EXPECT_TRUE(action.CheckContextPreconditions(*agent, context.get()));
        action.OnPlanAdopted(*agent, context.get());
        action.Activate(*agent, context.get());
        return context;
    }
    const CAISOABlacklist& Blacklist()
    {
        return *CBBSmartActionBlacklist::GetValuePtr(
            agent->GetBlackboard().GetValue(TFactoryKey("SmartActionBlacklist")).Get());
    }

    CEventSystem events;
    std::optional<CAIFactory> factory;
    std::optional<CSmartAvatar> avatar;
    std::optional<CSmartAgent> agent;
    std::shared_ptr<CSmartObject> object;
    std::shared_ptr<CSmartObjectAction> use;
    std::vector<std::shared_ptr<CAISmartObjectAction>> actions;
};

TEST_F(AISmartObjectAction, EachPrototypeKeepsItsOwnListOfKnownSmartObjects)
{
    auto feeder = MakeAction("UseFeeder");
    auto tower = MakeAction("UseTower");
    EXPECT_EQ(feeder->GetFactoryKey(), TFactoryKey("UseFeeder"));
    EXPECT_EQ(tower->GetDebugName(), "UseTower");
    ASSERT_NE(KnownList("UseFeeder"), nullptr);
    ASSERT_NE(KnownList("UseTower"), nullptr);
    KnownList("UseFeeder")->entries.push_back({0, use});
    EXPECT_EQ(KnownList("UseFeeder")->entries.size(), 1u);
    // The entry added for the feeder does not show up under the tower, so the two lists are
    // separate and not one shared list.
    EXPECT_TRUE(KnownList("UseTower")->entries.empty());

    std::shared_ptr<CActionContextData> context = tower->CreateContextData();
    EXPECT_FALSE(tower->CheckContextPreconditions(*agent, context.get())) << "it knows no smart object";
    context = feeder->CreateContextData();
    EXPECT_TRUE(feeder->CheckContextPreconditions(*agent, context.get()));
    // The context holds the choice as a weak pointer, so it is locked before it is compared.
    EXPECT_EQ(static_cast<CAISmartObjectAction::CAISOActionContext&>(*context).chosen.lock(), use);
}

TEST_F(AISmartObjectAction, TheProgressCheckStopsAnAgentThatArrivedOrBarelyMoves)
{
    struct SCase
    {
        const char* name;
        CVector3f to;
        CVector3f usePosition;
        bool absolute;
        bool allowed;
        bool stop;
    };
    // In each case the agent starts at the origin. Arrival at 0.09 m stops it even after a move of
    // 0.91 m; otherwise the distance gained counts, where 0.2 m is too little and 0.5 m is enough.
    // Moving 0.5 m away counts as a loss unless the absolute flag makes either direction count.
    const SCase cases[] = {
        {"0.09 m from the use point", {0.0f, 0.0f, -0.91f}, {0.0f, 0.0f, -1.0f}, false, true, true},
        {"0.2 m in a second", {0.0f, 0.0f, -0.2f}, {0.0f, 0.0f, -5.0f}, false, true, true},
        {"0.5 m in a second", {0.0f, 0.0f, -0.5f}, {0.0f, 0.0f, -5.0f}, false, true, false},
        {"0.5 m away", {0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, -5.0f}, false, true, true},
        {"0.5 m away, either way", {0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, -5.0f}, true, true, false},
        {"not allowed", {0.0f, 0.0f, -0.91f}, {0.0f, 0.0f, -1.0f}, false, false, false},
    };
    for (const SCase& c : cases)
    {
        // A new action for each case starts with an empty timer and no earlier sample.
        auto action = MakeAction(c.name);
        avatar->progressCheck = c.allowed;
        agent->position = CVector3f(0.0f, 0.0f, 0.0f);
        // The check works about once a second: 0.5 s is too early, and 0.5 + 0.6 = 1.1 s is due.
        // The first due call can only store the position, so a verdict needs the second round
        // after the move.
        EXPECT_FALSE(action->CheckProgress(*agent, c.usePosition, 0.5f, c.absolute)) << "not due yet";
        EXPECT_FALSE(action->CheckProgress(*agent, c.usePosition, 0.6f, c.absolute)) << "the first sample";
        agent->position = c.to;
        EXPECT_FALSE(action->CheckProgress(*agent, c.usePosition, 0.5f, c.absolute));
        EXPECT_EQ(action->CheckProgress(*agent, c.usePosition, 0.6f, c.absolute), c.stop) << c.name;
    }
}

TEST_F(AISmartObjectAction, TheAgentTurnsUntilItFacesTheObjectWithinTenDegrees)
{
    // The object lies straight ahead at 0 degrees, so the angle is also the facing error. Nine is
    // inside the limit of ten, and eleven is tested on both sides so that a lost sign would show.
    for (const auto& [degrees, turning] :
         {std::pair{9.0f, false}, std::pair{11.0f, true}, std::pair{-11.0f, true}})
    {
        auto action = MakeAction(degrees > 10.0f ? "turn_left" : degrees > 0.0f ? "face" : "turn_right");
        avatar->world = TurnedBy(degrees);
        avatar->body.atObject = true;
        // The avatar is shared by all passes, so turns recorded in an earlier one must not count
        // here.
        avatar->body.turns.clear();
        std::shared_ptr<CActionContextData> context =
            Begin(*action, action->GetFactoryKey().GetText().c_str());
        EXPECT_EQ(action->GetState(), CAISmartObjectAction::STATE_MOVING);
        EXPECT_EQ(action->Update(*agent, 0.1f, context.get()), CAIPlanningAction::kRunning);
        EXPECT_EQ(action->GetState(), CAISmartObjectAction::STATE_ROTATING) << "at the object";
        // The first update only notices the arrival and changes state; this second one compares
        // the angle. At 9 degrees it goes on to executing, at 11 it asks for one turn and stays in
        // rotating.
        EXPECT_EQ(action->Update(*agent, 0.1f, context.get()), CAIPlanningAction::kRunning);
        EXPECT_EQ(action->GetState(),
                  turning ? CAISmartObjectAction::STATE_ROTATING : CAISmartObjectAction::STATE_EXECUTING)
            << degrees;
        EXPECT_EQ(action->IsRotating(), turning) << degrees;
        EXPECT_EQ(avatar->body.turns.size(), turning ? 1u : 0u) << degrees;
        // Gives the object back, which the next pass needs in order to claim the same one.
        action->Deactivate(*agent, context.get());
        EXPECT_FALSE(object->HasUser()) << "the use is given up";
    }
}

TEST_F(AISmartObjectAction, TheObjectCooldownBlacklistsTheUsedObject)
{
    // The case without a cooldown has to run first: both share one blackboard, and the entry left
    // by the 30 s case would spoil the check for an empty blacklist.
    for (const float cooldown : {0.0f, 30.0f})
    {
        auto action = MakeAction(cooldown == 0.0f ? "no_cooldown" : "cooldown", cooldown);
        avatar->body.atObject = true;
        std::shared_ptr<CActionContextData> context =
            Begin(*action, action->GetFactoryKey().GetText().c_str());
        EXPECT_TRUE(object->HasUser()) << "the agent took the object";
        int status = CAIPlanningAction::kRunning;
        // Ten updates are more than the action needs; the limit turns a stuck action into a failed
        // check instead of an endless loop.
        for (int i = 0; i < 10 && status == CAIPlanningAction::kRunning; ++i)
            status = action->Update(*agent, 0.1f, context.get());
        EXPECT_EQ(status, CAIPlanningAction::kFinished);
        action->Deactivate(*agent, context.get());
        const std::vector<CAISOABlacklist::SEntry> expected =
            cooldown == 0.0f ? std::vector<CAISOABlacklist::SEntry>{}
                             : std::vector<CAISOABlacklist::SEntry>{{use.get(), 30.0f}};
        EXPECT_EQ(Blacklist().entries, expected) << cooldown;
    }
    // One started and one finished use for each of the two passes, whatever the cooldown.
    EXPECT_EQ(avatar->body.uses, 2);
    EXPECT_EQ(avatar->body.finished, 2);
}

TEST_F(AISmartObjectAction, AnObjectReservedByAnotherFailsTheFirstUpdate)
{
    auto other = std::make_shared<CGameCharacter>();
    // The claim is made before Begin, whose precondition check still passes, because the evaluator
    // does not look at claims. The conflict shows only once the action tries to take the object.
    object->SetClaimant(CSmartObjectAction::CharacterPtr(other, &other->GetBase()));
    auto action = MakeAction("UseFeeder");
    std::shared_ptr<CActionContextData> context = Begin(*action, "UseFeeder");
    EXPECT_FALSE(action->IsUsable());
    EXPECT_EQ(action->Update(*agent, 0.1f, context.get()), CAIPlanningAction::kFailed);
    action->Deactivate(*agent, context.get());
    // Deactivate clears the failure as well as the current object, so one lost race does not rule
    // the action out later.
    EXPECT_TRUE(action->IsUsable()) << "ready for the next plan";
    EXPECT_FALSE(agent->GetBlackboard().GetValue(TFactoryKey("CurrentSmartAction")));
}

TEST_F(AISmartObjectAction, AnInstantObjectIsUsedAtTheSecondUpdateWithoutMoving)
{
    use->SetInstant(true);
    auto action = MakeAction("UseGate");
    std::shared_ptr<CActionContextData> context = Begin(*action, "UseGate");
    // The agent is far from the object and atObject is false, so an ordinary use would have to
    // move first. The instant one must finish anyway and leave this position as it is.
    agent->position = CVector3f(1.0f, 0.0f, 2.0f);
    // The first update only enters the instant state and the second completes it, so a caller sees
    // kRunning once even for an instant object.
    EXPECT_EQ(action->Update(*agent, 0.1f, context.get()), CAIPlanningAction::kRunning);
    EXPECT_EQ(action->GetState(), CAISmartObjectAction::STATE_INSTANT_EXECUTING);
    EXPECT_EQ(action->Update(*agent, 0.1f, context.get()), CAIPlanningAction::kFinished);
    EXPECT_EQ(agent->position, CVector3f(1.0f, 0.0f, 2.0f));
    EXPECT_TRUE(avatar->body.turns.empty());
    EXPECT_EQ(avatar->body.uses, 0) << "no use animation";
    action->Deactivate(*agent, context.get());
}

TEST_F(AISmartObjectAction, TheDebugHookDrawsACyanCrossAtTheUsePoint)
{
    CSmartDebugRecorder recorder;
    auto point = std::make_shared<CUsePoint>();
    point->placement.SetTranslation(CVector3f(3.0f, 1.0f, -7.0f));
    auto action = MakeAction("UseFeeder");
    action->SetDebugDrawer(&recorder);
    std::shared_ptr<CActionContextData> context = Begin(*action, "UseFeeder");

    action->DebugDraw(*agent);
    ASSERT_EQ(recorder.crosses.size(), 1u) << "without a use point, at the object";
    EXPECT_EQ(recorder.crosses[0].point, CVector3f(0.0f, 0.0f, -10.0f));
    // Once a use point is set, its matrix decides where the cross goes, and the object's own
    // position no longer matters.
    use->SetUsePoint(point);
    action->DebugDraw(*agent);
    ASSERT_EQ(recorder.crosses.size(), 2u);
    EXPECT_EQ(recorder.crosses[1].point, CVector3f(3.0f, 1.0f, -7.0f));
    EXPECT_FLOAT_EQ(recorder.crosses[1].halfSize, 0.5f);
    // Red 0, green 1, blue 1 and alpha 1 make an opaque cyan.
    EXPECT_EQ(recorder.crosses[1].colour, (std::array<float, 4>{0.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(action->GetDebugText(), "STATE_MOVING");

    recorder.on = false;
    action->DebugDraw(*agent);
    EXPECT_EQ(recorder.crosses.size(), 2u) << "nothing while the switch is off";
    action->Deactivate(*agent, context.get());
    // The drawer is switched on again so that the missing cross can only be due to the action
    // having no current object.
    recorder.on = true;
    action->DebugDraw(*agent);
    EXPECT_EQ(recorder.crosses.size(), 2u) << "no current smart object";
}
