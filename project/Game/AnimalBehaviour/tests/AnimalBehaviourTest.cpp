/*
 * Checks the animal AI's keys, actions and goals as the factory delivers them. The fixture starts
 * the AI memory and the event system, registers the animal objects in a fresh factory and keeps
 * the products it makes until TearDown, which takes the setup down again. The tests create actions
 * and goals by class name, feed them property containers, bind them to an agent's blackboard or
 * run one step without a body, and let a goal picker choose by the world state. The sleep action's
 * tuning is shared by its instances, so TearDown sets it back to the defaults.
 */
#include "AnimalBodyTestSupport.h"

#include "AI/AIMemory.h"
#include "AI/Agent.h"
#include "AI/AgentAvatar.h"
#include "AI/Blackboard.h"
#include "AI/Steering.h"
#include "Base/EventSystem.h"
#include "Base/Hash.h"
#include "Base/PropertyContainer.h"
#include "Game/AI/AISystemXk3.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalAIRegistration.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/AnimalGoals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace NVumAI;

namespace NAnimalBehaviourTest
{
// Each name serves as the factory key, as the class id of the created action and, with
// "_Prototype" added, as the class id of its prototype.
const char* const kAnimalActionClasses[] = {
    "CAction_AnimalStrollAround",  "CAction_AnimalNervous",     "CAction_AnimalEat",
    "CAction_AnimalEatCorpse",     "CAction_AnimalWatchListen", "CAction_AnimalAvoid",
    "CAction_AnimalAvoidPredator", "CAction_AnimalSleep",       "CAction_AnimalGoToLeader",
    "CAction_AnimalFollowSpline",  "CAction_AnimalCall",        "CAction_AnimalAngry",
};

// Pairs a goal's class name with the one world-state key that it wants to be false.
struct SAnimalGoalCase
{
    const char* goal;
    const char* key;
};
const SAnimalGoalCase kAnimalGoals[] = {
    {"CGoal_AnimalNotHungry", "Hungry"},
    {"CGoal_AnimalNotThreatened", "Defensive"},
    {"CGoal_AnimalNotSuspicious", "Attentive"},
    {"CGoal_AnimalStrollAround", "Strolling"},
    {"CGoal_AnimalNotTired", "Tired"},
    {"CGoal_AnimalDontGoToLeader", "GoToLeader"},
    {"CGoal_AnimalNotNervous", "Nervous"},
    {"CGoal_AnimalAvoidPredator", "PredatorClose"},
    {"CGoal_AnimalFollowSpline", "HasSplineToFollow"},
    {"CGoal_AnimalCall", "WantsToCall"},
    {"CGoal_AnimalNotAngry", "Angry"},
};

class CAnimalTestAgent : public CAgent
{
};

// Just enough of an avatar to carry a character.
class CAnimalTestAvatar : public CAgentAvatarBase
{
public:
    int GetBoneIndex(const std::string&) override { return -1; }
    void GetBoneTransform(int, CMatrix4f&) override {}
    const CMatrix4f* GetWorldMatrix() const override { return nullptr; }
    Input::CInputActionMap* GetInputActionMap() override { return nullptr; }
    void GetVelocity(CVector3f& velocity) const override { velocity = CVector3f(0.0f, 0.0f, 0.0f); }
    CAIPathfindingAgent* GetPathfindingAgent() override { return nullptr; }
    void* GetOwnerObject() override { return nullptr; }
    IAISmartObjectInterface* GetSmartObjectInterface() override { return nullptr; }
    void GetCharacter(std::shared_ptr<CRtti>& out) const override { out = character; }
    bool AllowsProgressCheck() const override { return false; }

    std::shared_ptr<CRtti> character;
};
} // namespace NAnimalBehaviourTest
using namespace NAnimalBehaviourTest;

