// The sample deer as the game builds it: its machine, skeleton and clips,
// its physics proxy on a ground plane, driven through its avatar and
// stepped by the character manager's frame.
#include "AnimalBodyTestSupport.h"

#include "Base/Clock.h"
#include "Base/EventHandler.h"
#include "Base/Hash.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/SendEvent.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalComponent.h"
#include "Game/AnimalBehaviour/BirdCharacter.h"
#include "Game/AnimalBehaviour/DeerCharacter.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSetManager.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Animation/State.h"
#include "Game/Animation/TrackEvents.h"
#include "Game/Character/AgentCharacter.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Character/Conditions/AnimationConditions.h"
#include "Game/Character/ProxyShapeSettings.h"
#include "Game/Character/States/AnimationStateTypes.h"
#include "GameSystem/Settings/KeyMap.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/PDManager.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace NAnimalBodyMotionTest
{
using NAnimalBodyTest::CTestAnimalWorld;

// Puts a whole animal, deer or pheasant, through simulated game frames and checks the states,
// positions, flags and events that come out. The fixture installs its own managers as the global
// instances and lays a fixed ground plane; a test then makes a body, which is linked to the avatar
// and registered with the character manager. Held actions enter through the avatar's action map
// and each Frame call carries them through controller, avatar and character update. Body, avatar
// and manager point at one another, so they have to be unlinked before the body is released and
// the instances cleared.
constexpr float kGround = 210.0f;
// Twenty frames to the second. Durations in the tests are really frame counts, so 0.2 s means
// about 4 frames, and their tolerances are chosen against this step.
constexpr float kFrame = 0.05f;

std::string MotionSampleDataFolder()
{
#ifdef TERVOK_SAMPLE_DATA_DIR
    // Callers append "/" and "/Animations/" to this folder themselves.
    return TERVOK_SAMPLE_DATA_DIR;
#else
    return {};
#endif
}

// The description the deer's doll gives the body.
SAnimalDescription SampleDeerDescription()
{
    // Starts from the shared test description and replaces only the three asset names. The set's
    // name has no "Animations" prefix, unlike the machine's, because sets are looked up in the
    // animation directory set by the fixture's constructor.
    SAnimalDescription description = NAnimalBodyTest::DeerDescription();
    description.info.skeleton = "Characters\\Deer\\deer.skel";
    description.info.baseStateMachine = "Animations\\Deer\\deer.afsm";
    description.info.fullBodyAnimationSet = "Deer\\deer.asb";
    return description;
}

// Holds every manager as a member, and gtest builds a new fixture for each test, so no body, event
// subscription or physics object carries over from one test to the next.
class AnimalBodyMotionTest : public testing::Test
{
protected:
    // Installs the instances before any body exists, since making a body loads its skeleton,
    // machine and clips through them.
    AnimalBodyMotionTest()
    {
        CEventSystem::SetInstance(&m_events);
        m_paths.SetMasterRoot(MotionSampleDataFolder() + "/");
        // Sets are opened as files: the folder is the full one here.
        m_paths.SetDirectory(CPathManager::KeyOf("AnimationDirectory"),
                             MotionSampleDataFolder() + "/Animations/");
        CPathManager::SetInstance(&m_paths);
        NAnimationSystem::IAnimationManager::SetInstance(&m_animations);
        NAnimationSystem::CAnimationSetManager::SetInstance(&m_sets);
        // The state and condition types have to be known before MakeDeerFrom or MakePheasant loads
        // a state machine that uses them.
        NAnimationSystem::RegisterStateClass<NAnimationSystem::CAnimationState>();
        NAnimationSystem::RegisterAnimationStateTypes();
        NAnimationSystem::RegisterAnimationConditionTypes();
        CPhysicsSystem::SetInstance(&m_physics);
        CCharacterManager::SetInstance(&m_characters);
        CModelInstanceManager::SetInstance(&m_instances);
        Base::CClock::SetInstance(&m_clock);
        // An upward-facing plane at height kGround; being fixed, it carries the proxy without
        // moving. The pointer is kept because the destructor has to take the same body out of the
        // world again.
        m_ground = NPlatform::CPhysicsBody::Create(
            NPlatform::CPhysicsShape::CreatePlane({0.0f, 1.0f, 0.0f}, kGround), 0.0f,
            NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed);
        m_physics.GetWorld().Add(m_ground);

        // The corpse test depends on this half second: it waits 0.6 s after the deer lies dead and
        // expects the freeze to have happened.
        m_type.freezeRagdollTime = 0.5f;
        m_type.thresholdRunning = 0.9f;
        m_type.roamSpeed = 2.0f;
        m_type.raycastFrontOffset = 1.0f;
        m_type.maxRotConstantSlow = 2.0f;
        m_type.maxRotConstantFast = 2.0f;
        m_type.maxBoneAngleUpSlope = 0.5f;
        m_type.maxBoneAngleDownSlope = 0.5f;
        // MakePheasant overwrites this class before it applies the type to a bird.
        m_type.animalClass = CAnimalType::E_CLASS_QUADRUPED;
    }
    // Undoes the setup from the body outwards. The global instances point at members, which are
    // destroyed only after this function ends, so everything that may reach a manager is released
    // first and the instances are cleared last.
    ~AnimalBodyMotionTest() override
    {
        // A body exists only if the test made one. It leaves the manager and deactivates while the
        // physics world is still installed, because deactivation takes its proxy out of that
        // world.
        if (m_body)
        {
            m_characters.RemoveCharacter(&m_body->GetBase());
            m_body->Deactivate();
            m_body->SetAvatar(nullptr);
        }
        // The avatar holds a plain pointer to the body, so it lets go before the body is reset.
        m_avatar.SetCharacter(nullptr);
        m_body.reset();
        m_physics.GetWorld().Remove(*m_ground);
        // Cleared in the reverse of the order they were installed, so that no global pointer
        // outlives the member it points at.
        Base::CClock::SetInstance(nullptr);
        CModelInstanceManager::SetInstance(nullptr);
        CCharacterManager::SetInstance(nullptr);
        CPhysicsSystem::SetInstance(nullptr);
        NAnimationSystem::CAnimationSetManager::SetInstance(nullptr);
        NAnimationSystem::IAnimationManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
        // Comes after the body's release, so controls left pending by it are deleted here, while
        // the fixture's members still exist.
        NCharacterSystem::DeletePendingAnimationControls();
    }

    // The deer at the ground's height, facing -z, active, in the manager's frame.
    void MakeDeer(const CVector3f& at = CVector3f(0.0f, kGround, 0.0f), const char* model = "")
    {
        SAnimalDescription description = SampleDeerDescription();
        // Only the visibility and highlight tests name a model; the others run on skeleton and
        // proxy alone.
        description.info.modelFile = model;
        MakeDeerFrom(description, at);
    }
    // Builds a deer in the order its parts need: components first, then the type, the position,
    // the avatar link and the manager's entry. Activate comes last because it adds the proxy to
    // the physics world, by which time the body already stands at its place.
    void MakeDeerFrom(const SAnimalDescription& description, const CVector3f& at = CVector3f(0.0f, kGround, 0.0f))
    {
        m_body = std::make_shared<CDeerCharacter>(description, m_world);
        CreateAnimalComponents(description, *m_body);
        m_body->ApplyAnimalType(m_type);
        m_body->SetSoundHost(nullptr);
        m_body->Teleport(at);
        // The link goes both ways, avatar to body and body to avatar, and teardown has to undo
        // both.
        m_avatar.SetBody(m_body.get());
        m_body->LinkAvatar(m_avatar);
        m_characters.AddCharacter(&m_body->GetBase());
        m_body->Activate();
    }
    // Presses an action by writing its state directly, without an input device. The press lasts
    // for one Frame, which resets the states, so it must be repeated before each frame in which
    // the action is to count as held. The identifier has to be one the avatar's action map holds.
    void Hold(const char* action)
    {
        Input::SActionState* state = m_avatar.GetInputActionMap()->GetActionState(
            static_cast<uint32_t>(NKeyMap::FindActionByIdentifier(action)), 0);
        state->pressed = true;
        state->value = 1.0f;
    }
    // One game frame: the agent's controller, then the character frame.
    void Frame()
    {
        // The controller reads the held actions here, so the reset has to follow it: resetting
        // first would lose what Hold wrote, and leaving it out would keep an action pressed for
        // ever.
        m_avatar.UpdateController(kFrame);
        m_avatar.GetInputActionMap()->ResetStates();
        m_avatar.PostUpdate(kFrame);
        // The characters' phases run after the avatar, so they act on this frame's input and not
        // on the last one's. The post update closes the frame and is where a corpse's freeze is
        // decided.
        m_update.BeginFrame(kFrame);
        m_update.PreSimulate(kFrame);
        m_update.Update(kFrame);
        m_update.PostUpdate(kFrame);
    }
    // Steps about seconds / kFrame frames, 40 for 2 s, and presses the action anew before each
    // one. The time is summed in floats, so rounding can add one frame; exact frame counts should
    // not be relied on.
    void Frames(float seconds, const char* held = nullptr)
    {
        for (float t = 0.0f; t < seconds; t += kFrame)
        {
            if (held)
                Hold(held);
            Frame();
        }
    }
    // The base layer is layer 0, the only one the sample deer has a machine for.
    const NAnimationSystem::StateIdString& State() const { return m_body->GetBaseLayerState(); }

    // Members are destroyed in reverse order of declaration: the managers declared here outlive
    // the avatar and the body, which come last. Keep that order when adding members.
    NTest::CDiagnostics m_diagnostics;
    CEventSystem m_events;
    CPathManager m_paths;
    NAnimationSystem::IAnimationManager m_animations;
    NAnimationSystem::CAnimationSetManager m_sets;
    CPhysicsSystem m_physics;
    CCharacterManager m_characters;
    CModelInstanceManager m_instances;
    Base::CClock m_clock;
    // Takes the character manager by reference, so it has to be declared after m_characters.
    NCharacterSystem::CCharacterUpdateGameObject m_update{m_characters};
    std::shared_ptr<NPlatform::CPhysicsBody> m_ground;
    CTestAnimalWorld m_world;
    CAnimalType m_type;
    CAgentAvatar m_avatar;
    // Held by its common base class, so that the derived fixture can put a bird here and use the
    // same frame and teardown code.
    std::shared_ptr<CAnimalCharacter> m_body;
};

TEST_F(AnimalBodyMotionTest, TheSampleDeerGetsItsLayersAnimationAndProxy)
{
    MakeDeer();
    ASSERT_EQ(m_body->GetLayerCount(), CGameCharacter::kLayerCount);
    ASSERT_TRUE(m_body->GetLayer(0));
    // The layer count is fixed by the class, so the second slot exists but stays empty.
    EXPECT_FALSE(m_body->GetLayer(1)) << "the description names one machine";
    EXPECT_EQ(m_body->GetLayer(0)->GetUpdateAct(), NAnimationSystem::EventIdString("ACT_UPDATE"));
    EXPECT_EQ(m_body->GetLayer(0)->GetIdleAct(), NAnimationSystem::EventIdString("ACT_NONE"));
    EXPECT_EQ(State(), NAnimalAIKeys::S_STD_IDLE());
    ASSERT_NE(m_body->GetBase().GetAnimationControl(), nullptr);
    EXPECT_TRUE(m_body->GetBase().GetAnimationControl()->IsInitialised());
    ASSERT_TRUE(m_body->GetBase().GetSkeleton());
    // The proxy bone is a constant index in the code, so it holds only as long as the skeleton
    // keeps "Spine1" at that place.
    EXPECT_EQ(m_body->GetBase().GetSkeleton()->FindBoneIndex("Spine1"), CAnimalCharacter::kProxyBone);
    CPfxCharacterInstance* proxy = m_body->GetPhysicsInstance();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->GetOwner(), static_cast<IPfxGameObject*>(m_body.get()));
    EXPECT_TRUE(proxy->IsPhantomInWorld()) << "activation adds the proxy";
    EXPECT_EQ(m_body->GetGameObject().get(), m_body.get()) << "the team adds the body to the world";
    // Deactivation takes the proxy out of the world but does not destroy it, which is why the
    // pointer can still be asked afterwards.
    m_body->Deactivate();
    EXPECT_FALSE(proxy->IsPhantomInWorld());
}

