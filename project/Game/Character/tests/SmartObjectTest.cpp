/*
 * Checks how a smart object is built from property nodes, how characters attach to it, and how its
 * actions and physics triggers drive that. A test describes an object as a property tree, has it
 * read, and compares the resulting state, sent events or diagnostic text. The fixtures install
 * their own event system, factories and, for triggers, physics system as global instances, which
 * must happen before an object is read. Action tests follow one path: load, link to a goal, begin,
 * which claims the goal, then update until the action finishes or aborts.
 */
#include "Game/Character/SmartObjects/SmartObject.h"
#include "Base/ConvertToHashedKeys.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Character/Avatar.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/ContextActionFactory.h"
#include "Game/Character/SmartObjects/SmartObjectAction.h"
#include "Game/Character/SmartObjects/SmartObjectTrigger.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/WorldEventData.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"
#include "SampleData.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace smart_object_test
{
uint32_t SmartTestKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Only the translation is set, so the rotation stays at the matrix's default. The translation sits
// in row 3: SmartAt(5, 0, 0) gives m[3][0] = 5, which is how the tests read positions back.
CMatrix4f SmartAt(float x, float y, float z)
{
    CMatrix4f matrix;
    matrix.SetTranslation(CVector3f(x, y, z));
    return matrix;
}

// Records which of its names were sent, in order.
class CSmartEventLog final : public NEvent::CEventHandler
{
public:
    // Subscribes this log to one event per name. The log must outlive the sending of these events
    // in a test, because the handles are given its raw address.
    explicit CSmartEventLog(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
        {
            // operator[] creates the handle inside the map, so the one that is parsed and
            // subscribed is the stored one and not a copy. Map nodes do not move when later names
            // are added.
            CSendEvent& handle = handles[name];
            handle.Parse(name.c_str());
            handle.Subscribe(this);
        }
    }
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        (void)data;
        // The callback receives a channel and no name, so the name is found by asking the stored
        // handles which of them contains that channel. A channel that matches none of them adds
        // nothing.
        for (const auto& [name, handle] : handles)
            if (handle.Contains(channel))
                heard.push_back(name);
    }
    std::map<std::string, CSendEvent> handles;
    // Holds names in the order of arrival, repeats included. Tests clear it between phases so that
    // the next comparison starts from an empty list.
    std::vector<std::string> heard;
};

// A character part that may say it is the player's.
class CSmartTestCharacter final : public NCharacterSystem::CCharacterBase
{
public:
    bool IsPlayer() const override { return player; }
    bool player = false;
};

// The companion a smart object hands over.
class CSmartTestCompanion final : public CGameObject
{
public:
    GAMEOBJECT_IDENTITY("CSmartTestCompanion", "CSmartTestCompanion", CGameObject)
};

// A fixed box body owned by a game character.
class CSmartTestBody final : public IPfxInstance
{
public:
    // Builds a body of fixed motion type with zero mass, links it back to this instance and its
    // owner, and adds it to the world last, when both links are already in place.
    CSmartTestBody(CPhysicsSystem& system, IPfxGameObject* owner, const CVector3f& at) : m_system(system)
    {
        NPlatform::SPhysicsTransform transform;
        transform.SetPosition({at.x, at.y, at.z});
        m_body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({0.3f, 0.9f, 0.3f}),
                                                 0.0f, transform, NPlatform::EMotionType::Fixed);
        // The cast pins the stored address to the IPfxInstance base. Whoever reads the property
        // back as that type needs exactly this address, which may differ from the address of the
        // derived object.
        m_body->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(this));
        SetOwner(owner);
        system.GetWorld().Add(m_body);
    }
    // The body is shared and may outlive this instance, so the back pointer is cleared first.
    // Removal is guarded because the body may already have left the world by then.
    ~CSmartTestBody() override
    {
        m_body->ClearProperty(kPfxPropertyInstance);
        if (m_body->IsInWorld())
            m_system.GetWorld().Remove(*m_body);
    }
    int32_t GetType() const override { return E_PFX_RIGID_BODY; }
    bool IsOfType(int32_t code) const override { return code == E_PFX_RIGID_BODY; }

private:
    CPhysicsSystem& m_system;
    std::shared_ptr<NPlatform::CPhysicsBody> m_body;
};

