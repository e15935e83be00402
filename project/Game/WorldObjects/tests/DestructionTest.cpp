/*
 * Drives destructible structures from property nodes to ruins: a structure falls level by level as
 * its guards die, a manager turns the fallen health into progress towards a goal, and a damageable
 * object switches to its destroyed look. The structure tests build a tree of objects, link
 * children to parents, let PostLoad connect them, and only then apply damage or send events and
 * check levels, visibility, damage and the events heard. Event and physics systems are installed
 * as global instances by the base fixture, so objects and logs are made after SetUp. Save tests
 * write one structure into a container and read it back through a second structure with the same
 * object id.
 */
#include "Base/ConvertToHashedKeys.h"
#include "Base/EventSystem.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Gui/VireoGui.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/LocationStreaming.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Game/World/WorldEventData.h"
#include "Game/World/WorldInterface.h"
#include "Game/WorldObjects/DamageableObject.h"
#include "Game/WorldObjects/Destruction/DamageControl.h"
#include "Game/WorldObjects/Destruction/DestroyLocationManager.h"
#include "Game/WorldObjects/Destruction/DestroyedLoadState.h"
#include "Game/WorldObjects/Destruction/DlmTrigger.h"
#include "Game/WorldObjects/Destruction/GeometryObject.h"
#include "Game/WorldObjects/ForcePulse.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "GameSystem/World/WorldObject.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "SampleData.h"
#include "platform/Physics/PhysicsObjects.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Fixtures hold some of these: a named namespace keeps their linkage.
namespace destruction_test
{
uint32_t DestructionKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The translation lands in row 3 of the matrix, which is why the tests read positions from m[3][0]
// to m[3][2].
CMatrix4f DestructionAt(float x, float y, float z)
{
    CMatrix4f m;
    m.SetTranslation(CVector3f(x, y, z));
    return m;
}

// Does what loading does for a single object, minus the children and PostLoad. Callers link the
// tree themselves and call PostLoad afterwards. The last cast down to T is unchecked, so the
// creator for T has to make a T.
template <class T> std::shared_ptr<T> MakeDestructionObject(const CPropertyContainer& node)
{
    CGameObjectCreator<T> creator;
    auto object = std::static_pointer_cast<T>(std::dynamic_pointer_cast<CGameObject>(creator.Create()));
    object->SetProperties(node);
    return object;
}

// Records the events it was told of, in order.
class CDestructionLog final : public NEvent::CEventHandler
{
public:
    // Subscribes while it is constructed, so a log has to exist before the events it should hear
    // are sent, and the event system instance has to be installed before the log. The map's
    // entries don't move when others are added, so the subscribed handles keep their addresses.
    explicit CDestructionLog(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
        {
            CSendEvent& handle = handles[name];
            handle.Parse(name.c_str());
            handle.Subscribe(this);
        }
    }
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        (void)data;
        // The handler gets a channel, not a name, so the name is found by asking each handle
        // whether it contains that channel. One event adds one entry for each logged name that
        // matches.
        for (const auto& [name, handle] : handles)
            if (handle.Contains(channel))
                heard.push_back(name);
    }
    int Count(const std::string& name) const { return int(std::count(heard.begin(), heard.end(), name)); }
    std::map<std::string, CSendEvent> handles;
    std::vector<std::string> heard;
};

// The options of one level's guard.
struct SGuard
{
    // Becomes the guard's max_health. Two default guards give a hut of 200 points in total.
    float health = 100.0f;
    // Besides hiding the level's pieces when it falls, this flag is a condition for the guard to
    // reject contacts.
    bool hideLevel = true;
    bool enableChildren = true;
    // Left empty, the guard's node gets no destroy event property at all.
    std::string deathEvents;
};

// A hut of two levels: an intact crate, the guard of level 0 holding the
// hidden debris of level 1 and the guard of level 1, which holds the last
// debris.
struct SHut
{
    std::shared_ptr<CGeometryObject> hut;
    // A child of the hut itself, beside the first guard. The guard reaches it through a reference
    // by object id, not through the tree.
    std::shared_ptr<CSimpleRigidObject> intact;
    std::shared_ptr<CSimpleRigidObject> debris;
    // Hangs under the second guard, so it shows when level 1 falls. No deeper level exists to hide
    // it again.
    std::shared_ptr<CSimpleRigidObject> rubble;
    std::shared_ptr<CDamageControl> first;
    std::shared_ptr<CDamageControl> second;
};
} // namespace destruction_test
using namespace destruction_test;

