/*
 * Tests the sound event system from its files to the sounds it makes due. Each test writes binary
 * property files into a temporary folder, loads a system from them, queues requests and calls
 * Update, which empties the queue and turns accepted requests into due sounds and cooldowns. Event
 * ids in requests start at 1, while the event table is indexed from 0, so id 2 is GetEvent(1). The
 * fixture installs the process-wide event system and path manager, and tests that depend on a
 * random choice first seed the shared generator to force the draw.
 */
#include "AI/AIMemory.h"
#include "AI/AISoundEventBaseSystem.h"
#include "AI/AgentAvatar.h"
#include "AI/Factory.h"
#include "AI/PlanningAgent.h"
#include "AI/PlanningScheduler.h"
#include "AI/TeamStructure.h"
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/MemoryStream.h"
#include "TestSupport/TempFolder.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace NVumAI;

namespace NAISoundEventTest
{
uint32_t SoundTestKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Produces the binary form that the loader reads, so the tests go through the real file path
// instead of filling the system directly.
std::string SoundTestBytes(const CPropertyContainer& root)
{
    NTest::CMemoryWriteStream stream;
    TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>::WriteBinaryContainer(stream,
                                                                                                      root);
    return std::string(stream.bytes.begin(), stream.bytes.end());
}

// One way to voice an event. The probability is a weight that loading normalises over the event's
// variants; type 0 is spoken by the requester and type 1 by another agent.
struct SVariant
{
    const char* soundId;
    float probability;
    int type;
};

void AddSoundEvent(CPropertyContainer& events, const char* name, float global, float individual,
                   const std::vector<SVariant>& variants, const char* action = nullptr)
{
    CPropertyContainer& event = events.CreateChild(SoundTestKey(name));
    event.SetFloat(SoundTestKey("GlobalCooldown"), global);
    event.SetFloat(SoundTestKey("IndividualCooldown"), individual);
    if (action)
        event.SetString(SoundTestKey("AISmartObjectAction"), action);
    CPropertyContainer& sounds = event.CreateChild(SoundTestKey("Sounds"));
    int index = 0;
    for (const SVariant& variant : variants)
    {
        // Numbered names, v0, v1 and so on, give each variant a child of its own even when two
        // share all their values.
        CPropertyContainer& sound = sounds.CreateChild(SoundTestKey(("v" + std::to_string(index++)).c_str()));
        sound.SetString(SoundTestKey("SoundId"), variant.soundId);
        sound.SetFloat(SoundTestKey("Probability"), variant.probability);
        sound.SetInt(SoundTestKey("Type"), variant.type);
    }
}

std::string GroupFileBytes()
{
    CPropertyContainer root;
    CPropertyContainer& groups = root.CreateChild(SoundTestKey("Groups"));
    CPropertyContainer& group = groups.CreateChild(SoundTestKey("g"));
    group.SetString(SoundTestKey("GroupName"), "Prey");
    CPropertyContainer& sounds = group.CreateChild(SoundTestKey("Sounds"));
    for (const char* id : {"call_b", "call_a"})
    {
        CPropertyContainer& sound = sounds.CreateChild(SoundTestKey(id));
        sound.SetString(SoundTestKey("SoundId"), id);
        // The name is built from the id, call_a giving snd_call_a, so the load test can check that
        // the pairs stay together after sorting.
        sound.SetString(SoundTestKey("Sound"), (std::string("snd_") + id).c_str());
    }
    return SoundTestBytes(root);
}

class CSoundTestSpeaker : public CRtti
{
    RTTI_CLASS_IDENTITY("CSoundTestSpeaker", CRtti)
};

// The library's part alone: a speaker is excluded only once it is gone.
class CSoundTestSystem final : public CAISoundEventBaseSystem
{
public:
    // Left empty so that due sounds stay in the list after Update, where the tests can read them.
    void PlayDueSounds(float) override {}
    bool IsSpeakerExcluded(const SSoundEventRequest& request) override { return request.speaker.expired(); }
    // Index 1 is the event with id 2; the other events are never delayed.
    float GetExtraDelay(int32_t eventIndex) override { return eventIndex == 1 ? extraDelay : 0.0f; }