// Creates an object through CGameObjectCreator, as a factory would, instead of plain make_shared.
// The dynamic cast gives null if the result is no CGameObject; the static cast down to T is
// unchecked and relies on the creator being the one for T.
template <class T> std::shared_ptr<T> MakeSmart()
{
    CGameObjectCreator<T> creator;
    return std::static_pointer_cast<T>(std::dynamic_pointer_cast<CGameObject>(creator.Create()));
}

// Adds a child under the hashed name and stores its class name under "_class", the key that the
// sample tests below also read to pick a class. The returned reference points into the parent
// node, so the caller fills in the child in place.
CPropertyContainer& AddSmartChild(CPropertyContainer& node, const char* name, const char* className)
{
    CPropertyContainer& child = node.CreateChild(SmartTestKey(name));
    child.SetString(SmartTestKey("_class"), className);
    return child;
}

// The tower of the tests: "tower_A" with its four events.
CPropertyContainer SmartTowerNode(const char* name = "tower_A")
{
    CPropertyContainer node;
    node.SetString(SmartTestKey("name"), name);
    node.SetString(CSmartObject::kUserArrivedKey, "arrived");
    node.SetString(CSmartObject::kUserLeftKey, "left");
    node.SetString(CSmartObject::kPlayerArrivedKey, "player_arrived");
    node.SetString(CSmartObject::kPlayerLeftKey, "player_left");
    return node;
}
} // namespace smart_object_test
using namespace smart_object_test;

// Base fixture: gives the test its own event system and factories as global instances and offers
// helpers to read an object and to make a character.
class SmartObjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The instances go in before anything is registered or read. The object factory is taught
        // only the companion class here, so a child node of that class can be built while other
        // classes are not registered by this fixture.
        CEventSystem::SetInstance(&events);
        NCharacterSystem::CContextActionFactory::SetInstance(&actions);
        IGameObjectFactory::SetInstance(&objects);
        RegisterSmartObjectActionCreators(actions);
        objects.Register<CSmartTestCompanion>("CSmartTestCompanion");
    }
    // Runs after the test body has returned, so the smart objects and logs held in its locals are
    // destroyed while the instances are still installed. The pointers are cleared before the
    // fixture members they point to die.
    void TearDown() override
    {
        IGameObjectFactory::SetInstance(nullptr);
        NCharacterSystem::CContextActionFactory::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }
    // Applies the node through SetProperties and nothing more. PostLoad, LoadChildren and linking
    // are separate steps that a test calls itself when it needs them.
    static std::shared_ptr<CSmartObject> Read(const CPropertyContainer& node)
    {
        auto object = MakeSmart<CSmartObject>();
        object->SetProperties(node);
        return object;
    }
    static std::shared_ptr<CSmartTestCharacter> Character(bool player, const CVector3f& at)
    {
        auto character = std::make_shared<CSmartTestCharacter>();
        character->player = player;
        character->SetWorldTransform(SmartAt(at.x, at.y, at.z));
        return character;
    }

    CEventSystem events;
    NCharacterSystem::CContextActionFactory actions;
    CGameObjectFactory objects;
};

// The object's part after its last underscore must equal the helper's part in front of "_DST".
// "tower_A" matches "ladder_A_DST" through "A", while "ladder_B_DST" differs. "towerA" has no
// underscore to split at, "A_DST" has none in front of its "A", and "ladder_A" lacks "_DST". Text
// after "_DST" does no harm, as "ladder_A_DST_top" shows.
TEST_F(SmartObjectTest, HelperPointAnchorsOnlyWhenTheLastUnderscorePartsMatch)
{
    struct SCase
    {
        const char* object;
        const char* helper;
        bool anchored;
    };
    const SCase cases[] = {
        {"tower_A", "ladder_A_DST", true}, {"tower_A", "ladder_B_DST", false},
        {"tower_A", "ladder_A", false},    {"tower_A", "A_DST", false},
        {"towerA", "ladder_A_DST", false}, {"tower_A", "ladder_A_DST_top", true},
    };
    for (const SCase& c : cases)
    {
        CPropertyContainer node = SmartTowerNode(c.object);
        node.SetMatrix(SmartTestKey("world"), SmartAt(5.0f, 0.0f, 0.0f));
        CPropertyContainer& helper = AddSmartChild(node, "helper", "CHelperPoint");
        helper.SetString(SmartTestKey("name"), c.helper);
        helper.SetMatrix(SmartTestKey("local"), SmartAt(0.0f, 4.0f, 0.0f));
        helper.SetInt(SmartTestKey("_index2"), 7);
        const auto tower = Read(node);
        // An ASSERT leaves the whole test on a mismatch, so the checks below never dereference a
        // missing anchor. The streamed names tell which row failed.
        ASSERT_EQ(tower->GetAnchor() != nullptr, c.anchored) << c.object << " " << c.helper;
        if (!c.anchored)
            continue;
        // The key "_index2" fills slot 2 of the bone indices.
        EXPECT_EQ(tower->GetAnchor()->bones.boneIndices[2], 7);
        EXPECT_FLOAT_EQ(tower->GetAnchor()->position.y, 4.0f);
        // Compares addresses, not values: the getter must return the anchor's own matrix.
        // Characters keep a pointer to it as their parent transform, so a copy would not do.
        EXPECT_EQ(&tower->GetAnchorMatrix(), &tower->GetAnchor()->world);
        // The anchor's position stays local (y = 4), while its world matrix includes the object's
        // own place: local x 0 plus object x 5 gives 5.
        EXPECT_FLOAT_EQ(tower->GetAnchorMatrix().m[3][0], 5.0f);
    }
}

