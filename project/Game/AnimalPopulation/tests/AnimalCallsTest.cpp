/*
 * Checks how the population manager chooses an animal to call, waits for its body to voice the
 * call, plays the sound and then sets the time of the next call. The fixture builds a crow
 * population without a call and a deer population with one, and tests attach fake bodies to the
 * deer they need. Frames advance the elapsed time by hand, so waits are exact and no real time
 * passes. Sounds go to a recording player whose fake instances a test can stop, which is how a
 * call is brought to its end. Death sounds and the reading of a caller from event data are tested
 * as well.
 */
#include "FakeSoundInstance.h"

#include "PopulationTestSupport.h"

#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalCalls.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalSoundPlayer.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationDefinition.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/Animation/TrackEvents.h"
#include "Game/World/WorldEventData.h"

#include <array>

#include <gtest/gtest.h>

namespace NAnimalCallsTest
{
using NSoundTest::CFakeSoundInstance;

// A body that calls when asked, unless told not to.
class CCallingBody final : public IPopulationCharacter
{
public:
    bool IsDead() const override { return dead; }
    float GetThreatLevel() const override { return 0.0f; }
    int32_t GetThreatState() const override { return threatState; }
    bool IsNervous() const override { return nervous; }
    bool GetTransform(CVector3f& p, CVector3f& f) const override
    {
        p = position;
        f = CVector3f(0.0f, 0.0f, 1.0f);
        return true;
    }
    bool CanCall() const override { return canCall; }
    // Being asked is counted even when the body refuses. Accepting does not voice the call; a test
    // does that itself through OnCallVoiced.
    bool PlayCall() override
    {
        ++calls;
        return canCall;
    }
    const char* GetRunningAction() const override { return action; }

    CVector3f position;
    int32_t threatState = 0;
    bool nervous = false;
    bool canCall = true;
    bool dead = false;
    int calls = 0;
    const char* action = nullptr;
};

class CRecordingSoundPlayer final : public IAnimalSoundPlayer
{
public:
    std::shared_ptr<NSoundLibrary::ISoundInstance> CreateSound(int32_t soundId, int32_t bankId) override
    {
        requests.emplace_back(soundId, bankId);
        // The instance is shared with the caller, so a test can end a sound by clearing its
        // playing flag.
        auto instance = std::make_shared<CFakeSoundInstance>(soundId);
        instances.push_back(instance);
        return instance;
    }
    float GetFocusValue(int32_t) const override { return 0.4f; }
    bool GetListenerPosition(CVector3f& position) const override
    {
        position = listener;
        return true;
    }
    void SetPosition(const std::shared_ptr<NSoundLibrary::ISoundInstance>& instance,
                     const CVector3f& position) override
    {
        // The cast holds because CreateSound makes nothing but fake instances.
        static_cast<CFakeSoundInstance&>(*instance).position = position;
    }

    // Away from the origin, so that a position offset from the listener cannot be confused with
    // one offset from zero.
    CVector3f listener{10.0f, 0.0f, 20.0f};
    std::vector<std::pair<int32_t, int32_t>> requests;
    std::vector<std::shared_ptr<CFakeSoundInstance>> instances;
};

// Deer (calls) and crows (none), one population each; population 0 is the
// crows so that "population 0" cannot pass for a pick.
class AnimalCallsTest : public testing::Test
{
protected:
    static constexpr float kMinWait = 40.0f;
    static constexpr float kMaxWait = 60.0f;

