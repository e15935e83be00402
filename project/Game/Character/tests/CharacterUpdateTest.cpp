/*
 * Drives CCharacterUpdateGameObject through the calls of a frame and checks which phases reach
 * which characters, both serially and with worker jobs. Recording classes append pairs of
 * character and phase to one shared record, which the CharacterUpdate fixture owns and its tests
 * compare with the expected order. BeginFrame yields phase -1, each PreSimulate phase 0, Update
 * phases 1 to 4, and PostUpdate the entry 5. The remaining tests cover the parts around the
 * update: the raycast filter, the sampling groups, the delayed deletion of animation controls, and
 * the copying, attachment and root motion of the character base.
 */
#include "Base/Conc.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Character/AnimationSamplingGroup.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterComponent.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterRaycastFilter.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "GameSystem/Game.h"
#include "Physics/PfxInstance.h"
#include "platform/System/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

using CharacterUpdateBase = NCharacterSystem::CCharacterBase;
using NCharacterSystem::CCharacterUpdateGameObject;

namespace NCharacterUpdateTest
{
using PhaseRecord = std::vector<std::pair<int, int>>; // character, phase (5: post-update)

// Phase 2 may come from a worker.
std::mutex g_recordLock;
// Thread of the latest phase 3 call. It is written under g_recordLock and compared by the threaded
// test once Update has returned.
uint64_t g_phaseThreeThread = 0;

// Notes each phase its character is given, in the order of arrival. The record is held by
// reference and must outlive the component.
class CRecordingComponent final : public NCharacterSystem::ICharacterComponent
{
public:
    CRecordingComponent(PhaseRecord& record, int who) : m_record(record), m_who(who) {}
    void Update(float, int32_t phase, CharacterUpdateBase&) override
    {
        // Workers may append for different characters at the same time, and a vector does not
        // allow that without a lock.
        std::lock_guard<std::mutex> hold(g_recordLock);
        m_record.emplace_back(m_who, phase);
        if (phase == 3)
            g_phaseThreeThread = NPlatform::GetCurrentThreadId();
    }
    uint32_t GetControllerForState(const NAnimationSystem::StateIdString&) const override { return 0; }
    bool IsActive() const override { return true; }

private:
    PhaseRecord& m_record;
    int m_who;
};

// Reports phases through its component and the post-update through its own override, so both kinds
// of entry end up in one sequence.
class CRecordingPlayer final : public CCharacter
{
public:
    CRecordingPlayer(PhaseRecord& record, int who) : m_component(record, who), m_record(record), m_who(who)
    {
        // The component is a member, so the pointer handed over stays valid as long as the player
        // exists.
        SetComponent(&m_component);
        Init(CCharacterInfo());
    }
    // Takes no lock, unlike the component. The threaded test does not call PostUpdate, so no
    // worker competes with this append.
    void CharacterPostUpdate(float) override { m_record.emplace_back(m_who, 5); }

private:
    CRecordingComponent m_component;
    PhaseRecord& m_record;
    int m_who;
};

// Of no class the update steps.
class CBystander final : public CGameCharacter
{
public:
    explicit CBystander(PhaseRecord& record) : m_record(record) {}
    // Records itself as character -1, so a step that wrongly reached it would appear as an extra
    // entry and break the comparisons.
    void UpdatePhase(int32_t phase, float) override { m_record.emplace_back(-1, phase); }
    void CharacterPostUpdate(float) override { m_record.emplace_back(-1, 5); }

private:
    PhaseRecord& m_record;
};

// Counts its own destruction in an int of the test. That int must still exist when the delayed
// deletion takes place.
class CCountedControl final : public NCharacterSystem::CAnimationControl
{
public:
    explicit CCountedControl(int& deleted) : m_deleted(deleted) {}
    ~CCountedControl() override { ++m_deleted; }

private:
    int& m_deleted;
};
} // namespace NCharacterUpdateTest

using namespace NCharacterUpdateTest;

struct CharacterUpdate : ::testing::Test
{
    CharacterUpdate()
    {
        // The phases run only in this state, so without it the record would hold nothing but
        // post-updates.
        g_gameState = E_GAME_RUN;
        for (int who = 0; who < 3; ++who)
            players.push_back(std::make_unique<CRecordingPlayer>(record, who));
        manager.AddCharacter(&players[0]->GetBase());
        // Placed between two players, so that the update has to skip it in the middle of the list
        // and still go on to those behind it.
        manager.AddCharacter(&bystander.GetBase());
        manager.AddCharacter(&players[1]->GetBase());
        manager.AddCharacter(&players[2]->GetBase());
    }
    // The game state is global; resetting it keeps the tests that follow from inheriting RUN or
    // PAUSE.
    ~CharacterUpdate() override { g_gameState = E_GAME_START; }

