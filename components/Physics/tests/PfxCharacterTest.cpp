/*
 * Puts CPfxCharacterInstance on boxes and platforms and checks support, ground following, carried
 * motion, friction, overlaps and switching collisions off. A tick has two halves in a fixed order:
 * Update takes the input, checks the support and sets a velocity, then the proxy's Integrate moves
 * the character. Some tests run one half alone, or change the world between them, to see what that
 * half does. The bodies are not moved by a world step here, so a platform acts through the
 * velocity set on it. Changes requested while the system defers them wait until
 * FlushPendingChanges.
 */
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PhysicsSystem.h"
#include "PhysicsTestSupport.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace NCharacterTest
{
// A body with property 1 set to a plain instance of the given kind.
class CSolidInstance final : public IPfxInstance
{
public:
    CSolidInstance(CPhysicsSystem& system, const NPlatform::SPhysicsVector& half,
                   const NPlatform::SPhysicsTransform& at, NPlatform::EMotionType motion)
        : m_body(
              NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox(half), 10.0f, at, motion))
    {
        // The body stores a bare pointer, and the cast makes sure it is the IPfxInstance address,
        // the type that is looked up again from the body.
        m_body->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(this));
        system.GetWorld().Add(m_body);
    }
    ~CSolidInstance() override
    {
        // The body is shared and may live on after this instance, so the pointer back to it is
        // cleared first. The body may also be out of the world already, hence the null check.
        m_body->ClearProperty(kPfxPropertyInstance);
        if (NPlatform::CPhysicsWorld* world = m_body->GetWorld())
            world->Remove(*m_body);
    }
    bool IsOfType(int32_t code) const override { return code == E_PFX_RIGID_BODY; }
    const std::shared_ptr<NPlatform::CPhysicsBody>& GetBody() const { return m_body; }

private:
    std::shared_ptr<NPlatform::CPhysicsBody> m_body;
};

} // namespace NCharacterTest

using NCharacterTest::CSolidInstance;

namespace
{
constexpr float kDt = 1.0f / 60.0f;

// Turns about z by an angle in radians, so that for a positive angle the +x side rises. The
// entries 0 and 1 are the turned x axis, 4 and 5 the turned y axis; at 45 degrees the top of a box
// faces (-0.71, 0.71, 0).
NPlatform::SPhysicsTransform TiltedAboutZ(float angle, float x, float y, float z)
{
    NPlatform::SPhysicsTransform t;
    const float c = std::cos(angle), s = std::sin(angle);
    t.m[0] = c;
    t.m[1] = s;
    t.m[4] = -s;
    t.m[5] = c;
    t.SetPosition({x, y, z});
    return t;
}

// Records the surfaces the solver will see, after the instance's own listeners.
struct SConstraintSpy final : IPfxCharacterProxyListener
{
    // Surfaces pile up over the calls until a test clears the list, so checks cover the whole time
    // the spy was attached.
    std::vector<SPfxSurfaceConstraint> seen;
    void ProcessConstraints(std::vector<SPfxSurfaceConstraint>& constraints) override
    {
        seen.insert(seen.end(), constraints.begin(), constraints.end());
    }
};

float Yaw(const CQuaternion& q) { return 2.0f * std::atan2(q.y, q.w); }
} // namespace

