// The sample data's machines and sets as the game reads them: every state
// and condition class the game registers is named by some machine, and the
// player's aim clip carries the head's aim script.
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSet.h"
#include "Game/Animation/AnimationSetManager.h"
#include "Game/Animation/Constraints/IKSetTransform.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Animation/StateMachineRegistry.h"
#include "Game/Character/AnimatedModel.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/CombatantComponent.h"
#include "Game/Character/Conditions/AnimationConditions.h"
#include "Game/Character/States/AnimationStateTypes.h"
#include "Game/Character/States/StateOwner.h"
#include "SampleAnimationScripts.h"
#include "SampleAnimationSets.h"
#include "SampleAnimations.h"
#include "SampleStateClips.h"
#include "SampleStateMachines.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "platform/Animation/AnimMath.h"
#include "platform/Animation/Pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace NSampleMachinesTest
{
using CMachineFile = TPropertyFile<CPropertyContainerIdString, NullPropertyExtender<CPropertyContainerIdString>>;

// The "Class" texts under one list of every sample machine.
std::set<std::string> NamedClasses(const std::string& folder, const char* list)
{
    std::set<std::string> named;
    for (const std::string& path : NSampleData::GetSampleStateMachinePaths())
    {
        CPropertyContainerIdString root;
        CMachineFile file;
        EXPECT_TRUE(file.Load((std::filesystem::path(folder) / path).string(), root, 0)) << path;
        const CPropertyContainerIdString& machine =
            std::as_const(root).GetChild(CPropertyContainerIdString::MakeKey("StateMachine"));
        const CPropertyContainerIdString& entries =
            machine.GetChild(CPropertyContainerIdString::MakeKey(list));
        for (auto entry = entries.FirstChild(); entry != entries.End(); entry = entries.NextChild(entry))
        {
            std::string className;
            if (entries.ChildAt(entry).GetString(CPropertyContainerIdString::MakeKey("Class"), className))
                named.insert(className);
        }
    }
    return named;
}

class SampleMachines : public testing::Test
{
protected:
    SampleMachines()
    {
        std::string error;
        EXPECT_TRUE(NSampleData::WriteSampleStateMachines(m_folder.Path(), error)) << error;
    }
    NTest::CTempFolder m_folder;
};
} // namespace NSampleMachinesTest

using NSampleMachinesTest::NamedClasses;
using NSampleMachinesTest::SampleMachines;

// Each of the game's state and condition classes is named by a sample
// machine; nothing named is missing from the registry but the plain state
// and the tests' own condition.
TEST_F(SampleMachines, EveryRegisteredStateAndConditionClassIsNamed)
{
    NAnimationSystem::CStateMachineRegistry registry;
    NAnimationSystem::CStateMachineRegistry::SetInstance(&registry);
    NAnimationSystem::RegisterAnimationStateTypes();
    NAnimationSystem::RegisterAnimationConditionTypes();
    const std::vector<std::string> states = registry.GetStateTypeNames();
    const std::vector<std::string> conditions = registry.GetConditionTypeNames();
    EXPECT_EQ(states.size(), 26u);
    EXPECT_EQ(conditions.size(), 46u);

    std::set<std::string> namedStates = NamedClasses(m_folder.Path(), "States");
    std::set<std::string> namedConditions = NamedClasses(m_folder.Path(), "Conditions");
    for (const std::string& name : states)
        EXPECT_EQ(namedStates.erase(name), 1u) << name << " is named by no sample machine";
    for (const std::string& name : conditions)
        EXPECT_EQ(namedConditions.erase(name), 1u) << name << " is named by no sample machine";
    EXPECT_EQ(namedStates, std::set<std::string>{"CAnimationState"});
    EXPECT_EQ(namedConditions, std::set<std::string>{"CTestValueCondition"});
    NAnimationSystem::CStateMachineRegistry::SetInstance(nullptr);
}