    // One frame of 0.1 split into two simulation steps of 0.05, which is why phase 0 appears twice
    // for each character.
    void RunFrame()
    {
        update.BeginFrame(0.1f);
        update.PreSimulate(0.05f);
        update.PreSimulate(0.05f);
        EXPECT_TRUE(update.Update(0.1f));
        update.PostUpdate(0.1f);
    }

    // Declared first and therefore destroyed last, because the players and the bystander hold
    // references to it.
    PhaseRecord record;
    CCharacterManager manager;
    std::vector<std::unique_ptr<CRecordingPlayer>> players;
    CBystander bystander{record};
    CCharacterUpdateGameObject update{manager};
};

TEST_F(CharacterUpdate, PhasesRunInFrameOrderAndSkipOtherClasses)
{
    RunFrame();
    // Phases -1 and 0 pass over all characters before the next round begins. Phases 1 to 4 run
    // character by character: player 0 has finished phase 4 before player 1 starts phase 1. That
    // makes 3 + 6 + 12 + 3 = 24 entries.
    const PhaseRecord expected = {{0, -1}, {1, -1}, {2, -1}, {0, 0}, {1, 0}, {2, 0}, {0, 0}, {1, 0},
                                  {2, 0},  {0, 1},  {0, 2},  {0, 3}, {0, 4}, {1, 1}, {1, 2}, {1, 3},
                                  {1, 4},  {2, 1},  {2, 2},  {2, 3}, {2, 4}, {0, 5}, {1, 5}, {2, 5}};
    EXPECT_EQ(record, expected);
    EXPECT_TRUE(update.GetFrameList().empty()) << "emptied between frames";
    EXPECT_EQ(update.GetUpdatePriority(), -10);
}

TEST_F(CharacterUpdate, DisabledOrNotRunningCharactersDoNothing)
{
    // Two separate switches, one on each player; either alone must be enough to stop the phases.
    players[0]->SetEnabled(false);
    players[1]->SetActive(false);
    RunFrame();
    // Entry 5 is let through for everyone, since the switches are tested only against the stepped
    // phases.
    for (const auto& [who, phase] : record)
        EXPECT_TRUE(who == 2 || phase == 5) << who << " stepped in phase " << phase;

    record.clear();
    g_gameState = E_GAME_PAUSE;
    // Both players are switched on again, so the paused game is the only thing left that can hold
    // the phases back.
    players[0]->SetEnabled(true);
    players[1]->SetActive(true);
    RunFrame();
    for (const auto& [who, phase] : record)
        EXPECT_EQ(phase, 5) << who << " stepped outside RUN";
}

TEST_F(CharacterUpdate, ACharacterAddedTwiceIsSteppedTwiceUntilRemoved)
{
    manager.AddCharacter(&players[0]->GetBase());
    update.Update(0.1f);
    // Phase 4 comes once per step, so counting it counts the steps: two list entries give two.
    EXPECT_EQ(std::count(record.begin(), record.end(), std::make_pair(0, 4)), 2);
    // A single removal takes out both entries, which is why the count drops to 0 and not to 1.
    manager.RemoveCharacter(&players[0]->GetBase());
    record.clear();
    update.Update(0.1f);
    EXPECT_EQ(std::count(record.begin(), record.end(), std::make_pair(0, 4)), 0);
}

TEST_F(CharacterUpdate, ThreadedScheduleKeepsEachCharactersPhasesInOrder)
{
    // The job system has to be running before the threaded update hands out work, and is shut down
    // after the last frame.
    Conc::Init();
    update.SetThreaded(true);
    // Worker timing varies between frames, so repeating the frame gives a wrong order more chances
    // to show.
    for (int frame = 0; frame < 20; ++frame)
    {
        record.clear();
        update.BeginFrame(0.1f);
        EXPECT_TRUE(update.Update(0.1f));
        // Characters may interleave freely across threads. Only the order within one character is
        // fixed, so the record is split by character before comparing.
        std::map<int, std::vector<int>> phases;
        for (const auto& [who, phase] : record)
            phases[who].push_back(phase);
        ASSERT_EQ(phases.size(), 3u) << "the bystander gets nothing";
        // There is no 0 or 5 in the expected list because this frame leaves out PreSimulate and
        // PostUpdate.
        for (const auto& [who, list] : phases)
            EXPECT_EQ(list, (std::vector<int>{-1, 1, 2, 3, 4})) << "character " << who;
        EXPECT_EQ(g_phaseThreeThread, NPlatform::GetCurrentThreadId()) << "phase 3 runs on the main thread";
    }
    Conc::Shutdown();
}

