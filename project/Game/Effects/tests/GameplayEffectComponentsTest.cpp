/*
 * Starts effects of a single component and checks what they do to the camera, damage and lights.
 * SingleComponentEffect builds a description in memory; the test hands it to a CEffect, starts it
 * and reads the result from a manager or from the instance the effect holds. The fixture puts its
 * own managers behind the global instances, because the components reach them there, and restores
 * the previous ones afterwards. Where position matters, the transform is set before Start.
 */
#include "EffectTestSupport.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Effects/AreaDamageComponent.h"
#include "Game/Effects/CameraShakeComponent.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Effects/ForcePulseComponent.h"
#include "Game/Effects/LightSourceComponent.h"
#include "Game/WorldObjects/AreaDamage.h"
#include "Graphics/CameraManager.h"
#include "Graphics/LightManager.h"

#include <gtest/gtest.h>

#include <memory>

using namespace NEffectTest;

namespace NGameplayComponentsTest
{
// An effect of one component (uid 0) of type with one variation (uid 0)
// that fill describes.
template <class TFill> std::shared_ptr<CEffectDescription> SingleComponentEffect(int32_t type, TFill fill)
{
    CPropertyContainer root;
    SetEffectSettings(root, 0.0f, false);
    // fill has to run before ReadDescription, since keys written later would not reach the parsed
    // description.
    fill(AddVariation(AddComponent(root, 0, type), 0));
    AddPairs(MatrixNode(root), "default_item", {"0:0"});
    return ReadDescription(1, root);
}

CMatrix4f EffectAt(const CVector3f& position)
{
    CMatrix4f matrix;
    matrix.SetTranslation(position);
    return matrix;
}
} // namespace NGameplayComponentsTest

using namespace NGameplayComponentsTest;

// The camera control, camera and light managers the components reach; the
// camera stands at the origin.
class GameplayComponentsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCameraControlManager::SetInstance(&m_control);
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        NGraphicsEngine::CLightManager::SetInstance(&m_lights);
    }
    // Puts back what was installed before the test. Tests may point the camera control at a local
    // object or at null, and this also undoes that.
    void TearDown() override
    {
        NGraphicsEngine::CLightManager::SetInstance(m_oldLights);
        NGraphicsEngine::CCameraManager::SetInstance(m_oldCameras);
        CCameraControlManager::SetInstance(m_oldControl);
    }

    // Members are initialised in declaration order, so the old pointers are read before the
    // managers below are built and before SetUp replaces them.
    CCameraControlManager* m_oldControl = CCameraControlManager::GetInstance();
    NGraphicsEngine::CCameraManager* m_oldCameras = NGraphicsEngine::CCameraManager::GetInstance();
    NGraphicsEngine::CLightManager* m_oldLights = NGraphicsEngine::CLightManager::GetInstance();
    CCameraControlManager m_control;
    NGraphicsEngine::CCameraManager m_cameras;
    NGraphicsEngine::CLightManager m_lights;
};

TEST_F(GameplayComponentsTest, SpatialShakesWeakenWithDistanceButNeverGrow)
{
    struct SCase
    {
        bool spatial;
        float distance;
        float amount;
    };
    // The expected amounts fit 0.5 x min(1, 10 / distance): at 30 a third of 0.5 is left, at 5 the
    // factor is capped at 1. The last case is as far away as the first but not spatial, so it
    // keeps the full 0.5.
    for (const SCase& entry :
         {SCase{true, 30.0f, 0.5f / 3.0f}, SCase{true, 5.0f, 0.5f}, SCase{false, 30.0f, 0.5f}})
    {
        // A fresh control per case keeps one shake from adding to the next. It is declared before
        // the effect, so it outlives it.
        CCameraControlManager control;
        CCameraControlManager::SetInstance(&control);
        CEffect effect(
            SingleComponentEffect(EFFECT_COMPONENT_CAMERA_SHAKE, [&](CPropertyContainer& variation) {
                variation.SetInt(Key("spatial"), entry.spatial ? 1 : 0);
                variation.SetFloat(Key("magnitude"), 1.0f);
            }));
        effect.SetTransform(EffectAt({0.0f, 0.0f, entry.distance}));
        ASSERT_TRUE(effect.Start());
        // Amount x magnitude (1) is the shake's amplitude.
        EXPECT_NEAR(control.GetShake().amplitude, entry.amount, 1e-4f) << entry.distance;
        // No key sets speed or change, so these two values are the component's defaults.
        EXPECT_FLOAT_EQ(control.GetShake().speed, 5.0f);
        EXPECT_FLOAT_EQ(control.GetShake().changePerSecond, -0.1f);
        effect.Stop(true);
    }
    // The loop's last control is already destroyed, so the global pointer must be replaced before
    // another effect starts. With no control to shake, Start reports failure.
    CCameraControlManager::SetInstance(nullptr);
    CEffect unshaken(SingleComponentEffect(EFFECT_COMPONENT_CAMERA_SHAKE, [](CPropertyContainer&) {}));
    EXPECT_FALSE(unshaken.Start());
}

