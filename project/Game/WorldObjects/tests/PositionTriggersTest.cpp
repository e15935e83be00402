/*
 * Runs shape triggers, look-at triggers and damage volumes against an event system, physics world
 * and camera manager that the fixture installs as the global instances for each test. A test
 * describes its object in a property container, turns it into a live trigger with
 * MakePositionTrigger, then places bodies, characters or the camera around it. Where overlaps or
 * blocked sight matter, Step runs before the trigger's Update so that the world knows the new
 * positions. Events land in a name log that the tests compare with the expected list, while some
 * tests skip physics and ask Accept or IsInView directly.
 */
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Character/Character.h"
#include "Game/Player/Player.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Game/WorldObjects/AreaDamage.h"
#include "Game/WorldObjects/Triggers/LookAtTrigger.h"
#include "Game/WorldObjects/Triggers/ShapeTrigger.h"
#include "Graphics/CameraManager.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace position_triggers_test
{
uint32_t PositionKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Writes just the translation in row 3 and relies on the default constructor for the rest, which
// the look-at tests take as an unrotated view along -z.
CMatrix4f Placed(float x, float y, float z)
{
    CMatrix4f matrix;
    matrix.m[3][0] = x;
    matrix.m[3][1] = y;
    matrix.m[3][2] = z;
    return matrix;
}

// Records which of its names were sent, in order.
class CPositionLog final : public NEvent::CEventHandler
{
public:
    // Each handle is parsed and subscribed in its place inside the map, because the handler keeps
    // using that same handle to recognise channels later.
    explicit CPositionLog(const std::vector<std::string>& names)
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
        // An event arrives as a channel without its name, so every handle is asked whether it
        // holds that channel. If two names shared one, both would be logged, in the map's
        // alphabetical order.
        for (const auto& [name, handle] : handles)
            if (handle.Contains(channel))
                heard.push_back(name);
    }
    std::map<std::string, CSendEvent> handles;
    // Grows until a test clears it, so indices count from the last clear and not from the last
    // update.
    std::vector<std::string> heard;
};

// A fixed box body in the physics world, owned by a game-side object.
class CPositionBody final : public IPfxInstance
{
public:
    // The body has fixed motion, so stepping the world does not move it and MoveTo is how a test
    // changes its place. The owner may be null, as for the wall in the line-of-sight test.
    CPositionBody(CPhysicsSystem& system, IPfxGameObject* owner, const CVector3f& at,
                  const NPlatform::SPhysicsVector& halfExtents)
        : m_system(system)
    {
        NPlatform::SPhysicsTransform transform;
        transform.SetPosition({at.x, at.y, at.z});
        m_body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox(halfExtents), 0.0f,
                                                 transform, NPlatform::EMotionType::Fixed);
        // Stored as the IPfxInstance base pointer and before the body is added, so the body
        // already leads back to its instance when the world first gets it.
        m_body->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(this));
        SetOwner(owner);
        system.GetWorld().Add(m_body);
    }
    ~CPositionBody() override
    {
        // The body is held by shared pointer and may outlive this object, so the property must go
        // first or it would lead to a destroyed instance.
        m_body->ClearProperty(kPfxPropertyInstance);
        if (m_body->IsInWorld())
            m_system.GetWorld().Remove(*m_body);
    }
    int32_t GetType() const override { return E_PFX_RIGID_BODY; }
    bool IsOfType(int32_t code) const override { return code == E_PFX_RIGID_BODY; }
    void MoveTo(float x, float y, float z) { m_body->SetPosition({x, y, z}); }

private:
    // A plain reference: the physics system has to outlive the body. It does here, since the tests
    // keep bodies as locals and the system is a fixture member.
    CPhysicsSystem& m_system;
    std::shared_ptr<NPlatform::CPhysicsBody> m_body;
};

// A character the physics layer reports as the owner of its body.
class CPositionCharacter final : public CCharacter
{
public:
    CPositionCharacter(int32_t faction, const char* name)
    {
        SetFaction(faction);
        SetCharacterName(name);
    }
};

// The player's character: a world object with a body and health.
class CPositionPlayer final : public CCharacter
{
};