// Held at MOVE_FORWARD the deer walks along its facing; released it stands.
TEST_F(AnimalBodyMotionTest, HeldForwardTheDeerWalksAndReleasedItStands)
{
    MakeDeer();
    // Start and facing are taken before the first frame, as both change once the deer moves.
    const CVector3f start = m_body->GetPosition();
    const CVector3f facing = m_body->GetFacing();
    Frames(2.0f, "MOVE_FORWARD");
    EXPECT_EQ(State(), NAnimalAIKeys::S_NAVIGATE());
    const CVector3f moved = m_body->GetPosition() - start;
    // The dot product keeps only the part of the movement along the starting facing: more than 2 m
    // in 2 s, so over 1 m/s on average, including the start from standing.
    EXPECT_GT(CVector3f::Dot(moved, facing), 2.0f);
    // The deer faces -z, so any drift to the side shows up in x.
    EXPECT_LT(std::fabs(moved.x), 0.1f) << "straight ahead";
    EXPECT_NEAR(m_body->GetPosition().y, kGround, 0.5f) << "on the ground";
    Frames(1.5f, "MOVE_RIGHT");
    // Facing started at x = 0. For a level unit vector an x above 0.5 means a turn of more than 30
    // degrees to the right, since sin 30 = 0.5.
    EXPECT_GT(m_body->GetFacing().x, 0.5f) << "turned to its steering";
    // Nothing is held for these few frames, which is enough for the machine to leave the walk.
    Frames(0.2f);
    EXPECT_EQ(State(), NAnimalAIKeys::S_STD_IDLE());
    const CVector3f stopped = m_body->GetPosition();
    Frames(0.5f);
    // Allows a small slide while the body settles, but no continued walking.
    EXPECT_LT((m_body->GetPosition() - stopped).Length(), 0.2f);
}

