/*
 * Tests animation playback from the single track up to the whole control: play modes, cross-fades,
 * variations, root motion and track events. The helpers build property containers and turn them
 * into binary bytes, and the fixture writes those and small clips into a temporary folder, so that
 * loading takes the same path as for real files. Each test then sets a state on the shared rule
 * system, updates a driver or a control, and checks tracks, weights and times. Times are mostly
 * set or stepped by hand, which keeps the expected numbers easy to work out. The last test reads
 * the sample data instead.
 */
#include "AnimationTestSupport.h"
#include "SampleStateMachines.h"

#include "Base/EventChannel.h"
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/SendEvent.h"
#include "Base/Stream.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationDriverTransition.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSet.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/SkeletalAnimationInstanceManager.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Animation/StateMachineRegistry.h"
#include "Game/Animation/TrackEvents.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/MemoryStream.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace NAnimationSystem;
using NCharacterSystem::CAnimationControl;
using NCharacterSystem::CAnimationDriverTransition;
using NCharacterSystem::CRuleSystem;

namespace
{
using CControlTestFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t ControlKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Returns the named child list and creates it on first use, so that repeated calls add to one list
// instead of starting another.
CPropertyContainer& ControlList(CPropertyContainer& owner, const char* name)
{
    return owner.GetEntryKind(ControlKey(name)) == CPropertyContainer::kEntryChild
               ? owner.GetChild(ControlKey(name))
               : owner.CreateChild(ControlKey(name));
}

CPropertyContainer& ControlItem(CPropertyContainer& owner, const char* list)
{
    CPropertyContainer& items = ControlList(owner, list);
    // Items are keyed by their position, 0, 1, 2 and so on. The entry count is a free key only
    // because nothing is ever removed from these lists.
    return items.CreateChild(static_cast<uint32_t>(items.GetEntryCount()));
}

std::string BinaryOf(const CPropertyContainer& root)
{
    NTest::CMemoryWriteStream stream;
    CControlTestFile::WriteBinaryContainer(stream, root);
    return std::string(stream.bytes.begin(), stream.bytes.end());
}

// Adds one animation to the set and returns its entry, so the caller can hang further keys on it.
// A null file leaves "anim_file" out, as "pair" needs, which lists its files in a child container.
CPropertyContainer& AddEntry(CPropertyContainer& set, const char* id, const char* file, int playMode,
                             float speed = 1.0f)
{
    CPropertyContainer& entry = ControlItem(set, "AnimFiles");
    entry.SetString(ControlKey("animation_id"), id);
    if (file)
        entry.SetString(ControlKey("anim_file"), file);
    entry.SetInt(ControlKey("play_mode"), playMode);
    entry.SetFloat(ControlKey("playback_speed"), speed);
    return entry;
}

void MapState(CPropertyContainer& set, const char* state, const char* animation)
{
    CPropertyContainer& item = ControlItem(set, "StateToAnimation");
    item.SetString(ControlKey("state_id"), state);
    item.SetString(ControlKey("animation_id"), animation);
}

void AddPair(CPropertyContainer& set, const char* list, const char* from, const char* to, const char* key,
             float value, bool asInt)
{
    CPropertyContainer& item = ControlItem(set, list);
    item.SetString(ControlKey("from_anim_id"), from);
    item.SetString(ControlKey("to_anim_id"), to);
    // Modes are stored as integers and times as floats, since a property's type is part of its
    // value; the caller says which one the list holds.
    if (asInt)
        item.SetInt(ControlKey(key), static_cast<int32_t>(value));
    else
        item.SetFloat(ControlKey(key), value);
}

// The test set: idle and walk loop; "m0".."m6" play a half-second clip in
// each play mode; "pair" plays two files, the second additive; "fidget"
// varies between two play-once clips.
std::string TestSetBytes()
{
    CPropertyContainer root;
    CPropertyContainer& set = root.CreateChild(ControlKey("AnimationSet"));
    // A time of 0 for going to idle makes it start at full weight, which the cross-fade test
    // checks on its first update.
    AddEntry(set, "idle", "Anims\\idle.ban", 1).SetFloat(ControlKey("transition_to_time"), 0.0f);
    AddEntry(set, "walk", "Anims\\walk.ban", 1)
        .SetString(ControlKey("track_events_file"), "Anims\\walk.event_track");
    // Plays the same clip as walk under another name, so a change from walk to stretch compares
    // two animations of equal length.
    AddEntry(set, "stretch", "Anims\\walk.ban", 1, 1.0f);
    // The speed of 2 lets the play mode test tell a speed taken from the entry from a default of
    // 1, and a reversed one by its sign.
    for (int mode = 0; mode <= 6; ++mode)
        AddEntry(set, ("m" + std::to_string(mode)).c_str(), "Anims\\half.ban", mode, 2.0f);
    CPropertyContainer& pair = AddEntry(set, "pair", nullptr, 1);
    CPropertyContainer& files = pair.CreateChild(ControlKey("SubFiles"));
    files.SetString(ControlKey("anim_file 0"), "Anims\\idle.ban");
    files.SetString(ControlKey("anim_file 1"), "Anims\\half.ban");
    // This file is never written to the folder, so "pair" ends up with two tracks out of three
    // names.
    files.SetString(ControlKey("anim_file 2"), "Anims\\missing.ban");
    // The value is the index of the additive file: 1 picks "anim_file 1", and the first file stays
    // a normal track.
    pair.CreateChild(ControlKey("AdditiveFiles")).SetInt(ControlKey("additive_file 0"), 1);
    AddEntry(set, "fidget_a", "Anims\\half.ban", 3);
    AddEntry(set, "fidget_b", "Anims\\half.ban", 3);
    AddEntry(set, "fidget", "Anims\\half.ban", 3);
    CPropertyContainer& variation = ControlItem(set, "AnimationVariations");
    variation.SetString(ControlKey("from_anim_id"), "fidget");
    CPropertyContainer& targets = variation.CreateChild(ControlKey("ToAnims"));
    targets.SetString(0u, "fidget_a");
    targets.SetString(1u, "fidget_b");
    MapState(set, "S_IDLE", "idle");
    MapState(set, "S_WALK", "walk");
    MapState(set, "S_FIDGET", "fidget");
    MapState(set, "S_STRETCH", "stretch");
    // Walk fades in over 0.4 seconds when it follows idle, while stretch replaces walk at once.
    // The modes below set where the new animation starts: 1 at its beginning, 0 at the position
    // the old one had reached.
    AddPair(set, "TransitionTimes", "idle", "walk", "time", 0.4f, false);
    AddPair(set, "TransitionTimes", "walk", "stretch", "time", 0.0f, false);
    AddPair(set, "TransitionModes", "walk", "stretch", "mode", 0, true);
    AddPair(set, "TransitionModes", "idle", "walk", "mode", 1, true);
    return BinaryOf(root);
}

// Builds the bytes of an event file with the keys that CTrackEvents::Load reads. The events keep
// the order given, sorted or not, and one text may hold several names.
std::string TrackEventBytes(const std::vector<std::pair<float, const char*>>& events)
{
    CPropertyContainer root;
    CPropertyContainer& list = root.CreateChild(ControlKey("Events"));
    for (const auto& [time, names] : events)
    {
        CPropertyContainer& event = list.CreateChild(static_cast<uint32_t>(list.GetEntryCount()));
        event.SetFloat(ControlKey("time"), time);
        event.SetString(ControlKey("event"), names);
        event.SetString(ControlKey("userdata"), "data");
    }
    return BinaryOf(root);
}

// Records the time of every track event it hears.
class CTrackEventRecorder final : public NEvent::CEventHandler
{
public:
    void HandleEvent(CEventChannel*, void* data) override
    {
        // Casts without checking the mark, because these tests subscribe only to names that track
        // events are sent on. The fields are copied, as the record does not outlive the send.
        const auto* record = static_cast<const STrackEventRecord*>(data);
        times.push_back(record->time);
        owners.push_back(record->owner);
    }
    std::vector<float> times;
    std::vector<void*> owners;
};
} // namespace