template <class T> std::shared_ptr<T> MakePositionTrigger(const CPropertyContainer& node)
{
    auto trigger = std::make_shared<T>();
    // The self pointer comes before the properties because SetProperties does the real setup. A
    // shape trigger already has its phantom in the world when this helper returns, so shared
    // ownership must be in place by then.
    trigger->SetSelfPointer(trigger);
    trigger->SetProperties(node);
    return trigger;
}
} // namespace position_triggers_test
using namespace position_triggers_test;

class PositionTriggersTest : public testing::Test
{
protected:
    // Installed before the test body runs, because triggers and characters made there look these
    // systems up through their global instances.
    void SetUp() override
    {
        CEventSystem::SetInstance(&events);
        CPhysicsSystem::SetInstance(&physics);
        NGraphicsEngine::CCameraManager::SetInstance(&cameras);
        CPlayer::SetInstance(&player);
    }
    // Clears the instances in reverse order. The test body's locals are gone by now, so triggers
    // and bodies were destroyed while every system was still installed.
    void TearDown() override
    {
        CPlayer::SetInstance(nullptr);
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
        CPhysicsSystem::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }
    // Advances the world by one sixtieth of a second. Triggers send nothing from here; the tests
    // call their Update afterwards to have enters and leaves reported.
    void Step()
    {
        NPlatform::CPhysicsWorld& world = physics.GetWorld();
        world.BeginStep();
        world.Step(1.0f / 60.0f);
        world.EndStep();
    }
    void PlaceCamera(const CMatrix4f& world) { cameras.GetActiveCamera().SetWorld(world); }
    // A shape trigger with one box of half extents 2 at the origin.
    static CPropertyContainer ShapeNode()
    {
        CPropertyContainer node;
        // CreateChild returns a reference into the node, so filling the box edits the node itself.
        // No kind of subject is switched on here; each test adds the flags it needs.
        CPropertyContainer& box = node.CreateChild(PositionKey("box"));
        box.SetString(PositionKey("_class"), "CShapeTriggerComponent");
        box.SetInt(PositionKey("type"), 0);
        // The size counts from the centre, so the box spans -2 to 2 on each axis and a body
        // centred at 6 or beyond is well outside.
        box.SetVec3(PositionKey("size"), CVector3f(2.0f, 2.0f, 2.0f));
        node.SetString(CShapeTrigger::kEnterKey, "enter");
        node.SetString(CShapeTrigger::kExitKey, "exit");
        return node;
    }

    CEventSystem events;
    CPhysicsSystem physics;
    NGraphicsEngine::CCameraManager cameras;
    CPlayer player;
};