// The AI's trot request reaches the controller: the walking deer starts a
// run and settles into the trot blend; cleared, it walks again.
TEST_F(AnimalBodyMotionTest, TheAIsTrotFlagTakesTheWalkIntoATrot)
{
    MakeDeer();
    Frames(1.0f, "MOVE_FORWARD");
    EXPECT_EQ(State(), NAnimalAIKeys::S_NAVIGATE());
    m_body->SetTrotFlag(true);
    EXPECT_TRUE(m_body->GetAnimalControlState().trot);
    bool started = false;
    // Steps frame by frame instead of calling Frames, because the starting state is a passing one
    // and would be missed by a check at the end. The loop stops at the trot or after 3 s.
    for (float t = 0.0f; t < 3.0f && State() != NAnimalAIKeys::S_NAVIGATE_TROT(); t += kFrame)
    {
        Hold("MOVE_FORWARD");
        Frame();
        // Stays true once the start state has been seen in any frame.
        started = started || State() == NAnimalAIKeys::S_START_RUN();
    }
    EXPECT_TRUE(started) << "the run starts through its blend";
    EXPECT_EQ(State(), NAnimalAIKeys::S_NAVIGATE_TROT());
    // Forward stays held, so only the cleared flag can bring the walk back.
    m_body->SetTrotFlag(false);
    Frames(2.0f, "MOVE_FORWARD");
    EXPECT_EQ(State(), NAnimalAIKeys::S_NAVIGATE());
}