// Gives each test its own event system, folder, path manager and animation manager, installed as
// the global instances. Members are destroyed in reverse order, so the instance manager goes
// before the set and the skeleton it was built with, and the event system goes last.
class AnimationControlTest : public testing::Test
{
protected:
    AnimationControlTest()
    {
        // The global instances are set before anything is loaded, as loading by name goes through
        // them.
        CEventSystem::SetInstance(&m_events);
        m_paths.SetMasterRoot(m_root.Path() + "/");
        CPathManager::SetInstance(&m_paths);
        IAnimationManager::SetInstance(&m_manager);
        RegisterStateClass<CAnimationState>();
        m_root.Write("Rig/rig.skel", NAnimationTest::Bytes(NAnimationTest::MakeSkeleton({"Root", "Spine"})));
        m_root.Write("Anims/idle.ban", NAnimationTest::Bytes(NAnimationTest::MakeClip(1.0f, {"Root"})));
        m_root.Write("Anims/walk.ban", NAnimationTest::Bytes(NAnimationTest::MakeClip(1.0f, {"Root"}, 1.4f)));
        m_root.Write("Anims/half.ban", NAnimationTest::Bytes(NAnimationTest::MakeClip(0.5f, {"Root"})));
        // The set names "walk.event_track", while the file on disk has the binary ending "trackb".
        // The tests that fire walk events depend on the one being found for the other.
        m_root.Write("Anims/walk.event_trackb", TrackEventBytes({{0.0f, "step"}, {0.5f, "step"}}));
        const std::string set = TestSetBytes();
        NLibrary::CRamStream stream(set.data(), set.size(), "test.asb");
        m_set = std::make_shared<CAnimationSet>();
        EXPECT_TRUE(m_set->Load(stream));
        // The rig has two bones, Root and Spine, but the clips carry a track for Root only.
        m_skeleton = m_manager.GetSkeleton("Rig\\rig.skel");

        NSampleData::CStateMachineWriter writer;
        // S_NOTHING has no animation in the set; the other four are mapped there.
        for (const char* state : {"S_IDLE", "S_WALK", "S_FIDGET", "S_STRETCH", "S_NOTHING"})
            writer.State(state, {});
        writer.SetInitialState("S_IDLE");
        m_machine = std::make_shared<CStateMachine>();
        m_machine->Load(writer.GetRoot());
        m_rules = std::make_shared<CRuleSystem>(std::make_shared<CStateMachineInstance>(m_machine));
    }
    ~AnimationControlTest() override
    {
        // The members are still alive here, so no global pointer ever refers to a destroyed
        // object.
        IAnimationManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    // Sets up one layer over the test set and the shared rule system; the count has to match the
    // length of both arrays. A failed ASSERT leaves only this helper and not the test that called
    // it.
    void InitControl(CAnimationControl& control)
    {
        const std::shared_ptr<const CAnimationSet> sets[] = {m_set};
        const std::shared_ptr<CRuleSystem> rules[] = {m_rules};
        ASSERT_TRUE(control.Init(nullptr, "Rig\\rig.skel", 1, sets, rules));
    }

    // The driver of a fresh layer over the test set.
    std::unique_ptr<CAnimationDriverTransition> MakeDriver()
    {
        // The driver gets a plain pointer, so the fixture keeps the manager alive. A second call
        // replaces the manager, and a driver made earlier must not be used after that.
        m_instances = std::make_unique<CSkeletalAnimationInstanceManager>(m_set, m_skeleton);
        auto driver = std::make_unique<CAnimationDriverTransition>();
        driver->Init(m_set, m_skeleton, m_instances.get());
        driver->SetRuleSystem(m_rules);
        return driver;
    }

    CEventSystem m_events;
    NTest::CTempFolder m_root;
    CPathManager m_paths;
    IAnimationManager m_manager;
    std::shared_ptr<CAnimationSet> m_set;
    std::shared_ptr<ISkeleton> m_skeleton;
    std::shared_ptr<CStateMachine> m_machine;
    std::shared_ptr<CRuleSystem> m_rules;
    std::unique_ptr<CSkeletalAnimationInstanceManager> m_instances;
};

TEST_F(AnimationControlTest, PlayModesSetLoopDirectionAndSpeed)
{
    CSkeletalAnimationInstanceManager instances(m_set, m_skeleton);
    struct SCase
    {
        int mode;
        int loopMode;
        float speed;
    };
    // Each row holds the play mode, the expected loop helper mode and the expected speed. Only
    // modes 1 and 4 give loop mode 0. Mode 0 stands still, 1 to 3 run at the entry's speed of 2,
    // and 4 to 6 run at -2.
    const SCase cases[] = {{0, 1, 0.0f},  {1, 0, 2.0f},  {2, 1, 2.0f}, {3, 1, 2.0f},
                           {4, 0, -2.0f}, {5, 1, -2.0f}, {6, 1, -2.0f}};
    for (const SCase& c : cases)
    {
        const auto tracks = instances.GetTrack(AnimationIdString("m" + std::to_string(c.mode)));
        ASSERT_EQ(tracks.size(), 1u) << c.mode;
        EXPECT_EQ(tracks[0]->GetLoopHelper().GetMode(), c.loopMode) << c.mode;
        EXPECT_EQ(tracks[0]->GetControl().GetPlaybackSpeed(), c.speed) << c.mode;
    }
}

TEST_F(AnimationControlTest, TracksOfAnEntrySkipWhatCannotBeHad)
{
    CSkeletalAnimationInstanceManager instances(m_set, m_skeleton);
    // Has to exist before GetTrack is called, or the messages checked below would go unseen.
    NTest::CDiagnostics diagnostics;
    const auto pair = instances.GetTrack(AnimationIdString("pair"));
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_FALSE(pair[0]->IsAdditive());
    EXPECT_TRUE(pair[1]->IsAdditive());
    EXPECT_TRUE(diagnostics.Saw("Failed to aquire animation instance 'Anims\\missing.ban'"));
    // An unknown name gives an empty list and a message, not a failure.
    EXPECT_TRUE(instances.GetTrack(AnimationIdString("no_such")).empty());
    EXPECT_TRUE(diagnostics.Saw("Failed to find animation track 'no_such'"));
}

TEST_F(AnimationControlTest, DriverCrossFadesOverTheTransitionTime)
{
    auto driver = MakeDriver();
    // The first update starts the animation of the initial state, S_IDLE.
    driver->Update(0.0f);
    ASSERT_TRUE(driver->GetCurrentTrack());
    EXPECT_EQ(driver->GetCurrentAnimation(), AnimationIdString("idle"));
    EXPECT_EQ(driver->GetCurrentTrack()->GetControl().GetWeight(), 1.0f)
        << "a transition time of 0 is immediate";
    EXPECT_TRUE(driver->IsBlendFinished());

    // Moves idle off its start, so that walk beginning at 0 proves a restart and not a position
    // carried over.
    driver->GetCurrentTrack()->GetControl().SetLocalTime(0.5f);
    m_rules->SetState(StateIdString("S_WALK"));
    driver->Update(0.0f);
    EXPECT_EQ(driver->GetCurrentAnimation(), AnimationIdString("walk"));
    EXPECT_FLOAT_EQ(driver->GetBlendTime(), 0.4f);
    EXPECT_EQ(driver->GetFadingTracks().size(), 1u);
    EXPECT_EQ(driver->GetLocalTime(), 0.0f) << "transition mode 1 starts at the beginning";
    EXPECT_FALSE(driver->IsBlendFinished());
    float previous = driver->GetCurrentTrack()->GetControl().GetWeight();
    // The fade has only begun: no time has passed since the change.
    EXPECT_LT(previous, 0.01f);
    // One transform for each of the rig's two bones.
    std::vector<NPlatform::SQsTransform> out(2), below(2);
    // Five steps of 0.1 make 0.5 seconds, one step more than the fade of 0.4 needs. The weight may
    // never fall on the way and must end at exactly 1.
    for (int frame = 0; frame < 5; ++frame)
    {
        driver->GetLayerNode()->Sample(0.1f, out, below);
        const float weight = driver->GetCurrentTrack()->GetControl().GetWeight();
        EXPECT_GE(weight, previous);
        previous = weight;
    }
    EXPECT_EQ(previous, 1.0f);
    EXPECT_TRUE(driver->IsBlendFinished());

    // Mode 0 continues at the old normalised position; a target duration
    // stretches that one start.
    driver->GetCurrentTrack()->GetControl().SetLocalTime(0.25f);
    // Stretch lasts 1 second, so a target of 4 seconds gives a speed of 1 / 4 = 0.25. It must be
    // set before the update that starts the animation.
    driver->SetTargetDuration(4.0f);
    m_rules->SetState(StateIdString("S_STRETCH"));
    driver->Update(0.0f);
    // Walk stood at 0.25 of a one-second clip, and stretch has the same length, so both the share
    // and the time are 0.25.
    EXPECT_FLOAT_EQ(driver->GetLocalTime(), 0.25f);
    EXPECT_FLOAT_EQ(driver->GetCurrentTrack()->GetControl().GetPlaybackSpeed(), 0.25f);
    EXPECT_EQ(driver->GetCurrentTrack()->GetControl().GetWeight(), 1.0f);
    m_rules->SetState(StateIdString("S_WALK"));
    driver->Update(0.0f);
    // The target duration was used up by the start before, so walk runs at its own speed again.
    EXPECT_FLOAT_EQ(driver->GetCurrentTrack()->GetControl().GetPlaybackSpeed(), 1.0f);
}

TEST_F(AnimationControlTest, FinishedVariationStartsAnotherAndUnknownStatesPlayNothing)
{
    auto driver = MakeDriver();
    m_rules->SetState(StateIdString("S_FIDGET"));
    driver->Update(0.0f);
    ASSERT_TRUE(driver->GetCurrentTrack());
    const auto first = driver->GetCurrentTrack();
    // The clip lasts half a second, so this puts the play-once track at its end without stepping
    // through it.
    first->GetControl().SetLocalTime(0.5f);
    ASSERT_TRUE(first->IsFinished());
    driver->Update(0.0f);
    // Compares tracks and not names, and asks only for a valid index, so the test holds whichever
    // variation gets chosen.
    EXPECT_NE(driver->GetCurrentTrack(), first);
    EXPECT_GE(driver->GetVariationIndex(), 0);

    // A state without an animation starts nothing and keeps what plays.
    const auto playing = driver->GetCurrentTrack();
    m_rules->SetState(StateIdString("S_NOTHING"));
    driver->Update(0.0f);
    EXPECT_EQ(driver->GetCurrentTrack(), playing);
}

TEST_F(AnimationControlTest, ControlDoesNothingBeforeInitAndAnswersInvalidQueries)
{
    CAnimationControl control;
    // Without Init there are no layers, and each of these calls has to return without touching
    // anything.
    control.UpdateLayers(0.1f);
    control.ExtractRootMotion(0.1f);
    control.ProcessTrackEvents(0.1f);
    control.UpdatePose(0.1f);
    EXPECT_EQ(control.GetLayerCount(), 0u);
    float value = 0.0f;
    EXPECT_FALSE(control.GetAnimationTime(value));
    EXPECT_EQ(control.GetBoneTransform(-1), CMatrix4f());
    // The scale starts at 1, so reading 0 afterwards shows that the call really wrote its answer
    // for the invalid bone.
    CVector3f translation, scale(1, 1, 1);
    CQuaternion rotation;
    control.GetBoneTransformQs(-1, translation, rotation, scale);
    EXPECT_EQ(scale, CVector3f(0, 0, 0));
    EXPECT_EQ(rotation, CQuaternion(0, 0, 0, 1));

    InitControl(control);
    ASSERT_EQ(control.GetLayerCount(), 1u);
    // A new layer has a small weight but no track yet, because no update has run.
    EXPECT_FLOAT_EQ(control.GetLayer(0).weight, 0.001f);
    EXPECT_TRUE(control.IsLayerAnimationFinished(0)) << "a trackless layer";
    // Index 9 lies beyond the single layer. Such a layer counts as finished, has no duration, and
    // the call must not fail.
    EXPECT_TRUE(control.IsLayerAnimationFinished(9));
    EXPECT_FALSE(control.GetAnimationDuration(9, value));
    EXPECT_EQ(control.GetTrackWeight(3), 0.0f);
}

TEST_F(AnimationControlTest, ControlBlendsIntoWalkAndMovesTheRoot)
{
    CAnimationControl control;
    InitControl(control);
    // Lets idle start first, so that the change to walk below is a real cross-fade.
    control.UpdateLayers(0.0f);
    control.UpdatePose(0.0f);
    EXPECT_FALSE(m_rules->IsAnimationFinished());
    m_rules->SetState(StateIdString("S_WALK"));
    // Below any possible weight, so the first comparison passes.
    float previous = -1.0f;
    // Six steps of 0.1 outlast the fade of 0.4 seconds. Root motion is taken before UpdatePose
    // moves the tracks on, in the order a frame uses.
    for (int frame = 0; frame < 6; ++frame)
    {
        control.UpdateLayers(0.1f);
        control.ExtractRootMotion(0.1f);
        control.UpdatePose(0.1f);
        const float weight = control.GetTrackWeight(0);
        EXPECT_GE(weight, previous);
        previous = weight;
    }
    EXPECT_EQ(previous, 1.0f);
    EXPECT_TRUE(control.IsLayerBlendFinished(0));
    EXPECT_GT(control.GetRootTranslation().z, 0.1f);
    // The translation is that of the last step alone, so dividing it by the step of 0.1 must give
    // the velocity.
    EXPECT_NEAR(control.GetRootVelocity().z, control.GetRootTranslation().z / 0.1f, 1e-4f);
    const CVector3f kept = control.GetRootVelocity();
    // A step of no length keeps the last velocity, where dividing by it would give no usable
    // number.
    control.ExtractRootMotion(0.0f);
    EXPECT_EQ(control.GetRootVelocity(), kept);
}

TEST_F(AnimationControlTest, TrackEventsFireOverHalfOpenSteps)
{
    const std::string bytes =
        TrackEventBytes({{0.0f, "tick"}, {0.5f, "tick"}, {1.0f, "tick"}, {0.45f, "a b"}, {0.02f, "tick"}});
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "events.event_trackb");
    CTrackEvents events;
    ASSERT_TRUE(events.Load(stream));
    ASSERT_EQ(events.GetEvents().size(), 5u);