class PfxCharacter : public testing::Test
{
protected:
    std::shared_ptr<CSolidInstance> Solid(const NPlatform::SPhysicsVector& half,
                                          const NPlatform::SPhysicsTransform& at,
                                          NPlatform::EMotionType motion = NPlatform::EMotionType::Fixed)
    {
        auto solid = MakePfxInstance<CSolidInstance>(system, half, at, motion);
        // The fixture keeps a reference, so a caller may ignore the result and the body stays. A
        // test that wants a body gone must clear this list as well as its own pointer.
        solids.push_back(solid);
        return solid;
    }
    // A slab whose top is at height `top` over x in [x0, x1].
    std::shared_ptr<CSolidInstance> Slab(float x0, float x1, float top)
    {
        // The half height is 1, so the centre lies 1 below the wanted top. Slab(-50, 50, 0) gives
        // a half width of 50 centred at (0, -1, 0).
        return Solid({(x1 - x0) * 0.5f, 1.0f, 20.0f}, NPhysicsTest::At((x0 + x1) * 0.5f, top - 1.0f, 0.0f));
    }
    std::shared_ptr<CPfxCharacterInstance> Character(float x, float feet, float z, bool stick = true,
                                                     float radius = 0.4f)
    {
        SPfxCharacterShapes shapes;
        for (int s = 0; s < 3; ++s)
        {
            // The capsule's lower point lies one radius above its base, so the bottom of the
            // sphere touches the base. Stance 0 is the tall one with its upper point at 1.4; the
            // other two use 0.9.
            shapes.radius[s] = radius;
            shapes.first[s] = CVector3f(0.0f, radius, 0.0f);
            shapes.second[s] = CVector3f(0.0f, s == 0 ? 1.4f : 0.9f, 0.0f);
        }
        CMatrix4f at;
        at.m[3][0] = x;
        // The instance is placed by a point kFootOffset above the feet, so callers can give the
        // height of the ground directly.
        at.m[3][1] = feet + CPfxCharacterInstance::kFootOffset;
        at.m[3][2] = z;
        auto character = MakePfxInstance<CPfxCharacterInstance>(system, nullptr, at, shapes, stick);
        character->AddToWorld();
        return character;
    }
    static float Feet(const CPfxCharacterInstance& character)
    {
        CMatrix4f t;
        character.GetTransform(t, true);
        return t.m[3][1];
    }
    static void Tick(CPfxCharacterInstance& character, const SPfxCharacterInput& input)
    {
        // Update must come first, since Integrate moves with the velocity it leaves in the proxy.
        character.Update(input, kDt);
        character.GetProxy().Integrate(kDt);
    }

    // Declared before solids so that it is destroyed after them: the solids take their bodies out
    // of the world of this system when they go.
    CPhysicsSystem system;
    std::vector<std::shared_ptr<CSolidInstance>> solids;
};

TEST_F(PfxCharacter, StandsOnFlatGroundAndWalksAtTheWantedSpeed)
{
    Slab(-50.0f, 50.0f, 0.0f);
    auto character = Character(0.0f, 0.0f, 0.0f);
    SPfxCharacterInput input;
    input.velocity = CVector3f(3.0f, 0.0f, 0.0f);
    for (int i = 0; i < 60; ++i)
        Tick(*character, input);
    EXPECT_EQ(character->GetSupport().supportedState, E_PFX_SUPPORTED);
    EXPECT_EQ(character->GetState(), E_PFX_STATE_ON_GROUND);
    EXPECT_NEAR(Feet(*character), 0.0f, 0.03f);
    EXPECT_NEAR(character->GetProxy().GetLinearVelocity().x, 3.0f, 0.01f);
    CMatrix4f t;
    character->GetTransform(t, true);
    // One second at speed 3 covers about 3 units; the limit of 2.5 leaves room for getting up to
    // speed.
    EXPECT_GT(t.m[3][0], 2.5f);
}

TEST_F(PfxCharacter, StickingToTheGroundTakesAStepDown)
{
    Slab(-50.0f, 0.0f, 0.0f);
    Slab(0.0f, 50.0f, -0.3f);
    // A thin capsule: a round one would roll over the edge while still supported.
    auto character = Character(-2.0f, 0.0f, 0.0f, true, 0.1f);
    SPfxCharacterInput input;
    input.velocity = CVector3f(4.0f, 0.0f, 0.0f);
    int frame = 0;
    // The edge is 2 units away at speed 4, about 30 frames. If support is not lost within 120
    // ticks, the loop leaves frame at 121 and the check below fails.
    while (character->GetSupport().supportedState == E_PFX_SUPPORTED && frame++ < 120)
        Tick(*character, input);
    ASSERT_LT(frame, 120);
    // Ground following bends the path down at the running speed instead of
    // flying on over the lower level.
    for (int i = 0; i < 4; ++i)
        Tick(*character, input);
    EXPECT_NEAR(Feet(*character), -0.3f, 0.02f);
    EXPECT_EQ(character->GetState(), E_PFX_STATE_ON_GROUND);
}

TEST_F(PfxCharacter, TurnsWithASpinningSupport)
{
    auto platform =
        Solid({5.0f, 0.5f, 5.0f}, NPhysicsTest::At(0.0f, -0.5f, 0.0f), NPlatform::EMotionType::Keyframed);
    // The platform itself does not turn, as the world is not stepped. One radian a second over 60
    // ticks must still turn the character by 1.0, and standing on the centre keeps it from being
    // carried sideways.
    platform->GetBody()->SetAngularVelocity({0.0f, 1.0f, 0.0f});
    auto character = Character(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 60; ++i)
        Tick(*character, {});
    EXPECT_NEAR(Yaw(character->GetOrientation()), 1.0f, 0.02f);
}