// Base fixture of all the tests here. Google Test makes a new fixture for each test, so the event
// system, the physics system and the registered crate start fresh every time.
class DestructionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both instances come first, because making bodies, parsing events and subscribing in the
        // tests happen against them.
        CEventSystem::SetInstance(&events);
        CPhysicsSystem::SetInstance(&system);
        NPlatform::SPhysicsTransform placed;
        auto body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}),
                                                    1.0f, placed, NPlatform::EMotionType::Dynamic);
        prototype = MakePfxInstance<CPfxRigidBody>(system, body, nullptr, false);
        // Registers the one body under the name that the pieces and the barrels give as their
        // collision, so no resource has to be loaded from disk.
        crateHandle = system.GetFactory().RegisterPfx("crate.pfx", prototype);
    }
    // The test body's own objects are already destroyed when this runs, so they still had both
    // systems during their destruction. The instances point at members of the fixture and must be
    // cleared before those go.
    void TearDown() override
    {
        CPhysicsSystem::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    // The matrix is stored under "world" but gives the piece's place within its structure once
    // linked. Pieces are dynamic so that they have motion to hand on or take over.
    static CPropertyContainer PieceNode(const CMatrix4f& local, bool visible)
    {
        CPropertyContainer node;
        node.SetString(DestructionKey("collision"), "crate.pfx");
        node.SetInt(DestructionKey("dynamic"), 1);
        node.SetInt(DestructionKey("visible"), visible ? 1 : 0);
        node.SetMatrix(DestructionKey("world"), local);
        return node;
    }
    static CPropertyContainer GuardNode(const SGuard& guard)
    {
        CPropertyContainer node;
        node.SetFloat(DestructionKey("max_health"), guard.health);
        node.SetInt(CDamageControl::kHideLevelKey, guard.hideLevel ? 1 : 0);
        node.SetInt(CDamageControl::kEnableChildrenKey, guard.enableChildren ? 1 : 0);
        if (!guard.deathEvents.empty())
            node.SetString(NDamageableKeys::kDestroyEvents, guard.deathEvents.c_str());
        return node;
    }

    // Builds and links the hut but leaves PostLoad to the caller, who can still change ids,
    // replace properties or add a load state before the parts look each other up. Huts that live
    // at the same time need different intactId values, since the guard finds its intact piece by
    // that id.
    SHut MakeHut(const CMatrix4f& world, const SGuard& first = {}, const SGuard& second = {},
                 uint32_t intactId = 7201)
    {
        SHut hut;
        CPropertyContainer node;
        node.SetMatrix(DestructionKey("world"), world);
        node.SetString(CGeometryObject::kRestoreEventsKey, "restore_hut");
        hut.hut = MakeDestructionObject<CGeometryObject>(node);
        hut.intact = MakeDestructionObject<CSimpleRigidObject>(PieceNode(DestructionAt(0, 1, 0), true));
        hut.intact->SetObjectId(intactId, 1);
        std::string reference;
        // The reference must be made from the same id pair the piece was given, here intactId and
        // 1. The text alone ties guard and piece together: if the piece's id changes before
        // PostLoad, the guard ends up without an intact object.
        MakeObjectIdName("hut", "intact", intactId, 1, reference);
        CPropertyContainer firstNode = GuardNode(first);
        firstNode.SetString(CDamageControl::kIntactRefKey, reference.c_str());
        hut.first = MakeDestructionObject<CDamageControl>(firstNode);
        hut.debris = MakeDestructionObject<CSimpleRigidObject>(PieceNode(DestructionAt(0.5f, 1, 0), false));
        hut.second = MakeDestructionObject<CDamageControl>(GuardNode(second));
        hut.rubble = MakeDestructionObject<CSimpleRigidObject>(PieceNode(DestructionAt(0, 0.5f, 0), false));
        // The nesting defines the levels. The first guard sits directly under the hut and is level
        // 0; the second sits inside the first and is level 1. Each guard's own pieces are what
        // appears when that guard dies.
        CGameObject::AddChild(*hut.hut, hut.intact);
        CGameObject::AddChild(*hut.hut, hut.first);
        CGameObject::AddChild(*hut.first, hut.debris);
        CGameObject::AddChild(*hut.first, hut.second);
        CGameObject::AddChild(*hut.second, hut.rubble);
        return hut;
    }
    // Returns a reference that outlives the local handle, so it is valid only as long as the
    // object keeps its instance. A piece with another kind of instance makes the reference cast
    // throw std::bad_cast, which fails the test.
    static CPfxRigidBody& Body(const CSimpleRigidObject& object)
    {
        CPfxInstance handle;
        object.GetPfxInstance(handle);
        return dynamic_cast<CPfxRigidBody&>(*handle.GetInstance());
    }
    // Reads the linear velocity unless the flag asks for the angular one.
    static CVector3f Velocity(const CSimpleRigidObject& object, bool angular = false)
    {
        CVector3f velocity;
        Body(object).GetMotionVector(velocity, angular);
        return velocity;
    }

    // Members are destroyed in reverse order, so the crate handle and the prototype go before the
    // physics system, and that goes before the event system. Keep this order when adding members.
    CEventSystem events;
    CPhysicsSystem system;
    std::shared_ptr<CPfxRigidBody> prototype;
    CPfxInstance crateHandle;
};

