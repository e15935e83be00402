/*
 * Exercises rigid crates, force pulses, magnets and buoyancy against a physics system that is
 * stepped by hand. The fixture installs its own event and physics systems as the global instances
 * and registers a prototype body as "crate.pfx"; tests then describe objects with property nodes
 * and build them from those. Stepping moves the bodies, while an object's own work, such as
 * playing a recorded impact, waits for its Update, so the tests call both in that order. Outcomes
 * are read from the body, the object's flags and the messages caught by the diagnostics.
 */
#include "Base/EventSystem.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Base/Stream.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Effects/CollisionEffectsExtension.h"
#include "Game/Effects/EffectDescription.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Game/World/Physics/AnimatedRigidObject.h"
#include "Game/World/Physics/Damageable.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Game/World/WorldEventData.h"
#include "Game/WorldObjects/ForcePulse.h"
#include "Game/WorldObjects/Magnet.h"
#include "Game/WorldObjects/Triggers/ShapeTrigger.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "PfxTool.h"
#include "Physics/PfxBoyancy.h"
#include "Physics/PfxBreakable.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Fixtures hold some of these: a named namespace keeps their linkage.
namespace rigid_objects_test
{
// One frame at 60 Hz: a loop of 60 steps covers one second, one of 600 covers ten.
constexpr float kRigidFrame = 1.0f / 60.0f;

uint32_t RigidTestKey(const char* name) { return CPropertyContainer::MakeKey(name); }

CMatrix4f RigidAt(float x, float y, float z)
{
    CMatrix4f m;
    m.SetTranslation(CVector3f(x, y, z));
    return m;
}

// Builds the object through its creator and sets no properties; the caller does that, and links
// parents or calls PostLoad where the test needs it.
template <class T> std::shared_ptr<T> MakeRigidTestObject()
{
    CGameObjectCreator<T> creator;
    return std::static_pointer_cast<T>(std::dynamic_pointer_cast<CGameObject>(creator.Create()));
}

// Makes a cube with the given half extent, centred on the given point. A mass of 0 yields a fixed
// body, a positive one a dynamic body. The body is not put in the world here; a caller that wants
// it there calls AddToWorld.
std::shared_ptr<CPfxRigidBody> MakeRigidTestBody(CPhysicsSystem& system, float half, float mass,
                                                 const CVector3f& at)
{
    NPlatform::SPhysicsTransform placed;
    placed.SetPosition({at.x, at.y, at.z});
    auto body = NPlatform::CPhysicsBody::Create(
        NPlatform::CPhysicsShape::CreateBox({half, half, half}), mass, placed,
        mass > 0.0f ? NPlatform::EMotionType::Dynamic : NPlatform::EMotionType::Fixed);
    return MakePfxInstance<CPfxRigidBody>(system, body, nullptr, false);
}

// A crate node: a dynamic visible body of the registered "crate.pfx".
CPropertyContainer CrateNode(const CMatrix4f& world, bool visible = true)
{
    CPropertyContainer node;
    node.SetString(RigidTestKey("collision"), "crate.pfx");
    node.SetInt(RigidTestKey("dynamic"), 1);
    // The key is left out rather than set to 0, because a missing "visible" is what hides an
    // object.
    if (visible)
        node.SetInt(RigidTestKey("visible"), 1);
    node.SetMatrix(RigidTestKey("world"), world);
    return node;
}

// A physics object over a body of its own that records the impacts it gets.
class CImpactRecorder : public CPhysicsGameObject
{
public:
    void GetPfxInstance(CPfxInstance& out) const override { out = handle; }
    bool GetTransform(CMatrix4f& out) const override
    {
        // The handle must hold a body before this is called, since the instance is used without a
        // check.
        handle.GetInstance()->GetTransform(out, true);
        return true;
    }
    void ScheduleImpact(const CVector3f&, float damage, float impulse, int32_t, float delay) override
    {
        // Each impact adds one entry to all three vectors, so the same index names the same impact
        // in each and an empty one means that no impact came.
        damages.push_back(damage);
        impulses.push_back(impulse);
        delays.push_back(delay);
    }
    CPfxInstance handle;
    std::vector<float> damages;
    std::vector<float> impulses;
    std::vector<float> delays;
};
// Still water at height 0 everywhere.
class CFlatSea final : public CPhysicsSystem::IPfxSea
{
public:
    // With the surface at 0, a body's height is also its distance from the water line.
    float GetSeaLevel() const override { return 0.0f; }
    float GetWaterHeight(float, float) const override { return 0.0f; }
};
} // namespace rigid_objects_test
using namespace rigid_objects_test;

class RigidObjectsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Crates, pulses and events are not handed a system by the tests, so both globals must be
        // in place before a test builds or sends anything.
        CEventSystem::SetInstance(&events);
        CPhysicsSystem::SetInstance(&system);
        // The prototype every crate is cloned from; 1 kg, half extents 0.5.
        prototype = MakeRigidTestBody(system, 0.5f, 1.0f, CVector3f());
        crateHandle = system.GetFactory().RegisterPfx("crate.pfx", prototype);
    }
    // Runs after the test body's locals are gone and before the fixture's members are destroyed,
    // so the globals are cleared while the systems they point to still exist.
    void TearDown() override
    {
        CPhysicsSystem::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    void AddGround(float top)
    {
        // The cube's centre lies 50 below the wanted surface and its half extent is 50: a top of 0
        // gives a centre at y = -50 and an upper face at 0. Mass 0 keeps it fixed.
        ground = MakeRigidTestBody(system, 50.0f, 0.0f, CVector3f(0.0f, top - 50.0f, 0.0f));
        ground->AddToWorld();
    }
    // Each pass starts a physics step and waits for it to finish, so body state can be read once
    // this returns. It does not call Update on any object.
    void Step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            system.KickStep(kRigidFrame);
            system.WaitForStep();
        }
    }
    std::shared_ptr<CSimpleRigidObject> MakeCrate(const CPropertyContainer& node)
    {
        auto crate = MakeRigidTestObject<CSimpleRigidObject>();
        crate->SetProperties(node);
        return crate;
    }
    // Gives the body itself rather than a copy. The cast to a reference throws if the instance is
    // of another type, and the object must have a body at all. SetBuoyancy can replace the body,
    // so call this again afterwards instead of keeping the old reference.
    static CPfxRigidBody& Body(const CSimpleRigidObject& object)
    {
        CPfxInstance handle;
        object.GetPfxInstance(handle);
        return dynamic_cast<CPfxRigidBody&>(*handle.GetInstance());
    }

    // Members are destroyed in reverse order: the bodies and the handle go first, then the physics
    // system, then the event system. Keep the two systems declared ahead of whatever depends on
    // them.
    CEventSystem events;
    CPhysicsSystem system;
    std::shared_ptr<CPfxRigidBody> prototype;
    CPfxInstance crateHandle;
    std::shared_ptr<CPfxRigidBody> ground;
    NTest::CDiagnostics diagnostics;
};

// Saves one crate and loads the record into another in both directions, hidden to shown and back,
// checking each time that the body enters or leaves the world along with the flag.
TEST_F(RigidObjectsTest, VisibilityComesFromTheNodeAndRoundTripsThroughASave)
{
    auto hidden = MakeCrate(CrateNode(RigidAt(0, 10, 0), false));
    EXPECT_FALSE(hidden->IsVisible());
    EXPECT_FALSE(Body(*hidden).IsInWorld());
    // Set-up is independent of visibility: the hidden crate has its body ready, just outside the
    // world.
    EXPECT_TRUE(hidden->GetRigidFlags() & CSimpleRigidObject::kPhysicsSetUp);

    auto shown = MakeCrate(CrateNode(RigidAt(0, 10, 0)));
    ASSERT_TRUE(shown->IsVisible());
    EXPECT_TRUE(Body(*shown).IsInWorld());
    EXPECT_TRUE(shown->GetFlags() & CGameObject::kFlagUpdateWanted) << "an awake body is followed";

    shown->SetObjectId(4711, 3);
    CSaveContainer container;
    shown->SaveState(container);
    // Taking the same ids lets this crate find the record that the other one wrote.
    hidden->SetObjectId(4711, 3);
    hidden->LoadState(container);
    EXPECT_TRUE(hidden->IsVisible());
    EXPECT_TRUE(Body(*hidden).IsInWorld());

    shown->Hide();
    // A fresh container, so the second load cannot pick up the earlier "visible" record.
    CSaveContainer second;
    shown->SaveState(second);
    hidden->LoadState(second);
    EXPECT_FALSE(hidden->IsVisible());
    EXPECT_FALSE(Body(*hidden).IsInWorld());
}

// The colour passes multiply the texture by the instance colour: a placed
// model must start untinted, or the crate is drawn black.
TEST_F(RigidObjectsTest, APlacedModelStartsUntinted)
{
    CModelInstanceManager models; // its destructor withdraws the instance
    CModelInstanceManager::SetInstance(&models);
    {
        CPropertyContainer node = CrateNode(RigidAt(0, 10, 0));
        node.SetString(RigidTestKey("filename"), "Models\\Sample\\crate.lod");
        auto crate = MakeCrate(node);
        const auto* holder = dynamic_cast<const CModelInstanceHolder*>(crate->GetModelInstance());
        ASSERT_NE(holder, nullptr);
        // The manager has to be installed before the crate is made, or there would be no instance
        // to look at here.
        const NModelSystem::CModelInstance* instance = holder->GetInstance();
        ASSERT_NE(instance, nullptr);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_EQ(instance->colour0[channel], 255) << "channel " << channel;
    }
    // The crate went with the inner scope. Its model instance is released through a delete queue,
    // which is run here over three frame flips while the manager still exists.
    for (int i = 0; i < 3; ++i)
    {
        NModelSystem::CModelInstance::ProcessDeleteQueue();
        NModelSystem::CModelInstance::FlipFrame();
    }
}

