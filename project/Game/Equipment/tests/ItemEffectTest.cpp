/*
 * Exercises item effects, spray settings, ammunition records and the placement of hand-held
 * bottles. The fixture owns one effect system and publishes it as the global instance, so a
 * component given nothing but an effect id can start an effect through it. The ammunition and
 * bottle tests share no state with the fixture: they build a manager or a holder locally, call it
 * and compare the numbers it returns.
 */
#include "Game/Equipment/Item/ItemEffect.h"
#include "Base/PropertyContainer.h"
#include "EffectTestSupport.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/SmokeBottleItem.h"
#include "Game/Equipment/Item/UrineBottle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace NItemEffectTest
{
// Effects 5 (held 1 s before it may release) and 6 (no hold), each playing
// an area-damage volume until released.
class ItemEffectTest : public ::testing::Test
{
protected:
    // The descriptions go in before the system is published. GoogleTest builds a new fixture for
    // each test, so the ids 5 and 6 are added to a fresh system here.
    void SetUp() override
    {
        effects.AddDescription(NEffectTest::AreaDamageEffect(5, 1.0f));
        effects.AddDescription(NEffectTest::AreaDamageEffect(6, 0.0f));
        CEffectSystem::SetInstance(&effects);
    }
    // Clears the global pointer while the member it points to still exists. A test may already
    // have set it to null, and clearing it again changes nothing.
    void TearDown() override { CEffectSystem::SetInstance(nullptr); }

    CEffectSystem effects;
};

// A holder whose attach bone sits 0.5 m up and 0.25 m forward of its origin.
class CBoneHolder final : public CGameCharacter
{
public:
    // Returns a pure translation with no part of the holder's world transform in it, so the caller
    // has to combine the two.
    bool GetAttachBoneMatrix(int32_t attachPoint, CMatrix4f& out) const override
    {
        lastAttachPoint = attachPoint;
        out.SetIdentity();
        out.SetTranslation({0.0f, 0.5f, 0.25f});
        return true;
    }
    // Mutable because the override that records it is const. The start value -1 differs from a
    // recorded attach point, so a bone that was not asked for shows up in the check.
    mutable int32_t lastAttachPoint = -1;
};

bool NearItemPosition(const CVector3f& a, const CVector3f& b)
{
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}
} // namespace NItemEffectTest
using namespace NItemEffectTest;

TEST_F(ItemEffectTest, ComponentsWithoutAnEffectOrAnInstanceDoNothing)
{
    // Built without an id, so there is nothing to start. Stop is called as well, to show that it
    // accepts a component with no instance.
    CItemEffectComponent none;
    none.Start(CMatrix4f());
    EXPECT_EQ(none.GetInstance(), nullptr);
    none.Stop();

    CItemEffectComponent unknown(99);
    unknown.Start(CMatrix4f());
    EXPECT_EQ(unknown.GetInstance(), nullptr);

    // Withdraws the system although id 5 is a registered one, so the missing system is the sole
    // reason for the null instance.
    CEffectSystem::SetInstance(nullptr);
    CItemEffectComponent noSystem(5);
    noSystem.Start(CMatrix4f());
    EXPECT_EQ(noSystem.GetInstance(), nullptr);
}

TEST_F(ItemEffectTest, StopHoldsBeforeTheHoldTimeAndReleasesAfterIt)
{
    CMatrix4f at;
    at.SetTranslation({3.0f, 1.0f, 2.0f});
    CItemEffectComponent held(5);
    held.Start(at);
    ASSERT_NE(held.GetInstance(), nullptr);
    EXPECT_EQ(held.GetInstance()->GetTransform().GetTranslation().x, 3.0f);
    EXPECT_EQ(held.GetInstance()->GetState(), CEffect::STATE_PLAYING);
    // Half a second is short of the 1 s hold, so the Stop that follows leaves the effect in
    // HOLDING instead of releasing it.
    held.GetInstance()->Update(0.5f);
    held.Stop();
    EXPECT_EQ(held.GetInstance()->GetState(), CEffect::STATE_HOLDING);
    // Stopping again only acts on a playing effect.
    held.Stop();
    EXPECT_EQ(held.GetInstance()->GetState(), CEffect::STATE_HOLDING);
    // Starting again plays the same instance from the start.
    const CEffect* first = held.GetInstance().get();
    held.Start(at);
    EXPECT_EQ(held.GetInstance().get(), first);
    EXPECT_EQ(held.GetInstance()->GetState(), CEffect::STATE_PLAYING);
    // Without a limit from the settings, no new effect is made while one plays.
    held.GetInstance()->Stop(true);

    // With a hold of 0 the same Stop goes straight to RELEASING, without an Update in between.
    CItemEffectComponent released(6);
    released.Start(at);
    released.Stop();
    EXPECT_EQ(released.GetInstance()->GetState(), CEffect::STATE_RELEASING);
}