namespace NSampleMachinesTest
{
// The player's upper body over the sample files, held in the aim pose.
class SampleAimPose : public testing::Test
{
protected:
    SampleAimPose()
    {
        std::string error;
        EXPECT_TRUE(NSampleData::WriteSampleAnimations(m_folder.Path(), error)) << error;
        EXPECT_TRUE(NSampleData::WriteSampleAnimationSets(m_folder.Path(), error)) << error;
        EXPECT_TRUE(NSampleData::WriteSampleAnimationScripts(m_folder.Path(), error)) << error;
        EXPECT_TRUE(NSampleData::WriteSampleStateMachines(m_folder.Path(), error)) << error;
        m_paths.SetMasterRoot(m_folder.Path() + "/");
        CPathManager::SetInstance(&m_paths);
        NAnimationSystem::IAnimationManager::SetInstance(&m_animations);
        NAnimationSystem::CAnimationSetManager::SetInstance(&m_sets);
        NAnimationSystem::CStateMachineRegistry::SetInstance(&m_registry);
        NAnimationSystem::RegisterStateClass<NAnimationSystem::CAnimationState>();
        NAnimationSystem::RegisterAnimationStateTypes();
        NAnimationSystem::RegisterAnimationConditionTypes();
    }
    // The character's own phases, a frame at a time at 30 frames a second.
    static void StepPhases(CCombatantComponent& combatant, CCharacter& character, int frames)
    {
        for (int frame = 0; frame < frames; ++frame)
            for (const int32_t phase : {-1, 0, 3, 4})
                combatant.Update(1.0f / 30.0f, phase, character.GetBase());
    }
    // The sample player's two machines, skeleton and animation sets.
    CCharacterInfo PlayerDescription()
    {
        CCharacterInfo description;
        description.baseStateMachine = "Animations\\Player\\player_full_body.afsm";
        description.upperBodyStateMachine = "Animations\\Player\\player_upper_body.afsm";
        description.skeleton = "Characters\\Player\\player.skel";
        m_paths.SetDirectory(CPathManager::KeyOf("AnimationDirectory"), m_paths.GetFullPath("Animations\\"));
        description.fullBodyAnimationSet = "Player\\player.asb";
        description.upperBodyAnimationSet = "Player\\player_upper.asb";
        description.isPlayer = true;
        return description;
    }
    ~SampleAimPose() override
    {
        NAnimationSystem::CStateMachineRegistry::SetInstance(nullptr);
        NAnimationSystem::CAnimationSetManager::SetInstance(nullptr);
        NAnimationSystem::IAnimationManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
    }

    // Where the head looks, in model space, after a second in the aim pose.
    CVector3f HeadAfterAiming()
    {
        const auto set = m_sets.GetAnimationSetFromFile(
            m_paths.GetFullPath(std::string("Animations\\") + "Player\\player_upper.asb"));
        const auto machine = m_animations.GetStateMachine("Animations\\Player\\player_upper_body.afsm");
        EXPECT_TRUE(set && !set->IsEmpty() && machine);
        auto rules = std::make_shared<NCharacterSystem::CRuleSystem>(
            std::make_shared<NAnimationSystem::CStateMachineInstance>(machine));
        NCharacterSystem::CAnimationControl control;
        const std::shared_ptr<const NAnimationSystem::CAnimationSet> sets[] = {set};
        const std::shared_ptr<NCharacterSystem::CRuleSystem> layers[] = {rules};
        EXPECT_TRUE(control.Init(nullptr, "Characters\\Player\\player.skel", 1, sets, layers));
        rules->SetState(NAnimationSystem::StateIdString("UB_S_AIMPOSE_STAND_IDLE"));
        for (int frame = 0; frame < 30; ++frame)
        {
            control.UpdateLayers(1.0f / 30.0f);
            control.UpdatePose(1.0f / 30.0f);
        }
        CMatrix4f head;
        EXPECT_TRUE(control.GetBoneModelTransform(control.GetSkeleton()->FindBoneIndex("Head"), head));
        return head.GetRow(2);
    }

    NTest::CDiagnostics m_diagnostics;
    NTest::CTempFolder m_folder;
    CPathManager m_paths;
    NAnimationSystem::IAnimationManager m_animations;
    NAnimationSystem::CAnimationSetManager m_sets;
    NAnimationSystem::CStateMachineRegistry m_registry;
};
} // namespace NSampleMachinesTest

using NSampleMachinesTest::SampleAimPose;

// The aim clip turns the head towards the left hand; without its script the
// clip plays on, the head as the clip leaves it, and the trace says so once.
TEST_F(SampleAimPose, TheAimScriptTurnsTheHead)
{
    const CVector3f aimed = HeadAfterAiming();
    std::filesystem::remove(std::filesystem::path(m_folder.Path()) / NSampleData::kPlayerAimScript);
    const CVector3f plain = HeadAfterAiming();
    HeadAfterAiming();
    EXPECT_GT(CVector3f::DistanceSquared(aimed, plain), 1e-4f) << "the script turned the head";
    EXPECT_EQ(m_diagnostics.CountContaining("script \"Animations\\Player\\player_look.acsb\" of \"ub_aim\" not found"),
              1u);
}