class AnimalBehaviour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Memory comes first, since the objects below may allocate from it; the event system
        // instance is set before the animal objects are registered.
        MemStartup();
        events = std::make_unique<CEventSystem>();
        CEventSystem::SetInstance(events.get());
        factory.emplace();
        RegisterAnimalAIFactoryObjects(*factory);
        agent.emplace();
    }
    void TearDown() override
    {
        // The created objects are released before the factory that made them, and both go before
        // MemShutdown.
        products.clear();
        agent.reset();
        // Swapping with an empty vector frees the buffer too; clear would keep the capacity beyond
        // MemShutdown.
        TWorldStateVector().swap(states);
        factory.reset();
        CAction_AnimalSleep::SharedTuning() = CAction_AnimalSleep::STuning();
        CEventSystem::SetInstance(nullptr);
        events.reset();
        MemShutdown();
    }

    // Creates the product for a class name and checks its class. The list holds a second
    // reference, so a result the caller ignores still lives until TearDown. A missing product
    // fails the expectation and comes back null.
    template <class T> std::shared_ptr<T> Make(const char* key)
    {
        std::shared_ptr<CRtti> product = CreateFromFactory(*factory, TFactoryKey(key));
        EXPECT_TRUE(product && product->IsKindOf(T::StaticClassId())) << key;
        products.push_back(product);
        return std::static_pointer_cast<T>(product);
    }
    // LoadProperties runs even for an empty block, which leaves the defaults in place;
    // CAction_AnimalAvoid, for example, then saves 25 for FleeFromHideDistance.
    std::shared_ptr<CAIPlanningAction> MakeAction(const char* key, const CPropertyContainer& block)
    {
        auto action = Make<CAIPlanningAction>(key);
        if (action)
            action->LoadProperties(block, *factory);
        return action;
    }
    // Falls back to a static default key when the registration returns null, so that the test
    // reports the failure and goes on without a null reference.
    const CWorldStateKey& RegisteredKey(const char* name)
    {
        CWorldStateKey* key = RegisterCodedWorldStateKey(*factory, name);
        EXPECT_NE(key, nullptr);
        static const CWorldStateKey none;
        return key ? *key : none;
    }
    static float Saved(const CAIPlanningAction& action, const char* name)
    {
        CPropertyContainerIdString saved;
        action.SaveExposedProperties(saved);
        float value = -1.0f;
        saved.GetFloat(CPropertyContainerIdString::MakeKey(name), value);
        return value;
    }

    std::unique_ptr<CEventSystem> events;
    // Optionals let the factory and the agent be built after MemStartup and destroyed before
    // MemShutdown, which plain members could not be.
    std::optional<CAIFactory> factory;
    std::optional<CAnimalTestAgent> agent;
    TWorldStateVector states;
    std::vector<std::shared_ptr<CRtti>> products;
};

TEST_F(AnimalBehaviour, KeyObjectsShareIdsWithTheirTextAndWithRegisteredKeys)
{
    EXPECT_EQ(NAnimalAIKeys::GetWorldStateKeyNames().size(), 10u);
    EXPECT_EQ(NAnimalAIKeys::GetStateNames().size(), 60u);
    EXPECT_EQ(NAnimalAIKeys::GetModifierNames().size(), 6u);
    EXPECT_EQ(NAnimalAIKeys::GetActNames().size(), 44u);
    EXPECT_STREQ(NAnimalAIKeys::GetStateNames().back(), "S_NAVIGATE_LANDING");
    EXPECT_STREQ(NAnimalAIKeys::GetActNames().back(), "ACT_TURN_RIGHT");

    EXPECT_EQ(NAnimalAIKeys::S_LYING_DOWN_SLEEPING(),
              NAnimationSystem::StateIdString("S_LYING_DOWN_SLEEPING"));
    EXPECT_EQ(NAnimalAIKeys::ACT_FLUSH(), NAnimationSystem::EventIdString("ACT_FLUSH"));
    EXPECT_EQ(NAnimalAIKeys::MOD_NERVOUS_ANIMATION_SELECTOR(),
              NAnimationSystem::ModifierIdString("MOD_NERVOUS_ANIMATION_SELECTOR"));
    EXPECT_EQ(NAnimalAIKeys::Blackboard_pf_ConsideredAgents(), TFactoryKey("pf_ConsideredAgents"));
    // A faction key is the plain hash of its text, without the terminating zero and with 0 as the
    // initial value.
    EXPECT_EQ(NAnimalAIKeys::Faction_Rel_Prey(), HashLittle("Rel_Prey", std::strlen("Rel_Prey"), 0));

    // The same id whichever side interns the text first.
    EXPECT_EQ(RegisteredKey("Nervous").key, NAnimalAIKeys::WorldState_Nervous());
    EXPECT_EQ(RegisteredKey("Angry").key, NAnimalAIKeys::WorldState_Angry());
    EXPECT_EQ(RegisteredKey("GoToLeader").key.GetId(), NAnimalAIKeys::WorldState_GoToLeader().GetId());
}

