/*
 * Tests the manager that updates a world's objects: how its list is ordered, who enters and leaves
 * it, how objects are found, and how they fade out. Objects are queued by AddToUpdateList and
 * enter the list in the next UpdateAllGameObjects, so the tests run a frame before they look at
 * the list. Each object writes its label to a log when it is updated, and the order of that log is
 * the order of the list.
 */
#include "Game/World/GameWorldObjectManager.h"

#include "Game/World/GameObjectFactory.h"
#include "GameObjectTestSupport.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class GameWorldObjectManagerTest : public testing::Test
{
protected:
    // Makes an object, queues it and keeps a strong reference in m_objects, so that it lives on
    // even when the caller drops the result.
    std::shared_ptr<CTestGameObject> Listed(const char* label, int32_t priority)
    {
        auto object = MakeTestGameObject();
        object->label = label;
        object->priority = priority;
        object->log = &m_log;
        m_objects.push_back(object);
        m_manager.AddToUpdateList(object);
        return object;
    }
    std::vector<std::string> Frame()
    {
        // Emptied first, so the result holds the updates of this frame alone.
        m_log.clear();
        m_manager.UpdateAllGameObjects(0.1f);
        return m_log;
    }

    CGameWorldObjectManager m_manager;
    // Declared before m_objects and so destroyed after it, as the objects hold a pointer to this
    // log.
    std::vector<std::string> m_log;
    std::vector<std::shared_ptr<CTestGameObject>> m_objects;
};

TEST_F(GameWorldObjectManagerTest, PriorityOrdersTheListAndTiesFollowTheirSide)
{
    // Lower priorities are updated first. Equal ones depend on their side: at 0 and -11 the newest
    // goes to the front, at 10 it goes behind the others. So three objects at 0 added as a, b, c
    // run as c, b, a, but at 10 as a, b, c.
    struct SCase
    {
        std::vector<std::pair<const char*, int32_t>> added;
        std::vector<std::string> order;
    } cases[] = {
        {{{"a", 0}, {"b", 0}, {"c", 0}}, {"c", "b", "a"}},
        {{{"a", -11}, {"b", -11}}, {"b", "a"}},
        {{{"a", 10}, {"b", 10}, {"c", 10}}, {"a", "b", "c"}},
        {{{"zero", 0}, {"ten", 10}, {"five", 5}}, {"zero", "five", "ten"}},
        {{{"item", 10}, {"geometry", -15}, {"plain", 0}, {"character", -11}},
         {"geometry", "character", "plain", "item"}},
        {{{"one", 1}, {"zero", 0}}, {"zero", "one"}},
    };
    for (const SCase& c : cases)
    {
        CGameWorldObjectManager manager;
        std::vector<std::shared_ptr<CTestGameObject>> objects;
        std::vector<std::string> log;
        for (const auto& [label, priority] : c.added)
        {
            auto object = MakeTestGameObject();
            object->label = label;
            object->priority = priority;
            object->log = &log;
            objects.push_back(object);
            manager.AddToUpdateList(object);
        }
        manager.UpdateAllGameObjects(0.1f);
        EXPECT_EQ(log, c.order) << c.order.front();
    }
}

TEST_F(GameWorldObjectManagerTest, ListsOnlyRootsThatWantUpdatesAndOnlyOnce)
{
    auto root = Listed("root", 0);
    // Listed has already queued the root, so this is the second add of the same object.
    m_manager.AddToUpdateList(root);
    auto child = Listed("child", 0);
    // The child was queued on its own before it got a parent. It must drop out of the queue, as it
    // is now updated through the root and would otherwise run twice a frame.
    CGameObject::AddChild(*root, child);
    auto idle = Listed("idle", 0);
    // Cleared after the object was queued, which shows that the flag is tested when the queue is
    // taken in.
    idle->ClearFlags(CGameObject::kFlagUpdateWanted);

    EXPECT_EQ(m_manager.GetUpdateList().size(), 0u); // queued only
    EXPECT_EQ(Frame(), (std::vector<std::string>{"root", "child"}));
    EXPECT_EQ(m_manager.GetUpdateList().size(), 1u);
    EXPECT_TRUE(root->GetFlags() & CGameObject::kFlagInUpdateList);
}

