// The identities and update priorities of the real game classes: the rows
// whose kind chain skips a base, share an id or answer the empty name.
#include "Game/AnimalBehaviour/BirdCharacter.h"
#include "Game/AnimalBehaviour/DeerCharacter.h"
#include "Game/AnimalBehaviour/WolfCharacter.h"
#include "Game/Character/Character.h"
#include "Game/Character/SmartObjects/SmartObject.h"
#include "Game/Equipment/Item/AnimalCaller.h"
#include "Game/Equipment/Item/Binoculars.h"
#include "Game/Equipment/Item/CameraItem.h"
#include "Game/Equipment/Item/GroundBlind.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/SmokeBottleItem.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Equipment/Item/TreeStand.h"
#include "Game/Equipment/Item/UrineBottle.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponScope.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/WorldObjects/Destruction/DamageControl.h"
#include "Game/WorldObjects/Destruction/DlmTrigger.h"
#include "Game/WorldObjects/Triggers/DistanceTrigger.h"
#include "Game/WorldObjects/Triggers/ShapeTrigger.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// IsKindOf follows the chain of class ids, which is not the same as C++ inheritance. A weapon is
// of kind CItem and CGameObject but not CPhysicsGameObject, and a smart area is of kind
// CGameObject but not CSmartObject. Do not take a false answer as proof that a class lacks that
// base.
TEST(GameClassIdentityTest, KindChainsSkipTheBasesTheTableSkips)
{
    const CWeapon weapon;
    const CDamageControl damageControl;
    const CSmartArea smartArea;
    const CShapeTrigger shapeTrigger;
    struct SCase
    {
        const char* what;
        // Refers to the objects declared above, which must outlive the table. Binding them here
        // also requires each class to derive from CGameObject, even where its kind chain leaves
        // out other bases.
        const CGameObject& object;
        const CRtti::TClassId& id;
        bool kind;
    } cases[] = {
        {"weapon / item", weapon, CItem::StaticClassId(), true},
        {"weapon / game object", weapon, CGameObject::StaticClassId(), true},
        {"weapon / physics object", weapon, CPhysicsGameObject::StaticClassId(), false},
        {"damage control / damageable", damageControl, CDamageable::StaticClassId(), false},
        {"damage control / physics object", damageControl, CPhysicsGameObject::StaticClassId(), false},
        {"damage control / own", damageControl, CDamageControl::StaticClassId(), true},
        {"smart area / smart object", smartArea, CSmartObject::StaticClassId(), false},
        {"smart area / game object", smartArea, CGameObject::StaticClassId(), true},
        {"shape trigger / physics object", shapeTrigger, CPhysicsGameObject::StaticClassId(), false},
        {"shape trigger / own", shapeTrigger, CShapeTrigger::StaticClassId(), true},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.object.IsKindOf(c.id), c.kind) << c.what;
}

TEST(GameClassIdentityTest, SharedIdsAndEmptyNames)
{
    // Name and id come apart here: the trigger gives its own name but the id of CGameObject.
    // Asking for the kind by an id built from its own name therefore fails.
    const CDistanceTrigger distance;
    EXPECT_STREQ(distance.GetClassName(), "CDistanceTrigger");
    EXPECT_EQ(*distance.GetClassId(), CGameObject::StaticClassId());
    EXPECT_TRUE(distance.IsKindOf(CGameObject::StaticClassId()));
    EXPECT_FALSE(distance.IsKindOf(CRtti::TClassId("CDistanceTrigger")));

    const CIncludeTrigger include;
    // Seen through its base, the object still answers with the name of its real class, whereas a
    // plain CDlmTrigger answers with the empty name. Its kind chain does include CDlmTrigger, so
    // the id works where the name does not.
    const CDlmTrigger& dlm = include;
    EXPECT_STREQ(CDlmTrigger().GetClassName(), "");
    EXPECT_STREQ(dlm.GetClassName(), "CIncludeTrigger");
    EXPECT_TRUE(dlm.IsKindOf(CDlmTrigger::StaticClassId()));
    // The reverse of the distance trigger: the name is empty while the id is the class's own. An
    // empty name therefore does not mean a missing identity.
    const CInventory inventory;
    EXPECT_STREQ(inventory.GetClassName(), "");
    EXPECT_EQ(*inventory.GetClassId(), CRtti::TClassId("CInventory"));
}

// Lower numbers update earlier: characters at -11, then objects at 0, then held items at 10. Two
// rows are easy to get wrong: CGameCharacter stays at 0 unlike CCharacter, and a plain CItem or a
// weapon scope stays at 0 unlike the items derived for use in the hands.
TEST(GameClassIdentityTest, CharactersUpdateFirstAndHeldItemsLast)
{
    struct SCase
    {
        std::shared_ptr<CGameObject> object;
        int32_t priority;
    } cases[] = {
        {std::make_shared<CCharacter>(), -11},
        {std::make_shared<CAnimalCharacter>(), -11},
        {std::make_shared<CDeerCharacter>(), -11},
        {std::make_shared<CWolfCharacter>(), -11},
        {std::make_shared<CBirdCharacter>(), -11},
        {std::make_shared<CGameCharacter>(), 0},
        {std::make_shared<CWeapon>(), 10},
        {std::make_shared<CSmokeBottleItem>(), 10},
        {std::make_shared<CTreeStand>(), 10},
        {std::make_shared<CUrineBottle>(), 10},
        {std::make_shared<CCameraItem>(), 10},
        {std::make_shared<CTervokMate>(), 10},
        {std::make_shared<CGroundBlind>(), 10},
        {std::make_shared<CAnimalCaller>(), 10},
        {std::make_shared<CBinoculars>(), 10},
        {std::make_shared<CWeaponScope>(), 0},
        {std::make_shared<CItem>(), 0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.object->GetUpdatePriority(), c.priority) << c.object->GetClassName();
}

TEST(GameClassIdentityTest, TheFactoryMakesPlainItems)
{
    NTest::CDiagnostics diagnostics;
    CGameObjectFactory factory;
    // Creators are looked up by class name, so they have to be registered before CreateObject is
    // called.
    factory.RegisterCreators();
    const std::shared_ptr<IWorldObject> object = factory.CreateObject("CItem");
    // A null object also fails this cast, so the test stops here before the pointer is used.
    ASSERT_TRUE(dynamic_cast<CItem*>(object.get()));
    EXPECT_STREQ(object->GetClassName(), "CItem");
    // The factory also gives the object its pointer to itself; code that makes one with
    // make_shared, as the screen drawing test does, sets that pointer by hand.
    EXPECT_EQ(object->GetSelfPointer(), object);
}
} // namespace