TEST_F(AnimalBehaviour, EveryPrototypeHoldsItsOneEffectOnceAndAvoidIsCheaper)
{
    RegisterAnimalAIFactoryObjects(*factory); // a second start-up on the same factory
    for (const char* name : kAnimalActionClasses)
    {
        SCOPED_TRACE(name);
        auto prototype = std::static_pointer_cast<CAIActionPrototype>(factory->Find(TFactoryKey(name)));
        ASSERT_TRUE(prototype);
        EXPECT_EQ(*prototype->GetClassId(), CRtti::TClassId((std::string(name) + "_Prototype").c_str()));
        EXPECT_TRUE(prototype->GetPreconditions().empty());
        // Still one after the second registration; appending without a look at the list would give
        // two.
        ASSERT_EQ(prototype->GetEffects().size(), 1u);
        const CWorldStateKey& effect = prototype->GetEffects().front();
        EXPECT_EQ(effect.dataType, CWorldStateKey::kBool);
        // An action's promise is a false key, which is what the goals ask for: eating makes Hungry
        // false.
        EXPECT_FALSE(effect.GetBool());

        auto action = MakeAction(name, CPropertyContainer());
        ASSERT_TRUE(action);
        EXPECT_EQ(*action->GetClassId(), CRtti::TClassId(name));
        EXPECT_EQ(action->GetPrototype(), prototype);
        // Only avoiding costs 2, so with all else equal it is cheaper to plan with than the other
        // actions.
        EXPECT_EQ(action->GetPenaltyCost(), std::strcmp(name, "CAction_AnimalAvoid") == 0 ? 2 : 3);
    }
    // Adding an effect to a list that holds it changes nothing.
    auto eat = std::static_pointer_cast<CAIActionPrototype>(factory->Find(TFactoryKey("CAction_AnimalEat")));
    AddAnimalActionEffect(*factory, "Hungry", eat->GetEffects());
    EXPECT_EQ(eat->GetEffects().size(), 1u);
    EXPECT_EQ(eat->GetEffects().front().key, RegisteredKey("Hungry").key);
}