    // The manager receives the addresses of members declared before it. They are built first and
    // destroyed after it, so that order must be kept.
    AnimalCallsTest() : manager(nullptr, &world, &spawner)
    {
        CPropertyContainer types;
        CPropertyContainer& list = types.CreateChild(CPropertyContainer::MakeKey("animal_types"));
        for (const char* name : {"crow", "deer"})
        {
            CPropertyContainer& type = list.CreateChild(CPropertyContainer::MakeKey(name));
            type.SetString(CPropertyContainer::MakeKey("type_id_name"), name);
            type.SetInt(CPropertyContainer::MakeKey("quilm_id"), name[0] == 'c' ? 0 : 1);
            type.SetString(CPropertyContainer::MakeKey("class_name"), "quadruped");
        }
        CPropertyContainer none;
        manager.LoadAnimalTypeFiles(types, none);
        for (const auto& type : manager.EditAnimalTypes())
        {
            type->minTimeBetweenAnimalCalls = kMinWait;
            type->maxTimeBetweenAnimalCalls = kMaxWait;
        }
        // The first two numbers are the sound and its bank. The third is the parameter that
        // receives a focus value, and -1 means there is none; the death sound below has parameter
        // 3.
        Deer().callSoundMale = {7, 2, -1, -1};
        Deer().deathSound = {9, 2, 3, 5};
        manager.SetAnimalSoundPlayer(&sounds);
        manager.SetElapsedTime(100.0f);
    }

    // The result of the search is used as an index without a check, so the type must have been
    // loaded before.
    CAnimalType& Deer() { return *manager.EditAnimalTypes()[size_t(manager.FindAnimalTypeByName("deer"))]; }

    // Population 0 gets two crows and population 1 the given number of deer. A failed ASSERT in
    // here leaves just this helper, and the test goes on.
    void Build(int32_t deer, int32_t deerLicense = 1)
    {
        std::vector<SPopulationDefinition> definitions(2);
        for (int32_t i = 0; i < 2; ++i)
        {
            definitions[size_t(i)].index = i;
            definitions[size_t(i)].animal = manager.FindAnimalTypeByName(i == 0 ? "crow" : "deer");
            definitions[size_t(i)].malesTotal = i == 0 ? 2 : deer;
            definitions[size_t(i)].groups.resize(1);
        }
        definitions[1].spawnLicense = deerLicense;
        manager.BuildPopulations(definitions, 0);
        ASSERT_EQ(manager.GetPopulations().size(), 2u);
        for (const auto& population : manager.GetPopulations())
            for (const auto& animal : population->GetAnimals())
            {
                // State and sex are forced so that the outcome does not hang on what the build
                // chose. The deer have a male call only, so a female would not qualify.
                animal->stateRecord.state = SAbstractAnimalState::kStateRoaming;
                animal->sex = CPopulationAnimal::E_MALE;
            }
    }

    CPopulationAnimal& DeerAnimal(size_t index) { return *manager.GetPopulations()[1]->GetAnimals()[index]; }

    // Attaches a body directly, without going through the spawner. The animal owns it, so the
    // returned reference ends when its character is reset or replaced.
    CCallingBody& GiveBody(CPopulationAnimal& animal)
    {
        auto body = std::make_shared<CCallingBody>();
        animal.character = body;
        animal.spawned = true;
        return *body;
    }

    // One frame of the calls at the elapsed time plus dt.
    void Frame(float dt)
    {
        // The time moves first, so the calls are judged at the end of the frame. The two values of
        // 0.5 are the point in u and v from which the nearest animal is measured.
        manager.SetElapsedTime(manager.GetElapsedTime() + dt);
        manager.UpdateAnimalCalls(dt, 0.5f, 0.5f);
    }

    NPopulationTest::CLevelPopulationWorld world;
    NPopulationTest::CBodilessSpawner spawner;
    CRecordingSoundPlayer sounds;
    CAnimalPopulationManager manager;
};

TEST_F(AnimalCallsTest, WithoutACallingPopulationPopulationZeroCallsAndNoCallStarts)
{
    // Sound 7 is valid but its bank is -1, which is enough to make the call unusable.
    Deer().callSoundMale = {7, -1, -1, -1};
    Build(3);
    for (size_t i = 0; i < 3; ++i)
        GiveBody(DeerAnimal(i));
    // Index 0 is also the answer when no population qualifies, so a caller cannot tell it from a
    // real choice of population 0.
    EXPECT_EQ(manager.PickCallingPopulation(), 0);
    for (int i = 0; i < 5; ++i)
        Frame(1.0f);
    EXPECT_EQ(manager.GetCurrentCaller(), nullptr);
    EXPECT_EQ(manager.GetCallingPopulation(), manager.GetPopulations()[0].get());
    EXPECT_TRUE(sounds.requests.empty()) << "a bank of -1 is never played";
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<CCallingBody&>(*DeerAnimal(i).character).calls, 0);
}