// Killed on land the deer plays its death act into S_DEAD and lies dead;
// the manager's post update freezes the corpse once its time has run out.
TEST_F(AnimalBodyMotionTest, KilledTheDeerDiesIntoDeadAndItsCorpseFreezes)
{
    MakeDeer();
    // The hit travels towards +x. The deer faces -z and has +x on its right, so the blow comes in
    // from its left and picks the left death.
    m_body->SetLastHitDirection(CVector3f(1.0f, 0.0f, 0.0f));
    m_body->TakeDamage(1000.0f, 0, nullptr);
    Frame();
    EXPECT_EQ(State(), NAnimalAIKeys::S_DIE_LEFT()) << "hit from the left side";
    // Dying does not yet count as lying dead; that begins with S_DEAD.
    EXPECT_FALSE(m_body->IsLyingDead());
    for (float t = 0.0f; t < 2.0f && State() != NAnimalAIKeys::S_DEAD(); t += kFrame)
        Frame();
    EXPECT_EQ(State(), NAnimalAIKeys::S_DEAD());
    EXPECT_TRUE(m_body->IsLyingDead());
    EXPECT_TRUE(m_body->IsGhostMode()) << "the dead state's flag";
    EXPECT_TRUE(m_body->GetPhysicsInstance()->IsNoCollision()) << "the proxy goes ghost too";
    // In the dead state the body is moved by the floating controller instead of a walking one.
    EXPECT_EQ(m_body->GetComponent()->GetControllerForState(State()),
              CAnimalComponent::FloatingControllerKey());
    EXPECT_FALSE(m_body->IsCorpseFrozen());
    const CVector3f lying = m_body->GetPosition();
    // The wait of 0.6 s runs past the type's freezeRagdollTime of 0.5 s, with about two frames to
    // spare.
    Frames(0.6f);
    EXPECT_TRUE(m_body->IsCorpseFrozen());
    // A proxy without collision could sink through the plane, so the height is checked against
    // where the deer lay down.
    EXPECT_NEAR(m_body->GetPosition().y, lying.y, 0.2f) << "the corpse stays on the ground";
    EXPECT_TRUE(m_body->GetPhysicsInstance()->IsNoCollision()) << "a ghost stays one";

    // Teleporting ends ghost mode on both body and proxy, even for a frozen corpse, so a body
    // placed anew collides again.
    m_body->Teleport(CVector3f(3.0f, kGround, 0.0f));
    EXPECT_FALSE(m_body->IsGhostMode());
    EXPECT_FALSE(m_body->GetPhysicsInstance()->IsNoCollision());
}

// A hit report's activity follows the body's state: standing, walking,
// and the call, which none of the activities names.
TEST_F(AnimalBodyMotionTest, TheActivityCodeFollowsWhatTheBodyDoes)
{
    MakeDeer();
    Frames(0.2f);
    EXPECT_EQ(m_body->GetActivityCode(), 8) << "standing idle";
    Frames(1.0f, "MOVE_FORWARD");
    // Asserted and not just expected, since the code checked next has meaning only in this state.
    ASSERT_EQ(State(), NAnimalAIKeys::S_NAVIGATE());
    EXPECT_EQ(m_body->GetActivityCode(), 3) << "walking";
    EXPECT_TRUE(m_body->CanCall()) << "a walking deer stops to call";
    m_body->Call();
    Frame();
    ASSERT_EQ(State(), NAnimalAIKeys::S_CALL());
    // The code for a state outside the named activities.
    EXPECT_EQ(m_body->GetActivityCode(), 4);
}

// Asked to call, the deer plays its call clip through (its state machine
// waits for the clip's end) and voices it once, named by its base: the
// owner the call's receivers compare.
TEST_F(AnimalBodyMotionTest, ACallingDeerVoicesItsCallOnceAndStandsAgain)
{
    struct SVoiceListener final : NEvent::CEventHandler
    {
        void HandleEvent(CEventChannel*, void* data) override
        {
            // An event whose data holds no track record is passed over, so only events fired by a
            // clip are counted.
            if (const NAnimationSystem::STrackEventRecord* record = NAnimationSystem::GetTrackEventRecord(data))
                owners.push_back(record->owner);
        }
        std::vector<void*> owners;
    } listener;
    CSendEvent voice;
    voice.Parse("play_call_sound", "", true);
    voice.Subscribe(&listener);

    MakeDeer();
    ASSERT_TRUE(m_body->CanCall());
    m_body->Call();
    Frame();
    EXPECT_EQ(State(), NAnimalAIKeys::S_CALL());
    // The clip (1.5 s) plays at its own speed: the pose steps once a frame.
    int frames = 1;
    // The count starts at 1 for the frame that entered the call. A 1.5 s clip takes 30 frames, the
    // tolerance of 0.15 s allows about 3 either way, and the limit of 60 keeps a call that never
    // ends from hanging the test.
    for (; frames < 60 && State() == NAnimalAIKeys::S_CALL(); ++frames)
        Frame();
    EXPECT_NEAR(float(frames) * kFrame, 1.5f, 0.15f);
    EXPECT_EQ(State(), NAnimalAIKeys::S_STD_IDLE());
    // Exactly one entry: a clip that looped or was started twice would leave more.
    ASSERT_EQ(listener.owners.size(), 1u);
    // Owners are compared as raw addresses, so it must be the address of the character base; the
    // body's own pointer need not be the same.
    EXPECT_EQ(listener.owners[0], static_cast<void*>(&m_body->GetBase()));
}