TEST_F(GameWorldObjectManagerTest, TreesThatWantNoMoreLeaveInTheSameFrameAndMayReturn)
{
    auto done = Listed("done", 0);
    Listed("busy", 0);
    done->keepUpdating = false;
    Frame();
    // The object still runs in this frame, says that it wants no more, and is out of the list
    // before the frame ends.
    ASSERT_EQ(m_manager.GetUpdateList().size(), 1u);
    EXPECT_FALSE(done->GetFlags() & CGameObject::kFlagInUpdateList);
    EXPECT_EQ(Frame(), (std::vector<std::string>{"busy"}));

    // Sets the wanted flag again, without which the add would be dropped. As keepUpdating is still
    // false, the object runs for one frame and leaves again.
    done->RequestUpdate(); // no world: the caller lists it
    m_manager.AddToUpdateList(done);
    EXPECT_EQ(Frame(), (std::vector<std::string>{"done", "busy"}));

    // Index 1 is "busy", the second object made by Listed. With "done" already gone, the list ends
    // up empty.
    m_manager.RemoveFromUpdateList(m_objects[1]);
    m_objects.pop_back();
    EXPECT_EQ(Frame(), std::vector<std::string>{});
    EXPECT_EQ(m_manager.GetUpdateList().size(), 0u);
}

TEST_F(GameWorldObjectManagerTest, ObjectsAreKnownOnceAndFoundByInstanceRoot)
{
    auto root = Listed("root", 0);
    root->SetObjectId(7400, 9);
    auto child = MakeTestGameObject();
    // The child carries no instance number of its own; it is found below the root that has one.
    child->SetObjectId(7401, 0);
    CGameObject::AddChild(*root, child);
    m_manager.AddObject(root);
    m_manager.AddObject(root);
    EXPECT_EQ(m_manager.GetObjects().size(), 1u);
    Frame();

    // The upper half of the id picks the root with instance 9, and the lower half is then looked
    // up in that root's tree. The same lower half with instance 8 finds nothing.
    EXPECT_EQ(m_manager.FindObject((uint64_t(9) << 32) | 7401u), child);
    EXPECT_EQ(m_manager.FindObject((uint64_t(9) << 32) | 7400u), root);
    EXPECT_EQ(m_manager.FindObject((uint64_t(8) << 32) | 7400u), nullptr);
}

TEST_F(GameWorldObjectManagerTest, UnknownClassesAreReportedByFactoryAndWorld)
{
    NTest::CDiagnostics diagnostics;
    IGameObjectFactory::ResetReportedNames();
    CGameObjectFactory factory;
    factory.Register<CTestGameObject>("CTestGameObject");
    // The manager creates through the global factory, so this has to be set before CreateObject
    // and cleared before the local factory goes.
    IGameObjectFactory::SetInstance(&factory);

    // One failure leaves two messages, one from the world and one from the factory, so either can
    // be searched for.
    EXPECT_EQ(m_manager.CreateObject("CNoSuchClass", true), nullptr);
    EXPECT_NE(diagnostics.Text().find("GameWorld Failed to create class CNoSuchClass"), std::string::npos);
    EXPECT_NE(diagnostics.Text().find("could not create class CNoSuchClass"), std::string::npos);

    auto created = m_manager.CreateObject("CTestGameObject", true);
    ASSERT_TRUE(created);
    Frame();
    // The new object was not added by hand; creating it here was enough to list it in the next
    // frame.
    EXPECT_EQ(m_manager.GetUpdateList().size(), 1u);
    IGameObjectFactory::SetInstance(nullptr);
}

TEST_F(GameWorldObjectManagerTest, AFadeOutSetsAlphaOnlyInItsLastSecondThenLetsGo)
{
    NTest::CFakeTime time; // the budget's counter stands still
    auto object = MakeTestGameObject();
    const std::weak_ptr<CTestGameObject> weak = object;
    m_manager.FadeOutObject(object, 3.0f, true);
    // A raw pointer, so that the test does not keep the object alive. It may be read only while
    // the weak pointer has not expired.
    CTestGameObject* watched = object.get();
    object.reset();

    std::vector<float> seen;
    for (int frame = 0; frame < 20 && !weak.expired(); ++frame)
    {
        m_manager.UpdateFadeOuts(0.25f);
        // Copied while the object exists, because its record of alphas dies with it.
        if (!weak.expired())
            seen = watched->alphas;
    }
    // Three seconds in steps of 0.25 take twelve frames. The first seven leave more than a second
    // and set nothing; the next four set the seconds left as alpha, from 1.0 down to 0.25; the
    // twelfth reaches zero and releases the object.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(m_manager.GetFadeOutCount(), 0u);
    EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f}));
}
} // namespace