TEST_F(AnimalCallsTest, OnlyPopulationsThatMayReportAndHaveAUsableCallAreCandidates)
{
    Build(1, 0);
    EXPECT_EQ(manager.PickCallingPopulation(), 0) << "spawn license 0";
    // A population without a spawn license becomes a candidate as soon as it is allowed to report.
    manager.GetPopulations()[1]->SetMayReport(true);
    EXPECT_EQ(manager.PickCallingPopulation(), 1);
    // The male call now has a bank but no sound, so only the female one can qualify the type,
    // although the single deer is male.
    Deer().callSoundMale = {-1, 2, -1, -1};
    Deer().callSoundFemale = {4, 2, -1, -1};
    EXPECT_EQ(manager.PickCallingPopulation(), 1) << "either sex's call makes the type a candidate";
}

TEST_F(AnimalCallsTest, ABodyThatNeverVoicesItsCallEndsItAfterThreeSecondsWithoutASound)
{
    Build(1);
    CCallingBody& body = GiveBody(DeerAnimal(0));
    // Two frames of zero length bring the manager to a started call without using up the three
    // seconds measured below.
    Frame(0.0f);
    Frame(0.0f);
    ASSERT_EQ(manager.GetCurrentCaller(), &DeerAnimal(0));
    EXPECT_EQ(body.calls, 1);
    EXPECT_TRUE(manager.GetCallState().waiting);
    Frame(1.5f);
    Frame(1.4f);
    EXPECT_EQ(manager.GetCurrentCaller(), &DeerAnimal(0)) << "2.9 s";
    // The waits add up to 1.5 + 1.4 + 0.2 = 3.1 s, just past the limit, and the call is given up.
    Frame(0.2f);
    EXPECT_EQ(manager.GetCurrentCaller(), nullptr);
    EXPECT_TRUE(sounds.requests.empty());
    // The new time is drawn from the moment the call ended, 40 to 60 s ahead, even though nothing
    // was heard.
    EXPECT_GE(manager.GetNextCallTime(), manager.GetElapsedTime() + kMinWait);
    EXPECT_LE(manager.GetNextCallTime(), manager.GetElapsedTime() + kMaxWait);
}

TEST_F(AnimalCallsTest, TheVoicedCallPlaysAtTheBodyAndEndsWhenItsSoundStops)
{
    Build(1);
    CCallingBody& body = GiveBody(DeerAnimal(0));
    body.position = CVector3f(3.0f, 1.0f, 4.0f);
    Frame(0.0f);
    Frame(0.0f);
    ASSERT_EQ(manager.GetCurrentCaller(), &DeerAnimal(0));
    // A voiced call counts only when its sender is the caller's own body, so this one changes
    // nothing.
    manager.OnCallVoiced(&spawner);
    EXPECT_TRUE(manager.GetCallState().waiting) << "another sender";
    manager.OnCallVoiced(&body);
    Frame(0.1f);
    ASSERT_EQ(sounds.instances.size(), 1u);
    // Sound 7 from bank 2, the first two numbers of the male call.
    EXPECT_EQ(sounds.requests[0], std::make_pair(7, 2));
    EXPECT_EQ(sounds.instances[0]->starts, 1);
    EXPECT_EQ(sounds.instances[0]->position.x, 3.0f);
    EXPECT_TRUE(sounds.instances[0]->parameters.empty()) << "no focus variable";
    EXPECT_TRUE(DeerAnimal(0).callSoundPlaying);
    Frame(0.1f);
    EXPECT_EQ(manager.GetCurrentCaller(), &DeerAnimal(0)) << "the sound plays on";
    // From here on the sound decides the end of the call: it lasts while the instance plays and
    // ends in the frame after it stops.
    sounds.instances[0]->playing = false;
    Frame(0.1f);
    EXPECT_EQ(manager.GetCurrentCaller(), nullptr);
}