// The smoothed look-at point reaches the head's constraints under "Target",
// as the body sees it.
TEST_F(AnimalBodyMotionTest, TheLookAtPointIsTheTargetConstraintsTransform)
{
    MakeDeer();
    m_body->SetLookAtTarget(CVector3f(6.0f, kGround + 1.0f, -20.0f), false);
    // The look-at point moves towards its target over several frames, so the constraint is
    // compared below with the smoothed point and not with the target itself.
    Frames(0.3f);
    CVector3f translation;
    CQuaternion rotation;
    // Constraints are found by the hash of their name. The 6 is the length of "Target" and has to
    // change with the name, or a different hash is looked up.
    ASSERT_TRUE(m_body->GetBase().GetAnimationControl()->GetConstraintTransform(HashLittle("Target", 6, 0),
                                                                                translation, rotation));
    CMatrix4f inverse = m_body->GetWorldMatrix();
    ASSERT_TRUE(inverse.Invert());
    // The smoothed point is in world space and the constraint's in the body's, so the inverse of
    // the body's matrix brings the two together.
    const CVector3f local = CVector3f::TransformCoord(m_body->GetSmoothedLookAt(), inverse);
    EXPECT_LT((translation - local).Length(), 0.01f);
    EXPECT_GT(translation.x, 0.0f) << "to the right of a deer facing -z";
    // A w of 1 is the rotation that turns nothing: the constraint carries a position only.
    EXPECT_FLOAT_EQ(rotation.w, 1.0f);
}

TEST_F(AnimalBodyMotionTest, TheGroundProbeReadsTheMaterialUnderTheDeer)
{
    // The number 5 is free to choose; it only has to be the same in the table and in the ground
    // material. Both are set before the first frame, in which the probe reads them.
    m_world.materials[5] = "Grass";
    m_world.groundMaterial = 5;
    MakeDeer();
    Frame();
    EXPECT_EQ(m_world.GetMaterialName(m_body->GetGroundMaterial()), "Grass");
    const NCharacterSystem::CAnimationControl& control = *m_body->GetBase().GetAnimationControl();
    EXPECT_LT(std::fabs(control.GetHeightOverGround(true)), 0.3f) << "standing on the ground";
}

// The lean's bone turns land in the pose: the hips turn against the slope.
TEST_F(AnimalBodyMotionTest, ASlopeTurnsThePosedHips)
{
    // The height grows towards -z, where the deer faces: 0.4 m for each metre, an uphill slope of
    // about 22 degrees. Only the world's terrain is tilted; the physics plane stays level.
    m_world.terrain.height = [](float, float z) { return kGround - 0.4f * z; };
    MakeDeer();
    const int hips = m_body->GetBase().GetSkeleton()->FindBoneIndex("Hips");
    // The index goes straight into the pose lookup below, so a missing bone has to end the test
    // here.
    ASSERT_GE(hips, 0);
    // The lean builds up over time, so one frame would not be enough to show it.
    Frames(1.0f);
    EXPECT_GT(std::fabs(m_body->GetTerrainPitch()), 0.1f);
    CQuaternion rotation;
    CVector3f translation;
    CVector3f scale;
    m_body->GetBase().GetAnimationControl()->GetBoneTransformQs(hips, translation, rotation, scale);
    // For a turn about x this component is the sine of half the angle, so 0.04 stands for roughly
    // 4.6 degrees.
    EXPECT_GT(std::fabs(rotation.x), 0.04f) << "turned about x";

    m_world.terrain.height = nullptr;
    // Levelling out is gradual as well; the limit of 0.01 leaves about 1 degree.
    Frames(3.0f);
    m_body->GetBase().GetAnimationControl()->GetBoneTransformQs(hips, translation, rotation, scale);
    EXPECT_LT(std::fabs(rotation.x), 0.01f) << "level again on flat ground";
}

TEST_F(AnimalBodyMotionTest, VisibilityReachesTheModelAndItsAttachments)
{
    MakeDeer(CVector3f(0.0f, kGround, 0.0f), "Characters\\deer.rbm");
    NCharacterSystem::CCharacterBase& base = m_body->GetBase();
    SGameModelInstance* model = base.GetModelInstance();
    // Added before visibility changes, so that the call on the body has to reach the attachment
    // too.
    SGameModelInstance* part = base.AddAttachmentModel("Models\\antlers.rbm");
    ASSERT_TRUE(model && part);
    // Visibility is kept twice, on the game's record and on the graphics instance. Both flags must
    // be set, as one alone would leave the two out of step.
    const auto visible = [](const SGameModelInstance* record) {
        return (record->flags & SGameModelInstance::kVisible) != 0 &&
               (record->instance->flags & NModelSystem::CModelInstance::kVisible) != 0;
    };
    // Not the plain opposite of visible: both flags must be clear, so a record with just one of
    // them set fails either check.
    const auto hidden = [](const SGameModelInstance* record) {
        return (record->flags & SGameModelInstance::kVisible) == 0 &&
               (record->instance->flags & NModelSystem::CModelInstance::kVisible) == 0;
    };
    m_body->SetVisible(false);
    EXPECT_TRUE(hidden(model));
    EXPECT_TRUE(hidden(part));
    m_body->SetVisible(true);
    EXPECT_TRUE(visible(model));
    EXPECT_TRUE(visible(part));

    // After a frame the model's matrix is the body's.
    Frames(0.5f, "MOVE_FORWARD");
    const CVector3f at = m_body->GetPosition();
    bool found = false;
    // The instance keeps several matrices, and the test does not assume which one is current: one
    // within 0.2 m of the body is enough.
    for (const CMatrix4f& slot : model->instance->world)
        found = found || (slot.GetTranslation() - at).Length() < 0.2f;
    EXPECT_TRUE(found);
}

