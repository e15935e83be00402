// The light, outline, cloth and day-cycle objects and the collision effects.
#include "EffectTestSupport.h"

#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "Game/Effects/ClothObject.h"
#include "Game/Effects/CollisionEffectsExtension.h"
#include "Game/Effects/DayCycle.h"
#include "Game/Effects/DynamicLightObject.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Effects/Outline.h"
#include "GameSystem/World/WorldTime.h"
#include "Graphics/LightManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace NEffectObjectsTest
{
using NEffectTest::Key;

CMatrix4f At(float x, float y, float z)
{
    CMatrix4f m;
    m.SetTranslation(CVector3f(x, y, z));
    return m;
}

// Each test runs against its own light manager, installed as the global instance for the length of
// the test. The light under test is held in a member so that TearDown can destroy it at a chosen
// moment.
class DynamicLightTest : public ::testing::Test
{
protected:
    void SetUp() override { NGraphicsEngine::CLightManager::SetInstance(&lights); }
    void TearDown() override
    {
        // The light has to go while the manager is still installed. Members are destroyed only
        // after TearDown, so without this line the light would be destroyed with no manager
        // instance set.
        light.reset();
        NGraphicsEngine::CLightManager::SetInstance(nullptr);
    }

    // The object gets its own shared pointer before its properties are read, and the fixture keeps
    // it alive. The returned reference is good until the next Make or TearDown, as either one
    // replaces or drops the owner.
    template <class T> T& Make(const CPropertyContainer& node)
    {
        auto object = std::make_shared<T>();
        object->SetSelfPointer(object);
        object->SetProperties(node);
        light = object;
        return *object;
    }

    // No timing keys are set here, so each test adds just those it is about and otherwise sees the
    // defaults of the object.
    static CPropertyContainer Node()
    {
        CPropertyContainer node;
        node.SetVec4(Key("diffuse"), CVector4f(1.0f, 0.5f, 0.25f, 1.0f));
        node.SetMatrix(Key("world"), At(3.0f, 4.0f, 5.0f));
        return node;
    }

    NGraphicsEngine::CLightManager lights;
    std::shared_ptr<CDynamicLightObject> light;
};

TEST_F(DynamicLightTest, ALightWithADurationFadesInHoldsFadesOutAndIsGone)
{
    CPropertyContainer node = Node();
    node.SetFloat(Key("duration"), 2.0f);
    CDynamicLightObject& object = Make<CDynamicLightObject>(node);
    EXPECT_EQ(object.GetLight(), nullptr) << "dark until the first update";
    const float dt = 0.05f;
    // A value of -1 means not seen yet, so each time is recorded once, at the first frame that
    // shows the change. A stage that never comes leaves -1 and fails the checks after the loop.
    float full = -1.0f, off = -1.0f, gone = -1.0f;
    // Sixty frames of 0.05 s reach 3.0 s, which leaves room past the expected end at 2.4 s.
    for (int frame = 1; frame <= 60; ++frame)
    {
        const bool keep = object.Update(dt);
        const float t = float(frame) * dt;
        if (full < 0.0f && object.GetIntensity() >= 1.0f)
            full = t;
        if (off < 0.0f && !object.IsOn())
            off = t;
        // The frame that loses the light is also the one in which Update returns false. The loop
        // must stop here, because the lines below dereference the light.
        if (gone < 0.0f && !object.GetLight())
        {
            gone = t;
            EXPECT_FALSE(keep);
            break;
        }
        ASSERT_TRUE(keep) << t;
        const NGraphicsEngine::SLight& lit = *object.GetLight();
        EXPECT_FLOAT_EQ(lit.lightColour[1], 0.5f * object.GetIntensity());
        EXPECT_EQ(lit.position, CVector3f(3.0f, 4.0f, 5.0f));
        EXPECT_TRUE(lit.active);
    }
    // The tolerance is just over one frame of 0.05 s, since a change can only be noticed at a
    // frame boundary and the summed time is subject to rounding.
    EXPECT_NEAR(full, 0.2f, 0.051f);
    EXPECT_NEAR(off, 2.2f, 0.051f);
    EXPECT_NEAR(gone, 2.4f, 0.051f);
}

TEST_F(DynamicLightTest, NoFadeInLightsAtOnceAndTheLightIsGivenTheAttenuationRange)
{
    CPropertyContainer node = Node();
    node.SetFloat(CDynamicLightObject::kFadeInKey, 0.0f);
    node.SetFloat(Key("quadratic_attenuation"), 0.0f);
    node.SetFloat(Key("linear_attenuation"), 1.0f);
    CDynamicLightObject& object = Make<CDynamicLightObject>(node);
    EXPECT_FALSE(object.Update(0.01f)) << "lit, nothing left to do without a duration";
    ASSERT_NE(object.GetLight(), nullptr);
    EXPECT_FLOAT_EQ(object.GetIntensity(), 1.0f);
    EXPECT_NEAR(object.GetLight()->range, 3.0f, 1e-4f) << "1 / (1 + d) = 0.25";
    object.SwitchOff();
    // Only the fade-in was set to zero, so the default fade-out still applies: after 0.1 s the
    // light is still fading, and at 0.2 s it is gone and Update returns false.
    EXPECT_TRUE(object.Update(0.1f));
    EXPECT_FALSE(object.Update(0.1f));
    EXPECT_EQ(object.GetLight(), nullptr);
    object.SwitchOn();
    // Switching on alone does not light anything, even with a fade-in of zero; the intensity stays
    // at 0 until an update runs.
    EXPECT_FLOAT_EQ(object.GetIntensity(), 0.0f);
}

// The phase timer starts from zero at each change and the overshoot is not carried over. With
// steps of 0.06 s, a 0.2 s fade takes four frames (0.24 s) and the 1.0 s dark time takes seventeen
// (1.02 s), so the dark phase entered at frame 9 ends at frame 26.
TEST_F(DynamicLightTest, AFlasherCyclesInOutAndDark)
{
    CDynamicLightFlasher& flasher = Make<CDynamicLightFlasher>(Node());
    EXPECT_FLOAT_EQ(flasher.GetDarkTime(), 1.0f);
    std::vector<std::pair<int, int>> phases; // (frame, phase) at each change
    int last = flasher.GetPhase();
    for (int frame = 1; frame <= 40; ++frame)
    {
        EXPECT_TRUE(flasher.Update(0.06f));
        if (flasher.GetPhase() != last)
            phases.emplace_back(frame, last = flasher.GetPhase());
    }
    // 0.2 s in, no hold (duration -1), 0.2 s out, 1.0 s dark, and again.
    const std::vector<std::pair<int, int>> expected = {{4, 1}, {5, 2}, {9, 3}, {26, 0}, {30, 1}, {31, 2}, {35, 3}};
    EXPECT_EQ(phases, expected);
    // Frame 40 lies in the dark phase that began at frame 35 and would last until frame 52. The
    // ten frames allowed below end at frame 50, so the return to the first phase can only come
    // from switching off.
    flasher.SwitchOff();
    bool keep = true;
    for (int frame = 0; frame < 10 && keep; ++frame)
        keep = flasher.Update(0.06f);
    EXPECT_FALSE(keep);
    EXPECT_EQ(flasher.GetPhase(), CDynamicLightFlasher::E_FADING_IN);
    EXPECT_EQ(flasher.GetLight(), nullptr);
}

// The colour channels go through the linearising curve, which keeps 0 and 255 and takes 128 down
// to 55. Opacity is only scaled: 0.5 * 255 = 127.5, cut to 127.
TEST(OutlineTest, ColourIsLinearisedWidthClampedAndAbsentKeysHide)
{
    EXPECT_EQ(COutline::LinearColourByte(128.0f), 55);
    EXPECT_EQ(COutline::LinearColourByte(255.0f), 255);
    EXPECT_EQ(COutline::LinearColourByte(0.0f), 0);
    // The stored width is limited to 0..255 and does not wrap: 300 gives 255, where keeping only
    // the low byte would give 44.
    const struct
    {
        int width, stored;
    } widths[] = {{300, 255}, {-4, 0}, {12, 12}};
    for (const auto& c : widths)
    {
        CPropertyContainer node;
        node.SetInt(Key("width"), c.width);
        node.SetVec3(Key("color"), CVector3f(128.0f, 255.0f, 0.0f));
        node.SetFloat(Key("opacity"), 0.5f);
        // A value other than 1 is used on purpose, to show that visibility is not a comparison
        // with 1.
        node.SetInt(Key("visible"), 2);
        COutline outline;
        outline.SetProperties(node);
        EXPECT_EQ(outline.GetWidth(), c.stored) << c.width;
        EXPECT_EQ(outline.GetColour()[0], 55);
        EXPECT_EQ(outline.GetColour()[1], 255);
        EXPECT_EQ(outline.GetColour()[3], 127);
        EXPECT_TRUE(outline.IsVisible());
    }
    // With no keys the outline is hidden and has no width, yet its alpha is fully opaque, so a
    // missing opacity does not mean transparent.
    COutline bare;
    bare.SetProperties(CPropertyContainer());
    EXPECT_EQ(bare.GetWidth(), 0);
    EXPECT_FALSE(bare.IsVisible());
    EXPECT_EQ(bare.GetColour()[3], 255);
    EXPECT_FALSE(bare.Update(0.1f));
}

// The first followed matrix fixes the offset (10, 2, 0) - (4, 0, 0) = (6, 2, 0). The second, at
// (5, 1, -3), then puts the cloth at (11, 3, -3).
TEST(ClothObjectTest, KeepsItsPlaceRelativeToTheFirstMatrixItFollows)
{
    CPropertyContainer node;
    node.SetMatrix(Key("world"), At(10.0f, 2.0f, 0.0f));
    // Only the width is given, so the height of 16 and the texture name checked below are
    // defaults.
    node.SetInt(CClothObject::kGridWidthKey, 8);
    CClothObject cloth;
    cloth.SetProperties(node);
    EXPECT_EQ(cloth.GetGridWidth(), 8);
    EXPECT_EQ(cloth.GetGridHeight(), 16);
    EXPECT_EQ(cloth.GetDiffuseTexture(), "flag.dds");
    CMatrix4f world;
    ASSERT_TRUE(cloth.GetTransform(world));
    EXPECT_EQ(world.GetTranslation(), CVector3f(10.0f, 2.0f, 0.0f)) << "no matrix yet: its own world";
    EXPECT_TRUE(cloth.Update(0.1f));

    cloth.Follow(At(4.0f, 0.0f, 0.0f));
    EXPECT_TRUE(cloth.IsOffsetKnown());
    cloth.GetTransform(world);
    EXPECT_EQ(world.GetTranslation(), CVector3f(10.0f, 2.0f, 0.0f)) << "the first matrix only fixes the offset";
    cloth.Follow(At(5.0f, 1.0f, -3.0f));
    cloth.GetTransform(world);
    EXPECT_EQ(world.GetTranslation(), CVector3f(11.0f, 3.0f, -3.0f));
}

// The tests read and write the fields of this clock directly, while the cycle reaches the same
// clock through the global instance.
class DayCycleTest : public ::testing::Test
{
protected:
    void SetUp() override { CWorldTime::SetInstance(&time); }
    void TearDown() override { CWorldTime::SetInstance(nullptr); }
    CWorldTime time;
};

TEST_F(DayCycleTest, SettingTime25GivesOneOClockTheNextDay)
{
    CPropertyContainer node;
    node.SetFloat(CDayCycle::kSetTimeKey, 25.0f);
    // The clock starts at a pace other than 1, so the check after Apply proves that a cycle
    // without a scale key really writes 1.
    time.timeScale = 3.0f;
    {
        // The inner scope destroys the cycle while the clock is still installed, so the effect of
        // its destructor can be checked afterwards.
        CDayCycle cycle;
        cycle.SetProperties(node);
        EXPECT_FLOAT_EQ(cycle.GetTimeScale(), 1.0f) << "no key: the clock's normal pace";
        const int day = time.day;
        cycle.Apply();
        EXPECT_FLOAT_EQ(time.timeOfDay, 1.0f);
        EXPECT_EQ(time.day, day + 1);
        EXPECT_FLOAT_EQ(time.timeScale, 1.0f);
        cycle.Pause();
        EXPECT_FALSE(time.running);
        cycle.Start();
        EXPECT_TRUE(time.running);
        // The pace is changed behind the cycle's back. Without this it would already be 1 and the
        // check after the scope would pass even if the destructor did nothing.
        time.timeScale = 4.0f;
    }
    EXPECT_FLOAT_EQ(time.timeScale, 1.0f) << "a cycle of normal pace resets the speed when it goes";
}

TEST_F(DayCycleTest, AddedTimeAndScaleAndNormalSpeed)
{
    CPropertyContainer node;
    node.SetFloat(CDayCycle::kAddTimeKey, 2.5f);
    node.SetFloat(CDayCycle::kTimeScaleKey, 6.0f);
    // Adding 2.5 h to 22.0 gives 24.5, which wraps past midnight to 0.5.
    time.timeOfDay = 22.0f;
    CDayCycle cycle;
    cycle.SetProperties(node);
    cycle.Apply();
    EXPECT_FLOAT_EQ(time.timeOfDay, 0.5f);
    EXPECT_FLOAT_EQ(time.timeScale, 6.0f);
    // NormalSpeed writes 1 even though this cycle's own scale is 6.
    cycle.NormalSpeed();
    EXPECT_FLOAT_EQ(time.timeScale, 1.0f);
}

// ---------------------------------------------------------------- collision effects

class CollisionEffectsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CEffectSystem::SetInstance(&effects);
        // Plays until released; released at once once asked.
        effects.AddDescription(NEffectTest::AreaDamageEffect(7, 0.0f));
    }
    void TearDown() override { CEffectSystem::SetInstance(nullptr); }

    // One frame: the report, the column timers, the effect system.
    void Frame(CCollisionEffectsExtension::EColumn column, float strength, float dt)
    {
        // An impact has its own entry point, which takes only strength and matrix; the other
        // columns go through PlayEffect with two more numbers.
        if (column == CCollisionEffectsExtension::E_IMPACT)
            extension.PlayImpact(strength, CMatrix4f());
        else
            extension.PlayEffect(column, 2, 3, strength, CMatrix4f());
        extension.Update(dt);
        // The effect system runs last, so an effect started by this frame's report is already
        // advanced by dt in the same frame.
        effects.Update(dt);
    }

    CEffectSystem effects;
    // Declared after the effect system, so it is destroyed first and lets go of the effects in its
    // columns before the system goes.
    CCollisionEffectsExtension extension;
};