// Two nodes share the base name "hand", and the one ending in "_DST" supplies just the
// destination. The result is a single target: position 1, 2, 3 and bone 5 come from "hand",
// destination 9 from "hand_DST", whose bone 8 is ignored. The third node has no name and yields no
// target.
TEST_F(SmartObjectTest, DestinationNodeChangesOnlyTheDestination)
{
    CPropertyContainer node = SmartTowerNode();
    CPropertyContainer& hand = AddSmartChild(node, "a_hand", "CIKTarget");
    hand.SetString(SmartTestKey("name"), "hand");
    hand.SetMatrix(SmartTestKey("local"), SmartAt(1.0f, 2.0f, 3.0f));
    hand.SetInt(SmartTestKey("_index0"), 5);
    CPropertyContainer& goal = AddSmartChild(node, "b_hand_dst", "CIKTarget");
    goal.SetString(SmartTestKey("name"), "hand_DST");
    goal.SetMatrix(SmartTestKey("local"), SmartAt(9.0f, 9.0f, 9.0f));
    goal.SetInt(SmartTestKey("_index0"), 8);
    AddSmartChild(node, "c_nameless", "CIKTarget").SetMatrix(SmartTestKey("local"), SmartAt(1, 1, 1));
    const auto tower = Read(node);
    ASSERT_EQ(tower->GetIKTargets().size(), 1u);
    const SSmartObjectIKTarget& target = tower->GetIKTargets()[0];
    EXPECT_EQ(target.name, "hand");
    EXPECT_FLOAT_EQ(target.position.x, 1.0f);
    EXPECT_FLOAT_EQ(target.matrix.m[3][2], 3.0f);
    EXPECT_FLOAT_EQ(target.destination.x, 9.0f);
    EXPECT_EQ(target.bones.boneIndices[0], 5);
}

// The parent's "Exclude2" value of 42 matches the id on the "dropped" node, so that child does not
// become an action. The "kept" node with 41 does, and its id comes back as the action's goal id.
// The "seat" child is no action class, so it is made by the object factory and becomes the
// companion.
TEST_F(SmartObjectTest, ExcludedChildBecomesTheCompanionInsteadOfAnAction)
{
    CPropertyContainer node = SmartTowerNode();
    CPropertyContainer& kept = AddSmartChild(node, "kept", "CSmartObjectAction");
    kept.SetInt(CSmartObject::kExcludeIdKey, 41);
    CPropertyContainer& dropped = AddSmartChild(node, "dropped", "CSmartObjectAction");
    dropped.SetInt(CSmartObject::kExcludeIdKey, 42);
    AddSmartChild(node, "seat", "CSmartTestCompanion");
    CPropertyContainer parent;
    parent.SetInt(SmartTestKey("Exclude2"), 42);

    auto tower = MakeSmart<CSmartObject>();
    // Called directly because Read has no way to pass the parent's node, which is where the
    // exclusion list is.
    tower->SetChildProperties(node, parent);
    // The excluded action is no action; the factory cannot make that class either.
    ASSERT_EQ(tower->GetActions().size(), 1u);
    EXPECT_EQ(tower->GetActions()[0]->GetGoalId(), 41);
    ASSERT_TRUE(tower->GetCompanionObject());
    EXPECT_STREQ(tower->GetCompanionObject()->GetClassName(), "CSmartTestCompanion");

    // Without the parent's node nothing is excluded.
    EXPECT_EQ(Read(node)->GetActions().size(), 2u);
}