// The tracking highlight on the deer's model records: the flag, colour and
// intensity on the model and its attachments, twice the intensity (at most
// 255) on its features; intensity 0 takes it off. A body without models
// takes it without harm.
TEST_F(AnimalBodyMotionTest, TheHighlightReachesTheModelItsAttachmentsAndFeatures)
{
    // Made without model, components or activation, to show that the body keeps the intensity even
    // when there is no record to put it on.
    CAnimalCharacter bare(NAnimalBodyTest::DeerDescription(), m_world);
    bare.SetHighlight(0xFF204080u, 100);
    EXPECT_EQ(bare.GetHighlightIntensity(), 100);

    MakeDeer(CVector3f(0.0f, kGround, 0.0f), "Characters\\deer.rbm");
    NCharacterSystem::CCharacterBase& base = m_body->GetBase();
    SGameModelInstance* model = base.GetModelInstance();
    SGameModelInstance* part = base.AddAttachmentModel("Models\\antlers.rbm");
    ASSERT_TRUE(m_body->AttachFeatures(0, "Head", "horn.lod", false, false, 1.0f, 0.0f));
    SGameModelInstance* feature = m_body->GetFeatures()[0].instance;
    ASSERT_TRUE(model && model->instance && part && part->instance && feature && feature->instance);
    // The colour 0xFF204080 is expected as the bytes 0x20, 0x40, 0x80 and 0xFF, its highest byte
    // last, while the intensity sits apart in the third byte of colour1.
    const auto highlighted = [](const SGameModelInstance* record, uint8_t intensity) {
        const uint8_t* colour = record->instance->colour2;
        return (record->flags & SGameModelInstance::kOutline) != 0 && colour[0] == 0x20 && colour[1] == 0x40 &&
               colour[2] == 0x80 && colour[3] == 0xFF && record->instance->colour1[2] == intensity;
    };
    m_body->SetHighlight(0xFF204080u, 100);
    EXPECT_TRUE(highlighted(model, 100));
    EXPECT_TRUE(highlighted(part, 100));
    EXPECT_TRUE(highlighted(feature, 200));
    m_body->SetHighlight(0xFF204080u, 200);
    // Twice 200 is 400, which a byte would wrap to 144; the limit has to be applied before the
    // value is stored.
    EXPECT_TRUE(highlighted(feature, 255)) << "doubled, at most 255";
    m_body->SetHighlight(0xFF204080u, 0);
    // Only the outline flag is checked here, as it alone decides whether the highlight is on.
    for (const SGameModelInstance* record : {model, part, feature})
        EXPECT_EQ(record->flags & SGameModelInstance::kOutline, 0);
}

// The paper-doll manager for one test; the body may outlive it.
struct SDollManagerScope
{
    // The member is already constructed when this body runs, so the instance points at a complete
    // manager.
    SDollManagerScope() { NPaperDoll::CPDManager::SetInstance(&dolls); }
    // Runs at the end of the test, before the fixture's destructor releases the body, so that
    // release has to manage without a paper-doll manager.
    ~SDollManagerScope() { NPaperDoll::CPDManager::SetInstance(nullptr); }
    NPaperDoll::CPDManager dolls;
};