TEST_F(PositionTriggersTest, ShapeTriggerRoutesThePlayerAndNamedCharactersOfItsFaction)
{
    CPositionLog log({"enter", "exit", "ranger_in", "ranger_out"});
    CPropertyContainer node = ShapeNode();
    node.SetInt(PositionKey("player"), 1);
    node.SetInt(CShapeTrigger::kCharactersKey, 1);
    node.SetInt(PositionKey("faction"), 2);
    // The extension gives one named subject its own pair of handles, so the ranger sends ranger_in
    // and ranger_out in place of the general enter and exit.
    CPropertyContainer& extension = node.CreateChild(PositionKey("ranger"));
    extension.SetString(PositionKey("_class"), "SShapeTriggerExtension");
    extension.SetString(CShapeTrigger::kSubjectNameKey, "ranger");
    extension.SetString(CShapeTrigger::kEnterKey, "ranger_in");
    extension.SetString(CShapeTrigger::kExitKey, "ranger_out");
    auto trigger = MakePositionTrigger<CShapeTrigger>(node);
    ASSERT_TRUE(trigger->GetPhantom());
    ASSERT_TRUE(trigger->GetPhantom()->IsInWorld());

    auto you = std::make_shared<CPositionPlayer>();
    player.SetCharacter(you);
    // The three characters differ in one filtered property at a time: the stranger has the listed
    // name but faction 1, the hiker has faction 2 but an unlisted name, and the ranger matches
    // both.
    CPositionCharacter stranger(1, "ranger");
    CPositionCharacter ranger(2, "ranger");
    CPositionCharacter unnamed(2, "hiker");
    // The observer holds the instances weakly, through their self pointers.
    const auto body = [this](IPfxGameObject* owner, const CVector3f& at) {
        return MakePfxInstance<CPositionBody>(physics, owner, at,
                                              NPlatform::SPhysicsVector{0.5f, 0.5f, 0.5f});
    };
    // All three bodies lie within the box, the stranger's spanning 0 to 1 on x, so a refusal can
    // come only from the filter and not from the place. The bodies are declared after their owners
    // and are therefore destroyed before them.
    auto playerBody = body(you.get(), CVector3f(0, 0, 0));
    auto strangerBody = body(&stranger, CVector3f(0.5f, 0, 0));
    auto unnamedBody = body(&unnamed, CVector3f(0, 0.5f, 0));
    Step();
    trigger->Update(0.0f);
    // The player takes the general handles; the other faction and a name the
    // filter does not list are refused.
    EXPECT_EQ(log.heard, std::vector<std::string>{"enter"});
    std::vector<std::shared_ptr<IPfxInstance>> inside;
    // The list holds accepted subjects only: three bodies overlap the box, yet just the player's
    // is returned.
    trigger->GetOverlappingInstances(inside);
    EXPECT_EQ(inside.size(), 1u);

    log.heard.clear();
    auto rangerBody = body(&ranger, CVector3f(0, 0, 0.5f));
    Step();
    trigger->Update(0.0f);
    EXPECT_EQ(log.heard, std::vector<std::string>{"ranger_in"});
    rangerBody->MoveTo(50.0f, 0.0f, 0.0f);
    playerBody->MoveTo(60.0f, 0.0f, 0.0f);
    Step();
    trigger->Update(0.0f);
    ASSERT_EQ(log.heard.size(), 3u);
    // Both subjects leave in the same update and the order of their events is left open. Entry 0
    // is still ranger_in, so the check looks past ranger_out, if it comes first, to find the
    // general exit.
    EXPECT_EQ(log.heard[1] == "ranger_out" ? log.heard[2] : log.heard[1], "exit");

    // Ignoring the faction lets the stranger in by its name.
    node.SetInt(CShapeTrigger::kIgnoreFactionKey, 1);
    // The edited node affects this new trigger alone. The first one read its settings when it was
    // made and goes on refusing the stranger.
    auto open = MakePositionTrigger<CShapeTrigger>(node);
    EXPECT_TRUE(open->Accept(&stranger));
    EXPECT_FALSE(trigger->Accept(&stranger));
    // A dead player is refused.
    you->SetHealth(0.0f);
    EXPECT_FALSE(open->Accept(you.get()));
    // Detaches the character from the fixture's player, which outlives the locals of this test.
    player.SetCharacter(nullptr);
}

// The player's own proxy, as its character makes it, reports the character
// as its owner: walking it into the box sends the enter handle.
TEST_F(PositionTriggersTest, ThePlayersProxyWalksIntoAShapeTrigger)
{
    CPositionLog log({"enter", "exit"});
    CPropertyContainer node = ShapeNode();
    node.SetInt(PositionKey("player"), 1);
    auto trigger = MakePositionTrigger<CShapeTrigger>(node);
    auto you = std::make_shared<CPositionPlayer>();
    player.SetCharacter(you);
    CPfxCharacterInstance* proxy = you->GetPhysicsInstance();
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->GetOwner(), static_cast<IPfxGameObject*>(you.get()));
    // Placed outside before it joins the world, so that the first step cannot find it in the box
    // and the enter comes from the walk.
    proxy->SetPosition(12.0f, 0.0f, 0.0f);
    proxy->AddToWorld();
    for (const float x : {12.0f, 6.0f, 1.0f})
    {
        // Centres at 12 and 6 are clear of the box edge at 2, and 1 is inside, so three polls must
        // give exactly one enter.
        proxy->SetPosition(x, 0.0f, 0.0f);
        Step();
        trigger->Update(0.0f);
    }
    EXPECT_EQ(log.heard, std::vector<std::string>{"enter"});
    proxy->SetPosition(12.0f, 0.0f, 0.0f);
    Step();
    trigger->Update(0.0f);
    EXPECT_EQ(log.heard, (std::vector<std::string>{"enter", "exit"}));
    proxy->RemoveFromWorld();
    player.SetCharacter(nullptr);
}