// A tower has one user at a time. Attaching a second one first sends the old user away, hence
// "arrived", "left", "arrived", and clears that user's link back to the tower.
TEST_F(SmartObjectTest, UsersComeAndGoWithTheirOwnEvents)
{
    CSmartEventLog log({"arrived", "left", "player_arrived", "player_left"});
    const auto tower = Read(SmartTowerNode());
    const auto first = Character(false, {});
    const auto second = Character(false, {});
    const auto player = Character(true, {});

    tower->AttachUser(first);
    EXPECT_TRUE(tower->IsUser(first.get()));
    EXPECT_EQ(first->GetSmartObject(), tower);
    tower->AttachUser(second);
    EXPECT_EQ(log.heard, (std::vector<std::string>{"arrived", "left", "arrived"}));
    EXPECT_FALSE(first->GetSmartObject());

    // The user at this point is still "second", who is not the player. Attaching the player
    // therefore sends the plain "left" for the old user, and from then on the player variants.
    log.heard.clear();
    tower->AttachUser(player);
    tower->DetachUser();
    EXPECT_EQ(log.heard, (std::vector<std::string>{"left", "player_arrived", "player_left"}));
    EXPECT_FALSE(tower->HasUser());
}

// The query event is answered according to the type of its payload. A disabled tower still
// answers, so the enabled flag does not hide it from a collection.
TEST_F(SmartObjectTest, CollectionQueryAnswersOnlyItsOwnPayload)
{
    CPropertyContainer node = SmartTowerNode();
    node.SetString(CSmartObject::kCollectionQueryKey, "collect_smart_objects");
    const auto tower = Read(node);
    tower->SetEnabled(false);
    CSmartObjectCollection collection;
    // The payload refers to the local collection, which is why the answer can be read from it
    // after sending. The const_cast is there because SendMsg takes a mutable data pointer.
    const SWorldEventData data = MakeWorldEventData(collection);
    CSendEvent::SendMsg("collect_smart_objects", "", const_cast<SWorldEventData*>(&data));
    ASSERT_EQ(collection.objects.size(), 1u);
    EXPECT_EQ(collection.objects[0], tower.get());

    // A payload of another type and a null payload both go to the same event. Neither may be
    // treated as a collection, so the count stays at 1.
    float amount = 1.0f;
    const SWorldEventData other = MakeWorldEventData(amount);
    CSendEvent::SendMsg("collect_smart_objects", "", const_cast<SWorldEventData*>(&other));
    CSendEvent::SendMsg("collect_smart_objects", "", nullptr);
    EXPECT_EQ(collection.objects.size(), 1u);
}

// The flag is set to true between saving and loading, so a false at the end can only have come
// from the saved data.
TEST_F(SmartObjectTest, SaveByteRestoresTheEnabledFlag)
{
    const auto tower = Read(SmartTowerNode());
    tower->SetEnabled(false);
    CSaveContainer saved;
    tower->SaveState(saved);
    tower->SetEnabled(true);
    tower->LoadState(saved);
    EXPECT_FALSE(tower->IsEnabled());
}

// The user's parent transform is a raw pointer into the tower's anchor. When the tower is
// destroyed it must clear that pointer, or the user would go on reading freed memory.
TEST_F(SmartObjectTest, DestroyedObjectLetsGoOfAUserHeldAtItsAnchor)
{
    CPropertyContainer node = SmartTowerNode();
    CPropertyContainer& helper = AddSmartChild(node, "helper", "CHelperPoint");
    helper.SetString(SmartTestKey("name"), "seat_A_DST");
    helper.SetMatrix(SmartTestKey("local"), SmartAt(0, 1, 0));
    auto tower = Read(node);
    ASSERT_TRUE(tower->GetAnchor());
    const auto user = Character(false, {});
    tower->AttachUser(user);
    user->AttachToParent(&tower->GetAnchorMatrix(), nullptr, 2);
    ASSERT_EQ(user->GetParentTransform(), &tower->GetAnchor()->world);
    // This local holds the last strong reference, so the reset destroys the tower here. That also
    // requires that an attached user does not keep its smart object alive.
    tower.reset();
    EXPECT_EQ(user->GetParentTransform(), nullptr);
    EXPECT_FALSE(user->GetSmartObject());
}