// The spawner names only the deer's paper doll: the body draws it, takes its
// skeleton, machine and set from it, stands in its capsule, and dies into
// S_DEAD, where the character base's listeners hear of it.
TEST_F(AnimalBodyMotionTest, TheDeerMadeFromItsPaperDollDiesIntoDead)
{
    // Declared first, because completing the description reads the doll through this manager.
    SDollManagerScope scope;
    SAnimalDescription description = NAnimalBodyTest::DeerDescription();
    description.info.secondName = "Characters\\Deer\\deer.cdoll";
    // Fills in from the doll what the description leaves out; a failure ends the test, as the body
    // would have nothing to load.
    ASSERT_TRUE(CompleteCharacterDescription(description.info));
    MakeDeerFrom(description);
    ASSERT_TRUE(m_body->GetLayer(0));
    ASSERT_TRUE(m_body->GetBase().GetSkeleton());
    const auto& appearance = m_body->GetBase().GetAppearance();
    ASSERT_NE(appearance, nullptr);
    EXPECT_TRUE(appearance->built);
    EXPECT_EQ(m_body->GetBase().GetRagdollGroup(), MakeKeyFromString("Deer"));
    // The first proxy shape's radius comes from the doll's capsule.
    EXPECT_FLOAT_EQ(AppearanceProxyShapes(m_body->GetBase().GetInfo()).radius[0], 0.35f);

    struct SDeathListener final : NCharacterSystem::ICharacterStateListener
    {
        void OnCharacterStateChanged(NCharacterSystem::CCharacterBase&, const NAnimationSystem::StateIdString&,
                                     const NAnimationSystem::StateIdString& current, size_t layer) override
        {
            // Latches on the first change of the base layer into S_DEAD, so later changes cannot
            // hide it.
            dead = dead || (current == NAnimalAIKeys::S_DEAD() && layer == 0);
        }
        bool dead = false;
    } listener;
    m_body->GetBase().AddStateListener(&listener);
    m_body->TakeDamage(1000.0f, 0, nullptr);
    for (float t = 0.0f; t < 3.0f && State() != NAnimalAIKeys::S_DEAD(); t += kFrame)
        Frame();
    EXPECT_EQ(State(), NAnimalAIKeys::S_DEAD());
    EXPECT_TRUE(m_body->IsLyingDead());
    EXPECT_TRUE(listener.dead);
    // The listener is a local and the body lives on until the fixture's destructor, so it has to
    // be removed before the test returns.
    m_body->GetBase().RemoveStateListener(&listener);
}
// The sample pheasant: the ground bird's skeleton, machine and clips on the
// same ground, with the land-bird record's defaults.
class PheasantBodyTest : public AnimalBodyMotionTest
{
protected:
    // Can be called several times in one test. It first unlinks the previous body in the order the
    // fixture's destructor uses, then follows the steps of MakeDeerFrom with a bird.
    void MakePheasant()
    {
        // A fresh bird in place of the last one.
        if (m_body)
        {
            m_characters.RemoveCharacter(&m_body->GetBase());
            m_body->Deactivate();
            m_body->SetAvatar(nullptr);
            m_avatar.SetCharacter(nullptr);
            m_body.reset();
        }
        SAnimalDescription description = NAnimalBodyTest::DeerDescription(2);
        description.info.skeleton = "Characters\\Bird\\bird.skel";
        description.info.baseStateMachine = "Animations\\Bird\\bird.afsm";
        description.info.fullBodyAnimationSet = "Bird\\bird.asb";
        // Class and land-bird record have to be in place before ApplyAnimalType. The old record is
        // replaced only after the previous bird is gone.
        m_type.animalClass = CAnimalType::E_CLASS_LAND_BIRD;
        m_type.landBird = std::make_unique<SLandBirdParameters>();
        m_body = std::make_shared<CBirdCharacter>(description, m_world);
        CreateAnimalComponents(description, *m_body);
        m_body->ApplyAnimalType(m_type);
        m_body->SetSoundHost(nullptr);
        m_body->Teleport(CVector3f(0.0f, kGround, 0.0f));
        m_avatar.SetBody(m_body.get());
        m_body->LinkAvatar(m_avatar);
        m_characters.AddCharacter(&m_body->GetBase());
        m_body->Activate();
    }
    // Frames with the actions held, until the base layer is in the state
    // (at most the time given); answers whether it got there.
    bool FramesUntil(const NAnimationSystem::StateIdString& state, float seconds,
                     std::initializer_list<const char*> held)
    {
        // The state is tested before each step, so a body already there runs no frame and adds
        // nothing to visited.
        for (float t = 0.0f; t < seconds && State() != state; t += kFrame)
        {
            for (const char* action : held)
                Hold(action);
            Frame();
            // Recorded after each frame, so the list holds the states passed through and the one
            // arrived at, but not the one it started from.
            visited.insert(State().GetText());
        }
        // Asked once more after the loop, so that arriving on the very last frame still counts.
        return State() == state;
    }
    // Grows over successive calls; a test that makes a second bird has to clear it first.
    std::set<std::string> visited;
};

// Flushed from cover, the pheasant beats its wings in place (cackling once,
// named by its base), bursts up through the take-off into the flight, and,
// let land, glides down until its feet are on the ground.
TEST_F(PheasantBodyTest, FlushedItBurstsUpFliesAndGlidesDownToLand)
{
    struct SCackleListener final : NEvent::CEventHandler
    {
        void HandleEvent(CEventChannel*, void* data) override
        {
            if (const NAnimationSystem::STrackEventRecord* record = NAnimationSystem::GetTrackEventRecord(data))
                owners.push_back(record->owner);
        }
        std::vector<void*> owners;
    } listener;
    CSendEvent cackle;
    cackle.Parse("play_phesant_flush_sound", "", true);
    cackle.Subscribe(&listener);

    MakePheasant();
    Frames(0.2f);
    // The act takes effect at once: the state is checked without a frame in between.
    m_body->DoAct(NAnimalAIKeys::ACT_FLUSH());
    EXPECT_EQ(State(), NAnimalAIKeys::S_FLUSH_LOOP());
    // The loop starts a third into its half-second clip and cackles 0.05 s
    // into its next pass.
    Frames(0.45f);
    // Starting a third into a 0.5 s clip leaves about 0.33 s of the first pass. The cackle 0.05 s
    // later falls at about 0.38 s, inside the 0.45 s just run.
    EXPECT_EQ(State(), NAnimalAIKeys::S_FLUSH_LOOP());
    ASSERT_FALSE(listener.owners.empty()) << "the flush loop cackles";
    EXPECT_EQ(listener.owners[0], static_cast<void*>(&m_body->GetBase()));

    // Forward and the fly action are both pressed in each frame of the climb; the 5 s are only an
    // upper limit.
    ASSERT_TRUE(FramesUntil(NAnimalAIKeys::S_NAVIGATE_FLY(), 5.0f, {"MOVE_FORWARD", "ANIMAL_START_FLY"}));
    EXPECT_TRUE(visited.count("S_FLUSH_LOOP_TO_FLYING")) << "the climb comes first";
    EXPECT_GT(m_body->GetPosition().y - kGround, 2.9f) << "the climb ends 3 to 5 m up";
    EXPECT_TRUE(m_body->IsAirborne());
    // The fly action is no longer held, so this shows that flight goes on until landing is asked
    // for.
    Frames(2.0f, "MOVE_FORWARD");
    ASSERT_EQ(State(), NAnimalAIKeys::S_NAVIGATE_FLY()) << "flying on while let fly";

    ASSERT_TRUE(FramesUntil(NAnimalAIKeys::S_NAVIGATE_LANDING(), 1.0f, {"MOVE_FORWARD", "ANIMAL_STOP_FLY"}));
    const float from = m_body->GetPosition().y - kGround;
    EXPECT_GT(from, 3.0f);
    // The time allowed grows with the height: from 4 m it is 4 / 2 + 2 = 4 s, which leaves room
    // for a descent of 2 m/s and 2 s for the change to standing.
    ASSERT_TRUE(FramesUntil(NAnimalAIKeys::S_STD_IDLE(), from / 2.0f + 2.0f, {}));
    EXPECT_NEAR(m_body->GetPosition().y, kGround, 0.3f) << "down on its feet";
    EXPECT_FALSE(m_body->IsAirborne());
    Frames(1.0f, "MOVE_FORWARD");
    EXPECT_EQ(State(), NAnimalAIKeys::S_NAVIGATE()) << "it walks again";
    cackle.Unsubscribe(&listener);
}