TEST_F(GameplayComponentsTest, AreaDamageTakesItsVariationAndLeavesOnTheReleaseSignal)
{
    // The rate is the reciprocal of the interval: 1 / 0.5 = 2. An interval of 0 gives rate 0
    // instead of a division by zero.
    for (const auto& [interval, rate] : {std::pair{0.5f, 2.0f}, std::pair{0.0f, 0.0f}})
    {
        CEffect effect(
            SingleComponentEffect(EFFECT_COMPONENT_AREA_DAMAGE, [&](CPropertyContainer& variation) {
                variation.SetFloat(Key("interval"), interval);
                variation.SetFloat(Key("radius"), 4.0f);
                variation.SetFloat(Key("min_damage"), 1.0f);
                variation.SetFloat(Key("max_damage"), 3.0f);
                variation.SetInt(Key("damage_type"), 2);
                variation.SetInt(Key("damage_npc"), 1);
                variation.SetInt(Key("damage_sros"), 1);
            }));
        effect.SetTransform(EffectAt({5.0f, 0.0f, 0.0f}));
        ASSERT_TRUE(effect.Start());
        // The matrix holds one pair, so the front instance is the component under test; the cast
        // gives null if it were of another type.
        auto* instance =
            dynamic_cast<CECI_AreaDamage*>(effect.GetImplementation().GetInstances().front().get());
        ASSERT_NE(instance, nullptr);
        // This reference keeps the damage object readable here, whatever the instance does with
        // its own.
        const std::shared_ptr<CAreaDamage> damage = instance->GetDamageObject();
        ASSERT_NE(damage, nullptr);
        EXPECT_FLOAT_EQ(damage->GetRate(), rate) << interval;
        EXPECT_FLOAT_EQ(damage->GetRadius(), 4.0f);
        EXPECT_FLOAT_EQ(damage->GetMinDamage(), 1.0f);
        EXPECT_FLOAT_EQ(damage->GetMaxDamage(), 3.0f);
        EXPECT_EQ(damage->GetDamageType(), 2);
        // The two switches set to 1 above appear as two flags beside the enabled one. Comparing
        // the whole value also catches a flag that should not be there.
        EXPECT_EQ(damage->GetVolumeFlags(), CAreaDamage::kFlagEnabled | CAreaDamage::kFlagCharacters |
                                                CAreaDamage::kFlagOwnedRigidObjects);
        EXPECT_TRUE(damage->IsPostLoaded());
        // Moving the running effect from x 5 to x 6 must carry the damage volume along, without a
        // restart.
        effect.SetTransform(EffectAt({6.0f, 0.0f, 0.0f}));
        CMatrix4f placed;
        ASSERT_TRUE(damage->GetTransform(placed));
        EXPECT_EQ(placed.GetTranslation().x, 6.0f);

        // A soft stop makes the instance drop its damage object at once; the effect's stopped
        // state is checked after the following update.
        effect.Stop(false);
        EXPECT_EQ(instance->GetDamageObject(), nullptr);
        effect.Update(0.1f);
        EXPECT_EQ(effect.GetState(), CEffect::STATE_STOPPED);
    }
}