// Actions: a goal tower ahead (at -z) and a start object the action sits on.
class SmartObjectActionTest : public SmartObjectTest
{
protected:
    // Loads the action from a node first and then links it straight to the goal, which skips the
    // search by object id. No animation is set, so an update can finish the action at once. The
    // facing limit is in degrees: 45 restricts the player, 180 accepts any direction.
    std::shared_ptr<CSmartObjectAction> LinkedAction(const std::shared_ptr<CSmartObject>& goal, float facing,
                                                     bool anchor)
    {
        CPropertyContainer node;
        node.SetFloat(CSmartObjectAction::kFacingAngleKey, facing);
        node.SetInt(CSmartObjectAction::kAnchorUserKey, anchor ? 1 : 0);
        node.SetString(CSmartObjectAction::kBeginEventKey, "begin");
        node.SetString(CSmartObjectAction::kFinishEventKey, "finish");
        node.SetString(CSmartObjectAction::kAbortEventKey, "abort");
        node.SetString(CSmartObjectAction::kPlayerBeginEventKey, "player_begin");
        node.SetString(CSmartObjectAction::kPlayerFinishEventKey, "player_finish");
        node.SetString(CSmartObjectAction::kPlayerAbortEventKey, "player_abort");
        auto action = std::make_shared<CSmartObjectAction>();
        action->Load(node);
        action->Link(goal, nullptr);
        return action;
    }
    // The goal stands at z = -10. "stand_B" and "ladder_B_DST" share the part "B", so the helper
    // becomes its anchor, 3 units above the goal's origin.
    std::shared_ptr<CSmartObject> Goal(bool withCompanion)
    {
        CPropertyContainer node = SmartTowerNode("stand_B");
        node.SetMatrix(SmartTestKey("world"), SmartAt(0.0f, 0.0f, -10.0f));
        CPropertyContainer& helper = AddSmartChild(node, "helper", "CHelperPoint");
        helper.SetString(SmartTestKey("name"), "ladder_B_DST");
        helper.SetMatrix(SmartTestKey("local"), SmartAt(0, 3, 0));
        if (withCompanion)
            AddSmartChild(node, "seat", "CSmartTestCompanion");
        return Read(node);
    }
};

TEST_F(SmartObjectActionTest, PlayerMustFaceALinkedTargetThatIsNotBusy)
{
    const auto goal = Goal(false);
    const auto action = LinkedAction(goal, 45.0f, false);
    // Both stand at the origin facing +z, away from the goal.
    CMatrix4f away;
    // Negating x and z together is a half turn about the y axis. Negating z alone would mirror the
    // matrix instead of turning it.
    away.m[2][2] = -1.0f;
    away.m[0][0] = -1.0f;
    const auto player = Character(true, {});
    const auto agent = Character(false, {});
    player->SetWorldTransform(away);
    agent->SetWorldTransform(away);
    // Position and direction are the same for both characters, so the different answers show that
    // the facing limit applies to the player alone.
    EXPECT_FALSE(action->IsAvailable(*player));
    EXPECT_TRUE(action->IsAvailable(*agent));
    // Facing -z, towards it.
    player->SetWorldTransform(CMatrix4f());
    EXPECT_TRUE(action->IsAvailable(*player));
    // Standing on the target's spot gives no direction at all.
    player->SetWorldTransform(SmartAt(0.0f, 5.0f, -10.0f));
    // The spot differs from the goal's only in height, 5 against 0. Height does not count for
    // facing, so the remaining direction has length zero and the action is refused.
    EXPECT_FALSE(action->IsAvailable(*player));

    const auto other = Character(false, {});
    // The agent was accepted a moment ago and the player is turned back towards the goal, so the
    // other user is the only reason left for both refusals.
    goal->AttachUser(other);
    EXPECT_FALSE(action->IsAvailable(*agent));
    player->SetWorldTransform(CMatrix4f());
    EXPECT_FALSE(action->IsAvailable(*player));
}