// Standing or walking, asked to fly, it takes off through its start states.
TEST_F(PheasantBodyTest, ItTakesOffFromAStandAndFromAWalk)
{
    MakePheasant();
    ASSERT_TRUE(FramesUntil(NAnimalAIKeys::S_NAVIGATE(), 1.0f, {"MOVE_FORWARD"}));
    ASSERT_TRUE(FramesUntil(NAnimalAIKeys::S_NAVIGATE_FLY(), 2.0f, {"MOVE_FORWARD", "ANIMAL_START_FLY"}));
    // From a walk, too, the take-off goes through the running start state.
    EXPECT_TRUE(visited.count("S_RUN_START_FLY"));
    Frames(3.0f, "MOVE_FORWARD");
    EXPECT_GT(m_body->GetPosition().y - kGround, 1.0f) << "it rose";

    MakePheasant();
    // Without this the first bird's states would still be listed and could satisfy the check on
    // the second.
    visited.clear();
    Frames(0.3f);
    ASSERT_EQ(State(), NAnimalAIKeys::S_STD_IDLE());
    ASSERT_TRUE(FramesUntil(NAnimalAIKeys::S_NAVIGATE_FLY(), 2.0f, {"MOVE_FORWARD", "ANIMAL_START_FLY"}));
    EXPECT_TRUE(visited.count("S_IDLE_START_FLY"));
}

// Each death act plays its clip into S_REALLY_DEAD, where the body lies
// dead out of the way of the living; a shot one dies to the side it was hit.
TEST_F(PheasantBodyTest, EveryDeathEndsInReallyDead)
{
    // Pairs each act with the state it must enter. The table keeps addresses of the shared keys,
    // not copies.
    const std::pair<const NAnimationSystem::EventIdString*, const NAnimationSystem::StateIdString*> deaths[] = {
        {&NAnimalAIKeys::ACT_DIE_LEFT(), &NAnimalAIKeys::S_DIE_LEFT()},
        {&NAnimalAIKeys::ACT_DIE_RIGHT(), &NAnimalAIKeys::S_DIE_RIGHT()},
        {&NAnimalAIKeys::ACT_DIE_SPINN(), &NAnimalAIKeys::S_DIE_SPINN()}};
    for (const auto& [act, dying] : deaths)
    {
        // Adds the act's name to any failure inside the loop, since the three rounds share the
        // same checks.
        SCOPED_TRACE(act->GetText());
        // A new bird for each act, because the last one ended up dead.
        MakePheasant();
        Frames(0.2f, "MOVE_FORWARD");
        m_body->DoAct(*act);
        EXPECT_EQ(State(), *dying);
        // Expected and not asserted, so that one failing death does not keep the others from being
        // tried.
        EXPECT_TRUE(FramesUntil(NAnimalAIKeys::S_REALLY_DEAD(), 2.0f, {}));
    }
    MakePheasant();
    m_body->SetLastHitDirection(CVector3f(1.0f, 0.0f, 0.0f));
    // This death comes from damage and not from a direct act, so the body itself has to choose the
    // side, by the same rule as for the deer.
    m_body->TakeDamage(1000.0f, 0, nullptr);
    Frame();
    EXPECT_EQ(State(), NAnimalAIKeys::S_DIE_LEFT());
    EXPECT_FALSE(m_body->IsLyingDead());
    // The bird's machine ends in S_REALLY_DEAD, where the deer's ends in S_DEAD, and lying dead
    // has to be recognised there as well.
    ASSERT_TRUE(FramesUntil(NAnimalAIKeys::S_REALLY_DEAD(), 2.0f, {}));
    EXPECT_TRUE(m_body->IsLyingDead());
    EXPECT_TRUE(m_body->IsGhostMode());
}
} // namespace NAnimalBodyMotionTest