// The player's arms reload from the wield pose and go back to it once the
// reload clip has played (1.6 s): the machines reach the character through
// their owner, the base's CRtti.
TEST_F(SampleAimPose, ThePlayersArmsLeaveTheReloadWhenItsClipEnds)
{
    const CCharacterInfo description = PlayerDescription();
    CCharacter character(description);
    character.Init(description);
    NCharacterSystem::CAnimationControl* control = character.GetBase().GetAnimationControl();
    ASSERT_TRUE(control && character.GetLayer(1));
    EXPECT_EQ(NAnimationSystem::GetOwnerCharacter(*character.GetLayer(1)->GetInstance()), &character);
    character.GetLayer(1)->SetState(NAnimationSystem::StateIdString("UB_S_WIELDPOSE_STAND_RELOAD"));
    // The character's own phases step it: its clips move on once a frame.
    CCombatantComponent combatant;
    combatant.Init(character.GetBase());
    const auto step = [&](int frames) { StepPhases(combatant, character, frames); };
    const auto upper = [&] { return std::string(character.GetLayer(1)->GetCurrentStateName().c_str()); };
    step(30);
    EXPECT_EQ(upper(), "UB_S_WIELDPOSE_STAND_RELOAD");
    step(30);
    EXPECT_EQ(upper(), "UB_S_WIELDPOSE_STAND_IDLE");
}

// The deer caller's animated model over the sample files: the caller's acts
// move it, and its call's clip, played once, hands back to call-ready. A
// machine that is not there leaves a model unloaded.
TEST_F(SampleAimPose, TheSampleCallerModelFollowsTheCallersActs)
{
    m_paths.SetDirectory(CPathManager::KeyOf("AnimationDirectory"), m_folder.Path() + "/Animations/");
    using NAnimationSystem::EventIdString;
    CAnimatedModel model;
    ASSERT_TRUE(model.Load("Characters\\Caller\\caller.skel", "Animations\\Caller\\caller.afsm", "Caller\\caller.asb",
                           "", CMatrix4f()));
    // Inside frames nothing may be read at once: the clips came with the load.
    const bool syncLocked = NLibrary::g_syncLoadLock;
    NLibrary::g_syncLoadLock = true;
    EXPECT_FALSE(model.DoAct(EventIdString("CLR_ACT_CALL")));
    EXPECT_TRUE(model.DoAct(EventIdString("CLR_ACT_CALLREADY")));
    EXPECT_TRUE(model.DoAct(EventIdString("CLR_ACT_CALL")));
    for (int frame = 0; frame < 30; ++frame)
        model.Update(CMatrix4f(), 1.0f / 30.0f);
    EXPECT_EQ(m_diagnostics.CountContaining("caller.afsm\" moved on: S_STAND_CALL -> S_STAND_CALLREADY"), 1u);
    EXPECT_EQ(m_diagnostics.CountContaining("Failed"), 0u) << m_diagnostics.Text();
    EXPECT_TRUE(model.DoAct(EventIdString("CLR_ACT_CALL")));
    EXPECT_TRUE(model.DoAct(EventIdString("CLR_ACT_BACKTOWIELD")));
    NLibrary::g_syncLoadLock = syncLocked;

    CAnimatedModel missing;
    EXPECT_FALSE(missing.Load("Characters\\Caller\\caller.skel", "Animations\\Caller\\missing.afsm",
                              "Caller\\caller.asb", "", CMatrix4f()));
    EXPECT_FALSE(missing.IsLoaded());
}