    // Declared before the subscribing objects, so it is destroyed after them and they never hold
    // the address of a dead handler.
    CTrackEventRecorder recorder;
    CSendEvent tick, a, b;
    // The label has to equal kTrackEventLabel, because a channel keeps the first one it is given.
    tick.Resubscribe(&recorder, "tick", "animation_track_event");
    a.Resubscribe(&recorder, "a", "animation_track_event");
    b.Resubscribe(&recorder, "b", "animation_track_event");
    int owner = 0;
    struct SCase
    {
        float time, speed, dt;
        bool looping;
        std::vector<float> expected;
    };
    const SCase cases[] = {
        {0.0f, 1.0f, 0.1f, false, {0.0f, 0.02f}},       // the first frame
        {0.4f, 1.0f, 0.1f, false, {0.45f, 0.45f}},      // both names of "a b", not 0.5
        {0.5f, 1.0f, 0.1f, false, {0.5f}},              // an edge fires once
        {0.95f, 1.0f, 0.1f, true, {0.0f, 0.02f, 1.0f}}, // wrapped part first
        {0.5f, -1.0f, 0.1f, false, {0.45f, 0.45f}},     // backwards: [0.4, 0.5)
    };
    for (const SCase& c : cases)
    {
        recorder.times.clear();
        FireTrackEvents(events, c.time, c.speed, c.dt, 1.0f, c.looping, &owner);
        // Equal lists also prove the order. In the wrapped case the events at 0 and 0.02 of the
        // next cycle come before the one at 1.0.
        EXPECT_EQ(recorder.times, c.expected) << c.time;
    }
    EXPECT_EQ(recorder.owners.back(), &owner);