// Reading succeeds as soon as one column has an effect id. A column without keys keeps effect id
// -1 and input id 0, and reports to it are ignored.
TEST_F(CollisionEffectsTest, ReadingFindsTheColumnsAndAnAbsentOneNeverPlays)
{
    CPropertyContainer none;
    EXPECT_FALSE(extension.ReadProperties(none));
    CPropertyContainer node;
    node.SetInt(Key("collision_effect_id_roll"), 7);
    node.SetInt(Key("collision_effect_input_size_id_roll"), 3);
    EXPECT_TRUE(extension.ReadProperties(node));
    EXPECT_EQ(extension.GetColumn(CCollisionEffectsExtension::E_ROLL).inputId, 3);
    EXPECT_EQ(extension.GetColumn(CCollisionEffectsExtension::E_IMPACT).inputId, 0);
    EXPECT_EQ(extension.GetEffectId(CCollisionEffectsExtension::E_SLIDE), -1);
    for (int frame = 0; frame < 5; ++frame)
        Frame(CCollisionEffectsExtension::E_SLIDE, 1.0f, 0.1f);
    EXPECT_EQ(extension.GetPlayCount(CCollisionEffectsExtension::E_SLIDE), 0);
}

TEST_F(CollisionEffectsTest, ARollReportedEveryFrameIsReleasedAfterHalfASecondAndRestartsOnlyOnceEnded)
{
    CPropertyContainer node;
    node.SetInt(Key("collision_effect_id_roll"), 7);
    extension.ReadProperties(node);
    const auto roll = CCollisionEffectsExtension::E_ROLL;
    // 0.125 is exact in binary, so four frames make exactly 0.5 s and the fifth makes 0.625 s.
    // Release in the fifth frame shows that the limit must be passed, not just reached.
    const float dt = 0.125f;
    Frame(roll, 1.0f, dt);
    const std::shared_ptr<CEffect> first = extension.GetColumn(roll).effect;
    ASSERT_NE(first, nullptr);
    int released = -1, restarted = -1;
    for (int frame = 1; frame <= 12; ++frame)
    {
        Frame(roll, 1.0f, dt);
        const int state = extension.GetColumn(roll).state;
        if (released < 0 && state == CCollisionEffectsExtension::E_RELEASING)
            released = frame;
        if (restarted < 0 && extension.GetPlayCount(roll) == 2)
            restarted = frame;
        // The start frame already advanced the effect once, hence frame + 1: after loop frame 1
        // its time is 0.25 s. A repeated report that restarted it would set this back.
        if (released < 0)
        {
            EXPECT_NEAR(first->GetTime(), float(frame + 1) * dt, 1e-4f) << "the effect keeps the frame's pace";
        }
    }
    EXPECT_EQ(released, 5) << "the timer passes 0.5 s in the fifth frame after the start";
    EXPECT_GT(restarted, released);
    EXPECT_EQ(extension.GetColumn(roll).effect, first) << "the column's effect is played again";
}

// Both reports come with no update between them. The second joins the running play, so the count
// stays 1 and input 4 keeps the larger of 5 and 3.
TEST_F(CollisionEffectsTest, AWeakerImpactKeepsTheStrongerInput)
{
    CPropertyContainer node;
    node.SetInt(Key("collision_effect_id_impact"), 7);
    node.SetInt(Key("collision_effect_input_size_id_impact"), 4);
    extension.ReadProperties(node);
    extension.PlayImpact(5.0f, CMatrix4f());
    extension.PlayImpact(3.0f, CMatrix4f());
    const std::shared_ptr<CEffect>& effect = extension.GetColumn(CCollisionEffectsExtension::E_IMPACT).effect;
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(effect->GetImplementation().GetInputs().at(4), 5.0f);
    EXPECT_TRUE(extension.IsImpactActive());
    EXPECT_EQ(extension.GetPlayCount(CCollisionEffectsExtension::E_IMPACT), 1);
}
} // namespace NEffectObjectsTest