TEST(CharacterRaycastFilter, IgnoresItsOwnerAndKeepsToBodiesAndGround)
{
    // Answers to exactly one type code, so each case shows the filter a single kind of instance.
    struct CKindInstance final : IPfxInstance
    {
        explicit CKindInstance(int32_t instanceKind) : kind(instanceKind) {}
        bool IsOfType(int32_t code) const override { return code == kind; }
        int32_t kind;
    };
    // Two distinct addresses that serve only as identities. They point to ints, so neither may be
    // dereferenced as a game object.
    int owners[2] = {};
    auto* self = reinterpret_cast<IPfxGameObject*>(&owners[0]);
    auto* other = reinterpret_cast<IPfxGameObject*>(&owners[1]);
    const CCharacterRaycastFilter filter(self);
    // An instance passes only if it is a rigid body or height field and does not belong to the
    // filter's owner. Having no owner at all is no obstacle, as the second case shows.
    const struct
    {
        int32_t kind;
        IPfxGameObject* owner;
        bool accepted;
    } cases[] = {
        {E_PFX_RIGID_BODY, other, true}, {E_PFX_HEIGHT_FIELD, nullptr, true},
        {E_PFX_RIGID_BODY, self, false}, {E_PFX_HEIGHT_FIELD, self, false},
        {E_PFX_CHARACTER, other, false}, {E_PFX_CAR, other, false},
    };
    for (const auto& item : cases)
    {
        CKindInstance instance(item.kind);
        instance.SetOwner(item.owner);
        EXPECT_EQ(filter.AcceptInstance(instance), item.accepted) << "kind " << item.kind;
    }
}

TEST(CharacterSamplingGroups, EmptyListOnlyRunsTheGroupsWhichRegisterTheSampleJob)
{
    CCharacterManager manager;
    CCharacterUpdateGameObject update(manager);
    // The job type must already be registered at this point, although this test does not start the
    // job system.
    EXPECT_NE(Conc::FindJobType(Conc::MakeJobTypeKey("Army_SampleAnimationTask")), nullptr);
    EXPECT_NE(NCharacterSystem::CAnimationSamplingGroup::GetSampleJobTypeKey(), 0u);
    EXPECT_TRUE(update.Update(0.1f));
    for (size_t index = 0; index < CCharacterManager::kSamplingGroupCount; ++index)
    {
        const NCharacterSystem::CAnimationSamplingGroup& group = manager.GetSamplingGroup(index);
        EXPECT_FALSE(group.IsJobRunning()) << "no slot is filled";
        EXPECT_EQ(group.GetKickMs(), 0.0f) << "no job system: nothing kicked";
        // The advance time is accepted at zero or above, whereas the kick time must be exactly 0
        // because no job is started.
        EXPECT_GE(group.GetAdvanceMs(), 0.0f);
        for (const auto& element : group.GetRenderElements())
        {
            EXPECT_EQ(element.colour.x, 1.0f);
            EXPECT_EQ(element.colour.w, 1.0f);
        }
    }
}

TEST(CharacterControlDeletion, ControlsOutliveTheirCharacterUntilTheNextUpdate)
{
    // The list of pending controls is not tied to one manager, so leftovers from earlier tests are
    // removed first; they would upset the exact counts below.
    NCharacterSystem::DeletePendingAnimationControls();
    CCharacterManager manager;
    CCharacterUpdateGameObject update(manager);
    int deleted = 0;
    constexpr int kGone = 129; // one past the frame's fixed places
    // Each character dies at the end of its pass, but its control moves to the pending list. With
    // 128 fixed places, the last one checks that the overflow is kept too.
    for (int index = 0; index < kGone; ++index)
    {
        CharacterUpdateBase character;
        character.SetAnimationControl(std::make_unique<CCountedControl>(deleted));
        EXPECT_NE(character.GetAnimationSource(), nullptr);
    }
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(NCharacterSystem::GetPendingAnimationControlCount(), size_t(kGone));
    // The manager has no characters here, yet the update must still delete the pending controls.
    update.Update(0.1f);
    EXPECT_EQ(deleted, kGone);
    EXPECT_EQ(NCharacterSystem::GetPendingAnimationControlCount(), 0u);
}