// With a name filter, a rigid object is matched by its "name".
TEST_F(PositionTriggersTest, NamedRigidObjectsPassTheNameFilter)
{
    CPropertyContainer node = ShapeNode();
    node.SetInt(CShapeTrigger::kRigidObjectsKey, 1);
    node.SetString(CShapeTrigger::kSubjectNameKey, "barrel");
    auto trigger = MakePositionTrigger<CShapeTrigger>(node);
    // The first trigger has already read its name filter, so this change reaches only the one made
    // next.
    node.SetString(CShapeTrigger::kSubjectNameKey, "");
    auto unfiltered = MakePositionTrigger<CShapeTrigger>(node);
    const auto rigid = [](const char* name) {
        auto object = std::make_shared<CSimpleRigidObject>();
        CPropertyContainer properties;
        properties.SetString(PositionKey("name"), name);
        object->SetProperties(properties);
        return object;
    };
    auto barrel = rigid("barrel");
    auto crate = rigid("crate");
    EXPECT_TRUE(trigger->Accept(barrel.get()));
    EXPECT_FALSE(trigger->Accept(crate.get()));
    EXPECT_TRUE(unfiltered->Accept(crate.get()));
}

TEST_F(PositionTriggersTest, ShapeTriggerComesBackOnlyAfterTwoNearUpdates)
{
    CPropertyContainer node = ShapeNode();
    node.SetInt(PositionKey("player"), 1);
    node.SetInt(CShapeTrigger::kReactivateKey, 1);
    node.SetInt(CShapeTrigger::kActivationDistanceKey, 10);
    PlaceCamera(Placed(0.0f, 0.0f, 0.0f));
    // Made with the camera at distance 0, inside the activation distance of 10, so the phantom
    // starts in the world.
    auto trigger = MakePositionTrigger<CShapeTrigger>(node);
    CPfxPhantomInstance& phantom = *trigger->GetPhantom();
    ASSERT_TRUE(phantom.IsInWorld());

    PlaceCamera(Placed(40.0f, 0.0f, 0.0f));
    // Taking the phantom out is enough to mark the trigger as pending. The camera is 40 away,
    // beyond the limit of 10, so the next update leaves it out.
    phantom.RemoveFromWorld();
    EXPECT_TRUE(trigger->GetSettings() & CShapeTrigger::kActivationPending);
    EXPECT_TRUE(trigger->Update(0.0f));
    EXPECT_FALSE(phantom.IsInWorld());
    // Horizontally near, far below: near counts x and z only.
    PlaceCamera(Placed(6.0f, -300.0f, 6.0f));
    // The camera's offset of 6 on x and z gives a distance of about 8.5, under 10, although it is
    // 300 below. The first near update still changes nothing; the second one puts the phantom back
    // and clears the pending flag.
    EXPECT_TRUE(trigger->Update(0.0f));
    EXPECT_FALSE(phantom.IsInWorld());
    trigger->Update(0.0f);
    EXPECT_TRUE(phantom.IsInWorld());
    EXPECT_FALSE(trigger->GetSettings() & CShapeTrigger::kActivationPending);

    // Disabled by event, it leaves the world; the save record brings it back.
    node.SetString(PositionKey("disable_event"), "shape_off");
    node.SetInt(PositionKey("_object_id"), 5601);
    node.SetInt(PositionKey("_instance_id"), 1);
    auto saved = MakePositionTrigger<CShapeTrigger>(node);
    CSendEvent::SendMsg("shape_off", "", nullptr);
    EXPECT_FALSE(saved->IsEnabled());
    EXPECT_FALSE(saved->GetPhantom()->IsInWorld());
    CSaveContainer container;
    saved->SaveState(container);
    // Enabled again between saving and loading, so that the disabled state checked below can only
    // have come from the record.
    saved->SetEnabled(true);
    saved->LoadState(container);
    EXPECT_FALSE(saved->IsEnabled());
}