TEST_F(AnimalCallsTest, AnAnswerStartsACalmAnimalsCallNextFrameElseDrawsANewTime)
{
    Build(1);
    CCallingBody& body = GiveBody(DeerAnimal(0));
    // Waiting for a call far off.
    Frame(0.0f);
    Frame(0.0f);
    // Longer than the three seconds, so the unvoiced call ends and the next one is at least 40 s
    // away. A call that starts below can therefore come only from the answer.
    Frame(3.5f);
    ASSERT_EQ(manager.GetCurrentCaller(), nullptr);
    ASSERT_GT(manager.GetNextCallTime(), manager.GetElapsedTime() + 1.0f);

    body.nervous = true;
    // The request is accepted even though no deer is calm enough. The next frame finds no caller,
    // drops the answer and draws a new time.
    ASSERT_TRUE(manager.RequestAnswerCall(Deer().typeId.GetId()));
    Frame(0.1f);
    EXPECT_EQ(manager.GetCurrentCaller(), nullptr);
    EXPECT_FALSE(manager.IsCallAnswer());
    EXPECT_GE(manager.GetNextCallTime(), manager.GetElapsedTime() + kMinWait) << "a new time is drawn";

    body.nervous = false;
    const int callsBefore = body.calls;
    ASSERT_TRUE(manager.RequestAnswerCall(Deer().typeId.GetId()));
    Frame(0.1f);
    EXPECT_EQ(manager.GetCurrentCaller(), &DeerAnimal(0));
    // The body was asked exactly once for the answer.
    EXPECT_EQ(body.calls, callsBefore + 1);
}

TEST_F(AnimalCallsTest, CallersAreCalmBodiesThatCanCallAtMostSixteenAndTheNearestByChance)
{
    Build(20);
    for (size_t i = 0; i < 20; ++i)
    {
        GiveBody(DeerAnimal(i));
        // The deer stand in a row from u = 0.501 to 0.520, so they are ordered by distance from
        // the point 0.5.
        DeerAnimal(i).u = 0.5f + float(i + 1) * 0.001f;
        DeerAnimal(i).v = 0.5f;
    }
    // The nearest of all is the last, past the sixteen kept.
    DeerAnimal(19).u = 0.5f;
    manager.RequestAnswerCall(Deer().typeId.GetId());
    // With probability 1 the nearest animal is taken instead of a random candidate.
    Deer().probSelectClosestAnimalForCalls = 1.0f;
    EXPECT_EQ(manager.PickCallingAnimal(0.5f, 0.5f), &DeerAnimal(19));
    // The list stops at sixteen, yet deer 19 was found above, so the search for the nearest is not
    // limited to the list.
    EXPECT_EQ(manager.GetCallState().candidates.size(), 16u);

    struct SCase
    {
        const char* what;
        void (*spoil)(CPopulationAnimal&, CCallingBody&);
    };
    // Each case spoils a single condition. The lambdas capture nothing, so they convert to the
    // plain function pointer in the struct.
    const SCase cases[] = {
        {"threatened", [](CPopulationAnimal&, CCallingBody& body) { body.threatState = 2; }},
        {"nervous", [](CPopulationAnimal&, CCallingBody& body) { body.nervous = true; }},
        {"cannot call now", [](CPopulationAnimal&, CCallingBody& body) { body.canCall = false; }},
        {"no body", [](CPopulationAnimal& animal, CCallingBody&) { animal.character.reset(); }},
        {"its sex has no call", [](CPopulationAnimal& animal, CCallingBody&) { animal.sex = 1; }},
    };
    for (size_t i = 2; i < 20; ++i)
        DeerAnimal(i).character.reset();
    for (const SCase& spoiled : cases)
    {
        // New bodies undo what the previous case did to the old one. The sex belongs to the animal
        // and not the body, so it is restored separately.
        GiveBody(DeerAnimal(0));
        CCallingBody& other = GiveBody(DeerAnimal(1));
        DeerAnimal(1).sex = CPopulationAnimal::E_MALE;
        spoiled.spoil(DeerAnimal(1), other);
        for (int draw = 0; draw < 8; ++draw)
            EXPECT_EQ(manager.PickCallingAnimal(0.5f, 0.5f), &DeerAnimal(0)) << spoiled.what;
    }
}