TEST_F(GameplayComponentsTest, ALightKeepsItsKeyframesAtTheEffectUntilReleased)
{
    // Builds a fill function for a given light type. Node 0 has time 0 and blue 0, node 1 has time
    // 0.5 and blue 0.25, so blue tells which keyframe is shown.
    auto fill = [](int32_t type) {
        return [type](CPropertyContainer& variation) {
            for (int node = 0; node < 2; ++node)
            {
                CPropertyContainer& key = variation.CreateChild(Key("node_" + std::to_string(node)));
                key.SetInt(Key("type"), type);
                key.SetVec3(Key("diffuse"), CVector3f(1.0f, 0.5f, 0.25f * float(node)));
                key.SetFloat(Key("timestamp"), 0.5f * float(node));
            }
        };
    };
    CEffect effect(SingleComponentEffect(EFFECT_COMPONENT_LIGHT_SOURCE, fill(0)));
    effect.SetTransform(EffectAt({3.0f, 4.0f, 5.0f}));
    ASSERT_TRUE(effect.Start());
    auto* instance = dynamic_cast<CECI_LightSource*>(effect.GetImplementation().GetInstances().front().get());
    ASSERT_NE(instance, nullptr);
    {
        // The block ends this reference before the release below, so the test itself does not keep
        // the light alive.
        const std::shared_ptr<NGraphicsEngine::CManagedLight> light = instance->GetLight();
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(m_lights.GetManagedCount(), 1);
        // Two keyframes at the effect: the light plays from the first towards the second.
        ASSERT_TRUE(light->Update());
        EXPECT_FLOAT_EQ(light->GetLight()->position.x, 3.0f);
        EXPECT_FLOAT_EQ(light->GetLight()->position.z, 5.0f);
        // Blue 0 is the first keyframe's value; red and green are equal in both and would show
        // nothing.
        EXPECT_FLOAT_EQ(light->GetLight()->lightColour[2], 0.0f);
    }
    effect.Update(0.1f);
    EXPECT_EQ(effect.GetState(), CEffect::STATE_PLAYING);
    effect.Stop(false);
    // Released: the manager lets the light go at its next update.
    m_lights.Update();
    EXPECT_EQ(m_lights.GetManagedCount(), 0);
    effect.Update(0.1f);
    EXPECT_EQ(effect.GetState(), CEffect::STATE_STOPPED);

    // The same keyframes with type 1 are refused, so the type alone decides here.
    CEffect spot(SingleComponentEffect(EFFECT_COMPONENT_LIGHT_SOURCE, fill(1)));
    EXPECT_FALSE(spot.Start());
}

TEST_F(GameplayComponentsTest, RumbleNeverStartsAndAForcePulseFiresOnceAtTheEffect)
{
    CEffect rumble(SingleComponentEffect(EFFECT_COMPONENT_HAPTICS_RUMBLE, [](CPropertyContainer& v) {
        v.SetFloat(Key("rumble_left"), 1.0f);
    }));
    EXPECT_FALSE(rumble.Start());

    // Without keys: power and impulse 0 in an empty box; the pulse still
    // shakes the camera by its distance (none without a render camera).
    CEffect pulse(SingleComponentEffect(EFFECT_COMPONENT_PHYSICAL_FORCE_PULSE, [](CPropertyContainer&) {}));
    pulse.SetTransform(EffectAt({0.0f, 0.0f, 40.0f}));
    ASSERT_TRUE(pulse.Start());
    // The pulse has done its work inside Start, so its instance is already idle.
    EXPECT_TRUE(pulse.GetImplementation().GetInstances().front()->IsPlaying() == false);
    // Without a render camera the distance of 40 does not count: 0.5 x 0.2 = 0.1.
    EXPECT_NEAR(m_control.GetShake().amplitude, 0.5f * 0.2f, 1e-5f);
    NGraphicsEngine::CCamera camera;
    m_cameras.SetRenderCamera(&camera);
    // The second pulse gets its own control, so its amplitude is not mixed with the first shake.
    // With a camera at the origin, distance 40 leaves a quarter: 0.5 / 4 x 0.2 = 0.025.
    CCameraControlManager control;
    CCameraControlManager::SetInstance(&control);
    // The same effect is fired twice, so it is stopped at once before it starts again.
    pulse.Stop(true);
    ASSERT_TRUE(pulse.Start());
    // The camera is a local object, so the manager must let go of it before the test returns.
    m_cameras.SetRenderCamera(nullptr);
    EXPECT_NEAR(control.GetShake().amplitude, 0.5f / 4.0f * 0.2f, 1e-5f);
}