    float extraDelay = 0.0f;
};

class CSoundTestAvatar final : public CAgentAvatarBase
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

class CSoundTestAgent final : public CPlanningAgent
{
public:
    // The avatar is a member and so is constructed after the base class, which is why it is
    // attached in the body and not passed to the base constructor.
    CSoundTestAgent(CPlanningScheduler& scheduler, const CAIFactory& factory, const CVector3f& at)
        : CPlanningAgent(scheduler, factory), position(at)
    {
        avatar.character = std::make_shared<CSoundTestSpeaker>();
        SetAvatar(&avatar);
    }
    CVector3f GetPosition() const override { return position; }

    CVector3f position;
    CSoundTestAvatar avatar;
};

class AISoundEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The AI memory starts before anything else here and TearDown stops it last, so whatever
        // is made in between can use it.
        MemStartup();
        events = std::make_unique<CEventSystem>();
        CEventSystem::SetInstance(events.get());
        paths.SetMasterRoot(folder / "");
        CPathManager::SetInstance(&paths);
        NPlatform::SRand(1);
    }
    void TearDown() override
    {
        // The system has to go first, while the event system, the paths and the AI memory are
        // still there. Left to the fixture's destructor, it would outlive all three.
        system.reset();
        CPathManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
        events.reset();
        NPlatform::SRand(1);
        MemShutdown();
    }

    // ENGAGE_ENEMY (id 1): one variant spoken by the requester;
    // NO_ENGAGE_AO_FAR (id 2): three equal variants, the third by another agent;
    // ENEMY_DOWN (id 3): spoken by another agent; HIT_ENEMY (id 4): no description.
    void WriteFiles(bool withGroups = true)
    {
        CPropertyContainer root;
        CPropertyContainer& list = root.CreateChild(SoundTestKey("Events"));
        AddSoundEvent(list, "ENGAGE_ENEMY", 2.0f, 5.0f, {{"engage", 1.0f, 0}}, "UseFeeder");
        AddSoundEvent(list, "NO_ENGAGE_AO_FAR", 0.5f, 0.0f, {{"a", 1.0f, 0}, {"b", 1.0f, 0}, {"c", 1.0f, 1}});
        // A single variant with weight 2 normalises to 2 / 2 = 1, which the load test checks.
        AddSoundEvent(list, "ENEMY_DOWN", 1.0f, 1.0f, {{"down", 2.0f, 1}});
        folder.Write("AI/sound/aisoundevents.bin", SoundTestBytes(root));
        if (withGroups)
            folder.Write("AI/sound/soundeventmap.bin", GroupFileBytes());
    }

    void MakeSystem()
    {
        // On a second call the new system is constructed before the assignment destroys the old
        // one, so both exist for a moment.
        system = std::make_unique<CSoundTestSystem>();
        system->Load();
    }

    // The draw that the next rand() of the generator gives after seeding.
    static int FirstDraw(unsigned seed)
    {
        NPlatform::SRand(seed);
        const int draw = NPlatform::Rand();
        // Looking at the draw used it up; seeding again puts the generator back in front of it, so
        // the code under test gets the same number.
        NPlatform::SRand(seed);
        return draw;
    }
    // Seeds the generator so that its next draw is at least / below a value.
    static void SeedForDraw(bool high)
    {
        // A high draw is 32734 or more, a low one below 100; values in between are skipped in both
        // cases. If no seed fits, the generator is left at the last seed tried and the test goes
        // on with an unsuitable draw.
        for (unsigned seed = 1; seed < 100000; ++seed)
            if ((FirstDraw(seed) >= 32734) == high && (high || FirstDraw(seed) < 100))
            {
                NPlatform::SRand(seed);
                return;
            }
    }

    NTest::CTempFolder folder;
    CPathManager paths;
    std::unique_ptr<CEventSystem> events;
    std::unique_ptr<CSoundTestSystem> system;
    // An empty team list offers no other agent as a speaker.
    TAITeamStructures noTeams;
};

