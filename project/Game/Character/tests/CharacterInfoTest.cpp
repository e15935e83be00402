/*
 * Checks how character descriptions are merged, and how context actions are loaded, triggered and
 * created. An action takes its settings from a property container under hashed keys; the input
 * number loaded there later selects the state in an input map that decides whether the action
 * fires. The factory makes such actions from creators registered under a numeric key.
 */
#include "Game/Character/CharacterInfo.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/ContextAction.h"
#include "Game/Character/ContextActionFactory.h"
#include "GameSystem/Input/InputActionMap.h"

#include <gtest/gtest.h>

namespace NCharacterInfoTest
{
// These defaults matter to the merge test below, which gives its source other values (health 80
// against 50, the trailing flag false against true) so that it shows which fields were taken over.
TEST(CharacterInfo, NewInfoHasItsDefaults)
{
    const CCharacterInfo info;
    EXPECT_FLOAT_EQ(info.health, 50.0f);
    EXPECT_EQ(info.characterKind, 4);
    EXPECT_FALSE(info.noPathfindingAgent);
    EXPECT_FLOAT_EQ(info.hitReaction[0], 99.0f);
    EXPECT_FLOAT_EQ(info.hitReaction[8], 0.15f);
    EXPECT_TRUE(info.trailingFlag);
}

// The merge follows different rules by field. Texts are taken when the source has one, except the
// first further text, which stays the target's. Health, hit reactions and the pathfinding flag are
// overwritten, while the kind and the trailing flag are left alone.
TEST(CharacterInfo, MergeTakesSetTextsButNeverTheFirstFurtherText)
{
    CCharacterInfo target;
    target.baseStateMachine = "base.afsm";
    target.skeleton = "old.skel";
    target.furtherTexts[0] = "kept";
    target.furtherTexts[1] = "replaced";
    target.characterKind = 1;

    CCharacterInfo source;
    source.skeleton = "new.skel";
    source.furtherTexts[0] = "ignored";
    source.furtherTexts[1] = "second";
    source.health = 80.0f;
    source.hitReaction[3] = 7.0f;
    source.noPathfindingAgent = true;
    source.characterKind = 3;
    // The target still has the default true, so finding true after the merge shows that this false
    // was not copied.
    source.trailingFlag = false;

    target.MergeFrom(source);
    EXPECT_EQ(target.baseStateMachine, "base.afsm") << "an empty text keeps the target's";
    EXPECT_EQ(target.skeleton, "new.skel");
    EXPECT_EQ(target.furtherTexts[0], "kept");
    EXPECT_EQ(target.furtherTexts[1], "second");
    EXPECT_FLOAT_EQ(target.health, 80.0f);
    EXPECT_FLOAT_EQ(target.hitReaction[3], 7.0f);
    EXPECT_TRUE(target.noPathfindingAgent);
    EXPECT_EQ(target.characterKind, 1) << "the kind is not taken over";
    EXPECT_TRUE(target.trailingFlag);
}

// Empty overrides make the action concrete, so the tests below exercise the loading and trigger
// logic of its base class.
class CTestAction final : public NCharacterSystem::CContextAction
{
public:
    void Start() override {}
    void Update(NCharacterSystem::CCharacterBase&, Input::CInputActionMap&, float) override {}
};

// Load looks values up by these constants. If one drifted from its name, a value stored under the
// hashed name would no longer be found.
TEST(ContextAction, KeysAreTheHashedNames)
{
    EXPECT_EQ(CPropertyContainer::MakeKey("priority"), NCharacterSystem::CContextAction::kPriorityKey);
    EXPECT_EQ(CPropertyContainer::MakeKey("camera_id"), NCharacterSystem::CContextAction::kCameraIdKey);
}

// The one entry holds a text where a number is expected, so the priority stays 1 as if the key
// were absent. No other key is present, and the rest of the checks read the defaults.
TEST(ContextAction, EmptyNodeKeepsDefaultsAndMistypedValuesAreIgnored)
{
    using NCharacterSystem::CContextAction;
    CTestAction action;
    CPropertyContainer node;
    node.SetString(CContextAction::kPriorityKey, "high");
    action.Load(node);
    EXPECT_EQ(action.GetPriority(), 1);
    EXPECT_EQ(action.GetExecuteInput(), 666);
    EXPECT_EQ(action.GetCameraId(), -1);
    EXPECT_TRUE(action.IsExclusive());
    EXPECT_FALSE(action.IsAlwaysExecuted());
    EXPECT_EQ(action.GetActivationMessage(), "Missing message in CContextAction");
    EXPECT_TRUE(action.IsKindOf(CContextAction::StaticClassId()));
}

// The activation message has one key but two forms: a text fills the message and leaves the id at
// 0, a number fills the id and leaves the text at its default.
TEST(ContextAction, LoadReadsEveryKeyAndTheMessageByItsType)
{
    using NCharacterSystem::CContextAction;
    CTestAction byText;
    CPropertyContainer node;
    // The two switches are stored as integers, 1 for true and 0 for false. Each value here differs
    // from its default, so a key that was not read would show.
    node.SetInt(CContextAction::kAlwaysExecuteKey, 1);
    node.SetInt(CContextAction::kExclusiveKey, 0);
    node.SetInt(CContextAction::kPriorityKey, 4);
    node.SetInt(CContextAction::kExecuteInputKey, 12);
    node.SetInt(CContextAction::kCameraIdKey, 3);
    node.SetString(CContextAction::kActivationMessageKey, "Climb");
    byText.Load(node);
    EXPECT_TRUE(byText.IsAlwaysExecuted());
    EXPECT_FALSE(byText.IsExclusive());
    EXPECT_EQ(byText.GetPriority(), 4);
    EXPECT_EQ(byText.GetExecuteInput(), 12);
    EXPECT_EQ(byText.GetCameraId(), 3);
    EXPECT_EQ(byText.GetActivationMessage(), "Climb");
    EXPECT_EQ(byText.GetActivationMessageId(), 0);

    // A new action is loaded, so the text read back is the default and not the earlier "Climb".
    // Setting the number replaces the text stored under the same key.
    CTestAction byNumber;
    node.SetInt(CContextAction::kActivationMessageKey, 77);
    byNumber.Load(node);
    EXPECT_EQ(byNumber.GetActivationMessageId(), 77);
    EXPECT_EQ(byNumber.GetActivationMessage(), "Missing message in CContextAction");
}

// A press counts as begun when its first frame is also the frame of the latest update: 5 and 5
// trigger, while 5 and 6 mean the action is merely held.
TEST(ContextAction, TriggeredOnlyInTheFrameThePressBegan)
{
    CTestAction action;
    CPropertyContainer node;
    node.SetInt(NCharacterSystem::CContextAction::kExecuteInputKey, 2);
    action.Load(node);
    Input::CInputActionMap map(nullptr, "actions", 4);
    map.SetEnabled(true);
    // Index 2 matches the execute input loaded above and lies within the map's four actions. The
    // pointer leads into the map, so the frame numbers written below are what IsTriggered reads.
    Input::SActionState* state = map.GetActionState(2, -1);
    EXPECT_FALSE(action.IsTriggered(map)) << "an action that is up, at input frame 0";
    state->firstFrame = 5;
    state->updateFrame = 5;
    EXPECT_TRUE(action.IsTriggered(map));
    state->updateFrame = 6;
    EXPECT_FALSE(action.IsTriggered(map));
}

// The factory takes ownership of the creator. An unknown key gives null rather than an error, and
// after shutdown a key that worked before gives null as well.
TEST(ContextActionFactory, CreatesByKeyAndShutdownDropsCreators)
{
    NCharacterSystem::CContextActionFactory factory;
    EXPECT_EQ(factory.CreateAction(0x1234u), nullptr);
    factory.RegisterCreator(0x1234u,
                            std::make_unique<NCharacterSystem::CContextActionCreator<CTestAction>>());
    const auto action = factory.CreateAction(0x1234u);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->IsKindOf(NCharacterSystem::CContextAction::StaticClassId()));
    EXPECT_EQ(factory.CreateAction(0x4321u), nullptr);
    factory.ShutdownSystem();
    EXPECT_EQ(factory.CreateAction(0x1234u), nullptr);
}
} // namespace NCharacterInfoTest