// Takes a hut from intact to rubble with damage that matches each guard's health exactly, so
// nothing is passed on and every step can be checked alone.
TEST_F(DestructionTest, LevelsFallOneByOneWithTheirDebrisAndTellTheWorldAtTheEnd)
{
    CDestructionLog log({"gsy.object_destroyed", "first_dead", "second_dead"});
    SHut hut = MakeHut(DestructionAt(10, 0, 0), {100.0f, true, true, "first_dead"},
                       {100.0f, true, true, "second_dead"});
    hut.hut->PostLoad();
    ASSERT_EQ(hut.hut->GetLevelCount(), 2u);
    EXPECT_EQ(hut.hut->GetLevel(), 0);
    // The sum over both levels, 100 + 100, while the damage starts at 0 and grows only as levels
    // fall.
    EXPECT_FLOAT_EQ(hut.hut->GetTotalHealth(), 200.0f);
    EXPECT_FLOAT_EQ(hut.hut->GetDamage(), 0.0f);
    // The current level's guard owns the damage of the pieces so far.
    EXPECT_EQ(hut.intact->GetDamageOwner(), hut.first);
    EXPECT_EQ(hut.first->GetOwner(), hut.hut);
    EXPECT_EQ(hut.first->GetIntactObject(), hut.intact);
    // A guard learns its structure when its level becomes the current one, so the deeper guard has
    // no owner yet.
    EXPECT_FALSE(hut.second->GetOwner());

    // The motion has to be set before the killing blow, because the debris takes it over at the
    // moment the level falls.
    SetLinearVelocity(Body(*hut.intact), CVector3f(1.0f, 2.0f, 3.0f));
    SetAngularVelocity(Body(*hut.intact), 0.0f, 0.5f, 0.0f);
    hut.first->ApplyDamage(100.0f, 3, -1, true);
    EXPECT_EQ(hut.hut->GetLevel(), 1);
    EXPECT_FALSE(hut.intact->IsVisible()) << "level 0 hides its pieces";
    ASSERT_TRUE(hut.debris->IsVisible()) << "the guard's children show";
    // Only the fallen guard's own pieces are shown. The rubble belongs to the second guard and
    // waits for that one's death.
    EXPECT_FALSE(hut.rubble->IsVisible());
    // The debris took the intact body's motion.
    EXPECT_NEAR(Velocity(*hut.debris).y, 2.0f, 1e-4f);
    // The velocity is taken over as it is. Had the spin of 0.5 about y been applied to the debris'
    // offset of 0.5 in x, z would read 3 - 0.25 = 2.75 instead of 3.
    EXPECT_NEAR(Velocity(*hut.debris).z, 3.0f, 1e-4f);
    EXPECT_NEAR(Velocity(*hut.debris, true).y, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(hut.hut->GetDamage(), 100.0f);
    // Ownership of damage moves on with the level, so hits on the debris now wear down the second
    // guard.
    EXPECT_EQ(hut.debris->GetDamageOwner(), hut.second);
    EXPECT_EQ(log.heard, std::vector<std::string>{"first_dead"});

    hut.second->ApplyDamage(100.0f, 3, -1, true);
    // A level equal to the level count means that no guard is left alive.
    EXPECT_EQ(hut.hut->GetLevel(), 2);
    EXPECT_FALSE(hut.debris->IsVisible());
    EXPECT_TRUE(hut.rubble->IsVisible());
    EXPECT_FLOAT_EQ(hut.hut->GetDamage(), 200.0f);
    // The order matters: each guard sends its own events as it dies, and the world is told only
    // after the last level has fallen.
    EXPECT_EQ(log.heard, (std::vector<std::string>{"first_dead", "second_dead", "gsy.object_destroyed"}));
    // A dead guard takes no more damage: nothing is sent again.
    hut.second->ApplyDamage(100.0f, 3, -1, true);
    EXPECT_EQ(log.Count("gsy.object_destroyed"), 1);
}

// Checks that debris is placed relative to where the intact piece ended up, not to where the hut
// was first put.
TEST_F(DestructionTest, DebrisLandsWhereTheMovedIntactPieceSays)
{
    SHut hut = MakeHut(DestructionAt(0, 0, 0));
    hut.hut->PostLoad();
    // The intact piece (1 m up in the hut) was knocked over: a quarter turn
    // about x, its centre now at (4, 1, 0). The hut's origin went with it to
    // (4, 1, -1).
    CMatrix4f moved;
    // Rows hold the turned axes: y now points along z, and z along -y. Row 0 is left as the
    // default matrix has it, so x stays x.
    moved.SetRow(1, CVector3f(0.0f, 0.0f, 1.0f), 0.0f);
    moved.SetRow(2, CVector3f(0.0f, -1.0f, 0.0f), 0.0f);
    moved.SetTranslation(CVector3f(4.0f, 1.0f, 0.0f));
    // Moves the body alone. The hut's own matrix isn't touched, so the right result can come only
    // from the intact piece's transform.
    Body(*hut.intact).SetTransform(moved);
    hut.first->ApplyDamage(100.0f, 3, -1, true);
    CMatrix4f placed;
    // Worked through: (0.5, 1, 0) is half of row 0 plus row 1, which gives (0.5, 0, 1). Added to
    // the hut's moved origin (4, 1, -1) it becomes (4.5, 1, 0). Without the move it would be (0.5,
    // 1, 0).
    hut.debris->GetTransform(placed);
    // The debris, at (0.5, 1, 0) in the hut, lies along the turned hut.
    EXPECT_NEAR(placed.m[3][0], 4.5f, 1e-4f);
    EXPECT_NEAR(placed.m[3][1], 1.0f, 1e-4f);
    EXPECT_NEAR(placed.m[3][2], 0.0f, 1e-4f);
}

// Damage beyond a guard's health goes to the next guard. 140 on the first leaves 40 for the
// second, which drops from 100 to 60. 250 leaves 150, which kills the second as well, within the
// same call.
TEST_F(DestructionTest, OverkillPassesOnAndAKillingOverkillDestroysBothLevelsInOneStep)
{
    {
        SHut hut = MakeHut(DestructionAt(0, 0, 0));
        hut.hut->PostLoad();
        hut.first->ApplyDamage(140.0f, 3, -1, true);
        EXPECT_EQ(hut.hut->GetLevel(), 1);
        EXPECT_FLOAT_EQ(hut.second->GetHealth(), 60.0f) << "40 points passed on";
    }
    CDestructionLog log({"gsy.object_destroyed", "first_dead", "second_dead"});
    SHut hut = MakeHut(DestructionAt(0, 0, 0), {100.0f, true, true, "first_dead"},
                       {100.0f, true, true, "second_dead"}, 7202);
    hut.hut->PostLoad();
    hut.first->ApplyDamage(250.0f, 3, -1, true);
    EXPECT_EQ(hut.hut->GetLevel(), 2);
    EXPECT_TRUE(hut.rubble->IsVisible());
    // The debris belongs to a level that fell in the same step, so it must end up hidden even
    // though the first guard's death calls for showing it.
    EXPECT_FALSE(hut.debris->IsVisible());
    // The 50 points left over after both guards are dead count for nothing: damage adds up the
    // health of fallen levels, not the strength of blows.
    EXPECT_FLOAT_EQ(hut.hut->GetDamage(), 200.0f) << "each level counted once";
    EXPECT_EQ(log.Count("first_dead"), 1);
    EXPECT_EQ(log.Count("second_dead"), 1);
    EXPECT_EQ(log.Count("gsy.object_destroyed"), 1);
}

// A restore puts the guards back but not the looks or the sum of damage. Level and health start
// over, while the pieces stay as the destruction left them.
TEST_F(DestructionTest, ARestoreRearmsTheLevelsWithoutShowingOrCountingAgain)
{
    CDestructionLog log({"gsy.object_destroyed", "second_dead"});
    SHut hut = MakeHut(DestructionAt(0, 0, 0), {}, {100.0f, true, true, "second_dead"});
    hut.hut->PostLoad();
    hut.first->ApplyDamage(100.0f, 3, -1, true);
    hut.second->ApplyDamage(100.0f, 3, -1, true);
    ASSERT_EQ(hut.hut->GetLevel(), 2);
    CSendEvent restore;
    restore.Parse("restore_hut");
    // The hut listens to the event named by its restore property, which MakeHut sets to the same
    // text.
    restore.Send();
    EXPECT_EQ(hut.hut->GetLevel(), 0);
    EXPECT_FLOAT_EQ(hut.first->GetHealth(), 100.0f);
    EXPECT_FALSE(hut.first->IsDead());
    EXPECT_FALSE(hut.intact->IsVisible()) << "pieces are neither shown nor hidden";
    EXPECT_FLOAT_EQ(hut.hut->GetDamage(), 200.0f) << "damage is not reset";
    // The deeper guard still knows its structure: the overkill killing it
    // asks for another pass of the running destruction.
    hut.first->ApplyDamage(200.0f, 3, -1, true);
    EXPECT_EQ(hut.hut->GetLevel(), 2);
    // The sum runs on across restores: 200 from the first fall plus 100 for each of the two levels
    // now. It can therefore exceed the total health of 200.
    EXPECT_FLOAT_EQ(hut.hut->GetDamage(), 400.0f) << "each level of the step counted once";
    // The guards send their events again after a restore, and so does the structure, once for each
    // complete fall.
    EXPECT_EQ(log.Count("second_dead"), 2);
    EXPECT_EQ(log.Count("gsy.object_destroyed"), 2);
}

// A contact is worth its absolute strength divided by 100 in points. It is rejected when the level
// hides its pieces, the points reach the minimum and they are at least the guard's health.
TEST_F(DestructionTest, ContactsAreRejectedOnlyWhenTheyWouldDestroyAHidingLevel)
{
    struct SCase
    {
        float strength;
        bool hideLevel;
        float health;
        bool rejected;
    };
    // The cases sit on the borders. 400 gives 4 points, which would kill a guard with 1 health but
    // are below the minimum. 500 gives 5 points against 5 health, so both the minimum and the
    // comparison with health include equality.
    const SCase cases[] = {
        {400.0f, true, 1.0f, false},  // 4 points are never enough
        {-600.0f, true, 6.0f, true},  // the sign does not matter
        {600.0f, true, 6.5f, false},  // not enough to kill
        {600.0f, false, 1.0f, false}, // a level that stays shown keeps its contacts
        {500.0f, true, 5.0f, true},
    };
    for (const SCase& c : cases)
    {
        SGuard guard;
        guard.health = c.health;
        guard.hideLevel = c.hideLevel;
        // A guard with no structure and no PostLoad is enough, as the answer needs only its own
        // properties. A new one for each case keeps the cases apart.
        auto control = MakeDestructionObject<CDamageControl>(GuardNode(guard));
        EXPECT_EQ(control->RejectsContact(c.strength), c.rejected) << c.strength << " " << c.health;
    }
}

// A guard collects timers from two places, its own properties and its child nodes of the timer
// component class. They count down only while the guard is dead.
TEST_F(DestructionTest, TimersRunOnlyAfterDeathFireOnceAndARestoreRearmsThem)
{
    CDestructionLog log({"t_direct", "t_component"});
    SHut hut = MakeHut(DestructionAt(0, 0, 0));
    CPropertyContainer node = GuardNode({});
    node.SetInt(CDamageControl::kTimersEnabledKey, 1);
    // The guard's own timer takes its seconds as text, while a component takes a float.
    node.SetString(CDamageControl::kTimerSecondsKey, "1.0");
    node.SetString(CDamageControl::kTimerEventKey, "t_direct");
    CPropertyContainer& named = node.CreateChild(DestructionKey("named"));
    named.SetString(DestructionKey("_class"), "STimerComponent");
    named.SetFloat(DestructionKey("timer"), 0.5f);
    named.SetString(DestructionKey("timer_event"), "t_component");
    // Without its own events a component adds nothing.
    CPropertyContainer& silent = node.CreateChild(DestructionKey("silent"));
    silent.SetString(DestructionKey("_class"), "STimerComponent");
    silent.SetFloat(DestructionKey("timer"), 0.25f);
    hut.first->SetProperties(node);
    // The guard's own timer and the named component. The silent one has a time but no event, so it
    // isn't counted.
    ASSERT_EQ(hut.first->GetTimers().size(), 2u);
    hut.hut->PostLoad();

    // A step of 1.0 would use up both timers if they were running.
    EXPECT_FALSE(hut.first->Update(1.0f)) << "alive: the timers wait";
    hut.first->ApplyDamage(100.0f, 3, -1, true);
    for (int i = 0; i < 6; ++i)
        hut.hut->Update(0.3f);
    // The six steps reach 0.3, 0.6, 0.9, 1.2, 1.5 and 1.8 seconds. The component's 0.5 runs out on
    // the second step and the direct timer's 1.0 on the fourth; the last two steps add nothing.
    // The updates go to the hut, which hands them on to the guard.
    EXPECT_EQ(log.heard, (std::vector<std::string>{"t_component", "t_direct"}));
    EXPECT_FALSE(hut.first->Update(0.3f)) << "spent timers stay quiet";

    CSendEvent restore;
    restore.Parse("restore_hut");
    restore.Send();
    // The guard's own timer comes first in the list, ahead of those from components. The restore
    // sets it back to its full second.
    EXPECT_FLOAT_EQ(hut.first->GetTimers()[0].remaining, 1.0f);
    hut.first->ApplyDamage(100.0f, 3, -1, true);
    // 0.6 is past the component's 0.5 but short of the direct timer's 1.0, so only the component's
    // event comes again.
    hut.first->Update(0.6f);
    EXPECT_EQ(log.Count("t_component"), 2);
}

// Without a load state, a destroyed structure is saved under its object id and loading brings back
// the look after the last level.
TEST_F(DestructionTest, ASavedDestroyedStructureLoadsInItsFinalState)
{
    SHut saved = MakeHut(DestructionAt(0, 0, 0), {}, {}, 7211);
    saved.hut->SetObjectId(900, 2);
    saved.hut->PostLoad();
    CSaveContainer intact;
    saved.hut->SaveState(intact);
    EXPECT_FALSE(intact.OpenObject(900, 2)) << "an intact structure writes nothing";
    // 100 kills the first guard and the remaining 400 kill the second, so one call razes the hut.
    saved.first->ApplyDamage(500.0f, 3, -1, true);
    ASSERT_TRUE(saved.hut->IsDestroyed());
    CSaveContainer container;
    saved.hut->SaveState(container);

    // The first hut is still alive, so the new intact piece needs an id of its own. The
    // structure's id below must equal the saved one, or its record wouldn't be found.
    SHut loaded = MakeHut(DestructionAt(0, 0, 0), {}, {}, 7212);
    loaded.hut->SetObjectId(900, 2);
    loaded.hut->PostLoad();
    loaded.hut->LoadState(container);
    EXPECT_FALSE(loaded.intact->IsVisible());
    EXPECT_FALSE(loaded.debris->IsVisible());
    EXPECT_TRUE(loaded.rubble->IsVisible());
    // Loading fills the damage up to the total of 200, although no guard of this hut was hit.
    EXPECT_FLOAT_EQ(loaded.hut->GetDamage(), loaded.hut->GetTotalHealth());
    // The level follows from the guards' health and the loaded look doesn't, so after loading the
    // two don't agree. Code that needs to know about a loaded ruin can't rely on the level.
    EXPECT_EQ(loaded.hut->GetLevel(), 0) << "the guards keep their health";
}

// With a load state the decision to save moves from the levels to the state's flag, and loading
// shows the state's children in place of the pieces a last level would leave.
TEST_F(DestructionTest, ALoadStateShowsItsChildrenInstead)
{
    SHut hut = MakeHut(DestructionAt(0, 0, 0), {}, {}, 7221);
    CPropertyContainer stateNode;
    // The event that sets the state's flag. Killing the guards doesn't set it.
    stateNode.SetString(CDestroyedLoadState::kDestroyedEventsKey, "hut_gone");
    auto state = MakeDestructionObject<CDestroyedLoadState>(stateNode);
    auto ruin = MakeDestructionObject<CSimpleRigidObject>(PieceNode(DestructionAt(0, 0, 0), false));
    // Linked before PostLoad, after which the hut knows its load state.
    CGameObject::AddChild(*hut.hut, state);
    CGameObject::AddChild(*state, ruin);
    hut.hut->SetObjectId(901, 2);
    hut.hut->PostLoad();
    ASSERT_EQ(hut.hut->GetLoadState(), state);

    hut.first->ApplyDamage(500.0f, 3, -1, true);
    CSaveContainer notYet;
    hut.hut->SaveState(notYet);
    EXPECT_FALSE(notYet.OpenObject(901, 2)) << "with a load state only its flag counts";
    CSendEvent gone;
    gone.Parse("hut_gone");
    gone.Send();
    CSaveContainer container;
    hut.hut->SaveState(container);

    // Made after the event was sent, so this state can't have heard it. Its flag can come only
    // from the container.
    SHut loaded = MakeHut(DestructionAt(0, 0, 0), {}, {}, 7222);
    auto loadedState = MakeDestructionObject<CDestroyedLoadState>(stateNode);
    auto loadedRuin = MakeDestructionObject<CSimpleRigidObject>(PieceNode(DestructionAt(0, 0, 0), false));
    CGameObject::AddChild(*loaded.hut, loadedState);
    CGameObject::AddChild(*loadedState, loadedRuin);
    loaded.hut->SetObjectId(901, 2);
    loaded.hut->PostLoad();
    loaded.hut->LoadState(container);
    EXPECT_TRUE(loadedState->IsDestroyed());
    EXPECT_TRUE(loadedRuin->IsVisible());
    EXPECT_FALSE(loaded.intact->IsVisible());
    // The rubble would be the final look without a load state. Here the ruin takes its place, so
    // the two must not be visible together.
    EXPECT_FALSE(loaded.rubble->IsVisible());
    EXPECT_FLOAT_EQ(loaded.hut->GetDamage(), 200.0f);
}

TEST_F(DestructionTest, AStructureWithoutChildrenIgnoresLoadUpdateAndState)
{
    auto empty = MakeDestructionObject<CGeometryObject>(CPropertyContainer());
    empty->SetObjectId(902, 2);
    empty->PostLoad();
    EXPECT_FALSE(empty->Update(0.1f));
    EXPECT_EQ(empty->GetLevelCount(), 0u);
    CSaveContainer container;
    empty->SaveState(container);
    empty->LoadState(container);
    EXPECT_FLOAT_EQ(empty->GetDamage(), 0.0f);
    // A reference that names nothing leaves the guard without intact piece.
    SHut hut = MakeHut(DestructionAt(0, 0, 0), {}, {}, 7231);
    // The guard's reference still names 7231. With the piece renumbered before PostLoad, the
    // lookup finds nothing.
    hut.intact->SetObjectId(7299, 1);
    hut.hut->PostLoad();
    EXPECT_FALSE(hut.first->GetIntactObject());
    // A level falls without an intact piece too. There is then no transform or motion to take
    // over, so the debris stays at its own place.
    hut.first->ApplyDamage(100.0f, 3, -1, true);
    EXPECT_TRUE(hut.debris->IsVisible()) << "shown where it was placed";
}

// --- the destroy-location manager -----------------------------------------------------

class DestroyLocationManagerTest : public DestructionTest
{
protected:
    void SetUp() override
    {
        // The base comes first, so that both systems are in place before the bridge becomes the
        // instance through which a manager shows its bar.
        DestructionTest::SetUp();
        CVireoGui::SetInstance(&bridge);
    }

    // A structure of one level with that much health at x.
    std::shared_ptr<CGeometryObject> MakeShed(float x, float health)
    {
        CPropertyContainer node;
        node.SetMatrix(DestructionKey("world"), DestructionAt(x, 0, 0));
        auto shed = MakeDestructionObject<CGeometryObject>(node);
        SGuard guard;
        guard.health = health;
        auto control = MakeDestructionObject<CDamageControl>(GuardNode(guard));
        CGameObject::AddChild(*shed, control);
        // The count of sheds so far makes the id unique within a test: 800, 801 and so on.
        shed->SetObjectId(uint32_t(800 + sheds.size()), 3);
        shed->PostLoad();
        // The fixture keeps every shed alive, so a test may ignore the returned pointer and the
        // shed still counts.
        sheds.push_back(shed);
        return shed;
    }
    // The size reaches that far to each side of x, so a box at 5 with 1 covers a shed at 5 but not
    // one at 0.
    std::shared_ptr<CDlmTrigger> Box(bool include, float x, float half)
    {
        CPropertyContainer node;
        node.SetMatrix(DestructionKey("world"), DestructionAt(x, 0, 0));
        node.SetVec3(DestructionKey("size"), CVector3f(half, half, half));
        if (include)
            return MakeDestructionObject<CIncludeTrigger>(node);
        return MakeDestructionObject<CExcludeTrigger>(node);
    }
    // The goal is in points of health when absolute is set, otherwise in percent of the chosen
    // structures' total. Structures with more than 1000 health are out of range. The manager comes
    // back switched off: make the sheds first, then enable it, which is when it chooses them.
    std::shared_ptr<CDestroyLocationManager> Manager(int32_t required, bool absolute,
                                                     const std::vector<std::shared_ptr<CDlmTrigger>>& boxes)
    {
        CPropertyContainer node;
        node.SetInt(CDestroyLocationManager::kRequiredKey, required);
        node.SetInt(CDestroyLocationManager::kAbsoluteKey, absolute ? 1 : 0);
        node.SetInt(CDestroyLocationManager::kMinHealthKey, 0);
        node.SetInt(CDestroyLocationManager::kMaxHealthKey, 1000);
        node.SetString(DestructionKey("location_destroyed"), "area_done");
        node.SetString(DestructionKey("enable"), "area_on");
        auto manager = MakeDestructionObject<CDestroyLocationManager>(node);
        for (const auto& box : boxes)
            CGameObject::AddChild(*manager, box);
        return manager;
    }
    // Hits the one level a shed has. 1000 is plenty for the sheds of 100 but wouldn't bring down
    // the one of 5000.
    static void Kill(const CGeometryObject& shed)
    {
        shed.GetLevelControl(0)->ApplyDamage(1000.0f, 3, -1, true);
    }

    CVireoGui bridge;
    std::vector<std::shared_ptr<CGeometryObject>> sheds;
};

TEST_F(DestroyLocationManagerTest, HalfOfTwoStructuresReachesThePercentageGoal)
{
    CDestructionLog log({"area_done"});
    auto west = MakeShed(0.0f, 100.0f);
    auto east = MakeShed(5.0f, 100.0f);
    auto manager = Manager(50, false, {Box(true, 2.5f, 10.0f)});
    manager->SetEnabled(true);
    EXPECT_EQ(manager->GetChosen().size(), 2u);
    EXPECT_FLOAT_EQ(manager->GetTotal(), 200.0f);
    // The manager is compared as the bar interface because the bridge stores that base, whose
    // address within the object may differ from the manager's own.
    EXPECT_EQ(bridge.GetBarOwner(), static_cast<CVireoGui::IVireoBar*>(manager.get()));
    EXPECT_EQ(bridge.GetBarOwner()->GetBarName(), "hud_bar_04");

    Kill(*west);
    // Half of the total of 200 is 100, just what the first shed is worth, so the goal is reached
    // with the other still standing.
    EXPECT_FLOAT_EQ(manager->GetProgress(), 1.0f);
    // Reads as the whole total once the goal is reached, though only 100 points have fallen.
    EXPECT_FLOAT_EQ(manager->GetDamage(), 200.0f);
    EXPECT_EQ(log.heard, std::vector<std::string>{"area_done"});
    // Reaching the goal also switches the manager off and gives up the bar, which is why the
    // second shed's fall below goes unheard.
    EXPECT_FALSE(manager->IsEnabled());
    EXPECT_EQ(bridge.GetBarOwner(), nullptr);
    Kill(*east);
    EXPECT_EQ(log.heard.size(), 1u) << "a switched-off manager hears nothing";
}

TEST_F(DestroyLocationManagerTest, ExcludeBoxesRangeAndGoalsDecideWhatCounts)
{
    auto inside = MakeShed(0.0f, 100.0f);
    auto excluded = MakeShed(5.0f, 100.0f);
    auto tooStrong = MakeShed(-5.0f, 5000.0f);
    // The exclude box first: the order of the children does not matter.
    // A box of no size, though it sits in the first shed, excludes nothing.
    auto manager = Manager(150, true, {Box(false, 5.0f, 1.0f), Box(true, 0.0f, 10.0f), Box(false, 0.0f, 0.0f)});
    // The include box reaches from -10 to 10 and so covers all three sheds. The one at 5 is taken
    // out by the exclude box, and the one at -5 by its 5000 health, above the limit of 1000.
    manager->SetEnabled(true);
    ASSERT_EQ(manager->GetChosen().size(), 1u);
    EXPECT_EQ(*manager->GetChosen().begin(), inside);
    EXPECT_FLOAT_EQ(manager->GetTotal(), 100.0f);
    // Leaves the guard at 70, and a level that still stands adds nothing to progress.
    inside->GetLevelControl(0)->ApplyDamage(30.0f, 3, -1, true);
    EXPECT_FLOAT_EQ(manager->GetProgress(), 0.0f) << "damage counts once a level falls";
    Kill(*inside);
    // The level counts with its full 100 points, not with the last 70. An absolute goal of 150 is
    // more than the chosen total, so progress stops at two thirds and the manager stays on.
    EXPECT_NEAR(manager->GetProgress(), 100.0f / 150.0f, 1e-6f);
    EXPECT_TRUE(manager->IsEnabled());
}

TEST_F(DestroyLocationManagerTest, AGoalOfZeroCompletesAtTheFirstDamageAndTheBarInverts)
{
    auto shed = MakeShed(0.0f, 100.0f);
    // Keeps half of the health standing, so that completion below comes from the zero goal and not
    // from everything being destroyed.
    MakeShed(3.0f, 100.0f);
    auto manager = Manager(0, false, {Box(true, 0.0f, 10.0f)});
    CPropertyContainer inverted;
    inverted.SetInt(CDestroyLocationManager::kInvertBarKey, 1);
    inverted.SetInt(CDestroyLocationManager::kRequiredKey, 0);
    manager->SetProperties(inverted);
    manager->SetEnabled(true);
    // A zero goal isn't complete from the start. Progress stays at 0 until something falls and
    // then goes straight to 1.
    EXPECT_FLOAT_EQ(manager->GetProgress(), 0.0f);
    // The inverted bar shows one minus the progress, so it empties as the goal comes nearer.
    EXPECT_FLOAT_EQ(manager->GetBarValue(), 1.0f);
    Kill(*shed);
    EXPECT_FLOAT_EQ(manager->GetProgress(), 1.0f);
    EXPECT_FLOAT_EQ(manager->GetBarValue(), 0.0f);
}

// --- the sample world's hut -------------------------------------------------------------

namespace destruction_test
{
// The factory that children are made through, for one test.
struct SDestructionFactoryInstance
{
    // Keeps only the raw pointer as the instance, so the factory must be declared before this
    // object and outlive it.
    explicit SDestructionFactoryInstance(IGameObjectFactory* factory)
    {
        IGameObjectFactory::SetInstance(factory);
    }
    // Clearing in the destructor also covers a failed ASSERT, which returns from the test early.
    ~SDestructionFactoryInstance() { IGameObjectFactory::SetInstance(nullptr); }
    // A copy's destructor would clear the instance while the first object still needs it.
    SDestructionFactoryInstance(const SDestructionFactoryInstance&) = delete;
    SDestructionFactoryInstance& operator=(const SDestructionFactoryInstance&) = delete;
};
} // namespace destruction_test

namespace destruction_test
{
// The sample camp's structures, its destroy goal and the clock's pulse, made
// and loaded as the camp's location makes them.
struct SSampleCamp
{
    // Holds the objects in the order of their nodes and keeps them alive for as long as the camp
    // lives.
    std::vector<std::shared_ptr<CGameObject>> created;
    std::shared_ptr<CGeometryObject> hut;
    std::shared_ptr<CGeometryObject> woodpile;
    std::shared_ptr<CDestroyLocationManager> manager;
    std::shared_ptr<CForcePulse> pulse;

    // Repeats the steps of loading for just the nodes these tests need: hash the keys, create by
    // class name, set properties, load children, then PostLoad once everything exists. A factory
    // instance must be installed beforehand, since children are made through it.
    explicit SSampleCamp(CGameObjectFactory& factory)
    {
        CPropertyContainerIdString named;
        NSampleData::AddSampleGlobalObjects(named, "camp");
        CPropertyContainer objects;
        ConvertToHashedKeys(named, objects);
        for (auto it = objects.FirstChild(); it != objects.End(); it = objects.NextChild(it))
        {
            const CPropertyContainer& node = objects.ChildAt(it);
            std::string className, fires;
            node.GetString(DestructionKey("_class"), className);
            node.GetString(DestructionKey("explode_event"), fires);
            // Of all the pulses, only the one fired by the sample clock's event is wanted.
            const bool clockPulse = className == "CForcePulse" && fires == NSampleData::kSampleClockEvent;
            if (className != "CGeometryObject" && className != "CDestroyLocationManager" && !clockPulse)
                continue;
            auto object = std::dynamic_pointer_cast<CGameObject>(factory.CreateObject(className));
            if (!object)
                continue;
            object->SetProperties(node);
            object->LoadChildren(node);
            created.push_back(object);
            // Told apart by id alone: the structure with the sample hut's id is the hut, and any
            // other one is stored as the woodpile.
            if (auto asStructure = std::dynamic_pointer_cast<CGeometryObject>(object))
                (asStructure->GetObjectId() == CGameObject::MakeId(NSampleData::kSampleHutId, 1) ? hut : woodpile) =
                    asStructure;
            if (auto asManager = std::dynamic_pointer_cast<CDestroyLocationManager>(object))
                manager = asManager;
            if (auto asPulse = std::dynamic_pointer_cast<CForcePulse>(object))
                pulse = asPulse;
        }
        // The manager gathers once the structures exist.
        for (const auto& object : created)
            if (object != manager)
                object->PostLoad();
        // PostLoad is enough to make this manager gather, as its chosen set is filled without a
        // call to SetEnabled.
        if (manager)
            manager->PostLoad();
    }
};
} // namespace destruction_test

TEST_F(DestructionTest, TheSamplePulseBringsDownTheHutsFirstLevelAndTheGoalMoves)
{
    CGameObjectFactory factory;
    factory.RegisterCreators();
    const SDestructionFactoryInstance installed(&factory);
    SSampleCamp camp(factory);
    const auto& hut = camp.hut;
    const auto& manager = camp.manager;
    const auto& pulse = camp.pulse;
    // These are pointers filled by the search through the nodes, and all are used below, so the
    // test stops here if the sample data lacks one.
    ASSERT_TRUE(hut && camp.woodpile && manager && pulse);
    ASSERT_EQ(hut->GetLevelCount(), 2u);
    // The woodpile lies in the goal's box and in its exclude box.
    ASSERT_EQ(manager->GetChosen().size(), 1u);
    EXPECT_EQ(*manager->GetChosen().begin(), hut);
    EXPECT_FLOAT_EQ(manager->GetTotal(),
                    NSampleData::kSampleHutFirstHealth + NSampleData::kSampleHutSecondHealth);
    const auto first = hut->GetLevelControl(0);
    const auto debris = std::dynamic_pointer_cast<CSimpleRigidObject>(first->GetChild(0));
    ASSERT_TRUE(debris && first->GetIntactObject());
    EXPECT_FALSE(debris->IsVisible());

    pulse->Fire();
    // The impact waits for a delay of at most 0.1 s.
    hut->Update(0.2f);
    EXPECT_EQ(hut->GetLevel(), 1);
    EXPECT_FALSE(first->GetIntactObject()->IsVisible());
    ASSERT_TRUE(debris->IsVisible());
    // The debris flies on away from the pulse, as the intact crate did.
    EXPECT_GT(Velocity(*debris).x, 0.1f);
    EXPECT_GT(manager->GetProgress(), 0.0f);
    // One of two levels has fallen, so the goal must have moved but must not be reached yet.
    EXPECT_LT(manager->GetProgress(), 1.0f);
}

TEST_F(DestructionTest, TheSampleHutRazedAndSavedLoadsAsItsRuin)
{
    CGameObjectFactory factory;
    factory.RegisterCreators();
    const SDestructionFactoryInstance installed(&factory);
    // Declared outside the block, so the record outlives the first camp. That camp is gone before
    // the second one, with the same ids, is made.
    CSaveContainer container;
    {
        SSampleCamp camp(factory);
        ASSERT_TRUE(camp.hut && camp.hut->GetLoadState());
        CSaveContainer intact;
        camp.hut->SaveState(intact);
        const uint64_t id = camp.hut->GetObjectId();
        // The 64-bit id holds the object's number in its low half and the second number in its
        // high half. OpenObject takes them as two arguments.
        EXPECT_FALSE(intact.OpenObject(uint32_t(id), uint32_t(id >> 32))) << "not razed yet";
        // Both levels fall: the goal is reached and its event marks the ruin's state.
        camp.hut->GetLevelControl(0)->ApplyDamage(1000.0f, 3, -1, true);
        // The blow of 1000 may already have taken the second level with its overkill. The check
        // avoids relying on how much health the sample gives each level.
        if (camp.hut->GetLevel() < 2)
            camp.hut->GetLevelControl(1)->ApplyDamage(1000.0f, 3, -1, true);
        ASSERT_FLOAT_EQ(camp.manager->GetProgress(), 1.0f);
        ASSERT_TRUE(camp.hut->IsDestroyed());
        // Since the hut has a load state, this writes something only because the goal's event,
        // sent when progress reached 1, has set the flag.
        camp.hut->SaveState(container);
    }

    SSampleCamp loaded(factory);
    ASSERT_TRUE(loaded.hut && loaded.hut->GetLoadState());
    const auto ruin = std::dynamic_pointer_cast<CSimpleRigidObject>(loaded.hut->GetLoadState()->GetChild(0));
    const auto intact = loaded.hut->GetLevelControl(0)->GetIntactObject();
    ASSERT_TRUE(ruin && intact);
    // The looks are checked on both sides of LoadState, so the change can only have come from the
    // container.
    EXPECT_FALSE(ruin->IsVisible());
    EXPECT_TRUE(intact->IsVisible());
    loaded.hut->LoadState(container);
    EXPECT_TRUE(ruin->IsVisible());
    EXPECT_FALSE(intact->IsVisible());
    EXPECT_TRUE(loaded.hut->GetLoadState()->IsDestroyed());
}

// --- the damageable object --------------------------------------------------------------

namespace destruction_test
{
// Only what the fading asks of the world.
class CFadeRecordingWorld final : public IGameWorld
{
public:
    // Constructing it makes it the current world and destroying it clears that again, so it has to
    // live around the object under test.
    CFadeRecordingWorld() { IGameWorld::SetInstance(this); }
    ~CFadeRecordingWorld() override { IGameWorld::SetInstance(nullptr); }
    CFadeRecordingWorld(const CFadeRecordingWorld&) = delete;
    CFadeRecordingWorld& operator=(const CFadeRecordingWorld&) = delete;
    void AddObject(const std::shared_ptr<CGameObject>&) override {}
    void AddToUpdateList(const std::shared_ptr<CGameObject>&) override {}
    void RemoveFromUpdateList(const std::shared_ptr<CGameObject>&) override {}
    std::shared_ptr<CGameObject> CreateObject(const char*, bool) override { return nullptr; }
    std::vector<std::weak_ptr<CGameObject>> GetUpdateList() const override { return {}; }
    // Notes the request instead of carrying it out, so a test can count the requests and read the
    // time asked for.
    void FadeOutObject(const std::shared_ptr<CGameObject>& object, float time, bool fade) override
    {
        fades.push_back({object, time});
        (void)fade;
    }
    std::shared_ptr<CGameObject> FindObject(uint64_t) const override { return nullptr; }
    void ClearFadeOuts() override {}
    bool RequestLocation(const std::string&) override { return false; }
    bool RequestGlobalLocation(const std::string&) override { return false; }
    bool RequestDynamicLocation(const std::string&) override { return false; }
    bool RequestUnloadLocation(const std::string&) override { return false; }
    bool UnloadLocation(const std::string&) override { return false; }
    bool IsLocationLoaded(const std::string&) const override { return false; }
    void UnloadAllLocations() override {}
    void ClearLocations() override {}
    void CancelLocationLoad(bool) override {}
    void SetLocationDisabled(const std::string&, bool) override {}
    void ForgetLocationObject(const CLocation*) override {}
    bool FindWorldLocation(const std::string&, SLocationInfo**, SLocationInfo**) override { return false; }
    const std::deque<SLocationInfo>& GetWorldLocations() const override { return worldLocations; }
    void SetStreamingMargin(const CVector3f&) override {}
    void UpdateStreaming() override {}
    void PollLocationStreaming() override {}
    bool StartUnloadOutside(const CVector3f&) override { return false; }
    void StartLoadAt(const CVector3f&) override {}
    std::vector<std::pair<std::shared_ptr<CGameObject>, float>> fades;
    // Stays empty. It exists because GetWorldLocations returns a reference, which needs something
    // that outlives the call.
    std::deque<SLocationInfo> worldLocations;
};
} // namespace destruction_test

class DamageableObjectTest : public DestructionTest
{
protected:
    // A barrel with 50 health that asks to be removed 3 seconds after its death. The flag decides
    // whether it has a second model and collision to switch to.
    static CPropertyContainer BarrelNode(bool destroyedModel)
    {
        CPropertyContainer node;
        node.SetString(DestructionKey("filename"), "barrel.lod");
        node.SetString(DestructionKey("collision"), "crate.pfx");
        if (destroyedModel)
        {
            node.SetString(CDamageableObject::kDestroyedModelKey, "barrel_broken.lod");
            node.SetString(CDamageableObject::kDestroyedCollisionKey, "crate.pfx");
        }
        node.SetFloat(DestructionKey("max_health"), 50.0f);
        node.SetString(NDamageableKeys::kDestroyEvents, "barrel_down");
        node.SetString(CDamageableObject::kSendTransformKey, "barrel_moved");
        node.SetInt(CDamageableObject::kRemoveFlagKey, 1);
        node.SetFloat(CDamageableObject::kRemoveTimeKey, 3.0f);
        node.SetMatrix(DestructionKey("world"), DestructionAt(1, 2, 3));
        return node;
    }
};

TEST_F(DamageableObjectTest, DeathSwitchesToTheDestroyedLookOnlyWhenThereIsOne)
{
    for (const bool destroyedModel : {true, false})
    {
        // A new world for each round starts with no recorded fades, so the counts below belong to
        // one barrel.
        CFadeRecordingWorld world;
        CDestructionLog log({"barrel_down", "barrel_moved"});
        auto barrel = MakeDestructionObject<CDamageableObject>(BarrelNode(destroyedModel));
        ASSERT_TRUE(barrel->HasModel(0));
        // State 0 is the intact look and state 1 the destroyed one. The second exists only if the
        // node names a destroyed model.
        EXPECT_EQ(barrel->HasModel(1), destroyedModel);
        ASSERT_TRUE(barrel->GetStateBody(0));
        EXPECT_TRUE(barrel->GetStateBody(0)->IsInWorld());
        EXPECT_FLOAT_EQ(barrel->GetDamage(), 0.0f);
        EXPECT_EQ(barrel->GetDamageKind(), 1);

        barrel->ApplyDamage(80.0f, 1, -1, true);
        barrel->Update(0.1f);
        // 80 points exceed the barrel's 50, so it dies either way. Without a destroyed model it
        // stays in state 0 but still sends its events and asks to be removed.
        EXPECT_EQ(barrel->GetState(), destroyedModel ? 1 : 0);
        if (destroyedModel)
        {
            EXPECT_FALSE(barrel->GetStateBody(0)->IsInWorld());
            EXPECT_TRUE(barrel->GetStateBody(1)->IsInWorld());
            EXPECT_TRUE(barrel->GetStateModel(1)->IsVisible());
            EXPECT_FALSE(barrel->GetStateModel(0)->IsVisible());
        }
        EXPECT_EQ(log.Count("barrel_down"), 1) << destroyedModel;
        EXPECT_GE(log.Count("barrel_moved"), 2) << "the death and the update broadcast";
        ASSERT_EQ(world.fades.size(), 1u);
        EXPECT_EQ(world.fades[0].first, barrel);
        EXPECT_FLOAT_EQ(world.fades[0].second, 3.0f);
        // The barrel is still dead here, but the request to fade was already made and must not be
        // repeated.
        barrel->Update(0.1f);
        EXPECT_EQ(world.fades.size(), 1u) << "asked once";
    }
}

TEST_F(DamageableObjectTest, HiddenUntilShownAndFollowsFromTheSecondMatrix)
{
    CPropertyContainer node = BarrelNode(false);
    node.SetInt(DestructionKey("visible"), 0);
    node.SetString(CDamageableObject::kShowKey, "barrel_show");
    node.SetString(CDamageableObject::kFollowTransformKey, "barrel_follow");
    auto barrel = MakeDestructionObject<CDamageableObject>(node);
    // A hidden barrel has its body taken out of the physics world, so it can't be hit before it is
    // shown.
    EXPECT_FALSE(barrel->GetStateBody(0)->IsInWorld());
    CSendEvent show;
    show.Parse("barrel_show");
    show.Send();
    EXPECT_TRUE(barrel->GetStateBody(0)->IsInWorld());

    CSendEvent follow;
    follow.Parse("barrel_follow");
    CMatrix4f carrier = DestructionAt(10, 0, 0);
    SWorldEventData data = MakeWorldEventData(carrier);
    follow.Send(&data);
    CMatrix4f at;
    barrel->GetTransform(at);
    // The first matrix fixes the offset: the barrel at x = 1 and the carrier at 10 give -9, and
    // the barrel doesn't move.
    EXPECT_NEAR(at.m[3][0], 1.0f, 1e-5f) << "the first only records the offset";
    carrier = DestructionAt(15, 0, 0);
    // The payload is made again after the carrier has changed.
    data = MakeWorldEventData(carrier);
    follow.Send(&data);
    barrel->GetTransform(at);
    // The carrier at 15 with the offset of -9 gives 6. z keeps its 3, because the carrier never
    // moved that way.
    EXPECT_NEAR(at.m[3][0], 6.0f, 1e-5f);
    EXPECT_NEAR(at.m[3][2], 3.0f, 1e-5f);
    // Another payload moves nothing.
    const float amount = 1.0f;
    // This payload holds a float where the follow event expects a matrix, and the barrel must
    // ignore it.
    SWorldEventData wrong = MakeWorldEventData(amount);
    follow.Send(&wrong);
    barrel->GetTransform(at);
    EXPECT_NEAR(at.m[3][0], 6.0f, 1e-5f);
}