TEST_F(RigidObjectsTest, FlagsAndDiagnosticsOfTheDescription)
{
    CPropertyContainer node = CrateNode(RigidAt(0, 10, 0));
    // An explicit 0 is needed to clear this flag; the bare node further down shows that a missing
    // key leaves it set.
    node.SetInt(CSimpleRigidObject::kAttractableKey, 0);
    node.SetInt(CSimpleRigidObject::kFastKeyframeKey, 1);
    node.SetInt(RigidTestKey("key_framed"), 1);
    // Takes the place of the "crate.pfx" set by CrateNode with a name that is not registered, so
    // the object ends up without a body.
    node.SetString(RigidTestKey("collision"), "missing.pfx");
    auto object = MakeCrate(node);
    const uint32_t flags = object->GetRigidFlags();
    EXPECT_FALSE(flags & CSimpleRigidObject::kAttractable);
    EXPECT_TRUE(flags & CSimpleRigidObject::kFastKeyframe);
    EXPECT_TRUE(flags & CSimpleRigidObject::kKeyFramed);
    EXPECT_TRUE(flags & CSimpleRigidObject::kPhysicsSetUp) << "set even without a body";
    EXPECT_TRUE(diagnostics.Saw("SimpleRigidObject: Could not find missing.pfx \n"));

    CPropertyContainer bare;
    bare.SetString(RigidTestKey("collision"), "crate.pfx");
    auto defaults = MakeCrate(bare);
    EXPECT_TRUE(defaults->GetRigidFlags() & CSimpleRigidObject::kAttractable) << "a missing key attracts";
    EXPECT_FALSE(defaults->IsVisible()) << "a missing \"visible\" hides";
    EXPECT_TRUE(diagnostics.Saw("CSimpleRigidObject: no \"world\" matrix, placed at the identity\n"));

    // A mirrored matrix comes out a right-handed rotation.
    CMatrix4f mirrored = RigidAt(1, 2, 3);
    // Flipping the third axis leaves rows (1,0,0), (0,1,0) and (0,0,-1). The cross product of the
    // first two is (0,0,1), and its dot product with the third is -1; the check below wants that
    // sign positive.
    mirrored.m[2][2] = -1.0f;
    auto fixed = MakeCrate(CrateNode(mirrored));
    CMatrix4f world;
    ASSERT_TRUE(fixed->GetTransform(world));
    EXPECT_GT(CVector3f::Dot(CVector3f::Cross(world.GetRow(0), world.GetRow(1)), world.GetRow(2)), 0.0f);
}

// "key_framed" takes effect together with "dynamic". With "dynamic" at 0 the body keeps the
// dynamic motion of the prototype it was cloned from; with 1 its motion type changes.
TEST_F(RigidObjectsTest, KeyFramedWithoutDynamicLeavesTheBodyDynamic)
{
    CPropertyContainer node = CrateNode(RigidAt(0, 10, 0));
    node.SetInt(RigidTestKey("dynamic"), 0);
    node.SetInt(RigidTestKey("key_framed"), 1);
    auto plain = MakeCrate(node);
    EXPECT_TRUE(Body(*plain).IsDynamic());

    node.SetInt(RigidTestKey("dynamic"), 1);
    auto keyed = MakeCrate(node);
    EXPECT_EQ(GetMotionType(&Body(*keyed)), 2);
}

TEST_F(RigidObjectsTest, SetTransformLeavesABodyAloneWhileTeleportMovesIt)
{
    auto crate = MakeCrate(CrateNode(RigidAt(0, 10, 0)));
    // While there is a body, its pose decides where the object is: x stays 0 although 5 was asked
    // for.
    crate->SetTransform(RigidAt(5, 10, 0));
    CMatrix4f world;
    crate->GetTransform(world);
    EXPECT_FLOAT_EQ(world.m[3][0], 0.0f);

    crate->Teleport(RigidAt(5, 12, 0));
    crate->GetTransform(world);
    EXPECT_FLOAT_EQ(world.m[3][0], 5.0f);
    // The object's matrix and the body's pose are checked apart, because a teleport that moved
    // just one of them would pass either check alone.
    CMatrix4f body;
    Body(*crate).GetTransform(body, true);
    EXPECT_NEAR(body.m[3][0], 5.0f, 1e-4f);
    EXPECT_NEAR(body.m[3][1], 12.0f, 1e-4f);

    // Without a body the transform is taken.
    CPropertyContainer node;
    node.SetMatrix(RigidTestKey("world"), RigidAt(0, 0, 0));
    auto bodiless = MakeCrate(node);
    bodiless->SetTransform(RigidAt(7, 0, 0));
    bodiless->GetTransform(world);
    EXPECT_FLOAT_EQ(world.m[3][0], 7.0f);
}

// One impact can be pending at a time. The first has a delay of 0.05 s, and the second, ten times
// stronger and with no delay, must not replace it.
TEST_F(RigidObjectsTest, ASecondPendingImpactIsDroppedButStillAsksForUpdates)
{
    auto crate = MakeCrate(CrateNode(RigidAt(0, 10, 0)));
    crate->ScheduleImpact(CVector3f(1, 0, 0), 0.0f, 5.0f, -1, 0.05f);
    // Cleared so that the flag seen below can only come from the second call.
    crate->ClearFlags(CGameObject::kFlagUpdateWanted);
    crate->ScheduleImpact(CVector3f(0, 0, 1), 0.0f, 50.0f, -1, 0.0f);
    EXPECT_TRUE(crate->GetFlags() & CGameObject::kFlagUpdateWanted);

    // 0.01 s of the 0.05 s delay has passed, so nothing happens yet. Had the second impact been
    // taken, its delay of 0 would have let it act in this call.
    crate->Update(0.01f);
    EXPECT_TRUE(crate->HasPendingImpact()) << "the first impact's delay is still running";
    // The total is now 0.06 s, past the delay. An impulse of 5 on 1 kg gives 5 along x, while any
    // speed along z would betray the dropped impact.
    crate->Update(0.05f);
    EXPECT_FALSE(crate->HasPendingImpact());
    CVector3f velocity;
    Body(*crate).GetMotionVector(velocity, false);
    EXPECT_NEAR(velocity.x, 5.0f, 0.01f) << "the first impact, 5 along x on 1 kg";
    EXPECT_NEAR(velocity.z, 0.0f, 1e-4f);
}