TEST_F(AnimalCallsTest, ACallerWithoutABodyIsHeardOffTheListenerOnTheNextFrame)
{
    Build(1);
    // False means that no body was asked to call. The deer still becomes the caller, and its sound
    // follows in the next frame.
    EXPECT_FALSE(manager.StartAnimalCall(DeerAnimal(0)));
    EXPECT_EQ(manager.GetCurrentCaller(), &DeerAnimal(0));
    Frame(0.1f);
    ASSERT_EQ(sounds.instances.size(), 1u);
    const CVector3f at = sounds.instances[0]->position;
    // The offset is 100 to 200 on x and on z, so the sound comes from about 141 to 283 m away.
    EXPECT_GE(at.x - sounds.listener.x, 100.0f);
    EXPECT_LE(at.x - sounds.listener.x, 200.0f);
    EXPECT_GE(at.z - sounds.listener.z, 100.0f);
    EXPECT_LE(at.z - sounds.listener.z, 200.0f);

    // Fleeing, dead or asleep animals do not call.
    for (const int32_t state : {0, 3, 6, 7, 8, 9})
    {
        DeerAnimal(0).stateRecord.state = state;
        DeerAnimal(0).callSoundPlaying = false;
        EXPECT_FALSE(manager.PlayCallSound(DeerAnimal(0))) << state;
        EXPECT_FALSE(DeerAnimal(0).callSoundPlaying) << state;
    }
    // Still the one instance from before, so none of the six states even created a sound.
    EXPECT_EQ(sounds.instances.size(), 1u);
}

TEST_F(AnimalCallsTest, TheDeathSoundNeedsABodySetsItsFocusAndEndsTheCallFlag)
{
    Build(1);
    CPopulationAnimal& deer = DeerAnimal(0);
    deer.callSoundPlaying = true;
    EXPECT_FALSE(manager.PlayDeathSound(deer)) << "no body";
    GiveBody(deer);
    ASSERT_TRUE(manager.PlayDeathSound(deer));
    EXPECT_FALSE(deer.callSoundPlaying);
    ASSERT_EQ(sounds.instances.size(), 1u);
    EXPECT_EQ(sounds.requests[0], std::make_pair(9, 2));
    // The focus value of 0.4 arrives at parameter 3, the third number of the death sound.
    EXPECT_FLOAT_EQ(sounds.instances[0]->parameters[3], 0.4f);
    EXPECT_TRUE(deer.callSounds.IsPlaying());

    // A sound that does not start is not queued and keeps the flag.
    deer.callSoundPlaying = true;
    // Emptied so that the size checked below can come only from the refused sound.
    deer.callSounds.Clear();
    sounds.instances.clear();
    struct CRefusingPlayer final : IAnimalSoundPlayer
    {
        std::shared_ptr<NSoundLibrary::ISoundInstance> CreateSound(int32_t, int32_t) override
        {
            auto instance = std::make_shared<CFakeSoundInstance>();
            // The instance exists but refuses to start, which differs from getting no instance at
            // all.
            instance->startAnswer = false;
            return instance;
        }
        float GetFocusValue(int32_t) const override { return 0.0f; }
        bool GetListenerPosition(CVector3f&) const override { return false; }
        void SetPosition(const std::shared_ptr<NSoundLibrary::ISoundInstance>&, const CVector3f&) override {}
    } refusing;
    manager.SetAnimalSoundPlayer(&refusing);
    EXPECT_FALSE(manager.PlayDeathSound(deer));
    EXPECT_TRUE(deer.callSoundPlaying);
    EXPECT_EQ(deer.callSounds.GetSize(), 0u);
    // The refusing player is local and dies before the manager does, so the manager must not be
    // left pointing at it.
    manager.SetAnimalSoundPlayer(&sounds);
}