TEST_F(AnimalBehaviour, TuningValuesLoadConvertedAndSaveBack)
{
    // One key of one action: what goes into the block, the value the action then holds, and the
    // value it saves. The held value may be in another unit than the loaded one.
    struct SCase
    {
        const char* action;
        const char* key;
        std::function<void(CPropertyContainer&)> write; // empty: the key is absent
        std::function<float(const CAIPlanningAction&)> stored;
        float expectedStored;
        // Negative when the float read-back is not checked, as for the integer keys.
        float expectedSaved;
    };
    const auto hash = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    // Held in radians: 45 degrees become 45 * pi / 180 = 0.785398.
    const auto stroll = [](const CAIPlanningAction& a) {
        return static_cast<const CAction_AnimalStrollAround&>(a).GetTuning().maxRotationOneSide;
    };
    const auto avoid = [](const CAIPlanningAction& a) {
        return static_cast<const CAction_AnimalAvoid&>(a).GetTuning();
    };
    // Held per step, a quarter of the chance per second: 0.5 gives 0.125 and 2.0 gives 0.5, and
    // saving converts it back.
    const auto eat = [](const CAIPlanningAction& a) {
        return static_cast<const CAction_AnimalEat&>(a).GetTuning().randomMoveChancePerStep;
    };
    // Distances are held squared, so an absent FleeFromHideDistance gives 25 * 25 = 625 and saves
    // 25, while 4 gives 16 and saves 4. A value of the wrong type is ignored: the float 9 leaves
    // the integer NofCollisionsToLand at 5. The flag is loaded from an integer, and 7 counts as
    // true just as 1 would.
    const SCase cases[] = {
        {"CAction_AnimalStrollAround", "MaxRotationOneSide",
         [&](CPropertyContainer& c) { c.SetFloat(hash("MaxRotationOneSide"), 45.0f); }, stroll, 0.785398f,
         45.0f},
        {"CAction_AnimalAvoid",
         "FleeFromHideDistance",
         {},
         [&](const CAIPlanningAction& a) { return avoid(a).fleeFromHideDistanceSquared; },
         625.0f,
         25.0f},
        {"CAction_AnimalAvoid", "FleeFromHideDistance",
         [&](CPropertyContainer& c) { c.SetFloat(hash("FleeFromHideDistance"), 4.0f); },
         [&](const CAIPlanningAction& a) { return avoid(a).fleeFromHideDistanceSquared; }, 16.0f, 4.0f},
        {"CAction_AnimalAvoid", "NofCollisionsToLand",
         [&](CPropertyContainer& c) { c.SetFloat(hash("NofCollisionsToLand"), 9.0f); },
         [&](const CAIPlanningAction& a) { return float(avoid(a).nofCollisionsToLand); }, 5.0f, -1.0f},
        {"CAction_AnimalAvoid", "FleeInCurrentDirection",
         [&](CPropertyContainer& c) { c.SetInt(hash("FleeInCurrentDirection"), 7); },
         [&](const CAIPlanningAction& a) { return avoid(a).fleeInCurrentDirection ? 1.0f : 0.0f; }, 1.0f,
         -1.0f},
        {"CAction_AnimalEat", "RandomMoveProbabilityPerSec", {}, eat, 0.125f, 0.5f},
        {"CAction_AnimalEat", "RandomMoveProbabilityPerSec",
         [&](CPropertyContainer& c) { c.SetFloat(hash("RandomMoveProbabilityPerSec"), 2.0f); }, eat, 0.5f,
         2.0f},
        {"CAction_AnimalFollowSpline", "StopTrottDistanceLimit",
         [&](CPropertyContainer& c) { c.SetString(hash("StopTrottDistanceLimit"), "3"); },
         [](const CAIPlanningAction& a) {
             // The text "3" is no float, so the default of 25 stays and is held as 625; taking it
             // would give 9.
             return static_cast<const CAction_AnimalFollowSpline&>(a)
                 .GetTuning()
                 .stopTrottDistanceLimitSquared;
         },
         625.0f, 25.0f},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(std::string(test.action) + " " + test.key);
        CPropertyContainer block;
        if (test.write)
            test.write(block);
        auto action = MakeAction(test.action, block);
        ASSERT_TRUE(action);
        // The tolerance grows with the value: 0.001 up to 1, but 0.625 for the squared distance
        // 625.
        EXPECT_NEAR(test.stored(*action), test.expectedStored, 1e-3f * std::max(1.0f, test.expectedStored));
        if (test.expectedSaved >= 0.0f)
        {
            EXPECT_NEAR(Saved(*action, test.key), test.expectedSaved, 1e-3f);
        }
    }

    // Integer keys save as integers.
    auto avoidAction = MakeAction("CAction_AnimalAvoid", CPropertyContainer());
    CPropertyContainerIdString saved;
    avoidAction->SaveExposedProperties(saved);
    int32_t count = 0;
    EXPECT_TRUE(saved.GetInt(CPropertyContainerIdString::MakeKey("NofCollisionsToLand"), count));
    EXPECT_EQ(count, 5);
}

TEST_F(AnimalBehaviour, OneDeersSleepTimingChangesEverySleepAction)
{
    // Created before the 8 is loaded, so the value can reach it only through the shared tuning.
    auto other = MakeAction("CAction_AnimalSleep", CPropertyContainer());
    CPropertyContainer block;
    block.SetFloat(CPropertyContainer::MakeKey("MinTimeToLayAwakeBeforeSleep"), 8.0f);
    MakeAction("CAction_AnimalSleep", block);
    EXPECT_EQ(CAction_AnimalSleep::SharedTuning().minTimeToLayAwakeBeforeSleep, 8.0f);
    EXPECT_EQ(CAction_AnimalSleep::SharedTuning().maxTimeToLayAwakeBeforeSleep, 15.0f);
    // Saving reads the shared tuning as well, so the older action writes the newer value.
    EXPECT_FLOAT_EQ(Saved(*other, "MinTimeToLayAwakeBeforeSleep"), 8.0f);
}