TEST(CharacterBaseInfo, CopyKeepsStringsAndSeedAgainstEmptiesAndZero)
{
    NCharacterSystem::CCharacterBaseInfo target;
    target.name = "deer";
    target.appearanceType = "pd_deer";
    target.appearanceSeed = 7;
    NCharacterSystem::CCharacterBaseInfo blank;
    // Empty strings must not overwrite the target: it keeps "deer" and, for the model file, the
    // default it was constructed with.
    blank.name.clear();
    blank.modelFile.clear();
    blank.kind = 3;
    blank.scale = 2.0f;
    blank.variantNumber = 11;
    target.CopyFrom(blank);
    EXPECT_EQ(target.name, "deer");
    EXPECT_EQ(target.modelFile, "Characters\\firstperson\\FP_LOD1-Arms_Regular.rbm");
    EXPECT_EQ(target.appearanceType, "pd_deer");
    EXPECT_EQ(target.appearanceSeed, 7);
    // Kind, scale and variant number have no such protection in this copy and take the source's
    // values.
    EXPECT_EQ(target.kind, 3);
    EXPECT_EQ(target.scale, 2.0f);
    EXPECT_EQ(target.variantNumber, 11);

    NCharacterSystem::CCharacterBaseInfo other;
    other.name = "boar";
    other.appearanceSeed = 9;
    target.CopyFrom(other);
    EXPECT_EQ(target.name, "boar");
    EXPECT_EQ(target.appearanceSeed, 9);
    // Nothing was assigned to this number, so the check covers what a fresh object receives: 0 to
    // 65534.
    EXPECT_GE(other.variantNumber, 0);
    EXPECT_LT(other.variantNumber, 65535);
}

TEST(CharacterBaseAttachment, SitsOnTheParentAndDetachingRestoresTheLayer)
{
    NCharacterSystem::CCharacterBase character;
    // This is the layer the character has to return to when it is detached at the end.
    character.SetDefaultCollisionLayer(2);
    CMatrix4f parent;
    parent.SetTranslation(CVector3f(4.0f, 5.0f, 6.0f));
    character.AttachToParent(&parent, nullptr, 7);
    EXPECT_EQ(character.GetWorldTransform().GetTranslation().x, 4.0f);
    EXPECT_EQ(character.GetWorldTransform().GetTranslation().z, 6.0f);
    // The layer sits in the upper 16 bits: 7 * 65536 + 3 = 458755.
    EXPECT_EQ(character.GetCollisionFilterInfo(), (7u << 16) | 3u);
    EXPECT_EQ(character.GetParentTransform(), &parent);

    CMatrix4f offset;
    offset.SetTranslation(CVector3f(1.0f, 0.0f, 0.0f));
    character.AttachToParent(&parent, &offset, 7);
    // The offset is added to the parent's position: 4 + 1 = 5.
    EXPECT_EQ(character.GetWorldTransform().GetTranslation().x, 5.0f);
    EXPECT_EQ(character.GetCollisionFilterChanges(), 1u) << "an unchanged layer leaves the proxy alone";

    // A null parent means detaching. The 9 passed along is ignored and the default layer 2 comes
    // back.
    character.AttachToParent(nullptr, nullptr, 9);
    EXPECT_EQ(character.GetCollisionLayer(), 2);
    EXPECT_EQ(character.GetLocalOffset(), nullptr);
    EXPECT_EQ(character.GetParentTransform(), nullptr);
}

TEST(CharacterBaseRootMotion, MovesInTheCharactersFrameAndNotForDtZero)
{
    NCharacterSystem::CCharacterBase character;
    CMatrix4f facing; // turned a half turn about y: local +x is world -x
    facing.m[0][0] = -1.0f;
    facing.m[2][2] = -1.0f;
    facing.SetTranslation(CVector3f(1.0f, 0.0f, 0.0f));
    character.SetWorldTransform(facing);
    character.SetExtraVelocity(CVector3f(2.0f, 0.0f, 0.0f));
    // With no time elapsed the velocity must not move the character, so x stays at 1.
    character.ApplyRootMotion(0.0f, false);
    EXPECT_EQ(character.GetWorldTransform().GetTranslation().x, 1.0f);
    character.ApplyRootMotion(0.5f, true);
    // The step is 2 * 0.5 = 1 along local +x, which points to world -x here: 1 - 1 = 0. Moving in
    // world axes would have given 2.
    EXPECT_FLOAT_EQ(character.GetWorldTransform().GetTranslation().x, 0.0f);
}