TEST_F(RigidObjectsTest, ImpactStrengthDecidesDamageAndEffects)
{
    CEffectSystem effects; // its destructor withdraws the instance
    CEffectSystem::SetInstance(&effects);
    // The id 9 matches "collision_effect_id_impact" in the nodes below, which ties the crate's
    // impact to this description.
    auto impact = std::make_shared<CEffectDescription>(9);
    impact->SetHold(1.0f);
    effects.AddDescription(impact);
    // The limit applies to the magnitude: 500 and -500 both cost 5 health and play one effect,
    // while 499, just below, does neither.
    const struct
    {
        float strength;
        float damage;
        int effects;
    } cases[] = {{500.0f, 5.0f, 1}, {-500.0f, 5.0f, 1}, {499.0f, 0.0f, 0}, {50.0f, 0.0f, 0}};
    for (const auto& c : cases)
    {
        CPropertyContainer node = CrateNode(RigidAt(0, 10, 0));
        node.SetInt(RigidTestKey("collision_effect_id_impact"), 9);
        auto crate = MakeCrate(node);
        // A new owner for each case starts at 100 health, so damage does not add up from one case
        // to the next.
        auto owner = std::make_shared<CDamageable>();
        crate->LinkDamageOwner(owner);
        SPhysicsContactPoint contact;
        contact.normal = CVector3f(0, 1, 0);
        crate->OnCollisionImpact(contact, c.strength, 0.0f, 0.0f, nullptr);
        EXPECT_FLOAT_EQ(owner->GetHealth(), 100.0f) << "recorded inside the step, played by Update";
        crate->Update(kRigidFrame);
        EXPECT_FLOAT_EQ(100.0f - owner->GetHealth(), c.damage) << c.strength;
        ASSERT_NE(crate->GetCollisionEffects(), nullptr);
        EXPECT_EQ(crate->GetCollisionEffects()->GetPlayCount(CCollisionEffectsExtension::E_IMPACT), c.effects)
            << c.strength;
    }
}

TEST_F(RigidObjectsTest, AFadeOutWithoutAModelHidesAtTheNextUpdate)
{
    CPropertyContainer node = CrateNode(RigidAt(0, 10, 0));
    // The node names the event that starts the fade. It has no "filename", so there is no model to
    // fade and a single Update is enough to hide the crate.
    node.SetString(CSimpleRigidObject::kFadeOutKey, "crate_fade");
    auto crate = MakeCrate(node);
    CSendEvent::SendMsg("crate_fade", "", nullptr);
    EXPECT_TRUE(crate->GetRigidFlags() & CSimpleRigidObject::kFadingOut);
    crate->Update(kRigidFrame);
    EXPECT_FALSE(crate->IsVisible());
    EXPECT_FALSE(Body(*crate).IsInWorld());
}

TEST_F(RigidObjectsTest, OneSplashPerCrossingOfTheWaterLine)
{
    auto crate = MakeCrate(CrateNode(RigidAt(0, 200.5f, 0)));
    // Counts every splash message since the start of the test, which is why the second check
    // expects 2 and not 1.
    auto splashes = [this] { return diagnostics.CountContaining("CSimpleRigidObject: splash at"); };
    for (int i = 0; i < 60; ++i)
    {
        Step();
        crate->Update(kRigidFrame);
    }
    EXPECT_EQ(splashes(), 1u);

    crate->Teleport(RigidAt(0, 205.0f, 0));
    // This Update comes before the next Step so that the crate registers being above the line
    // again; that is what allows another splash.
    crate->Update(kRigidFrame);
    for (int i = 0; i < 90; ++i)
    {
        Step();
        crate->Update(kRigidFrame);
    }
    EXPECT_EQ(splashes(), 2u) << "again once it has been above the line";
}