    // Two bytes short, so the load fails. The five events of the earlier load are gone too,
    // because Load clears before it reads.
    NLibrary::CRamStream damaged(bytes.data(), bytes.size() - 2, "cut.event_trackb");
    EXPECT_FALSE(events.Load(damaged));
    EXPECT_TRUE(events.GetEvents().empty());
}

TEST_F(AnimationControlTest, ControlFiresTheWalkEvents)
{
    CTrackEventRecorder recorder;
    CSendEvent step;
    step.Resubscribe(&recorder, "step", "animation_track_event");
    CAnimationControl control;
    InitControl(control);
    // Set before the first update, so walk starts directly and no idle track plays before it.
    m_rules->SetState(StateIdString("S_WALK"));
    control.UpdateLayers(0.0f);
    ASSERT_TRUE(control.GetLayer(0).driver->GetTrackEvents());
    // Eight steps of 0.125 cover exactly one second, one full cycle. The event at 0 falls in the
    // first step and the one at 0.5 in the fifth, which runs from 0.5 to 0.625.
    for (int frame = 0; frame < 8; ++frame)
    {
        control.ProcessTrackEvents(0.125f);
        control.UpdatePose(0.125f);
    }
    EXPECT_EQ(recorder.times, (std::vector<float>{0.0f, 0.5f}));
    // The ninth step begins the next cycle and fires the event at 0 again.
    control.ProcessTrackEvents(0.125f);
    EXPECT_EQ(recorder.times, (std::vector<float>{0.0f, 0.5f, 0.0f})) << "the loop starts again";
}