// A spawned deer's death sounds once: the death plays it and the despawn of
// the dead body after it plays none; a body that died unnoticed sounds at
// its despawn.
TEST_F(AnimalCallsTest, ADeathSoundsOnceWhicheverStepNoticesIt)
{
    Build(2);
    CCallingBody& body = GiveBody(DeerAnimal(0));
    // The body is marked dead before the manager is told, as when a spawned animal is killed.
    body.dead = true;
    manager.DieAbstract(DeerAnimal(0));
    EXPECT_EQ(sounds.requests.size(), 1u);
    manager.DieAbstract(DeerAnimal(0));
    // The dead body's agent still strolls a frame or two.
    body.action = "CAction_AnimalStrollAround";
    manager.UpdateSpawned(DeerAnimal(0), CVector3f(), 0.1f);
    EXPECT_EQ(DeerAnimal(0).stateRecord.state, SAbstractAnimalState::kStateDead);
    manager.Despawn(DeerAnimal(0));
    EXPECT_EQ(sounds.requests.size(), 1u) << "the death was handled";
    EXPECT_EQ(DeerAnimal(0).stateRecord.state, SAbstractAnimalState::kStateDead);

    // This deer's death was not reported through DieAbstract, so the despawn is the first step to
    // find the dead body and has to play the sound.
    GiveBody(DeerAnimal(1)).dead = true;
    manager.Despawn(DeerAnimal(1));
    ASSERT_EQ(sounds.requests.size(), 2u);
    EXPECT_EQ(sounds.requests[1], std::make_pair(9, 2));
}
// "play_call_sound" names its caller only in the shapes its senders use.
TEST(CallSoundCaller, TheCallerIsTheTrackEventsOwnerOrTheTaggedCaller)
{
    // Only the address matters, so a plain int can serve as the body.
    int body = 0;
    const NAnimationSystem::STrackEventRecord voiced(0.5f, &body, nullptr);
    const SCallSoundRecord tagged{0, &body};
    const SWorldEventData taggedData = MakeWorldEventData(tagged);
    // A well-formed event that carries a float, so its tag differs from that of a call sound
    // record.
    const float amount = 1.0f;
    const SWorldEventData otherTag = MakeWorldEventData(amount);
    // Readable memory in neither of the known shapes; it must be turned down without taking one of
    // its words for a pointer.
    const std::array<uint32_t, 8> words = {1, 2, 3, 4, 5, 6, 7, 8};
    // The function receives a bare address and has to tell the shapes apart by content, so the
    // cases are held as untyped pointers.
    const struct
    {
        const void* data;
        const void* caller;
        const char* what;
    } cases[] = {
        {&voiced, &body, "the call animation's track event"},
        {&taggedData, &body, "a tagged call sound record"},
        {nullptr, nullptr, "no data"},
        {&otherTag, nullptr, "world event data of another tag"},
        {words.data(), nullptr, "plain words"},
    };
    for (const auto& one : cases)
        EXPECT_EQ(GetCallSoundCaller(one.data), one.caller) << one.what;
}
} // namespace NAnimalCallsTest