TEST_F(PfxCharacter, KeepsAPlatformsMotionFadingAfterLeavingIt)
{
    auto platform =
        Solid({5.0f, 0.5f, 5.0f}, NPhysicsTest::At(0.0f, -0.5f, 0.0f), NPlatform::EMotionType::Keyframed);
    platform->GetBody()->SetLinearVelocity({5.0f, 0.0f, 0.0f});
    auto character = Character(0.0f, 0.0f, 0.0f);
    character->Update({}, kDt);
    EXPECT_NEAR(character->GetRememberedSurfaceVelocity().x, 5.0f, 1e-4f);
    // The local pointer and the list both hold the platform, so both must let go before its body
    // leaves the world.
    platform.reset();
    solids.clear(); // the platform is gone from under it
    for (int i = 0; i < 60; ++i)
        character->Update({}, kDt);
    // Sixty updates are one second, and the remembered speed fades by the factor exp(-0.1) in that
    // time: 5 becomes about 4.52.
    EXPECT_NEAR(character->GetRememberedSurfaceVelocity().x, 5.0f * std::exp(-0.1f), 0.01f);
}

TEST_F(PfxCharacter, FlyingIgnoresGravityAndLimits)
{
    auto character = Character(0.0f, 100.0f, 0.0f);
    SPfxCharacterInput input;
    input.fly = true;
    input.velocity = CVector3f(30.0f, -2.0f, 1.0f);
    character->Update(input, kDt);
    const CVector3f& v = character->GetProxy().GetLinearVelocity();
    // Exact comparisons: in flight the wanted velocity reaches the proxy without gravity, limits
    // or smoothing.
    EXPECT_EQ(v.x, 30.0f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 1.0f);
    EXPECT_EQ(character->GetState(), E_PFX_STATE_FLYING);
    input.fly = false;
    character->Update(input, kDt);
    // There is no ground at this height, so ending the flight leads to the air state and not to
    // the ground state.
    EXPECT_EQ(character->GetState(), E_PFX_STATE_IN_AIR);
}

TEST_F(PfxCharacter, AFortyFiveDegreeSlopeHoldsTheCharacter)
{
    // The turned top face passes through about y = 0.41 at x = 0, so a character with its feet at
    // 1.0 starts a little above the slope.
    Solid({20.0f, 1.0f, 20.0f}, TiltedAboutZ(0.7853982f, 0.0f, -1.0f, 0.0f));
    auto character = Character(0.0f, 1.0f, 0.0f);
    // A second and a half to fall and come to rest, so that the later comparison measures sliding
    // and not landing.
    for (int i = 0; i < 90; ++i)
        Tick(*character, {});
    EXPECT_EQ(character->GetSupport().supportedState, E_PFX_SUPPORTED);
    EXPECT_NEAR(character->GetSupport().normal.y, std::cos(0.7853982f), 0.02f);
    CMatrix4f before;
    character->GetTransform(before, true);
    for (int i = 0; i < 30; ++i)
        Tick(*character, {});
    CMatrix4f after;
    character->GetTransform(after, true);
    EXPECT_NEAR(after.m[3][0], before.m[3][0], 0.02f); // it does not slide down
}

TEST_F(PfxCharacter, AWalkGoesOnWhereTheGroundRisesALittle)
{
    // Flat ground up to x = 0, then a rise of about six degrees, as where two
    // terrain triangles meet.
    Slab(-50.0f, 0.0f, 0.0f);
    const float rise = 0.1f;
    // The centre is chosen so that the upper left edge of the turned box lands exactly on the
    // origin: its offset (-20 cos - sin, -20 sin + cos) cancels the position given here. The rise
    // therefore meets the flat slab without a step.
    Solid({20.0f, 1.0f, 20.0f}, TiltedAboutZ(rise, 20.0f * std::cos(rise) + std::sin(rise),
                                             20.0f * std::sin(rise) - std::cos(rise), 0.0f));
    auto character = Character(-2.0f, 0.0f, 0.0f);
    SPfxCharacterInput input;
    input.velocity = CVector3f(2.0f, 0.0f, 0.0f);
    for (int i = 0; i < 180; ++i)
        Tick(*character, input);
    CMatrix4f t;
    character->GetTransform(t, true);
    // Three seconds at speed 2 from x = -2 lead to about x = 4, where the rise is about 0.40 high.
    // A character held up at the seam would stay near 0.
    EXPECT_GT(t.m[3][0], 2.5f) << "the walk stopped where the ground rises";
    EXPECT_NEAR(Feet(*character), t.m[3][0] * std::tan(rise), 0.05f);
}