TEST_F(AISoundEvents, LoadsEventsGroupsAndActionsAndReportsTheMissingDescription)
{
    WriteFiles();
    NTest::CDiagnostics diagnostics;
    MakeSystem();
    ASSERT_TRUE(system->IsLoaded());
    // At least four, because the table may know more events than the ones these files deal with.
    ASSERT_GE(system->GetEventCount(), 4);
    EXPECT_TRUE(diagnostics.Contains("Error: AI Sound Event HIT_ENEMY is missing description.\n"));
    EXPECT_EQ(system->GetEvent(3).variantCount, 0);
    EXPECT_FLOAT_EQ(system->GetEvent(0).globalCooldown, 2.0f);
    EXPECT_FLOAT_EQ(system->GetEvent(2).probabilities[0], 1.0f);
    // Each weight is stored on its own, as 1 / (1 + 1 + 1), and not as a running sum.
    for (float probability : system->GetEvent(1).probabilities)
        EXPECT_FLOAT_EQ(probability, 1.0f / 3.0f);
    ASSERT_EQ(system->GetActionEvents().size(), 1u);
    EXPECT_EQ(system->GetActionEvents()[0].actionKey, TFactoryKey("UseFeeder").GetId());
    ASSERT_EQ(system->GetGroupCount(), 1);
    const auto& group = system->GetGroup(0);
    ASSERT_EQ(group.size(), 2u);
    // Groups are expected in ascending order of id, whatever order the file has.
    EXPECT_LT(group[0].soundId, group[1].soundId);
    EXPECT_EQ(CAISoundEventBaseSystem::TSoundNameId(group[0].soundNameId).GetText(),
              "snd_" + CAISoundEventBaseSystem::TSoundId(group[0].soundId).GetText());
}

TEST_F(AISoundEvents, AMissingFileLeavesTheSystemInertAndStopsBeforeTheSecondFile)
{
    NTest::CDiagnostics diagnostics;
    // Only the second file exists at first. Loading has to stop at the missing first one, so no
    // message may mention the second and its group must not appear.
    folder.Write("AI/sound/soundeventmap.bin", GroupFileBytes());
    MakeSystem();
    EXPECT_FALSE(system->IsLoaded());
    EXPECT_TRUE(diagnostics.Saw("Failed to open AISoundEventSystem init-file:"));
    EXPECT_FALSE(diagnostics.Saw("SoundEventMap"));
    EXPECT_EQ(system->GetGroupCount(), 0);

    std::filesystem::remove(folder / "AI/sound/soundeventmap.bin");
    WriteFiles(false);
    diagnostics.Clear();
    MakeSystem();
    EXPECT_TRUE(diagnostics.Saw("Failed to open SoundEventMap init-file:"));
    auto speaker = std::make_shared<CSoundTestSpeaker>();
    // Id 1 is described in the file that did load, yet the request is dropped because the system
    // as a whole did not finish loading.
    system->RequestSoundEvent(speaker, 1);
    EXPECT_EQ(system->GetQueuedCount(), 0);
}

TEST_F(AISoundEvents, RequestsAreRefusedBeyondTheTableAndTheQueue)
{
    WriteFiles();
    MakeSystem();
    auto speaker = std::make_shared<CSoundTestSpeaker>();
    // Ids start at 1, so the event count itself is still valid and count + 1 is the first id out
    // of range.
    system->RequestSoundEvent(speaker, system->GetEventCount() + 1);
    EXPECT_EQ(system->GetQueuedCount(), 0);
    system->RequestSoundEvent(speaker, 4); // known, without a description
    system->RequestActionSoundEvent(speaker, TFactoryKey("UseFeeder").GetId());
    system->RequestActionSoundEvent(speaker, TFactoryKey("NoSuchAction").GetId());
    // The two are the request for id 4 and the action that maps to ENGAGE_ENEMY; the unknown
    // action adds nothing.
    EXPECT_EQ(system->GetQueuedCount(), 2);
    for (int i = 0; i < 200; ++i)
        system->RequestSoundEvent(speaker, 3);
    EXPECT_EQ(system->GetQueuedCount(), CAISoundEventBaseSystem::kMaxRequests);
    system->Update(noTeams, 0.1f);
    // One Update clears the whole queue, including requests that lead to no sound.
    EXPECT_EQ(system->GetQueuedCount(), 0);
}