// The log also listens to the plain variants, which proves that they are not sent for a player.
// The expected order puts the arrival between begin and finish: the player becomes the goal's user
// while the action is ending, before the finish event goes out.
TEST_F(SmartObjectActionTest, FinishingAnAnchoringActionHoldsThePlayerAtTheGoal)
{
    CSmartEventLog log({"player_arrived", "arrived", "player_begin", "begin", "player_finish", "finish"});
    const auto goal = Goal(true);
    const auto action = LinkedAction(goal, 180.0f, true);
    const auto player = Character(true, {});
    action->Begin(player);
    EXPECT_TRUE(action->IsRunning());
    // Begin only claims the goal. The character becomes its user when the action finishes, which
    // is why the two states are checked separately.
    EXPECT_TRUE(goal->IsClaimant(player.get()));
    // No animation: the first update finishes it.
    EXPECT_TRUE(action->UpdateAction(player, 0.1f));
    EXPECT_FALSE(action->IsRunning());
    EXPECT_EQ(log.heard, (std::vector<std::string>{"player_begin", "player_arrived", "player_finish"}));
    EXPECT_EQ(player->GetParentTransform(), &goal->GetAnchorMatrix());
    // The player has been moved to the anchor: its local z of 0 plus the goal's z of -10 gives
    // -10.
    EXPECT_FLOAT_EQ(player->GetWorldTransform().m[3][2], -10.0f);
    EXPECT_TRUE(goal->IsUser(player.get()));
    EXPECT_EQ(player->GetSmartObject(), goal);
    ASSERT_TRUE(player->GetSmartObjectCompanion());
    EXPECT_EQ(player->GetSmartObjectCompanion(), goal->GetCompanionObject());
}

// An interrupted action ends on its next update, which returns true as a finished one does. It
// resets its interrupted flag, gives up the claim on the goal and sends one abort event, for the
// player or for others.
TEST_F(SmartObjectActionTest, AbortSendsOnlyTheVariantOfWhoUsesIt)
{
    CSmartEventLog log({"player_abort", "abort"});
    const auto goal = Goal(false);
    const auto action = LinkedAction(goal, 180.0f, false);
    const auto player = Character(true, {});
    action->Begin(player);
    action->SetInterrupted(true);
    EXPECT_TRUE(action->UpdateAction(player, 0.1f));
    EXPECT_FALSE(action->IsInterrupted());
    EXPECT_FALSE(goal->IsClaimant(player.get()));
    EXPECT_EQ(log.heard, std::vector<std::string>{"player_abort"});

    // A target that is gone aborts as well.
    log.heard.clear();
    const auto agent = Character(false, {});
    auto vanishing = Goal(false);
    const auto orphan = LinkedAction(vanishing, 180.0f, false);
    orphan->Begin(agent);
    // Drops the last strong reference to the goal. The action must therefore not own its target,
    // and the next update has to notice that it is gone and abort.
    vanishing.reset();
    EXPECT_TRUE(orphan->UpdateAction(agent, 0.1f));
    EXPECT_EQ(log.heard, std::vector<std::string>{"abort"});
}

// One action sits on the root and one on its child, and a single call on the root handles both.
// Goal id 20 resolves to the child; id 99 belongs to no object, so that action stays unlinked and
// a line is reported.
TEST_F(SmartObjectTest, LinkerConnectsGoalsByObjectIdAndReportsMissingOnes)
{
    // Has to exist before LinkSmartObjects runs, so that the reported text is captured.
    NTest::CDiagnostics diagnostics;
    auto root = MakeSmart<CSmartObject>();
    root->SetProperties(SmartTowerNode("root_A"));
    root->SetObjectId(10, 0);
    auto goal = MakeSmart<CSmartObject>();
    goal->SetProperties(SmartTowerNode("goal_B"));
    goal->SetObjectId(20, 0);
    CGameObject::AddChild(*root, goal);

    auto found = std::make_shared<CSmartObjectAction>();
    CPropertyContainer foundNode;
    foundNode.SetInt(CSmartObjectAction::kGoalIdKey, 20);
    found->Load(foundNode);
    root->AddAction(found);
    auto missing = std::make_shared<CSmartObjectAction>();
    CPropertyContainer missingNode;
    missingNode.SetInt(CSmartObjectAction::kGoalIdKey, 99);
    missing->Load(missingNode);
    goal->AddAction(missing);

    LinkSmartObjects(*root);
    EXPECT_TRUE(found->IsLinked());
    EXPECT_EQ(found->GetTarget(), goal);
    EXPECT_FALSE(missing->IsLinked());
    EXPECT_EQ(goal->GetRoot(), root);
    EXPECT_NE(diagnostics.Text().find("SmartObjectLinker: Goal 99 not found.\n"), std::string::npos);
}

// Triggers need the physics world.
class SmartObjectTriggerTest : public SmartObjectTest
{
protected:
    // Extends the base setup with the physics system; TearDown undoes the two in reverse order.
    // The smart objects and bodies of a test are locals, so they are gone before the instance is
    // cleared.
    void SetUp() override
    {
        SmartObjectTest::SetUp();
        CPhysicsSystem::SetInstance(&physics);
    }
    void TearDown() override
    {
        CPhysicsSystem::SetInstance(nullptr);
        SmartObjectTest::TearDown();
    }
    // Advances the world by one sixtieth of a second. Begin, step and end belong together in this
    // order.
    void Step()
    {
        NPlatform::CPhysicsWorld& world = physics.GetWorld();
        world.BeginStep();
        world.Step(1.0f / 60.0f);
        world.EndStep();
    }