// The player's bone controllers are inverse-kinematics nodes in its pose:
// the character's own phases hand them their requests and the pose applies
// them. The clips carry no scale on those bones, so the unit scale a node
// writes at full gain changes nothing of the picture.
TEST_F(SampleAimPose, ThePlayersBoneControllersMoveTheirBonesThroughThePose)
{
    const CCharacterInfo description = PlayerDescription();
    CCharacter character(description);
    character.Init(description);
    NCharacterSystem::CAnimationControl* control = character.GetBase().GetAnimationControl();
    ASSERT_TRUE(control && control->GetPose());
    NPlatform::CAnimPose& pose = control->GetPose()->GetPose();
    int bones[3] = {};
    for (size_t i = 0; i < 3; ++i)
    {
        bones[i] = control->GetSkeleton()->FindBoneIndex(CCharacter::kBoneControllerNames[i]);
        ASSERT_GE(bones[i], 0) << CCharacter::kBoneControllerNames[i];
        EXPECT_EQ(character.GetBoneController(i)->GetBoneIndex(), bones[i]);
    }

    CCombatantComponent combatant;
    combatant.Init(character.GetBase());
    const auto step = [&](int frames) { StepPhases(combatant, character, frames); };
    const float half = std::sqrt(0.5f);
    auto& requests = character.GetControl().boneRequests;
    requests[CCharacter::E_SPINE] = {true, 1.0f, CQuaternion(half, 0, 0, half), CVector3f(0, 0, 0)};
    requests[CCharacter::E_ATTACH_CAMERA_POS] = {true, 1.0f, CQuaternion(0, 0, 0, 1), CVector3f(0, 0.1f, 0)};
    step(20);
    std::vector<NPlatform::SQsTransform> applied;
    for (const int bone : bones)
        applied.push_back(pose.GetBoneLocal(size_t(bone)));
    // Sampled again without the modifiers: the clips' own bones.
    control->GetPose()->UpdatePose(0.0f);
    for (size_t i = 0; i < 3; ++i)
    {
        const NPlatform::SQsTransform& clip = pose.GetBoneLocal(size_t(bones[i]));
        for (const float scale : {clip.scale.x, clip.scale.y, clip.scale.z, applied[i].scale.x,
                                  applied[i].scale.y, applied[i].scale.z})
            EXPECT_FLOAT_EQ(scale, 1.0f) << CCharacter::kBoneControllerNames[i];
    }
    const NPlatform::SQsTransform& eyes = pose.GetBoneLocal(size_t(bones[2]));
    EXPECT_NEAR(applied[2].translation.y, eyes.translation.y + 0.1f, 1e-5f)
        << "added to the bone's own place";
    EXPECT_NEAR(applied[2].translation.x, eyes.translation.x, 1e-5f);
    const NPlatform::SAnimQuat turned = NPlatform::Multiply(pose.GetBoneLocal(size_t(bones[1])).rotation,
                                                            NPlatform::SAnimQuat{half, 0, 0, half});
    EXPECT_NEAR(std::fabs(applied[1].rotation.x * turned.x + applied[1].rotation.y * turned.y +
                          applied[1].rotation.z * turned.z + applied[1].rotation.w * turned.w),
                1.0f, 1e-5f)
        << "the spine turns after its own rotation";
    EXPECT_EQ(character.GetBoneController(0)->GetGain(), 0.0f) << "a request that is off";
}

// The player's phases hand the bone controllers their requests before the
// pose takes them: a view pitch written before a frame is in that frame's
// eye bone (its +z, where the eyes look, tips down for a positive pitch).
// The character looks along its model's -z; a positive spine pitch leans the
// upper body that way, the head ahead of the hips.
TEST_F(SampleAimPose, APitchWrittenBeforeAFrameIsInThatFramesPose)
{
    const CCharacterInfo description = PlayerDescription();
    CCharacter character(description);
    character.Init(description);
    NCharacterSystem::CAnimationControl* control = character.GetBase().GetAnimationControl();
    ASSERT_TRUE(control);
    CCombatantComponent combatant;
    combatant.Init(character.GetBase());
    StepPhases(combatant, character, 5);
    const auto bone = [&](const char* name) {
        CMatrix4f model;
        EXPECT_TRUE(control->GetBoneModelTransform(control->GetSkeleton()->FindBoneIndex(name), model)) << name;
        return model;
    };
    auto& requests = character.GetControl().boneRequests;
    for (const float pitch : {0.4f, -0.3f, 0.0f})
    {
        requests[CCharacter::E_ATTACH_CAMERA_POS] = {true, 1.0f, {}, {}};
        requests[CCharacter::E_ATTACH_CAMERA_POS].rotation.FromEuler(pitch, 0.0f, 0.0f);
        StepPhases(combatant, character, 1);
        EXPECT_NEAR(bone("AttachCameraPos").GetRow(2).y, -std::sin(pitch), 1e-4f) << pitch;
    }

    const float upright = bone("Head").GetTranslation().z - bone("Hips").GetTranslation().z;
    requests[CCharacter::E_SPINE] = {true, 1.0f, {}, {}};
    requests[CCharacter::E_SPINE].rotation.FromEuler(0.5f, 0.0f, 0.0f);
    StepPhases(combatant, character, 1);
    const float leaning = bone("Head").GetTranslation().z - bone("Hips").GetTranslation().z;
    EXPECT_LT(leaning, upright - 0.2f) << "the head goes ahead, along -z";
    EXPECT_NEAR(bone("AttachCameraPos").GetRow(2).y, 0.0f, 1e-4f) << "the eyes keep the view's own pitch";

    // A turn that is not a number leaves the spine as the clip has it, said once.
    requests[CCharacter::E_SPINE].rotation.x = std::numeric_limits<float>::quiet_NaN();
    StepPhases(combatant, character, 3);
    EXPECT_NEAR(bone("Head").GetTranslation().z - bone("Hips").GetTranslation().z, upright, 1e-4f);
    EXPECT_EQ(m_diagnostics.CountContaining("CCharacter: bone controller Spine asked for a gain or turn that is "
                                            "not a number, the bone left as the clip has it\n"),
              1u);
}
