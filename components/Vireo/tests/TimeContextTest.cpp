/*
 * Drives time contexts and activity windows through their update functions and reads the results
 * back from the elements' attributes. An update shifts the presentation time by a stored offset,
 * wraps it by play mode and loop time, and stores the local time; a pause holds that time, and a
 * jump waits in kResetTime for the next update. Because the state lives in attributes, the order
 * of calls matters, and absent is not the same as 0 or false. The window tests compare the
 * parent's time with timeoffset and duration.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRNodeState.h"
#include "Kernel/VRTimeContext.h"

#include <optional>

using namespace Vireo;
using namespace Vireo::NTimeContextIndex;
using Vireo::NNodeIndex::kActive;
using Vireo::NNodeIndex::kDuration;
using Vireo::NNodeIndex::kGlobalActive;
using Vireo::NNodeIndex::kTimeActive;
using Vireo::NNodeIndex::kTimeOffset;
using VireoTest::Key;

namespace TimeContextTesting
{
class TimeContextTest : public VireoTest::CPoolChecked
{
protected:
    TimeContextTest() { RegisterAttributeTypes(&m_Hub.GetVariantHeap()); }

    // Appending and setting the parent are separate steps. The parent is set only if the append
    // succeeded, so the two sides of the link agree.
    CElement* Make(const char* className, CElement* parent = nullptr)
    {
        CElement* element = m_Hub.CreateElement(className, 1);
        if (parent && parent->AppendChild(element))
            element->SetParent(parent);
        return element;
    }

    static void SetTime(CElement* element, int32_t index, int32_t value) { element->SetLong(index, &value); }
    // Gives no value when the attribute is absent, which keeps absent apart from a stored 0. The
    // cast back to signed preserves negative offsets such as -300.
    static std::optional<int32_t> Time(const CElement* element, int32_t index)
    {
        uint32_t value = 0;
        if (!element->GetLong(index, &value, -1, nullptr))
            return std::nullopt;
        return int32_t(value);
    }
    static void SetFlag(CElement* element, int32_t index, bool value)
    {
        const BOOLEAN stored = value ? 1 : 0;
        element->SetBool(index, &stored);
    }
    // Absent, false and true are three different results. An absent time-active flag counts as
    // active, and an absent global-active flag means that the answer has to be worked out again.
    static std::optional<bool> Flag(const CElement* element, int32_t index)
    {
        uint8_t value = 0;
        if (!element->GetByte(index, &value, -1, nullptr))
            return std::nullopt;
        return value != 0;
    }

    // One update of a time context at this presentation time: its local time.
    static int32_t Update(CElement* element, int32_t presentationTime)
    {
        int32_t child = 0;
        // One time serves as both time arguments and the return value is dropped, so tests that
        // need the window's answer call UpdateTimeContext themselves.
        UpdateTimeContext(element, &presentationTime, &presentationTime, &child);
        return child;
    }

    CElementHub m_Hub;
};
} // namespace TimeContextTesting

using TimeContextTesting::TimeContextTest;

TEST_F(TimeContextTest, ScenesAndComponentsAreTimeContexts)
{
    EXPECT_TRUE(IsTimeContext(Make("scene")));
    EXPECT_TRUE(IsTimeContext(Make("component")));
    for (const char* className : {"timecontext", "group", "node", "behavior", "memory"})
        EXPECT_FALSE(IsTimeContext(Make(className))) << className;

    // The operations leave every other element alone, even where the class
    // has the attributes.
    for (const char* className : {"timecontext", "camera", "group"})
    {
        CElement* element = Make(className);
        const int32_t time = 300;
        RestartTimeContext(element);
        PauseTimeContext(element);
        ResumeTimeContext(element);
        SetTimeContextTime(element, &time);
        EXPECT_EQ(element->GetAttributeMap()->GetHasValueMask(), 0u) << className;
        EXPECT_FALSE(IsTimeContextPaused(element)) << className;
    }
    // A camera's index 21 is its own "orthographic", not a pause time.
    CElement* camera = Make("camera");
    SetFlag(camera, kPauseTime, true);
    EXPECT_FALSE(IsTimeContextPaused(camera));
    const int32_t presentation = 700;
    EXPECT_EQ(CalculateLocalTime(camera, &presentation), 700);
    EXPECT_EQ(camera->GetAttributeMap()->GetHasValueMask(), uint64_t(1) << kPauseTime);
}

TEST_F(TimeContextTest, LocalTimeFollowsThePlayMode)
{
    struct SCase
    {
        std::optional<int32_t> playMode;
        int32_t loopTime;
        int32_t offset;
        int32_t presentation;
        int32_t local;
    };
    // With a loop of 1000, time 2500 gives 500 when repeating and stays at 1000 when played once.
    // Back and forth, 1500 is on the way down: 2000 - 1500 = 500. In mode 3, time 2500 is past the
    // one trip up and down, so it holds 0. With offset -500, time 100 becomes -400 and is raised
    // to 0.
    const SCase cases[] = {
        {1, 1000, 0, 2500, 500},  {std::nullopt, 1000, 0, 2500, 500}, // absent loops as 1 does
        {0, 1000, 0, 2500, 1000},                                     // play once
        {7, 1000, 0, 2500, 1000}, {2, 1000, 0, 1500, 500},            // on the way down
        {3, 1000, 0, 2500, 0},    {1, 0, 300, 2500, 2800},            // no loop length: shifted only
        {1, 1000, -500, 100, 0},                                      // negative unwrapped time
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "playmode " << c.playMode.value_or(-1) << " at " << c.presentation);
        CElement* scene = Make("scene");
        if (c.playMode)
            SetTime(scene, kPlayMode, *c.playMode);
        SetTime(scene, kLoopTime, c.loopTime);
        SetTime(scene, kTimeOffset, c.offset);
        EXPECT_EQ(Update(scene, c.presentation), c.local);
        EXPECT_EQ(Time(scene, kTime), c.local);
        EXPECT_EQ(Time(scene, kOffset), c.offset) << "taken from timeoffset on first use";
    }
}

TEST_F(TimeContextTest, PauseResumeAndJumps)
{
    // This component has no loop time and no window, so the times below are plain sums and are not
    // wrapped or cut off.
    CElement* component = Make("component");
    EXPECT_EQ(Update(component, 100), 100);

    PauseTimeContext(component);
    EXPECT_TRUE(IsTimeContextPaused(component));
    EXPECT_EQ(Time(component, kPauseTime), 100);
    EXPECT_EQ(Update(component, 500), 100);
    PauseTimeContext(component);
    EXPECT_EQ(Time(component, kPauseTime), 100) << "pausing twice takes nothing new";

    int32_t target = 300;
    SetTimeContextTime(component, &target);
    EXPECT_TRUE(IsTimeContextPaused(component)) << "a paused context stays paused at the new time";
    EXPECT_EQ(Update(component, 550), 300);
    EXPECT_EQ(Time(component, kOffset), 0) << "the pause leaves the anchor alone";

    // The held 300 becomes the starting point of the next update: at 600 the offset is 300 - 600 =
    // -300, so 700 gives 400. The time spent paused is not caught up.
    ResumeTimeContext(component);
    EXPECT_FALSE(IsTimeContextPaused(component));
    EXPECT_EQ(Update(component, 600), 300);
    EXPECT_EQ(Time(component, kResetTime), std::nullopt);
    EXPECT_EQ(Time(component, kOffset), -300);
    EXPECT_EQ(Update(component, 700), 400);

    // A running context jumps at the next update and runs on from there.
    target = 50;
    SetTimeContextTime(component, &target);
    EXPECT_EQ(Time(component, kResetTime), 50);
    EXPECT_EQ(Update(component, 800), 50);
    EXPECT_EQ(Update(component, 810), 60);

    // Pausing with a jump pending holds at the jump's target.
    target = 2000;
    SetTimeContextTime(component, &target);
    PauseTimeContext(component);
    EXPECT_EQ(Time(component, kPauseTime), 2000);
    EXPECT_EQ(Time(component, kResetTime), std::nullopt);
    EXPECT_EQ(Update(component, 900), 2000);
    ResumeTimeContext(component);
    // The anchor is taken here and not at the resume, so 50 later the time is 2050.
    EXPECT_EQ(Update(component, 950), 2000);
    EXPECT_EQ(Update(component, 1000), 2050);

    // A restart also ends a pause.
    PauseTimeContext(component);
    RestartTimeContext(component);
    EXPECT_FALSE(IsTimeContextPaused(component));
    EXPECT_EQ(Update(component, 1200), 0);
    EXPECT_EQ(Update(component, 1250), 50);

    // Never updated: it pauses at 0.
    CElement* fresh = Make("scene");
    PauseTimeContext(fresh);
    EXPECT_EQ(Time(fresh, kPauseTime), 0);
}

TEST_F(TimeContextTest, InitialPlayStateStartsPaused)
{
    CElement* scene = Make("scene");
    SetTime(scene, kInitialPlayState, 1);
    SetTime(scene, kTimeOffset, 250);
    // 0 + 250 = 250, although the call passes 5000. The pause is then held at 0, so the next
    // updates drop from 250 to 0.
    EXPECT_EQ(Update(scene, 5000), 250) << "the first update runs at presentation time 0";
    EXPECT_EQ(Time(scene, kPauseTime), 0);
    // Cleared once used, so that later updates don't start the pause again after a resume.
    EXPECT_EQ(Time(scene, kInitialPlayState), 0);
    EXPECT_EQ(Update(scene, 6000), 0);
    EXPECT_EQ(Update(scene, 7000), 0);
    ResumeTimeContext(scene);
    EXPECT_EQ(Update(scene, 7500), 0);
    EXPECT_EQ(Update(scene, 7600), 100);
}

TEST_F(TimeContextTest, WindowBoundsAreInclusive)
{
    struct SCase
    {
        std::optional<int32_t> timeOffset, duration;
        int32_t parent;
        bool inWindow;
    };
    // A missing timeoffset means no lower bound, so -40 is inside; a missing duration means no
    // end. With 100 and 50 the window runs from 100 to 150, both included. 2147483000 + 1000 is
    // above the largest signed 32-bit value, 2147483647, so the end needs a wider sum to stay
    // after the start.
    const SCase cases[] = {
        {1000, std::nullopt, 999, false},
        {1000, std::nullopt, 1000, true},
        {1000, std::nullopt, 1000000, true},
        {std::nullopt, 500, -40, true},
        {std::nullopt, 500, 500, true},
        {std::nullopt, 500, 501, false},
        {100, 50, 99, false},
        {100, 50, 150, true},
        {100, 50, 151, false},
        {2147483000, 1000, 2147483647, true}, // the end beyond 32 bits does not wrap
        {std::nullopt, std::nullopt, -100000, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.timeOffset.value_or(-1) << "+" << c.duration.value_or(-1) << " at " << c.parent);
        CElement* image = Make("image");
        if (c.timeOffset)
            SetTime(image, kTimeOffset, *c.timeOffset);
        if (c.duration)
            SetTime(image, kDuration, *c.duration);
        EXPECT_EQ(UpdateTimeActive(image, &c.parent), c.inWindow);
        // Inside the window no flag is written, because absent already counts as active; outside,
        // false is stored.
        EXPECT_EQ(Flag(image, kTimeActive), c.inWindow ? std::nullopt : std::optional<bool>(false));
        EXPECT_EQ(IsGlobalActive(image), c.inWindow);
    }
}

TEST_F(TimeContextTest, WindowChangesClearTheSubtreeActivityAndRestart)
{
    CElement* root = Make("scene");
    CElement* component = Make("component", root);
    CElement* group = Make("group", component);
    CElement* leaf = Make("model", group);
    SetTime(component, kTimeOffset, 1000);
    // More than a check: the call stores the answer on the elements from the leaf up to the root,
    // and the clearing below needs those stored values to work on.
    EXPECT_TRUE(IsGlobalActive(leaf));
    group->ResetAttribute(kGlobalActive, -1); // a gap the clearing must go past

    int32_t parent = 500;
    int32_t child = 0;
    EXPECT_FALSE(UpdateTimeContext(component, &parent, &parent, &child));
    EXPECT_EQ(child, 1500) << "an element outside its window still gets its time";
    EXPECT_EQ(Flag(component, kTimeActive), false);
    EXPECT_EQ(Flag(component, kGlobalActive), std::nullopt);
    EXPECT_EQ(Flag(leaf, kGlobalActive), std::nullopt);
    // The clearing goes down from the component, so the root keeps its stored answer.
    EXPECT_EQ(Flag(root, kGlobalActive), true);
    // Asking again works the answer out from the closed window and stores false on the leaf, which
    // the next update must leave in place.
    EXPECT_FALSE(IsGlobalActive(leaf));
    EXPECT_FALSE(UpdateTimeContext(component, &parent, &parent, &child));
    EXPECT_EQ(Flag(leaf, kGlobalActive), false) << "no change, nothing cleared";
    PauseTimeContext(component);

    // Entering the window restarts it, paused or not, from the next update.
    parent = 1000;
    EXPECT_TRUE(UpdateTimeContext(component, &parent, &parent, &child));
    EXPECT_EQ(Flag(component, kTimeActive), std::nullopt);
    EXPECT_FALSE(IsTimeContextPaused(component));
    EXPECT_EQ(Time(component, kResetTime), 0);
    EXPECT_TRUE(IsGlobalActive(leaf));
    // The restart set at 1000 is used up here, so 1016 becomes time 0.
    parent = 1016;
    EXPECT_TRUE(UpdateTimeContext(component, &parent, &parent, &child));
    EXPECT_EQ(child, 0);

    // A group's children run on its parent's time.
    parent = 1234;
    EXPECT_TRUE(UpdateTimeContext(group, &parent, &parent, &child));
    EXPECT_EQ(child, 1234);
}

TEST_F(TimeContextTest, InactiveElementsAreLeftAlone)
{
    CElement* image = Make("image");
    SetFlag(image, kActive, false);
    SetTime(image, kTimeOffset, 1000);
    SetFlag(image, kGlobalActive, true);
    const int32_t parent = 0;
    // Time 0 is before the window's start at 1000, but with active false the update answers false
    // without storing a time-active flag, and it leaves the old global-active value alone.
    EXPECT_FALSE(UpdateTimeActive(image, &parent));
    EXPECT_EQ(Flag(image, kTimeActive), std::nullopt);
    EXPECT_EQ(Flag(image, kGlobalActive), true);
}

// Classes outside "asset" have other attributes at the window's indices:
// the update reads and writes none of them.
TEST_F(TimeContextTest, WindowAppliesToAssetsOnly)
{
    const int32_t parent = 0;
    CElement* track = Make("animationtrack");
    track->SetLong(Key("atkeycount"), &parent);
    CElement* buffer = Make("buffer");
    // Read as a window start, 1000 would put time 0 outside and the update would return false.
    SetTime(buffer, Key("bufferindex"), 1000);
    for (CElement* element : {track, buffer})
    {
        const uint64_t before = element->GetAttributeMap()->GetHasValueMask();
        EXPECT_TRUE(UpdateTimeActive(element, &parent)) << element->GetClassRecord()->name;
        EXPECT_EQ(element->GetAttributeMap()->GetHasValueMask(), before);
    }
    EXPECT_EQ(Time(track, Key("atkeycount")), 0);

    CElement* inactiveTrack = Make("animationtrack");
    SetFlag(inactiveTrack, kActive, false);
    EXPECT_FALSE(UpdateTimeActive(inactiveTrack, &parent)) << "\"active\" is an element attribute";
    // customevent has no active attribute, and an element without one counts as active.
    EXPECT_TRUE(UpdateTimeActive(Make("customevent"), &parent));

    // The default is written for assets only.
    EnsureTimeActiveDefault(track);
    EXPECT_EQ(Time(track, Key("atkeycount")), 0);
    CElement* image = Make("image");
    EnsureTimeActiveDefault(image);
    EXPECT_EQ(Flag(image, kTimeActive), true);
    SetFlag(image, kTimeActive, false);
    // A stored false must survive, since the default is meant for an absent flag; otherwise a
    // closed window would open.
    EnsureTimeActiveDefault(image);
    EXPECT_EQ(Flag(image, kTimeActive), false);
}