TEST_F(PositionTriggersTest, ShapeTriggerWithoutShapesHasNoPhantom)
{
    CPropertyContainer node;
    CPropertyContainer& odd = node.CreateChild(PositionKey("odd"));
    odd.SetString(PositionKey("_class"), "CShapeTriggerComponent");
    // Type 7 makes no shape, unlike the 0 used for boxes. Without a shape there is no phantom, and
    // Update returns false.
    odd.SetInt(PositionKey("type"), 7);
    auto trigger = MakePositionTrigger<CShapeTrigger>(node);
    EXPECT_FALSE(trigger->GetPhantom());
    EXPECT_FALSE(trigger->Update(0.0f));
}

TEST_F(PositionTriggersTest, LookAtFiresInsideTheConeAndRange)
{
    CPositionLog log({"look", "away"});
    CPropertyContainer node;
    node.SetString(CLookAtTrigger::kStartedKey, "look");
    node.SetString(CLookAtTrigger::kStoppedKey, "away");
    // The camera at the origin looks along -z.
    PlaceCamera(Placed(0.0f, 0.0f, 0.0f));
    // Turns an angle off the view axis into a place: 0 degrees gives (0, 0, -distance), and 29
    // degrees at 10 gives about (4.8, 0, -8.7). The default cone limit must lie between the 29 and
    // 31 degrees tried here.
    const auto at = [](float degrees, float distance) {
        const double radians = double(degrees) * 3.14159265358979 / 180.0;
        return Placed(float(std::sin(radians) * distance), 0.0f, float(-std::cos(radians) * distance));
    };
    node.SetMatrix(PositionKey("world"), at(29.0f, 10.0f));
    auto trigger = MakePositionTrigger<CLookAtTrigger>(node);
    EXPECT_TRUE(trigger->Update(0.0f));
    EXPECT_EQ(log.heard, std::vector<std::string>{"look"});
    trigger->SetTransform(at(31.0f, 10.0f));
    trigger->Update(0.0f);
    EXPECT_EQ(log.heard, (std::vector<std::string>{"look", "away"}));
    // Out of range.
    node.SetFloat(PositionKey("range"), 5.0f);
    // Straight ahead, so the angle cannot be the cause: 10 away against a range of 5 must fail on
    // distance alone.
    node.SetMatrix(PositionKey("world"), at(0.0f, 10.0f));
    EXPECT_FALSE(MakePositionTrigger<CLookAtTrigger>(node)->IsInView(Placed(0.0f, 0.0f, 0.0f)));
}

TEST_F(PositionTriggersTest, LookingStraightAtTheTriggerCountsWhateverTheRounding)
{
    CPropertyContainer node;
    node.SetFloat(PositionKey("angle"), 0.5f);
    auto trigger = MakePositionTrigger<CLookAtTrigger>(node);
    int refused = 0;
    for (int i = 0; i < 200; ++i)
    {
        // The yaw runs from 0 to about 6.17 radians, almost a full turn, while the height cycles
        // from 0 to 2.22. That gives 200 directions whose unit vectors round differently; a dot
        // product slightly above 1 would have no arc cosine.
        const float yaw = 0.031f * float(i);
        const CVector3f target(13.7f * std::sin(yaw), 0.37f * float(i % 7), -13.7f * std::cos(yaw));
        trigger->SetTransform(Placed(target.x, target.y, target.z));
        CVector3f forward = target * (1.0f / target.Length());
        // Row 2 points backward.
        CMatrix4f camera;
        // The camera stays at the origin and only its backward row is set, so its forward is
        // exactly the direction to the trigger.
        camera.m[2][0] = -forward.x;
        camera.m[2][1] = -forward.y;
        camera.m[2][2] = -forward.z;
        refused += trigger->IsInView(camera) ? 0 : 1;
    }
    EXPECT_EQ(refused, 0);
}