TEST_F(AnimalBehaviour, BindingWritesOrReplacesTheMovementParameters)
{
    const TFactoryKey& key = NAnimalAIKeys::Blackboard_MovementParameters();
    auto stroll = std::static_pointer_cast<CAnimalAction>(MakeAction("CAction_AnimalStrollAround", {}));
    // Binding to an empty blackboard creates default parameters, and the action keeps a pointer to
    // that same object rather than a copy.
    stroll->BindToAgent(*agent);
    CBlackboard::TValuePtr written = agent->GetBlackboard().GetValue(key);
    ASSERT_TRUE(written && written->IsKindOf(CBBMovementParameters::StaticClassId()));
    EXPECT_EQ(*CBBMovementParameters::GetValuePtr(written.Get()), SMovementParameters{});
    EXPECT_EQ(stroll->GetMovementParameters(), written.Get());

    // A second action shares the value already there.
    auto angry = std::static_pointer_cast<CAnimalAction>(MakeAction("CAction_AnimalAngry", {}));
    angry->BindToAgent(*agent);
    EXPECT_EQ(angry->GetMovementParameters(), written.Get());

    // A value of another class is replaced.
    CAnimalTestAgent other;
    other.GetBlackboard().SetValue(key, 7);
    auto eat = std::static_pointer_cast<CAction_AnimalEat>(MakeAction("CAction_AnimalEat", {}));
    eat->BindToAgent(other);
    CBlackboard::TValuePtr replaced = other.GetBlackboard().GetValue(key);
    ASSERT_TRUE(replaced && replaced->IsKindOf(CBBMovementParameters::StaticClassId()));
    EXPECT_FALSE(eat->IsMoving());
    // Eating also puts its hunger value on the blackboard when it is bound, starting at 0 with a
    // lifetime of 30.
    CBlackboard::TValuePtr hungry = other.GetBlackboard().GetValue(TFactoryKey("AnimalHungry"));
    ASSERT_TRUE(hungry);
    EXPECT_EQ(*CBBFloat::GetValuePtr(hungry.Get()), 0.0f);
    EXPECT_EQ(other.GetBlackboard().FindEntry(TFactoryKey("AnimalHungry"))->lifetime, 30.0f);
    // The action is bound to the local agent, which ends with this test, before TearDown. The list
    // holds the second reference, so both must go to destroy the action first.
    eat.reset();
    products.clear();
}

TEST_F(AnimalBehaviour, WithoutABodyAnActionFailsItsStepAndLeavesTheBlackboard)
{
    CAnimalTestAvatar avatar;
    NAnimalBodyTest::CTestAnimalWorld world;
    const SAnimalDescription description = NAnimalBodyTest::DeerDescription();
    for (const char* name : kAnimalActionClasses)
    {
        SCOPED_TRACE(name);
        auto action = MakeAction(name, {});
        // The strolling actions form the exception to the failing step: without a body they report
        // kRunning.
        const bool strolls = std::strcmp(name, "CAction_AnimalStrollAround") == 0 ||
                             std::strcmp(name, "CAction_AnimalNervous") == 0;
        // Actions whose behaviour is built have their own tests with a body.
        const bool built = strolls || std::strcmp(name, "CAction_AnimalAvoidPredator") == 0 ||
                           std::strcmp(name, "CAction_AnimalWatchListen") == 0 ||
                           std::strcmp(name, "CAction_AnimalAvoid") == 0 ||
                           std::strcmp(name, "CAction_AnimalCall") == 0 ||
                           std::strcmp(name, "CAction_AnimalAngry") == 0 ||
                           std::strcmp(name, "CAction_AnimalEat") == 0 ||
                           std::strcmp(name, "CAction_AnimalEatCorpse") == 0 ||
                           std::strcmp(name, "CAction_AnimalSleep") == 0 ||
                           std::strcmp(name, "CAction_AnimalGoToLeader") == 0 ||
                           std::strcmp(name, "CAction_AnimalFollowSpline") == 0;
        for (bool withBody : {false, true})
        {
            if (withBody && built)
                continue;
            agent->SetAvatar(withBody ? &avatar : nullptr);
            avatar.character = withBody ? std::make_shared<CAnimalCharacter>(description, world) : nullptr;
            // BindToAgent is not called here, so an entry found on the blackboard afterwards would
            // come from this activation cycle itself.
            action->Activate(*agent, nullptr);
            const int status = action->Update(*agent, 0.1f, nullptr);
            action->Deactivate(*agent, nullptr);
            EXPECT_EQ(status,
                      strolls && !withBody ? CAIPlanningAction::kRunning : CAIPlanningAction::kFailed);
            EXPECT_EQ(agent->GetBlackboard().GetSize(), 0u);
        }
    }
    // A character of another kind is no animal body.
    agent->SetAvatar(&avatar);
    avatar.character = std::make_shared<CRtti>();
    EXPECT_FALSE(HasAnimalBody(*agent));
    // The avatar is a local and the agent belongs to the fixture, so the pointer is taken back
    // before the avatar ends.
    agent->SetAvatar(nullptr);
}