TEST_F(AISoundEvents, CooldownsSilenceTheEventForEverySpeakerAndGoBelowZero)
{
    WriteFiles();
    MakeSystem();
    auto first = std::make_shared<CSoundTestSpeaker>();
    auto second = std::make_shared<CSoundTestSpeaker>();
    system->RequestSoundEvent(first, 1);
    // Both requests are handled in the same Update. The first starts the cooldowns at once, so the
    // second is already silenced and one sound is due.
    system->RequestSoundEvent(first, 1);
    system->Update(noTeams, 0.0f);
    EXPECT_EQ(system->GetDueCount(), 1);
    EXPECT_EQ(system->GetDueSound(0).speaker.lock(), first);
    EXPECT_EQ(system->GetDueSound(0).soundId, CAISoundEventBaseSystem::TSoundId("engage").GetId());
    ASSERT_EQ(system->GetGlobalCooldowns().size(), 1u);
    ASSERT_EQ(system->GetIndividualCooldowns().size(), 1u);

    // The global cooldown runs out; the individual one still holds another speaker.
    system->Update(noTeams, 2.5f);
    EXPECT_TRUE(system->GetGlobalCooldowns().empty());
    system->RequestSoundEvent(second, 1);
    system->Update(noTeams, 0.0f);
    // The one due sound is still that of the first speaker, as nothing here plays and removes it;
    // the second speaker's request added none.
    EXPECT_EQ(system->GetDueCount(), 1);

    // 5 s in all: exactly 0 stays one more update.
    system->Update(noTeams, 2.5f);
    ASSERT_EQ(system->GetIndividualCooldowns().size(), 1u);
    // An entry is removed only below zero. 5, 2.5 and 0 are exact as floats, so the strict
    // comparison is reliable.
    EXPECT_EQ(system->GetIndividualCooldowns()[0].remaining, 0.0f);
    system->Update(noTeams, 0.001f);
    EXPECT_TRUE(system->GetIndividualCooldowns().empty());

    // A gone speaker starts nothing.
    auto gone = std::make_shared<CSoundTestSpeaker>();
    system->RequestSoundEvent(gone, 3);
    gone.reset();
    system->Update(noTeams, 0.0f);
    EXPECT_TRUE(system->GetGlobalCooldowns().empty());
}

TEST_F(AISoundEvents, ExtraDelayLengthensBothCooldownsAndDelaysTheSound)
{
    WriteFiles();
    MakeSystem();
    system->extraDelay = 1.25f;
    auto speaker = std::make_shared<CSoundTestSpeaker>();
    SeedForDraw(false); // variant a, spoken by the requester
    system->RequestSoundEvent(speaker, 2);
    system->Update(noTeams, 0.0f);
    ASSERT_EQ(system->GetDueCount(), 1);
    EXPECT_FLOAT_EQ(system->GetDueSound(0).delay, 1.25f);
    EXPECT_EQ(system->GetDueSound(0).soundId, CAISoundEventBaseSystem::TSoundId("a").GetId());
    // Global: 0.5 + 1.25 = 1.75. Individual: 0 + 1.25 = 1.25, so an event without an individual
    // cooldown gets one through the delay.
    EXPECT_FLOAT_EQ(system->GetGlobalCooldowns()[0].remaining, 1.75f);
    EXPECT_FLOAT_EQ(system->GetIndividualCooldowns()[0].remaining, 1.25f);
}