TEST_F(PfxCharacter, SurfacesSteeperThanAboutSixtySixDegreesLoseTheirFriction)
{
    Slab(-50.0f, 50.0f, 0.0f);
    // A 70-degree wall leaning over the character's right side.
    Solid({0.2f, 5.0f, 5.0f}, TiltedAboutZ(0.3490659f, 0.75f, 2.0f, 0.0f));
    auto character = Character(0.0f, 0.0f, 0.0f);
    // The spy is added after the instance's own listeners, so it sees the friction values they
    // have already set. It is a local held by pointer, so it must be removed again before it goes.
    SConstraintSpy spy;
    character->GetProxy().AddListener(&spy);
    SPfxCharacterInput input;
    input.velocity = CVector3f(2.0f, 0.0f, 0.0f);
    for (int i = 0; i < 30; ++i)
        Tick(*character, input);
    character->GetProxy().RemoveListener(&spy);
    // These flags show that both kinds of surface turned up; without them the loop would pass on
    // an empty list.
    bool sawFloor = false, sawWall = false;
    for (const SPfxSurfaceConstraint& c : spy.seen)
    {
        if (c.normal.y > 0.9f)
        {
            sawFloor = true;
            EXPECT_EQ(c.dynamicFriction, 20.0f);
        }
        else if (c.normal.y < 0.4f)
        {
            sawWall = true;
            EXPECT_EQ(c.dynamicFriction, 0.0f);
            EXPECT_EQ(c.staticFriction, 0.0f);
        }
    }
    EXPECT_TRUE(sawFloor);
    EXPECT_TRUE(sawWall);
}

TEST_F(PfxCharacter, StancesGroupsAndTriggers)
{
    auto character = Character(0.0f, 50.0f, 0.0f);
    auto other = Character(10.0f, 50.0f, 0.0f);
    // Separate groups let the filter tell one character's objects from another's.
    EXPECT_NE(character->GetSystemGroup(), other->GetSystemGroup());
    EXPECT_EQ(character->GetType(), E_PFX_CHARACTER);

    character->RemoveFromWorld();
    character->SetStance(1); // no world: nothing
    EXPECT_EQ(character->GetStance(), 0);
    character->AddToWorld();
    character->SetStance(1);
    EXPECT_EQ(character->GetStance(), 1);
    EXPECT_TRUE(character->IsPhantomInWorld());

    // Phantoms reach a character only with the trigger key.
    NPhysicsTest::CTestPhantomInstance plain, keyed;
    // Two ghosts of the same shape in the same place, one carrying the trigger key and one not, so
    // a difference in overlap can come from the key alone.
    auto plainGhost = NPlatform::CPhysicsGhost::Create(NPlatform::CPhysicsShape::CreateBox({2, 2, 2}),
                                                       NPhysicsTest::At(0.0f, 50.5f, 0.0f));
    auto keyedGhost = NPlatform::CPhysicsGhost::Create(NPlatform::CPhysicsShape::CreateBox({2, 2, 2}),
                                                       NPhysicsTest::At(0.0f, 50.5f, 0.0f));
    keyedGhost->SetProperty(CPfxCharacterInstance::kTriggerKey, &keyed);
    system.GetWorld().Add(plainGhost);
    system.GetWorld().Add(keyedGhost);
    std::vector<NPlatform::CPhysicsObject*> touching;
    // The character's own object in the world is found by the instance it carries, and its overlap
    // list is copied out for the checks below.
    system.GetWorld().ForEachObject([&](NPlatform::CPhysicsObject& object) {
        if (GetPfxInstance(&object) == character.get())
            touching = static_cast<NPlatform::CPhysicsGhost&>(object).GetOverlapping();
    });
    EXPECT_EQ(std::count(touching.begin(), touching.end(), keyedGhost.get()), 1);
    EXPECT_EQ(std::count(touching.begin(), touching.end(), plainGhost.get()), 0);
    system.GetWorld().Remove(*plainGhost);
    system.GetWorld().Remove(*keyedGhost);

    // A gone character's group is handed out again.
    const uint32_t group = other->GetSystemGroup();
    other.reset();
    EXPECT_EQ(system.GetGroupFilter().GetNewSystemGroup(), group);
}