TEST_F(ItemEffectTest, SprayReadsItsTwoEffectsAndLetsGoOfFinishedOnes)
{
    CPropertyContainer settings;
    // The key for the shake effect is left out, so that component must come back with -1 as its
    // id.
    settings.SetInt(CPropertyContainer::MakeKey("spray_effect_id"), 6);
    CSprayComponent spray;
    spray.ReadSettings(settings);
    EXPECT_EQ(spray.Spray().GetEffectId(), 6);
    EXPECT_EQ(spray.Shake().GetEffectId(), -1);

    spray.Spray().Start(CMatrix4f());
    CMatrix4f moved;
    moved.SetTranslation({0.0f, 4.0f, 0.0f});
    // The effect was started at the origin. Updating the pair moves the playing instance, so its y
    // becomes 4.
    spray.Update(moved);
    ASSERT_NE(spray.Spray().GetInstance(), nullptr);
    EXPECT_EQ(spray.Spray().GetInstance()->GetTransform().GetTranslation().y, 4.0f);
    spray.Spray().Stop();
    // The order matters here: Stop begins the release, this step lets the instance finish it, and
    // the next update of the pair finds it finished and drops it.
    spray.Spray().GetInstance()->Update(0.1f);
    spray.Update(moved);
    EXPECT_EQ(spray.Spray().GetInstance(), nullptr);
}

TEST(AmmunitionTypeTest, TypesAreKeyedByClassIdWithDefaultsAndOverrides)
{
    CAmmunitionManager ammunition;
    CPropertyContainer settings;
    // The spread is set in degrees and kept in radians, so 90 becomes 1.5707964.
    settings.SetFloat(CPropertyContainer::MakeKey("max_bullet_spread"), 90.0f);
    settings.SetFloat(CPropertyContainer::MakeKey("penetration"), 3.0f);
    settings.SetInt(CPropertyContainer::MakeKey("bulletspershot"), 8);
    EXPECT_EQ(ammunition.AddAmmunitionType(40, settings), 0u);
    // This reference is read before the next registration; the later checks fetch the record again
    // by index.
    const SAmmunitionType& rounds = ammunition.GetType(0);
    EXPECT_NEAR(rounds.maxSpread, 1.5707964f, 1e-5f);
    EXPECT_EQ(rounds.projectilesPerShot, 8);
    // No key was set for this field or the three below it, so these are the defaults of a record.
    EXPECT_EQ(rounds.typeId, -1);
    EXPECT_EQ(rounds.fireEffectId, 10);
    EXPECT_EQ(rounds.impactEffectId, 2);
    EXPECT_EQ(rounds.projectileClass, 1);

    // A second registration of the key keeps the first record.
    EXPECT_EQ(ammunition.AddAmmunitionType(40, CPropertyContainer()), 0u);
    EXPECT_EQ(ammunition.GetType(0).penetration, 3.0f);
    // A class id that is not registered yields the number of types, here 1, and not a negative
    // value.
    EXPECT_EQ(ammunition.FindType(41), 1u);

    // An override changes only types registered after it.
    ammunition.SetServiceOverride({40, 0.5f, 0.25f, 2.0f});
    ammunition.SetServiceOverride({41, 0.5f, 0.25f, 2.0f});
    // Replaces the override set just above for the same id, so type 41 gets 0.75, 0.5 and 4. Its
    // penetration ends as 0.5 although the settings say 3.
    ammunition.SetServiceOverride({41, 0.75f, 0.5f, 4.0f});
    EXPECT_EQ(ammunition.GetType(0).penetration, 3.0f);
    EXPECT_EQ(ammunition.AddAmmunitionType(41, settings), 1u);
    EXPECT_EQ(ammunition.GetType(1).velocityFalloff, 0.75f);
    EXPECT_EQ(ammunition.GetType(1).penetration, 0.5f);
    EXPECT_EQ(ammunition.GetType(1).woundingPerVelocity, 4.0f);
}

TEST(FollowHolderTest, BottlesSitAtTheAttachBoneRelativeToTheCamera)
{
    CBoneHolder holder;
    CMatrix4f world;
    world.SetTranslation({100.0f, 2.0f, -50.0f});
    holder.GetBase().SetWorldTransform(world);
    const CVector3f camera(99.0f, 3.0f, -50.0f);

    CUrineBottle loose;
    // With no holder there is no bone to follow, and the transform stays at the origin.
    loose.FollowHolderAttachBone(camera);
    EXPECT_TRUE(NearItemPosition(loose.GetTransformPointer()->GetTranslation(), CVector3f()));

    CSmokeBottleItem bottle;
    bottle.AttachToCharacter(&holder);
    bottle.FollowHolderAttachBone(camera);
    EXPECT_EQ(holder.lastAttachPoint, CItem::kDefaultAttachPoint);
    // The bone in the world is (100, 2, -50) + (0, 0.5, 0.25) = (100, 2.5, -49.75). Taking away
    // the camera (99, 3, -50) gives (1, -0.5, 0.25). The render position is relative to the
    // camera, while the item's transform stays in world space.
    EXPECT_TRUE(NearItemPosition(bottle.GetRenderPosition(), CVector3f(1.0f, -0.5f, 0.25f)));
    EXPECT_TRUE(
        NearItemPosition(bottle.GetTransformPointer()->GetTranslation(), CVector3f(100.0f, 2.5f, -49.75f)));

    // Without a camera manager the camera sits at the origin.
    CUrineBottle scent;
    scent.AttachToCharacter(&holder);
    scent.FollowHolder();
    EXPECT_TRUE(NearItemPosition(scent.GetRenderPosition(), CVector3f(100.0f, 2.5f, -49.75f)));
}