TEST_F(PositionTriggersTest, AWallBlocksTheLineOfSight)
{
    CPositionLog log({"look"});
    CPropertyContainer node;
    node.SetInt(CLookAtTrigger::kLineOfSightKey, 1);
    node.SetString(CLookAtTrigger::kStartedKey, "look");
    node.SetMatrix(PositionKey("world"), Placed(0.0f, 0.0f, -20.0f));
    PlaceCamera(Placed(0.0f, 0.0f, 0.0f));
    auto trigger = MakePositionTrigger<CLookAtTrigger>(node);
    // The wall fills z from -10.5 to -9.5, between the camera at 0 and the trigger at -20. Moved
    // to x = 30 it spans 25 to 35 and clears the line.
    auto wall = MakePfxInstance<CPositionBody>(physics, nullptr, CVector3f(0.0f, 0.0f, -10.0f),
                                               NPlatform::SPhysicsVector{5.0f, 5.0f, 0.5f});
    Step();
    trigger->Update(0.0f);
    EXPECT_TRUE(log.heard.empty());
    wall->MoveTo(30.0f, 0.0f, -10.0f);
    Step();
    trigger->Update(0.0f);
    EXPECT_EQ(log.heard, std::vector<std::string>{"look"});
}

TEST_F(PositionTriggersTest, AreaDamageHurtsOnlyItsKindsWithItsFalloff)
{
    CPositionLog log({"in", "out"});
    CPropertyContainer node;
    node.SetFloat(PositionKey("radius"), 4.0f);
    node.SetFloat(PositionKey("min_damage"), 2.0f);
    node.SetFloat(PositionKey("max_damage"), 10.0f);
    node.SetInt(PositionKey("enabled"), 1);
    node.SetInt(PositionKey("player"), 1);
    node.SetString(CAreaDamage::kFirstEnterKey, "in");
    node.SetString(CAreaDamage::kLastLeaveKey, "out");
    auto area = MakePositionTrigger<CAreaDamage>(node);
    ASSERT_TRUE(area->GetPhantomInstance());
    ASSERT_TRUE(area->GetPhantomInstance()->IsInWorld());
    // Maximum at the centre, minimum at the radius, on past it beyond.
    EXPECT_FLOAT_EQ(area->DamageAt(0.0f), 10.0f);
    EXPECT_FLOAT_EQ(area->DamageAt(4.0f), 2.0f);
    // The three values fit max - (max - min) * (distance / radius)^2: at 8 that is 10 - 8 * 4 =
    // -22, where a straight line would give -6. The result is not clamped, so it turns negative
    // well outside the radius.
    EXPECT_FLOAT_EQ(area->DamageAt(8.0f), -22.0f);

    auto you = std::make_shared<CPositionPlayer>();
    player.SetCharacter(you);
    // The deer's body sits 0.5 from the centre, well inside the radius of 4, so only the missing
    // flag for its kind can spare it.
    CPositionCharacter animal(0, "deer");
    const float start = you->GetHealth();
    const float animalStart = animal.GetHealth();
    auto playerBody = MakePfxInstance<CPositionBody>(physics, you.get(), CVector3f(0, 0, 0),
                                                     NPlatform::SPhysicsVector{0.5f, 0.5f, 0.5f});
    auto animalBody = MakePfxInstance<CPositionBody>(physics, &animal, CVector3f(0.5f, 0, 0),
                                                     NPlatform::SPhysicsVector{0.5f, 0.5f, 0.5f});
    Step();
    area->Update(0.0f);
    EXPECT_EQ(log.heard, std::vector<std::string>{"in"});
    EXPECT_FLOAT_EQ(you->GetHealth(), start - 10.0f);
    // Interval 0: every poll hurts again; a player-only volume spares others.
    area->Update(0.0f);
    EXPECT_FLOAT_EQ(you->GetHealth(), start - 20.0f);
    EXPECT_FLOAT_EQ(animal.GetHealth(), animalStart);

    // Disabling takes the volume out; enabled again, the player enters anew.
    area->SetEnabled(false);
    EXPECT_FALSE(area->GetPhantomInstance()->IsInWorld());
    area->SetEnabled(true);
    Step();
    area->Update(0.0f);
    // Two enters with no leave between them: disabling the volume forgets who was inside without
    // sending the last-leave handle.
    EXPECT_EQ(log.heard, (std::vector<std::string>{"in", "in"}));
    playerBody->MoveTo(50.0f, 0.0f, 0.0f);
    Step();
    area->Update(0.0f);
    EXPECT_EQ(log.heard.back(), "out");
}