// The events fire before the pose moves on, at the speed of that moment; a
// speed changed between the two leaves the loop behind or ahead of where the
// events stopped. Either way each event fires once a cycle, and a loop
// carried over its end fires the end's event before the next cycle's.
TEST_F(AnimationControlTest, ALoopsEventsFireOnceACycleWhateverItsSpeedDoes)
{
    // Replaces the fixture's file before any control starts walk, so the events at 0.5 and 1.0 are
    // the ones that get loaded. The second lies right on the end of the loop.
    m_root.Write("Anims/walk.event_trackb", TrackEventBytes({{0.5f, "step"}, {1.0f, "step"}}));
    struct SCase
    {
        const char* what;
        float before, after; // speeds, switched between the events and the advance of frame `at`
        int at, frames;
    };
    // Steps of 1/8 s: every window edge is exact.
    const SCase cases[] = {
        {"slowing from 1.5 to 1.0", 1.5f, 1.0f, 4, 14},
        {"speeding from 1.0 to 1.5", 1.0f, 1.5f, 3, 10},
        {"1.0 throughout, the end on a frame", 1.0f, 1.0f, 0, 16},
        {"1.5 throughout, over the end", 1.5f, 1.5f, 0, 10},
    };
    for (const SCase& c : cases)
    {
        CTrackEventRecorder recorder;
        CSendEvent step;
        step.Resubscribe(&recorder, "step", "animation_track_event");
        CAnimationControl control;
        InitControl(control);
        m_rules->SetState(StateIdString("S_WALK"));
        control.UpdateLayers(0.0f);
        ASSERT_TRUE(control.GetLayer(0).driver->GetTrackEvents());
        NPlatform::CAnimControl& track = control.GetLayer(0).driver->GetCurrentTrack()->GetControl();
        for (int frame = 0; frame < c.frames; ++frame)
        {
            // In frame `at` the events still see the old speed and the pose already the new one,
            // hence <= here and < below. In all other frames both use the same speed.
            track.SetPlaybackSpeed(frame <= c.at ? c.before : c.after);
            control.ProcessTrackEvents(0.125f);
            track.SetPlaybackSpeed(frame < c.at ? c.before : c.after);
            control.UpdatePose(0.125f);
        }
        EXPECT_EQ(recorder.times, (std::vector<float>{0.5f, 1.0f, 0.5f})) << c.what;
        // The rule system is shared by all cases, so it goes back to idle for the next control.
        m_rules->SetState(StateIdString("S_IDLE"));
    }
}

