/*
 * Checks that a weapon holder finds a weapon among its children, switches it on and off through an
 * owner event and carries it along during a recoil. The fixture places a holder at (1, 2, 3),
 * gives it two children and then calls PostLoad; the tests drive it from there with messages and
 * Update calls.
 */
#include "Game/Equipment/Item/WeaponHolder.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Game/Equipment/Item/Weapon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace NWeaponHolderTest
{
class WeaponHolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CEventSystem::SetInstance(&events);
        holder = std::make_shared<CWeaponHolder>();
        holder->SetSelfPointer(holder);
        CPropertyContainer node;
        CMatrix4f world;
        world.SetTranslation({1.0f, 2.0f, 3.0f});
        node.SetMatrix(CPropertyContainer::MakeKey("world"), world);
        node.SetString(CPropertyContainer::MakeKey("owner_event"), "holder_owner");
        holder->SetProperties(node);
        weapon = std::make_shared<CWeapon>();
        weapon->SetSelfPointer(weapon);
        // The plain object goes in ahead of the weapon, so the holder has to pass over a child
        // that is not a weapon.
        CGameObject::AddChild(*holder, std::make_shared<CGameObject>());
        CGameObject::AddChild(*holder, weapon);
        holder->PostLoad();
    }
    void TearDown() override
    {
        holder.reset();
        weapon.reset();
        CEventSystem::SetInstance(nullptr);
    }

    CEventSystem events;
    std::shared_ptr<CWeaponHolder> holder;
    std::shared_ptr<CWeapon> weapon;
};

TEST_F(WeaponHolderTest, TakesTheFirstLinkedWeaponAndSwitchesItWithItsOwner)
{
    ASSERT_EQ(holder->GetWeapon(), weapon);
    int owner = 0;
    // The pointer sent with the message becomes the owner. The int only lends its address for the
    // comparison, and a null pointer switches the weapon off.
    CSendEvent::SendMsg("holder_owner", "", &owner);
    EXPECT_TRUE(weapon->IsEnabled());
    EXPECT_EQ(holder->GetOwner(), &owner);
    CSendEvent::SendMsg("holder_owner", "", nullptr);
    EXPECT_FALSE(weapon->IsEnabled());
    CSendEvent::SendMsg("holder_owner", "", &owner);
    EXPECT_TRUE(weapon->IsEnabled());
}

TEST_F(WeaponHolderTest, IdleTheTransformIsTheWorldMatrixAndARecoilIsHalfASine)
{
    CMatrix4f placed;
    ASSERT_TRUE(holder->GetTransform(placed));
    EXPECT_FLOAT_EQ(placed.GetTranslation().z, 3.0f);
    holder->Update(0.1f);
    EXPECT_FALSE(holder->IsRecoiling());

    holder->StartRecoil();
    // A sine running at 30 radians per second peaks after pi / 2 / 30, about 0.052 s. At that
    // moment the push of 0.5 adds to the base z of 3, giving 3.5.
    const float outStep = std::acos(-1.0f) / 2.0f / 30.0f;
    holder->Update(outStep);
    EXPECT_NEAR(holder->GetRecoilMatrix().GetTranslation().z, 0.5f, 1e-4f) << "the peak after the push out";
    CMatrix4f weaponPlaced;
    weapon->GetTransform(weaponPlaced);
    EXPECT_NEAR(weaponPlaced.GetTranslation().z, 3.5f, 1e-4f) << "the weapon goes where the holder is";
    float elapsed = outStep;
    // The one second limit ends the loop should the recoil never finish.
    while (holder->IsRecoiling() && elapsed < 1.0f)
    {
        holder->Update(0.01f);
        elapsed += 0.01f;
    }
    EXPECT_GT(elapsed, 0.2f);
    EXPECT_LT(elapsed, 0.27f) << "about a quarter second";
    holder->GetTransform(placed);
    EXPECT_FLOAT_EQ(placed.GetTranslation().z, 3.0f);
}
} // namespace NWeaponHolderTest