TEST_F(AnimalBehaviour, EachAgentGetsItsOwnGoalSatisfiedExactlyWhileItsKeyIsFalse)
{
    for (const SAnimalGoalCase& test : kAnimalGoals)
    {
        SCOPED_TRACE(test.goal);
        // Two products of one name must be separate objects; the priority set on the first must
        // not show in the second.
        auto first = Make<CAgentGoalBase>(test.goal);
        auto second = Make<CAgentGoalBase>(test.goal);
        ASSERT_TRUE(first && second);
        EXPECT_NE(first, second);
        EXPECT_EQ(first->GetFactoryKey(), TFactoryKey(test.goal));
        EXPECT_TRUE(first->IsDefinedByCode());
        EXPECT_EQ(*first->GetClassId(), CRtti::TClassId(test.goal));
        first->SetPriority(5);
        EXPECT_EQ(second->GetPriority(), 0);

        ASSERT_EQ(first->GetDesiredStates().size(), 1u);
        const CWorldStateKey& desired = first->GetDesiredStates().front();
        EXPECT_EQ(desired.key, RegisteredKey(test.key).key);
        EXPECT_EQ(desired.dataType, CWorldStateKey::kBool);

        CGoalPicker picker;
        picker.AddGoal(first);
        // The built states start with the key false, so the goal is satisfied and the picker has
        // nothing to choose.
        BuildWorldStateVector(*factory, states);
        const int32_t id = desired.key.GetId();
        EXPECT_EQ(picker.PickGoal(states), nullptr);
        GetWorldStateEntryForWrite(states, id).SetBool(true);
        EXPECT_EQ(picker.PickGoal(states), first.get());
        // Suspending by the class name reaches the created goal.
        picker.Suspend(TFactoryKey(test.goal), 1.0f);
        EXPECT_EQ(picker.PickGoal(states), nullptr);
        // Two seconds outlast the suspension of one, so the last null comes from the false key and
        // not from the suspension.
        picker.Update(2.0f);
        GetWorldStateEntryForWrite(states, id).SetBool(false);
        EXPECT_EQ(picker.PickGoal(states), nullptr);
    }
}

TEST_F(AnimalBehaviour, SettingsDoNotReplaceACodedGoalsIdOrStates)
{
    auto goal = Make<CAgentGoalBase>("CGoal_AnimalNotTired");
    // GoalID and the empty DesiredStates compete with what the class sets in code; of the three
    // settings only the priority of 4 takes effect.
    CPropertyContainer settings;
    settings.SetString(CPropertyContainer::MakeKey("GoalID"), "Other");
    settings.SetInt(CPropertyContainer::MakeKey("_priority"), 4);
    settings.CreateChild(CPropertyContainer::MakeKey("DesiredStates"));
    goal->LoadProperties(settings, *factory);
    EXPECT_EQ(goal->GetFactoryKey(), TFactoryKey("CGoal_AnimalNotTired"));
    EXPECT_EQ(goal->GetPriority(), 4);
    EXPECT_EQ(goal->GetDesiredStates().size(), 1u);
}

TEST_F(AnimalBehaviour, TheGameAISystemRegistersTheAnimalGoalsAndActions)
{
    // Has a factory of its own, apart from the fixture's, so the names must come from the system's
    // own registration. One action and one goal stand for their groups. The system is a local and
    // is gone before MemShutdown.
    CAISystemXk3 game;
    EXPECT_TRUE(game.GetFactory().Contains(TFactoryKey("CAction_AnimalEat")));
    EXPECT_TRUE(game.GetFactory().Contains(TFactoryKey("CGoal_AnimalNotAngry")));
}