    CPhysicsSystem physics;
};

// The trigger lies around the tower at x = 10 with half extents of 2, so it covers x from 8 to 12,
// and the body at 10.5 is inside. One round is a physics step, then the tower's update, which
// polls the trigger, then a refresh of the character's own list.
TEST_F(SmartObjectTriggerTest, CharacterInsideIsOfferedTheActionsOnEveryPoll)
{
    CPropertyContainer node = SmartTowerNode();
    node.SetMatrix(SmartTestKey("world"), SmartAt(10.0f, 0.0f, 0.0f));
    CPropertyContainer& box = AddSmartChild(node, "box", "CSmartObjectTrigger");
    box.SetVec3(CSmartObjectTrigger::kHalfExtentsKey, CVector3f(2.0f, 2.0f, 2.0f));
    AddSmartChild(box, "climb", "CSmartObjectAction");
    auto tower = Read(node);
    // Read does not do this step, so a test that needs working triggers has to call it before
    // stepping the world.
    tower->PostLoad();
    ASSERT_EQ(tower->GetTriggers().size(), 1u);
    // A reference into the tower's own list, so it must not be used after the tower is reset
    // below.
    const std::shared_ptr<CSmartObjectTrigger>& trigger = tower->GetTriggers()[0];
    ASSERT_EQ(trigger->GetActions().size(), 1u);
    // Held here: the trigger drops its list when the tower goes.
    const std::shared_ptr<CSmartObjectAction> climb = trigger->GetActions()[0];
    // Without a goal id the action leads to its own object.
    EXPECT_EQ(climb->GetTarget(), tower);

    auto hunter = MakeSmart<CCharacter>();
    // The body receives the character as a raw pointer. It is declared after the character and is
    // therefore destroyed before it.
    auto body = MakePfxInstance<CSmartTestBody>(physics, hunter.get(), CVector3f(10.5f, 0.0f, 0.0f));
    Step();
    tower->Update(0.0f);
    hunter->GetBase().RefreshContextActions();
    ASSERT_EQ(hunter->GetBase().GetAvailableContextActions().size(), 1u);

    // Still inside: withdrawn, it is offered again on the next poll.
    hunter->GetBase().WithdrawContextAction(climb.get());
    Step();
    tower->Update(0.0f);
    hunter->GetBase().RefreshContextActions();
    EXPECT_EQ(hunter->GetBase().GetAvailableContextActions().size(), 1u);

    // Anything but a character is refused.
    EXPECT_FALSE(CSmartObjectTrigger::Accept(nullptr));
    EXPECT_TRUE(CSmartObjectTrigger::Accept(hunter.get()));
    // Destroying the tower interrupts the action that its trigger held, so a character still using
    // it would abort on the next update.
    tower.reset();
    EXPECT_TRUE(climb->IsInterrupted());
}

// Takes the tower through the full loading path with sample data: string keys are converted to
// hashed ones, a factory with its creators registered makes the object, then properties, children
// and links follow in that order.
TEST_F(SmartObjectTest, SampleTowerLeadsItsClimbToItselfWithAnAnchorAndARail)
{
    CPropertyContainerIdString named;
    NSampleData::AddSampleGlobalObjects(named, "camp");
    CPropertyContainer world;
    ConvertToHashedKeys(named, world);
    CGameObjectFactory factory;
    factory.RegisterCreators();
    NTest::CDiagnostics diagnostics;
    std::shared_ptr<CSmartObject> tower;
    for (auto it = world.FirstChild(); it != world.End(); it = world.NextChild(it))
    {
        const CPropertyContainer& node = world.ChildAt(it);
        std::string name;
        // Nodes without a name are skipped as well as those with another name, so the world may
        // contain unrelated objects.
        if (!node.GetString(SmartTestKey("name"), name) || name != NSampleData::kSampleTowerName)
            continue;
        std::string className;
        node.GetString(SmartTestKey("_class"), className);
        tower = std::dynamic_pointer_cast<CSmartObject>(factory.CreateObject(className));
        ASSERT_TRUE(tower);
        tower->SetProperties(node);
        tower->LoadChildren(node);
        LinkSmartObjects(*tower);
    }
    ASSERT_TRUE(tower);
    ASSERT_EQ(tower->GetTriggers().size(), 1u);
    ASSERT_EQ(tower->GetTriggers()[0]->GetActions().size(), 1u);
    const auto& climb = tower->GetTriggers()[0]->GetActions()[0];
    // The action keeps a hash and not the text of its name, so the expected name is hashed the
    // same way before comparing.
    EXPECT_EQ(climb->GetNameHash(), MakeKeyFromString(NSampleData::kSampleTowerActionName));
    EXPECT_TRUE(climb->IsLinked());
    EXPECT_EQ(climb->GetTarget(), tower);
    ASSERT_TRUE(tower->GetAnchor());
    EXPECT_GT(tower->GetAnchor()->position.y, 0.0f);
    ASSERT_EQ(tower->GetIKTargets().size(), 1u);
    EXPECT_EQ(tower->GetIKTargets()[0].name, "hand_rail");
    EXPECT_NE(diagnostics.Text().find("SmartObjectLinker: 1 smart objects, 1 actions linked\n"),
              std::string::npos);
}