TEST_F(RigidObjectsTest, TheStackComesToRestAndThePulseWakesIt)
{
    AddGround(0.0f);
    std::vector<std::shared_ptr<CSimpleRigidObject>> stack;
    // With half extents of 0.5, centres at y = 0.5 and 1.5 put the lower crate on the ground and
    // the upper one exactly on top of it, so they settle rather than fall.
    for (int i = 0; i < 2; ++i)
        stack.push_back(MakeCrate(CrateNode(RigidAt(0, 0.5f + 1.0f * float(i), 0))));
    bool updating = true;
    int frame = 0;
    // Ends once no crate asks for updates, or after 1200 frames, which is 20 seconds; in the
    // latter case `updating` is still true and the check below fails.
    for (; frame < 1200 && updating; ++frame)
    {
        Step();
        updating = false;
        // Update stands on the left of the || so that it runs for each crate. The other way round,
        // the first crate that wants updates would stop the rest from being updated in that frame.
        for (const auto& crate : stack)
            updating = crate->Update(kRigidFrame) || updating;
    }
    EXPECT_FALSE(updating) << "asleep bodies leave the update list";
    EXPECT_GT(frame, 30) << "not before they have settled";
    for (const auto& crate : stack)
        EXPECT_FALSE(Body(*crate).IsActive());

    CForcePulse pulse;
    // The scale of 4 is the pulse's reach. From x = 1.5 the nearest point of the lower crate is
    // 1.0 away, or 0.25 of the reach, and that of the upper one about 1.12, or 0.28. Both lie
    // between 0.2 and 0.3, where the falloff is at its full share.
    pulse.SetTransform([] {
        CMatrix4f box = RigidAt(1.5f, 0.5f, 0);
        box.m[0][0] = box.m[1][1] = box.m[2][2] = 4.0f;
        return box;
    }());
    pulse.Fire();
    for (const auto& crate : stack)
    {
        EXPECT_TRUE(crate->HasPendingImpact());
        // An update of 0.2 s outlasts the impact's delay, which the falloff test bounds at 0.1 s,
        // so the impact acts within this one call and wakes the body.
        EXPECT_TRUE(crate->Update(0.2f)) << "the impact keeps it updating";
        EXPECT_TRUE(Body(*crate).IsActive());
    }
}

