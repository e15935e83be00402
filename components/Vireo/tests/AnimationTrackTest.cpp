/*
 * Checks how key-frame tracks are evaluated, and how track values and velocities are written to
 * elements, on a bare element hub with no kernel or frame clock. Evaluation tests turn an SKeys
 * into a track element with MakeTrack and read it through At. The writing tests skip the track and
 * hand numbers straight to ApplyTrackValue or ApplyVelocity, then read the attribute back. Where
 * it matters whether a write happened at all, an SCounter is registered as a hub trigger. Such a
 * test removes its trigger before it returns, because counter and listener live on its stack.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRAnimationTrack.h"
#include "Kernel/VRAnimationTrackContext.h"
#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

using namespace Vireo;
using VireoTest::Key;

namespace
{
// The arrays may differ in length on purpose. A well-formed set has one time per value and one c1
// and c2 per segment, so one fewer than the values.
struct SKeys
{
    std::vector<int32_t> times;
    std::vector<float> values;
    std::vector<float> c1;
    std::vector<float> c2;
};

// Straight segments between the values.
SKeys LinearKeys(std::vector<int32_t> times, std::vector<float> values)
{
    SKeys keys{times, values, {}, {}};
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty list.
    for (size_t i = 0; i + 1 < values.size(); ++i)
    {
        // Control values at one and two thirds of the way make the cubic a straight line in time:
        // for 0 to 10 they are 3.33 and 6.67, and a quarter of the way gives 2.5.
        const float step = (values[i + 1] - values[i]) / 3.0f;
        keys.c1.push_back(values[i] + step);
        keys.c2.push_back(values[i] + 2 * step);
    }
    return keys;
}

// Count is static so that it fits the trigger's plain function pointer; the counter itself arrives
// through userData and must outlive the registration.
struct SCounter
{
    int m_Calls = 0;
    static void Count(CElement*, const uint32_t*, void* userData)
    {
        ++static_cast<SCounter*>(userData)->m_Calls;
    }
};
} // namespace

class AnimationTrackTest : public VireoTest::CPoolChecked
{
protected:
    // Runs before each test body, so the attribute types are registered before the first element
    // is created.
    AnimationTrackTest() { RegisterAttributeTypes(&m_Hub.GetVariantHeap()); }

    // The count defaults to the number of values, not of times, and can be overridden so that it
    // disagrees with the arrays.
    CElement* MakeTrack(const SKeys& keys, std::optional<int32_t> count = std::nullopt)
    {
        CElement* track = m_Hub.CreateElement("animationtrack", 1);
        const int32_t keyCount = count.value_or(int32_t(keys.values.size()));
        track->SetLong(Key("atkeycount"), &keyCount);
        track->GetAttributeMap()->SetLongArray(Key("atkeytime"), keys.times.data(),
                                               int32_t(keys.times.size()), true);
        track->SetFloatArray(Key("atkeyvalue"), keys.values.data(), int32_t(keys.values.size()));
        track->SetFloatArray(Key("atkeyc1"), keys.c1.data(), int32_t(keys.c1.size()));
        track->SetFloatArray(Key("atkeyc2"), keys.c2.data(), int32_t(keys.c2.size()));
        return track;
    }

    // Keeps "no value" apart from a value of 0, which a bare float result could not do.
    static std::optional<float> At(const CElement* track, int32_t time)
    {
        float value = 0.0f;
        if (!EvaluateAnimationTrack(track, &time, &value))
            return std::nullopt;
        return value;
    }

    static void SetVector(CElement* element, const char* name, float x, float y, float z)
    {
        // The stored form of a vector is four floats; the last one is padding here.
        const float value[4] = {x, y, z, 0};
        element->SetVector4(Key(name), value);
    }

    // An empty result means the element has no such value, as opposed to a vector of zeros.
    static std::vector<float> Vector(const CElement* element, const char* name)
    {
        float value[4] = {};
        if (!element->GetVector4(Key(name), value, 1, nullptr))
            return {};
        return {value[0], value[1], value[2]};
    }

    CElementHub m_Hub;
};

TEST_F(AnimationTrackTest, BezierSegmentValues)
{
    // Keys 0 -> 10 over a second with linear control values, and the same
    // keys with the control values at the ends (an ease-in curve).
    const CElement* linear = MakeTrack(LinearKeys({0, 1000}, {0, 10}));
    const CElement* eased = MakeTrack({{0, 1000}, {0, 10}, {0}, {10}});
    struct SCase
    {
        int32_t time;
        float linear;
        float eased;
    };
    // The eased value at 250 is 3 * 0.75 * 0.25² * 10 + 0.25³ * 10 = 1.40625 + 0.15625 = 1.5625.
    // Times before the first key and after the last hold the end values.
    const SCase cases[] = {
        {-100, 0, 0}, {0, 0, 0}, {250, 2.5f, 1.5625f}, {500, 5, 5}, {1000, 10, 10}, {1500, 10, 10},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.time);
        ASSERT_TRUE(At(linear, c.time));
        EXPECT_FLOAT_EQ(*At(linear, c.time), c.linear);
        ASSERT_TRUE(At(eased, c.time));
        EXPECT_FLOAT_EQ(*At(eased, c.time), c.eased);
    }
}

TEST_F(AnimationTrackTest, SegmentsAreChosenByKeyTime)
{
    // Segments of unequal length show that progress is measured within each one: 200 is halfway
    // from 100 to 300, so the value is halfway from 10 back to 0.
    const CElement* track = MakeTrack(LinearKeys({0, 100, 300}, {0, 10, 0}));
    EXPECT_FLOAT_EQ(*At(track, 50), 5.0f);
    EXPECT_FLOAT_EQ(*At(track, 100), 10.0f);
    EXPECT_FLOAT_EQ(*At(track, 200), 5.0f);
    EXPECT_FLOAT_EQ(*At(track, 400), 0.0f);

    // Two keys at the same time: the segment between them yields nothing.
    const CElement* jump = MakeTrack(LinearKeys({0, 0, 100}, {3, 0, 8}));
    // A time before the first key falls to the first segment, which has no length here, so there
    // is no value rather than a division by zero.
    EXPECT_FALSE(At(jump, -5));
    ASSERT_TRUE(At(jump, 50));
    // The segment from the second key runs from 0 to 8 over 100 ms, so its middle is 4; the 3 of
    // the first key plays no part.
    EXPECT_FLOAT_EQ(*At(jump, 50), 4.0f);
}

TEST_F(AnimationTrackTest, TracksWithoutEnoughKeysYieldNothing)
{
    // One key, whatever the arrays hold.
    EXPECT_FALSE(At(MakeTrack(LinearKeys({0, 100}, {1, 2}), 1), 50));
    EXPECT_FALSE(At(MakeTrack(LinearKeys({0, 100}, {1, 2}), 0), 50));
    EXPECT_FALSE(At(MakeTrack(LinearKeys({0, 100}, {1, 2}), -3), 50));
    // No count at all.
    CElement* uncounted = MakeTrack(LinearKeys({0, 100}, {1, 2}));
    // The arrays stay complete, so the missing count alone makes the evaluation fail.
    uncounted->ResetAttribute(Key("atkeycount"), -1);
    EXPECT_FALSE(At(uncounted, 50));
    // No control values.
    EXPECT_FALSE(At(MakeTrack({{0, 100}, {1, 2}, {}, {}}), 50));
}

TEST_F(AnimationTrackTest, ShortKeyArraysAreReadOnlyAsFarAsTheyGo)
{
    // A count of 5 over arrays of three keys: the track ends at the third key.
    const CElement* longCount = MakeTrack(LinearKeys({0, 100, 200}, {0, 10, 20}), 5);
    EXPECT_FLOAT_EQ(*At(longCount, 150), 15.0f);
    EXPECT_FLOAT_EQ(*At(longCount, 5000), 20.0f);

    // Times for two keys only: the values after the second are never read.
    SKeys shortTimes = LinearKeys({0, 100, 200}, {0, 10, 20});
    shortTimes.times.resize(2);
    const CElement* clamped = MakeTrack(shortTimes, 3);
    // 150 is past the last usable key, so the track holds the second value, 10, instead of moving
    // on towards 20.
    EXPECT_FLOAT_EQ(*At(clamped, 150), 10.0f);

    // Control values for the first segment only.
    SKeys shortControls = LinearKeys({0, 100, 200}, {0, 10, 20});
    shortControls.c2.resize(1);
    // The second segment has a c1 but no c2. It is dropped, and the track holds 10, the end of the
    // first segment, where a full track would give 15.
    EXPECT_FLOAT_EQ(*At(MakeTrack(shortControls), 150), 10.0f);
}

TEST_F(AnimationTrackTest, KeyArraysComeFromTheNearestAncestor)
{
    // The parent gives the key times; the values and control values are the track's own.
    CElement* shared = MakeTrack(LinearKeys({0, 2000}, {0, 10}));
    SKeys own = LinearKeys({}, {100, 200});
    own.times.clear();
    CElement* track = MakeTrack(own);
    // The track's own times must be removed for the lookup to go on to the parent.
    track->ResetAttribute(Key("atkeytime"), -1);
    ASSERT_TRUE(shared->AppendChild(track));
    track->SetParent(shared);
    // A quarter of the parent's 2000 ms gives 100 + 0.25 * 100 = 125. Had the values come from the
    // parent too, the result would be 2.5.
    EXPECT_FLOAT_EQ(*At(track, 500), 125.0f);
    // The count is the track's own only.
    track->ResetAttribute(Key("atkeycount"), -1);
    // The parent still has a count of 2, yet it is not used.
    EXPECT_FALSE(At(track, 500));
}

TEST_F(AnimationTrackTest, ExtremeTimesStayDefined)
{
    // The distance between these keys is 2^32 - 1, which does not fit in 32 signed bits, so the
    // subtraction has to be done in a wider type.
    const CElement* track = MakeTrack(LinearKeys({INT32_MIN, INT32_MAX}, {0, 10}));
    EXPECT_NEAR(*At(track, 0), 5.0f, 1e-5f);
    EXPECT_FLOAT_EQ(*At(track, INT32_MAX), 10.0f);
}

TEST_F(AnimationTrackTest, VectorTrackChangesOneComponentWhenItDiffers)
{
    CElement* node = m_Hub.CreateElement("model", 1);
    SCounter writes;
    CElementAttributeTrigger listener{&SCounter::Count, &writes};
    // The trigger names the node class while the element is a model: writes to a model reach
    // listeners registered for node.
    const uint32_t nodeKey = NClassName::k_node;
    const uint32_t position = 17;
    m_Hub.RegisterTrigger(&nodeKey, &position, &listener);

    // No value of its own: nothing.
    CAnimationTrackContext::ApplyTrackValue(node, 17, 1, 4.0f);
    EXPECT_TRUE(Vector(node, "position").empty());
    EXPECT_EQ(writes.m_Calls, 0);

    SetVector(node, "position", 1, 2, 3);
    // Setting the starting value is itself a write the listener may hear, so the count starts
    // again from here.
    writes.m_Calls = 0;
    CAnimationTrackContext::ApplyTrackValue(node, 17, 1, 4.0f);
    EXPECT_EQ(Vector(node, "position"), (std::vector<float>{1, 4, 3}));
    EXPECT_EQ(writes.m_Calls, 1);
    CAnimationTrackContext::ApplyTrackValue(node, 17, 1, 4.0f); // unchanged
    // Component 3 is refused although four floats are stored; only x, y and z can be animated.
    CAnimationTrackContext::ApplyTrackValue(node, 17, 3, 9.0f); // no such component
    CAnimationTrackContext::ApplyTrackValue(node, 17, -1, 9.0f);
    EXPECT_EQ(writes.m_Calls, 1);
    EXPECT_EQ(Vector(node, "position"), (std::vector<float>{1, 4, 3}));
    m_Hub.RemoveAttributeListener(&nodeKey, &position, &listener);
}

TEST_F(AnimationTrackTest, ScalarAndColourValues)
{
    CElement* camera = m_Hub.CreateElement("camera", 1);
    CElement* component = m_Hub.CreateElement("component", 1);
    CElement* light = m_Hub.CreateElement("light", 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct SCase
    {
        CElement* target;
        const char* attribute;
        float value;
        uint32_t expected; // the stored four bytes
    };
    // The cases share their targets, so each one overwrites the result of the case before it.
    // Unlike the vector and colour targets, these get no starting value, and the track value is
    // stored all the same. 2^32 + 512 is exactly representable as a float, and its low 32 bits are
    // 512.
    const SCase cases[] = {
        {component, "slide", -2.7f, uint32_t(-2)},        // signed: toward zero
        {component, "slide", 3e10f, uint32_t(INT32_MAX)}, // beyond the range: its end
        {component, "slide", nan, 0},
        {camera, "rotationorder", -1.5f, 0xFFFFFFFFu}, // unsigned: low bits of the 64-bit value
        {camera, "rotationorder", 4294967296.0f + 512.0f, 512},
        {camera, "fov", 1.25f, 0x3FA00000u}, // float as it is
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.attribute << " " << c.value);
        CAnimationTrackContext::ApplyTrackValue(c.target, Key(c.attribute), 0, c.value);
        const void* value = c.target->GetValuePtr(Key(c.attribute), nullptr, 1);
        ASSERT_NE(value, nullptr);
        uint32_t stored = 0;
        std::memcpy(&stored, value, 4);
        EXPECT_EQ(stored, c.expected);
    }

    // Colours: one byte, no clamping to 255; no own value, nothing.
    CAnimationTrackContext::ApplyTrackValue(light, Key("diffuse"), 1, 300.0f);
    EXPECT_FALSE(light->HasAttribute(Key("diffuse"), 1, nullptr));
    const UINT32 grey = 0x80808080u;
    light->SetColor(Key("diffuse"), &grey);
    CAnimationTrackContext::ApplyTrackValue(light, Key("diffuse"), 1, 300.0f);
    CAnimationTrackContext::ApplyTrackValue(light, Key("diffuse"), 4, 300.0f);
    uint32_t color = 0;
    light->GetLong(Key("diffuse"), &color, 1, nullptr);
    // 300 is 0x12C, of which the low byte 0x2C is kept. Component 1 is the second-lowest byte, and
    // component 4 does not exist and changes nothing.
    EXPECT_EQ(color, 0x80802C80u);
}

TEST_F(AnimationTrackTest, ArrayValuesStayInsideTheArray)
{
    CElement* track = m_Hub.CreateElement("animationtrack", 1);
    const float values[3] = {1, 2, 3};
    track->SetFloatArray(Key("atkeyvalue"), values, 3);
    CElement* buffer = m_Hub.CreateElement("modelbuffer", 1);
    const UINT8 bytes[2] = {5, 6};
    buffer->SetUCharArray(Key("bufferdata"), bytes, 2);

    SCounter writes;
    CElementAttributeTrigger listener{&SCounter::Count, &writes};
    const uint32_t trackKey = NClassName::k_animationtrack;
    const uint32_t bufferKey = NClassName::k_modelbuffer;
    const uint32_t floats = 4;
    const uint32_t uchars = 2;
    // Registered after the arrays are filled, so only the writes made by ApplyTrackValue are
    // counted.
    m_Hub.RegisterTrigger(&trackKey, &floats, &listener);
    m_Hub.RegisterTrigger(&bufferKey, &uchars, &listener);

    // Only index 2 lies inside the three floats; an index at or past the end, or a negative one,
    // is ignored and does not grow the array.
    for (int32_t component : {2, 3, 100, -1})
        CAnimationTrackContext::ApplyTrackValue(track, 4, component, 9.0f);
    for (int32_t component : {1, 2, 4, -1})
        CAnimationTrackContext::ApplyTrackValue(buffer, 2, component, 258.9f);
    // The byte already holds 2 after 258.9 was cut to 258 and then to eight bits. The comparison
    // is made on the converted value, so no write follows.
    CAnimationTrackContext::ApplyTrackValue(buffer, 2, 1, 2.0f); // the same as a number
    // One write for the float array and one for the byte array.
    EXPECT_EQ(writes.m_Calls, 2);

    void* stored = nullptr;
    int32_t count = 0;
    ASSERT_TRUE(track->GetArray(4, &stored, &count, 1, nullptr));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(static_cast<float*>(stored)[2], 9.0f);
    int32_t byteCount = 0;
    ASSERT_TRUE(buffer->GetArrayBytes(2, &stored, &byteCount, 1, nullptr));
    ASSERT_EQ(byteCount, 2);
    EXPECT_EQ(static_cast<UINT8*>(stored)[0], 5);
    EXPECT_EQ(static_cast<UINT8*>(stored)[1], 2); // 258 in eight bits

    // No array of its own: nothing.
    CElement* bare = m_Hub.CreateElement("animationtrack", 1);
    CAnimationTrackContext::ApplyTrackValue(bare, 4, 0, 9.0f);
    EXPECT_FALSE(bare->HasAttribute(4, 1, nullptr));
    m_Hub.RemoveAttributeListener(&trackKey, &floats, &listener);
    m_Hub.RemoveAttributeListener(&bufferKey, &uchars, &listener);
}

TEST_F(AnimationTrackTest, VelocitiesMoveNodes)
{
    CElement* model = m_Hub.CreateElement("model", 1);
    const uint32_t positionVelocity = 12;
    const uint32_t rotationVelocity = 16;
    EXPECT_FALSE(HasNonZeroVelocity(model, &positionVelocity));
    EXPECT_FALSE(ApplyVelocity(model, &positionVelocity, 500));

    SetVector(model, "positionvelocity", 0, 10, 0);
    EXPECT_TRUE(HasNonZeroVelocity(model, &positionVelocity));
    // A velocity alone is not enough: the attribute it moves must already have a value.
    EXPECT_FALSE(ApplyVelocity(model, &positionVelocity, 500)); // no position to move
    SetVector(model, "position", 1, 1, 1);
    EXPECT_TRUE(ApplyVelocity(model, &positionVelocity, 500));
    // Ten units a second for 500 ms adds 5 to y, giving 1 + 5 = 6.
    EXPECT_EQ(Vector(model, "position"), (std::vector<float>{1, 6, 1}));

    SetVector(model, "rotationvelocity", 90, 0, -180);
    SetVector(model, "rotation", 0, 0, 0);
    // Rotation velocity is in degrees a second while rotation is stored in radians, so 90 over one
    // second becomes pi / 2.
    EXPECT_TRUE(ApplyVelocity(model, &rotationVelocity, 1000));
    const std::vector<float> rotation = Vector(model, "rotation");
    EXPECT_FLOAT_EQ(rotation[0], float(M_PI / 2));
    EXPECT_FLOAT_EQ(rotation[2], float(-M_PI));

    SetVector(model, "positionvelocity", 0, 0, 0);
    EXPECT_FALSE(HasNonZeroVelocity(model, &positionVelocity));
    const uint32_t scale = 13;
    // Key 13 is neither of the two velocity keys, so nothing is moved and false comes back.
    EXPECT_FALSE(ApplyVelocity(model, &scale, 1000));
}

TEST_F(AnimationTrackTest, VelocityTriggersCoverTheMovingClasses)
{
    SCounter heard;
    CElementAttributeTrigger listener{&SCounter::Count, &heard};
    RegisterVelocityTriggers(&m_Hub, &listener);
    // A null listener must leave the counts below unchanged.
    RegisterVelocityTriggers(&m_Hub, nullptr);

    struct SCase
    {
        const char* className;
        int calls; // per velocity write
    };
    // A component's velocity write is reported twice, so a listener has to tolerate hearing the
    // same change again. A layer's is not reported.
    const SCase cases[] = {
        {"model", 1}, {"camera", 1},      {"light", 1},     {"text", 1},  {"group", 1},
        {"scene", 1}, {"timecontext", 1}, {"component", 2}, {"layer", 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.className);
        CElement* element = m_Hub.CreateElement(c.className, 1);
        heard.m_Calls = 0;
        SetVector(element, "positionvelocity", 1, 0, 0);
        SetVector(element, "rotationvelocity", 1, 0, 0);
        SetVector(element, "position", 1, 0, 0);
        // Three vectors are written but only the two velocities count; the position write must go
        // unheard. For a component that makes 2 * 2 = 4 calls.
        EXPECT_EQ(heard.m_Calls, 2 * c.calls);
    }

    UnregisterVelocityTriggers(&m_Hub, &listener);
    heard.m_Calls = 0;
    // A model was heard once per write above, so silence here shows that the triggers are gone.
    SetVector(m_Hub.CreateElement("model", 1), "positionvelocity", 1, 0, 0);
    EXPECT_EQ(heard.m_Calls, 0);
}