TEST_F(PfxCharacter, WithoutCollisionsThePhantomPassesAWallUntilTheFlagClears)
{
    Slab(-20.0f, 20.0f, 0.0f);
    Solid({0.2f, 3.0f, 20.0f}, NPhysicsTest::At(2.0f, 3.0f, 0.0f)); // a wall across x = 2
    auto character = Character(0.0f, 0.0f, 0.0f, false);
    // The velocity is set by hand each frame and Update is left out, so input, gravity and support
    // do not affect how far the character gets.
    const auto walk = [&](int frames) {
        for (int i = 0; i < frames; ++i)
        {
            character->GetProxy().SetLinearVelocity(CVector3f(3.0f, 0.0f, 0.0f));
            character->GetProxy().Integrate(kDt);
        }
        CMatrix4f t;
        character->GetTransform(t, true);
        return t.m[3][0];
    };

    // Set during a step: the proxy still collides until the flush.
    system.DeferChanges();
    character->SetNoCollision(true);
    EXPECT_FALSE(character->IsNoCollision());
    system.FlushPendingChanges();
    ASSERT_TRUE(character->IsNoCollision());
    SPfxSurfaceInfo support;
    character->GetProxy().CheckSupport(CVector3f(0.0f, -1.0f, 0.0f), support);
    // The slab is right below, yet nothing is found: without collisions the support check finds no
    // ground either.
    EXPECT_EQ(support.supportedState, E_PFX_UNSUPPORTED);
    // Ninety frames at speed 3 cover 4.5 units, well past the wall around x = 2.
    EXPECT_GT(walk(90), 3.0f);

    // No deferral is open now, so the change takes effect at once and the second walk has to stop
    // before the near face at 1.8.
    character->SetNoCollision(false);
    character->GetProxy().SetPosition(CVector3f(0.0f, CPfxCharacterInstance::kFootOffset + 0.05f, 0.0f));
    EXPECT_LT(walk(90), 2.0f - 0.2f);
}

TEST_F(PfxCharacter, AQueuedChangeOfAGoneInstanceIsDropped)
{
    auto character = Character(0.0f, 50.0f, 0.0f);
    system.DeferChanges();
    character->SetNoCollision(true);
    // The instance goes while its request is still queued, so the flush must notice that and not
    // reach through a dead pointer.
    character.reset();
    system.FlushPendingChanges(); // nothing to touch: no crash, no sanitizer report
    auto next = Character(0.0f, 50.0f, 0.0f);
    EXPECT_FALSE(next->IsNoCollision());
}

TEST_F(PfxCharacter, TheSupportObjectIsTheBodyUnderTheFeetUntilCleared)
{
    auto ground = Slab(-5.0f, 5.0f, 0.0f);
    auto character = Character(0.0f, 0.0f, 0.0f);
    // Being placed on the ground is not enough: the support object is unknown until the first tick
    // has run its check.
    EXPECT_EQ(character->GetSupportObject(), nullptr);
    Tick(*character, SPfxCharacterInput());
    EXPECT_EQ(character->GetSupportObject(), ground->GetBody().get());
    character->ClearSupportObject();
    EXPECT_EQ(character->GetSupportObject(), nullptr);
}

// The integration after a support check takes the surfaces the check found
// (the same place, nothing run between); a body that came in between is
// seen all the same.
TEST_F(PfxCharacter, TheIntegrationSeesTheSurfacesOfTheWorldAsItIsNow)
{
    auto ground = Slab(-5.0f, 5.0f, 0.0f);
    auto character = Character(0.0f, 0.0f, 0.0f);
    SConstraintSpy spy;
    character->GetProxy().AddListener(&spy);
    const auto saw = [&](const std::shared_ptr<CSolidInstance>& solid) {
        for (const SPfxSurfaceConstraint& c : spy.seen)
            if (c.object == solid->GetBody().get())
                return true;
        return false;
    };
    for (int i = 0; i < 10; ++i)
        Tick(*character, SPfxCharacterInput());
    // Clearing after the warm-up leaves the surfaces of one single tick to look at.
    spy.seen.clear();
    Tick(*character, SPfxCharacterInput());
    EXPECT_TRUE(saw(ground));

    character->Update(SPfxCharacterInput(), kDt);
    // A block against the character's side, within the distance it keeps.
    auto block = Solid({0.2f, 1.0f, 0.5f}, NPhysicsTest::At(0.61f, 1.0f, 0.0f));
    spy.seen.clear();
    character->GetProxy().Integrate(kDt);
    EXPECT_TRUE(saw(ground));
    EXPECT_TRUE(saw(block));
    character->GetProxy().RemoveListener(&spy);
}