namespace smart_object_test
{
// An avatar for a character that uses smart objects.
class CSmartTestAvatar final : public CAvatar
{
public:
    // Reports that there is no character by emptying the output pointer, so no stale value is left
    // in it.
    void GetCharacter(std::shared_ptr<NCharacterSystem::CCharacterBase>& out) const override { out.reset(); }
    float GetTurnRate() const override { return 1.0f; }
    float GetSecondRate() const override { return 1.0f; }
};
} // namespace smart_object_test

// A character reset while it climbs the sample tower, held at its ladder
// top and its user, leaves the tower with no user or claimant and is free of
// it; the climb is over.
TEST_F(SmartObjectTest, ResetOnTheSampleTowersClimberLeavesTheTowerWithoutAUser)
{
    CPropertyContainerIdString named;
    NSampleData::AddSampleGlobalObjects(named, "camp");
    CPropertyContainer world;
    ConvertToHashedKeys(named, world);
    CGameObjectFactory factory;
    factory.RegisterCreators();
    std::shared_ptr<CSmartObject> tower;
    for (auto it = world.FirstChild(); it != world.End() && !tower; it = world.NextChild(it))
    {
        const CPropertyContainer& node = world.ChildAt(it);
        std::string name, className;
        if (!node.GetString(SmartTestKey("name"), name) || name != NSampleData::kSampleTowerName)
            continue;
        node.GetString(SmartTestKey("_class"), className);
        tower = std::dynamic_pointer_cast<CSmartObject>(factory.CreateObject(className));
        ASSERT_TRUE(tower);
        tower->SetProperties(node);
        tower->LoadChildren(node);
        LinkSmartObjects(*tower);
    }
    ASSERT_TRUE(tower);
    ASSERT_TRUE(tower->GetAnchor());
    // Refers into the tower's lists, so it stays valid just as long as the tower does.
    const auto& climb = tower->GetTriggers()[0]->GetActions()[0];

    CSmartTestAvatar avatar;
    auto hunter = MakeSmart<CCharacter>();
    hunter->SetAvatar(&avatar);
    NCharacterSystem::CCharacterBase& base = hunter->GetBase();
    // Shares ownership with the character but points at its base. A separate shared_ptr made from
    // the base's address would have its own count and would try to delete it a second time.
    const CSmartObjectAction::CharacterPtr shared(hunter, &base);
    climb->Start();
    base.SetCurrentContextAction(climb);
    climb->Begin(shared);
    ASSERT_TRUE(tower->IsClaimant(&base));
    // Puts the character into the state of a held user by hand while the action is still running.
    // Claim, user, parent transform and current action are then all set, and the reset has to undo
    // every one of them.
    tower->AttachUser(shared);
    hunter->AttachToParent(&tower->GetAnchorMatrix(), nullptr, 2);
    ASSERT_TRUE(tower->IsUser(&base));

    hunter->Reset(false);
    EXPECT_FALSE(tower->HasUser());
    EXPECT_FALSE(tower->HasClaimant());
    EXPECT_FALSE(base.GetSmartObject());
    EXPECT_FALSE(base.GetCurrentContextAction());
    EXPECT_FALSE(climb->IsRunning());
    EXPECT_EQ(base.GetParentTransform(), nullptr) << "no longer held at the ladder top";
    // The avatar is a local handed over by address, so the character lets go of it before the
    // scope ends.
    hunter->SetAvatar(nullptr);
}