TEST_F(RigidObjectsTest, PulseFallsOffWithDistance)
{
    // q is the distance over the radius. Beyond 0.3 the cases fit (1 - q) / 0.7 with a floor of
    // 0.3: 0.65 gives 0.35 / 0.7 = 0.5, whereas 0.95 would give 0.07 and is held at 0.3. At the
    // centre and at the edge the share is 0.
    const struct
    {
        float q;
        float share;
    } cases[] = {{0.0f, 0.0f}, {0.2f, 1.0f}, {0.3f, 1.0f}, {0.65f, 0.5f}, {0.95f, 0.3f}, {1.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(CForcePulse::Falloff(c.q), c.share, 1e-5f) << c.q;

    // Bodies whose nearest faces lie at 0.2 R, 0.65 R and 1.2 R of a pulse of radius 10.
    std::vector<std::unique_ptr<CImpactRecorder>> objects;
    // Distance is taken to the near face, so the half extent of 0.2 comes off: x = 2.2 gives 2.0,
    // 6.7 gives 6.5 and 12.2 gives 12.0, against a radius of 10.
    for (float x : {2.2f, 6.7f, 12.2f})
    {
        auto object = std::make_unique<CImpactRecorder>();
        // The growing size of the vector makes a distinct name for each probe: probe0, probe1,
        // probe2.
        object->handle = system.GetFactory().RegisterPfx("probe" + std::to_string(objects.size()),
                                                         MakeRigidTestBody(system, 0.2f, 1.0f, CVector3f()));
        IPfxInstance& body = *object->handle.GetInstance();
        body.SetPosition(x, 0.0f, 0.0f);
        // The body refers to its owner by plain pointer, and the pulse reaches the recorder
        // through it. Moving the unique_ptr into the vector leaves the recorder at the same
        // address.
        body.SetOwner(object.get());
        body.AddToWorld();
        objects.push_back(std::move(object));
    }
    CForcePulse pulse;
    CMatrix4f box;
    box.m[0][0] = box.m[1][1] = box.m[2][2] = 10.0f;
    pulse.SetTransform(box);
    // Power and impulse are set to different values so that the checks can tell which one arrives
    // as damage and which as impulse.
    pulse.SetForcePower(100.0f);
    pulse.SetPhysicImpulse(40.0f);
    pulse.Fire();
    ASSERT_EQ(objects[0]->damages.size(), 1u);
    EXPECT_NEAR(objects[0]->damages[0], 100.0f, 0.01f);
    EXPECT_NEAR(objects[0]->impulses[0], 40.0f, 0.01f);
    EXPECT_GE(objects[0]->delays[0], 0.0f);
    EXPECT_LE(objects[0]->delays[0], 0.1f);
    // 6.5 / 10 = 0.65, where the falloff is 0.5, so half of the 100 power arrives.
    ASSERT_EQ(objects[1]->damages.size(), 1u);
    EXPECT_NEAR(objects[1]->damages[0], 50.0f, 0.1f);
    EXPECT_TRUE(objects[2]->damages.empty()) << "outside the radius";

    // A flat pulse has no radius to fall off over.
    CForcePulse flat;
    flat.SetTransform(CMatrix4f());
    flat.SetExtents(CVector3f());
    flat.Fire();
    // Still the one entry from the first pulse: the flat one added nothing.
    EXPECT_EQ(objects[0]->damages.size(), 1u);
}

TEST_F(RigidObjectsTest, PulseEventsEnableFireOnceAndFollow)
{
    CCameraControlManager cameras; // its destructor withdraws the instance
    CCameraControlManager::SetInstance(&cameras);
    CPropertyContainer node;
    node.SetString(CForcePulse::kFireEventsKey, "boom");
    node.SetString(CForcePulse::kEnableEventsKey, "arm");
    node.SetString(CForcePulse::kDisableEventsKey, "disarm");
    node.SetString(CForcePulse::kFollowEventsKey, "carry");
    node.SetFloat(RigidTestKey("force_power"), 80.0f);
    node.SetMatrix(RigidTestKey("world"), RigidAt(1, 2, 3));
    auto pulse = MakeRigidTestObject<CForcePulse>();
    pulse->SetProperties(node);
    // No impulse key was set, so it takes the 80 given as "force_power".
    EXPECT_FLOAT_EQ(pulse->GetPhysicImpulse(), 80.0f) << "the impulse follows the power";

    CSendEvent::SendMsg("boom", "", nullptr);
    pulse->Update(kRigidFrame);
    EXPECT_EQ(pulse->GetFireCount(), 0) << "a disabled pulse ignores fire events";

    // Two fire events arrive before one Update and count as a single firing. The extra Update
    // afterwards adds none, and the "boom" sent while disabled was not kept for later either.
    CSendEvent::SendMsg("arm", "", nullptr);
    CSendEvent::SendMsg("boom", "", nullptr);
    CSendEvent::SendMsg("boom", "", nullptr);
    EXPECT_FALSE(pulse->Update(kRigidFrame));
    pulse->Update(kRigidFrame);
    EXPECT_EQ(pulse->GetFireCount(), 1);
    EXPECT_GT(cameras.GetShake().amplitude, 0.0f) << "the pulse shakes the camera";

    // The first follow takes the offset, the next ones carry the pulse.
    CMatrix4f carrier = RigidAt(10, 0, 0);
    // The pulse stands at x = 1 and the carrier at 10, so the stored offset is -9 and the pulse
    // stays put. With the carrier at 20 it moves to 20 - 9 = 11.
    SWorldEventData data = MakeWorldEventData(carrier);
    CSendEvent::SendMsg("carry", "CMatrix4f*", &data);
    EXPECT_FLOAT_EQ(pulse->GetCenter().x, 1.0f);
    carrier = RigidAt(20, 0, 0);
    data = MakeWorldEventData(carrier);
    CSendEvent::SendMsg("carry", "CMatrix4f*", &data);
    EXPECT_FLOAT_EQ(pulse->GetCenter().x, 11.0f);
    // Another payload is not a matrix.
    const float amount = 3.0f;
    // The event still announces "CMatrix4f*", but the data was made from a float. The payload's
    // own type decides, and the pulse stays at 11.
    SWorldEventData wrong = MakeWorldEventData(amount);
    CSendEvent::SendMsg("carry", "CMatrix4f*", &wrong);
    EXPECT_FLOAT_EQ(pulse->GetCenter().x, 11.0f);
}

// Two crates stand on either side of an attractor at the origin, one of them refusing attraction,
// and the magnet learns of them through a trigger that is its child.
TEST_F(RigidObjectsTest, MagnetPullsOnlyAttractableCrates)
{
    auto parent = MakeRigidTestObject<CSimpleRigidObject>();
    CPropertyContainer parentNode = CrateNode(RigidAt(0, 0, 0));
    parentNode.SetInt(RigidTestKey("fixed"), 1);
    parent->SetProperties(parentNode);

    CPropertyContainer magnetNode;
    magnetNode.SetInt(RigidTestKey("enabled"), 1);
    magnetNode.SetFloat(RigidTestKey("impulse_threshold"), 100.0f);
    CPropertyContainer& point = magnetNode.CreateChild(RigidTestKey("point"));
    point.SetString(RigidTestKey("_class"), "SMagnetAttractorPoint");
    point.SetFloat(RigidTestKey("strength"), 10.0f);
    point.SetMatrix(RigidTestKey("world"), RigidAt(0, 0, 0));
    auto magnet = MakeRigidTestObject<CMagnet>();
    magnet->SetProperties(magnetNode);
    CGameObject::AddChild(*parent, magnet);

    CPropertyContainer triggerNode;
    triggerNode.SetInt(CShapeTrigger::kRigidObjectsKey, 1);
    triggerNode.SetMatrix(RigidTestKey("world"), RigidAt(0, 0, 0));
    CPropertyContainer& box = triggerNode.CreateChild(RigidTestKey("box"));
    box.SetString(RigidTestKey("_class"), "CShapeTriggerComponent");
    box.SetInt(RigidTestKey("type"), 0);
    box.SetVec3(RigidTestKey("size"), CVector3f(10, 10, 10));
    auto trigger = MakeRigidTestObject<CShapeTrigger>();
    trigger->SetProperties(triggerNode);
    CGameObject::AddChild(*magnet, trigger);
    // Called after the magnet has both its parent and its trigger, so the whole chain is in place
    // by then.
    magnet->PostLoad();

    CPropertyContainer refusing = CrateNode(RigidAt(3, 5, 0));
    refusing.SetInt(CSimpleRigidObject::kAttractableKey, 0);
    auto kept = MakeCrate(refusing);
    auto pulled = MakeCrate(CrateNode(RigidAt(-3, 5, 0)));
    Step();
    // The trigger must update after the physics step and before the magnet, which works from what
    // the trigger has found.
    trigger->Update(kRigidFrame);
    // Wipes out the speed gained during the step, so what is measured below was given by the
    // magnet.
    SetLinearVelocity(Body(*kept), CVector3f());
    SetLinearVelocity(Body(*pulled), CVector3f());
    EXPECT_FALSE(magnet->Update(kRigidFrame));

    CVector3f velocity;
    Body(*pulled).GetMotionVector(velocity, false);
    // The pulled crate is at x = -3, so moving towards the origin means a positive speed along x.
    EXPECT_GT(velocity.x, 0.0f) << "towards the attractor";
    Body(*kept).GetMotionVector(velocity, false);
    EXPECT_FLOAT_EQ(velocity.x, 0.0f);
}

// The node is ignored, so even with "crate.pfx" named in it the object gets no body. That is also
// why SetTransform is accepted here, unlike for a crate with a body.
TEST_F(RigidObjectsTest, AnimatedRigidObjectReadsNothingAndKeepsItsMatrix)
{
    auto object = MakeRigidTestObject<CAnimatedRigidObject>();
    object->SetProperties(CrateNode(RigidAt(0, 10, 0)));
    EXPECT_TRUE(diagnostics.Saw("CAnimatedRigidObject::SetProperties is deprecate - returns\n"));
    EXPECT_TRUE(object->GetRigidFlags() & CSimpleRigidObject::kDynamic);
    CPfxInstance handle;
    object->GetPfxInstance(handle);
    EXPECT_TRUE(handle.IsEmpty());
    EXPECT_TRUE(object->Update(kRigidFrame));
    object->SetTransform(RigidAt(4, 0, 0));
    CMatrix4f stored;
    object->GetTransform(stored);
    EXPECT_FLOAT_EQ(stored.m[3][0], 4.0f);
    EXPECT_TRUE(object->IsKindOf(CSimpleRigidObject::StaticClassId()));
    EXPECT_FALSE(object->IsKindOf(CSimpleRigidObject::TreeStandEnterableClassId()));
}

TEST_F(RigidObjectsTest, BuoyancyRebuildsTheBodyAroundTheLayersWaterModel)
{
    CPropertyContainer node = CrateNode(RigidAt(0, 10, 0));
    CPropertyContainer& params = node.CreateChild(RigidTestKey("physics"));
    params.SetString(RigidTestKey("_class"), "SPhysicsParams");
    params.SetInt(NPhysicsParamsKeys::kSetBuoyancy, 1);
    params.SetFloat(NPhysicsParamsKeys::kBuoyancy, 2.0f);
    params.SetFloat(RigidTestKey("radius"), 0.3f);
    auto crate = MakeCrate(node);
    // Taken after set-up, so this is already the body built for the water model; being in the
    // world with its owner set shows that the rebuild kept both.
    CPfxRigidBody& body = Body(*crate);
    EXPECT_TRUE(body.IsInWorld());
    EXPECT_EQ(body.GetOwner(), static_cast<IPfxGameObject*>(crate.get()));
    ASSERT_TRUE(body.GetBoyancy());
    EXPECT_TRUE(body.IsBoyancyActionInWorld()) << "the model steps with the body";

    // Rebuilt again while shown: the new body takes the old one's place in
    // the world; a record without buoys floats on one at the body's origin.
    SBuoyancyParams record;
    record.radius = 0.4f;
    record.buoyancy = 1.5f;
    record.drag = 0.5f;
    crate->SetBuoyancy(record);
    CPfxRigidBody& rebuilt = Body(*crate);
    // Only the addresses are compared: after the rebuild, `body` refers to the replaced one and
    // must not be used for anything else.
    EXPECT_NE(&rebuilt, &body);
    EXPECT_TRUE(rebuilt.IsInWorld());
    EXPECT_EQ(rebuilt.GetOwner(), static_cast<IPfxGameObject*>(crate.get()));
    ASSERT_TRUE(rebuilt.GetBoyancy());
    hkBoyancyCinfo info;
    rebuilt.GetBoyancy()->GetCinfo(info);
    EXPECT_FLOAT_EQ(info.sphereRadius, 0.4f);
    EXPECT_FLOAT_EQ(info.boyancy, 1.5f);
    EXPECT_FLOAT_EQ(info.maxVerticalDragSpeed, 20.0f);
    ASSERT_EQ(info.spheres.size(), 1u);
    EXPECT_FLOAT_EQ(info.spheres[0].y, 0.0f);
    // The flag is cleared first so that the notification sent through the new body is what sets it
    // again.
    crate->ClearFlags(CGameObject::kFlagUpdateWanted);
    rebuilt.NotifyActivation(true);
    EXPECT_TRUE(crate->GetFlags() & CGameObject::kFlagUpdateWanted) << "the listener moved to the new body";

    // No radius, no model: the body stays as it was.
    diagnostics.Clear();
    // A default record has radius 0, so the call reports that and returns without another rebuild,
    // as the unchanged address shows.
    crate->SetBuoyancy(SBuoyancyParams());
    EXPECT_EQ(&Body(*crate), &rebuilt);
    EXPECT_TRUE(diagnostics.Saw("buoyancy has radius 0: no water model"));
}

TEST_F(RigidObjectsTest, ACrateWithBuoyancyDroppedOnTheSeaSettlesAfloat)
{
    CFlatSea sea;
    // The system keeps a pointer to this local, so it is reset at the end of the test, before the
    // sea goes out of scope.
    system.SetSea(&sea);
    auto crate = MakeCrate(CrateNode(RigidAt(0, 2, 0)));
    SBuoyancyParams record;
    record.radius = 0.25f;
    record.buoyancy = 2.0f;
    record.drag = 1.0f;
    // The three low bits of i choose the signs of x, y and z, giving the eight corners of a cube
    // with half extent 0.25 inside the crate. For i = 5 the point is (0.25, -0.25, 0.25).
    for (int i = 0; i < 8; ++i)
        record.points.emplace_back(i & 1 ? 0.25f : -0.25f, i & 2 ? 0.25f : -0.25f, i & 4 ? 0.25f : -0.25f, 0.0f);
    crate->SetBuoyancy(record);
    for (int frame = 0; frame < 600; ++frame)
    {
        Step();
        crate->Update(kRigidFrame);
    }
    CMatrix4f placed;
    crate->GetTransform(placed);
    // The crate's half extent is 0.5 and the surface is at 0, so a centre between -0.5 and 0.5
    // means that the water line cuts through the crate.
    EXPECT_GT(placed.m[3][1], -0.5f) << "it floats";
    EXPECT_LT(placed.m[3][1], 0.5f) << "in the water, not above it";
    NPlatform::SPhysicsVector velocity = Body(*crate).GetRigidBody()->GetLinearVelocity();
    EXPECT_LT(std::fabs(velocity.y), 0.2f) << "settled";
    EXPECT_EQ(diagnostics.CountContaining("afloat, its first step in the water"), 1u);
    system.SetSea(nullptr);
}

TEST_F(RigidObjectsTest, AShotBreaksTheDoorsPanelAndAPlainCrateHasNoDamageEntry)
{
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(NPfxTool::BuildSample("door_breaking", 4, bytes));
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "door_breaking.pfx");
    CPfxInstance loaded;
    // Loading under this name is what lets the node's "collision" entry find the body, just as
    // "crate.pfx" does for the crates.
    ASSERT_TRUE(system.GetFactory().Create("door_breaking.pfx", loaded, CMatrix4f(), &stream));
    CPropertyContainer node;
    node.SetString(RigidTestKey("name"), "door");
    node.SetString(RigidTestKey("collision"), "door_breaking.pfx");
    node.SetInt(RigidTestKey("dynamic"), 1);
    node.SetInt(RigidTestKey("fixed"), 1);
    node.SetInt(RigidTestKey("visible"), 1);
    node.SetMatrix(RigidTestKey("world"), CMatrix4f());
    auto door = MakeCrate(node);
    auto* breakable = dynamic_cast<CPfxBreakable*>(door->GetBody());
    ASSERT_TRUE(breakable);
    ASSERT_EQ(breakable->GetParts().size(), 1u);
    ASSERT_GT(breakable->GetParts()[0].health, 0);

    // A shot through the panel's middle: the ray names the shape struck.
    const SPfxRay ray{CVector3f(0.0f, 1.0f, -5.0f), CVector3f(0.0f, 0.0f, 1.0f)};
    SPfxRayResult result;
    ASSERT_TRUE(system.CastRay(ray, 0.0f, 10.0f, result, 0, false, nullptr, 0));
    SPhysicsHit hit;
    hit.point = CVector3f(0.0f, 1.0f, 0.0f);
    hit.direction = ray.direction;
    hit.impulse = 5.0f;
    hit.damage.amount = 150.0f;
    // The hit refers to the ray result by pointer, so the result has to live as long as the hit is
    // in use.
    hit.ray = &result;
    // Starts as true so that the false expected below proves that OnHit wrote it.
    bool stop = true;
    EXPECT_TRUE(door->OnHit(&hit, nullptr, stop));
    EXPECT_FALSE(stop);
    EXPECT_LE(breakable->GetParts()[0].health, 0);
    EXPECT_TRUE(diagnostics.Saw("door's part 1 came off, damage 150"));

    // A plain crate takes the impulse; its body has no damage entry.
    diagnostics.Clear();
    auto crate = MakeCrate(CrateNode(RigidAt(5, 0, 0)));
    EXPECT_FALSE(dynamic_cast<CPfxBreakable*>(crate->GetBody()));
    // The rest of the hit is reused. Its impulse of 5 along +z shows up as speed along z on a
    // crate that was at rest.
    hit.point = CVector3f(5.0f, 0.0f, 0.0f);
    EXPECT_TRUE(crate->OnHit(&hit, nullptr, stop));
    EXPECT_GT(Body(*crate).GetRigidBody()->GetLinearVelocity().z, 0.0f);
    EXPECT_FALSE(diagnostics.Saw("came off"));
}

TEST(RigidObjectDamageTest, DamageReachesTheBodyAsASaturatedInteger)
{
    // Fractions are cut towards zero, so -3.5 becomes -3. 2147483648 is one more than INT32_MAX
    // and exact as a float, which makes it the first value that must saturate. NaN compares false
    // with every limit, so it needs an answer of its own, 0; converting such values directly is
    // undefined in C++.
    const struct
    {
        float damage;
        int32_t expected;
    } cases[] = {{42.9f, 42},          {-3.5f, -3},          {1.0e12f, INT32_MAX},
                 {-1.0e12f, INT32_MIN}, {2147483648.0f, INT32_MAX}, {std::nanf(""), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CSimpleRigidObject::DamageAsInteger(c.damage), c.expected) << c.damage;
}