TEST_F(AISoundEvents, AHighDrawPicksTheLastVariantAndItsNearbySpeaker)
{
    WriteFiles();
    MakeSystem();
    CAIFactory factory;
    CPlanningScheduler scheduler;
    CSoundTestAgent requester(scheduler, factory, CVector3f(0.0f, 0.0f, 0.0f));
    // Exactly 15 m away, which must already count as too far.
    CSoundTestAgent far(scheduler, factory, CVector3f(15.0f, 0.0f, 0.0f));
    // Declared after the agents it points to, so it is destroyed before them; the agents in turn
    // come after the scheduler and factory they were given.
    CAITeamStructure team;
    team.AddMember(&requester);
    team.AddMember(&far);
    TAITeamStructures teams{&team};

    // r >= 0.999 with 1/3 each: the third variant, whose speaker must stand
    // within 15 m; nobody does, so nothing is raised.
    SeedForDraw(true);
    system->RequestSoundEvent(requester.avatar.character, 2);
    system->Update(teams, 0.0f);
    EXPECT_EQ(system->GetDueCount(), 0);
    // A variant without a speaker starts no cooldown, so the event can be requested again at once.
    // The request itself is used up.
    EXPECT_TRUE(system->GetGlobalCooldowns().empty());
    EXPECT_EQ(system->GetQueuedCount(), 0);

    // Height does not count: 14.9 m away horizontally, far above.
    far.position = CVector3f(14.9f, 40.0f, 0.0f);
    SeedForDraw(true);
    system->RequestSoundEvent(requester.avatar.character, 2);
    system->Update(teams, 0.0f);
    ASSERT_EQ(system->GetDueCount(), 1);
    EXPECT_EQ(system->GetDueSound(0).soundId, CAISoundEventBaseSystem::TSoundId("c").GetId());
    // The due sound carries the requester, while the individual cooldown is held against the agent
    // found nearby.
    EXPECT_EQ(system->GetDueSound(0).speaker.lock(), requester.avatar.character);
    ASSERT_EQ(system->GetIndividualCooldowns().size(), 1u);
    EXPECT_EQ(system->GetIndividualCooldowns()[0].speaker.lock(), far.avatar.character);
}
} // namespace NAISoundEventTest

namespace NAISoundEventTest
{
TEST_F(AISoundEvents, WeightsThatCannotBeNormalisedLeaveACallThatIsNeverRaised)
{
    CPropertyContainer root;
    CPropertyContainer& list = root.CreateChild(SoundTestKey("Events"));
    // These weights add up to 0, so dividing by the sum gives no usable share.
    AddSoundEvent(list, "ENGAGE_ENEMY", 2.0f, 2.0f, {{"zero", 0.0f, 0}, {"zero2", 0.0f, 0}});
    // An infinite weight makes the sum infinite, and infinity divided by infinity is not a number.
    AddSoundEvent(list, "NO_ENGAGE_AO_FAR", 2.0f, 2.0f, {{"inf", std::numeric_limits<float>::infinity(), 0}});
    // The sum is -1 + 0.5 = -0.5. One positive weight does not save the event: it loses both
    // variants.
    AddSoundEvent(list, "ENEMY_DOWN", 2.0f, 2.0f, {{"neg", -1.0f, 0}, {"pos", 0.5f, 0}});
    // A cooldown of the wrong type counts as absent.
    list.GetChild(SoundTestKey("ENEMY_DOWN")).SetInt(SoundTestKey("GlobalCooldown"), 9);
    folder.Write("AI/sound/aisoundevents.bin", SoundTestBytes(root));
    folder.Write("AI/sound/soundeventmap.bin", GroupFileBytes());
    MakeSystem();
    auto speaker = std::make_shared<CSoundTestSpeaker>();
    for (int32_t id = 1; id <= 3; ++id)
    {
        EXPECT_EQ(system->GetEvent(id - 1).variantCount, 0) << id;
        // The first two events have a cooldown of 2 in the file but are expected to show 0, so an
        // event whose weights fail does not keep its cooldown either.
        EXPECT_EQ(system->GetEvent(id - 1).globalCooldown, 0.0f) << id;
        system->RequestSoundEvent(speaker, id);
    }
    system->Update(noTeams, 0.0f);
    EXPECT_EQ(system->GetDueCount(), 0);
    // The requests were made with valid ids and a living speaker, but an event without variants
    // neither sounds nor blocks later requests.
    EXPECT_TRUE(system->GetGlobalCooldowns().empty());
}
} // namespace NAISoundEventTest