// Uses no fixture, since it reads the sample folder, and so installs its own event system and path
// manager.
TEST(SampleTrackEvents, WalkEventsLoadBesideTheSampleSet)
{
    CEventSystem eventSystem;
    CEventSystem::SetInstance(&eventSystem);
    CPathManager paths;
    paths.SetMasterRoot(std::string(TERVOK_SAMPLE_DATA_DIR) + "/");
    CPathManager::SetInstance(&paths);
    IAnimationManager manager;
    const std::shared_ptr<CTrackEvents> events =
        manager.GetTrackEvents("Animations\\Player\\walk.event_track");
    // The file has been read by now, and clearing the pointer before the first ASSERT keeps an
    // early return from leaving it set.
    CPathManager::SetInstance(nullptr);
    ASSERT_TRUE(events);
    ASSERT_EQ(events->GetEvents().size(), 3u);
    EXPECT_EQ(events->GetEvents()[1].time, 0.5f);
    // Checked on its own first, because the next line reads through the pointer.
    ASSERT_NE(events->GetSender(1).GetChannels(), nullptr);
    EXPECT_EQ(events->GetSender(1).GetChannels()->size(), 2u) << "\"a b\" names two events";
    // Frees the senders while the event system is still installed.
    events->Clear();
    CEventSystem::SetInstance(nullptr);
}
