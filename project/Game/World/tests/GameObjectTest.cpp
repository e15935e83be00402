/*
 * Covers game objects from their identity to their place in a tree: kind checks, lookup by id,
 * loading children from property containers, placing and updating children, and bounding boxes.
 * The loading tests install a factory as the global instance, because an object creates its
 * children by class name through it. Lookup works on a registry shared by all tests in the
 * process, so the tests use ids of their own and drop their references before they expect an id to
 * be gone. The last tests hold the factory's table of creators and the list of child keys to their
 * exact order.
 */
#include "Game/World/GameObject.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/GameWorld.h"
#include "GameObjectTestSupport.h"
#include "Graphics/ChildObjectKeys.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
// Identity chains as the game classes write them: one skips a base, one has
// an id but the empty name, one shares its base's id.
class CTestPhysicsObject : public CGameObject
{
    // Gives the class an id of its own but no name, so GetClassName still returns the empty
    // string.
    RTTI_CLASS_IDENTITY("CTestPhysicsObject", CGameObject)
};
class CTestItem : public CTestPhysicsObject
{
    // The last argument names the next class of the kind chain, not the C++ base. It skips
    // CTestPhysicsObject here, so an item is not of that kind although it derives from it.
    GAMEOBJECT_IDENTITY("CTestItem", "CTestItem", CGameObject)
};
class CTestWeapon : public CTestItem
{
    GAMEOBJECT_IDENTITY("CTestWeapon", "CTestWeapon", CTestItem)
};
class CTestPointEmitter : public CGameObject
{
    GAMEOBJECT_IDENTITY("CTestPointEmitter", "CTestPointEmitter", CGameObject)
};
class CTestLineEmitter : public CTestPointEmitter
{
    // Changes the name alone. The id stays that of CTestPointEmitter, so both emitters look the
    // same to a check by id.
    GAMEOBJECT_CLASS_NAME("CTestLineEmitter")
};

TEST(GameObjectIdentityTest, KindChainsFollowTheirNextClassNotTheirBase)
{
    const CTestWeapon weapon;
    const CTestItem item;
    const CTestLineEmitter line;
    // The rows hold references, so the objects above have to outlive the table.
    struct SCase
    {
        const CGameObject& object;
        const CRtti::TClassId& id;
        bool kind;
    } cases[] = {
        {weapon, CTestWeapon::StaticClassId(), true},         {weapon, CTestItem::StaticClassId(), true},
        {weapon, CGameObject::StaticClassId(), true},         {weapon, CRtti::StaticClassId(), true},
        {weapon, CTestPhysicsObject::StaticClassId(), false}, {item, CTestWeapon::StaticClassId(), false},
        {line, CTestPointEmitter::StaticClassId(), true},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.object.IsKindOf(c.id), c.kind) << c.object.GetClassName() << " / " << c.id.c_str();

    EXPECT_STREQ(CGameObject().GetClassName(), "");
    EXPECT_STREQ(CTestPhysicsObject().GetClassName(), "");
    EXPECT_STREQ(CTestPhysicsObject().GetClassId()->c_str(), "CTestPhysicsObject");
    EXPECT_STREQ(line.GetClassName(), "CTestLineEmitter");
    EXPECT_EQ(*line.GetClassId(), CTestPointEmitter::StaticClassId());
    EXPECT_EQ(*CGameObject().GetClassId(), CRtti::TClassId("CGameObject"));
}

TEST(GameObjectRegistryTest, FindsLiveObjectsUnderTheirIds)
{
    auto object = MakeTestGameObject();
    std::shared_ptr<CGameObject> found;
    EXPECT_FALSE(CGameObject::FindById(7001, 3, found));

    object->SetObjectId(7001, 3);
    // The second argument fills the upper 32 bits and the first the lower ones: 3 and 7001 give
    // 12884901888 + 7001 = 12884908889.
    EXPECT_EQ(object->GetObjectId(), (uint64_t(3) << 32) | 7001u);
    ASSERT_TRUE(CGameObject::FindById(7001, 3, found));
    EXPECT_EQ(found, object);

    // A new id leaves the old one free.
    object->SetObjectId(7002, 3);
    // Starts out non-null to show that a failed lookup leaves the caller's pointer as it was.
    std::shared_ptr<CGameObject> untouched = object;
    EXPECT_FALSE(CGameObject::FindById(7001, 3, untouched));
    EXPECT_EQ(untouched, object);

    // All three pointers own the object, so each has to go before it dies. That the id is then
    // free shows that the registry does not keep objects alive.
    found.reset();
    untouched.reset();
    object.reset();
    EXPECT_FALSE(CGameObject::FindById(7002, 3, found));
    EXPECT_EQ(found, nullptr);
}

TEST(GameObjectRegistryTest, AReplacedObjectLeavesItsSuccessorRegistered)
{
    auto first = MakeTestGameObject();
    auto second = MakeTestGameObject();
    first->SetObjectId(7100, 1);
    // Taking an id that is in use moves it to the later object.
    second->SetObjectId(7100, 1);

    std::shared_ptr<CGameObject> found;
    ASSERT_TRUE(CGameObject::FindById(7100, 1, found));
    EXPECT_EQ(found, second);

    // The first object dies while its old id belongs to the second. Its removal must compare the
    // entry with itself, or it would take its successor out of the registry.
    first.reset();
    ASSERT_TRUE(CGameObject::FindById(7100, 1, found));
    EXPECT_EQ(found, second);

    found.reset();
    second.reset();
    EXPECT_FALSE(CGameObject::FindById(7100, 1, found));
}

// The factory and the world the objects reach while loading.
class GameObjectLoadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_factory.Register<CTestGameObject>("CTestGameObject");
        // LoadChildren creates by class name through the global instance, so it has to be set
        // before any test body loads.
        IGameObjectFactory::SetInstance(&m_factory);
    }
    // The factory is a member of the fixture and dies with it, so the global pointer must be
    // cleared first.
    void TearDown() override { IGameObjectFactory::SetInstance(nullptr); }

    static void AddChildContainer(CPropertyContainer& node, const char* name, const char* className,
                                  const char* label)
    {
        // The reference points into the node, so the values set below land in the stored child and
        // not in a copy.
        CPropertyContainer& child = node.CreateChild(MakeKeyFromString(name));
        if (className)
            child.SetString(MakeKeyFromString("_class"), className);
        child.SetString(MakeKeyFromString("label"), label);
    }
    static void SetChildKey(CPropertyContainer& node, uint32_t index, const char* name)
    {
        // Stores the name of a child container under the key with this index: index 0 is
        // "_child_objects", index 5 is "_child_objects5".
        node.SetString(NPaperDoll::GetChildObjectKeys()[index], name);
    }
    static std::vector<std::string> ChildLabels(const CGameObject& object)
    {
        std::vector<std::string> labels;
        // The cast is unchecked and holds because the children created in these tests are all of
        // class CTestGameObject.
        for (size_t i = 0; i < object.GetChildCount(); ++i)
            labels.push_back(std::static_pointer_cast<CTestGameObject>(object.GetChild(i))->label);
        return labels;
    }

    NTest::CDiagnostics m_diagnostics;
    CGameObjectFactory m_factory;
};

TEST_F(GameObjectLoadTest, ChildKeysAreReadInOrderUntilEveryContainerIsCounted)
{
    CPropertyContainer node;
    AddChildContainer(node, "a", "CTestGameObject", "first");
    AddChildContainer(node, "b", "CTestGameObject", "second");
    // Set out of order on purpose. Keys are read by rising index, so 5 gives "a" first and 9 gives
    // "b" second. With two containers counted the search ends, and index 12 cannot create "a"
    // again.
    SetChildKey(node, 9, "b");
    SetChildKey(node, 5, "a");
    SetChildKey(node, 12, "a"); // past the last container: never read

    auto root = MakeTestGameObject();
    root->LoadChildren(node);
    EXPECT_EQ(ChildLabels(*root), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(root->GetChild(0)->GetParent(), root);

    CPropertyContainer other;
    AddChildContainer(other, "c", "CTestGameObject", "third");
    SetChildKey(other, 0, "c");
    // An object that already has children takes no more from a second load.
    root->LoadChildren(other);
    EXPECT_EQ(ChildLabels(*root), (std::vector<std::string>{"first", "second"}));
}

TEST_F(GameObjectLoadTest, ContainersWithoutAKnownClassCountButCreateNothing)
{
    CPropertyContainer node;
    AddChildContainer(node, "a", nullptr, "no class");
    AddChildContainer(node, "b", "CUnknownClass", "unknown");
    AddChildContainer(node, "c", "CTestGameObject", "made");
    SetChildKey(node, 1, "a");
    SetChildKey(node, 2, "b");
    SetChildKey(node, 3, "c");
    // The three containers are counted at keys 1 to 3, even though the first two create nothing.
    // Reading stops there, so this key does not make "c" a second time.
    SetChildKey(node, 4, "c");

    auto root = MakeTestGameObject();
    root->LoadChildren(node);
    EXPECT_EQ(ChildLabels(*root), (std::vector<std::string>{"made"}));
    EXPECT_NE(m_diagnostics.Text().find("could not create class CUnknownClass"), std::string::npos);
}

TEST_F(GameObjectLoadTest, AChildWithOnlyAnObjectIdIsFoundInItsTreeButNotRegistered)
{
    CPropertyContainer node;
    CPropertyContainer& child = node.CreateChild(MakeKeyFromString("a"));
    child.SetString(MakeKeyFromString("_class"), "CTestGameObject");
    // Gives the lower half of an id without the upper one. Such a child can be found from its root
    // but gets no entry in the global registry.
    child.SetInt(MakeKeyFromString("_object_id"), 7301);
    SetChildKey(node, 0, "a");

    auto root = MakeTestGameObject();
    root->LoadChildren(node);
    std::shared_ptr<CGameObject> found;
    EXPECT_FALSE(CGameObject::FindById(7301, 0, found));
    ASSERT_TRUE(root->FindInHierarchy(7301, found));
    EXPECT_EQ(found, root->GetChild(0));
}

TEST(GameObjectTreeTest, ParentsPlaceChildrenAtTheirLocalMatrices)
{
    auto parent = MakeTestGameObject();
    auto child = MakeTestGameObject();
    auto bare = MakeTestGameObject();
    child->hasMatrix = true;
    child->matrix = TranslationMatrix(1, 0, 0);

    // A parent without a matrix keeps the local matrix and places nothing.
    CGameObject::AddChild(*parent, child);
    // This child has no matrix of its own, which separates the two ways of placing checked below.
    CGameObject::AddChild(*parent, bare);
    EXPECT_EQ(child->teleports, 0);

    parent->hasMatrix = true;
    parent->matrix = TranslationMatrix(0, 5, 0);
    // The child's local (1, 0, 0) under the parent's (0, 5, 0) gives (1, 5, 0).
    EXPECT_TRUE(parent->HierarchicalUpdate(0.1f, false));
    EXPECT_FLOAT_EQ(child->matrix.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(child->matrix.m[3][1], 5.0f);
    EXPECT_EQ(child->transforms, 1);
    // An update passes over a child that has no matrix, while TeleportChildren below does place
    // it.
    EXPECT_EQ(bare->transforms, 0);

    parent->matrix = TranslationMatrix(0, 0, 2);
    // Works from the kept local matrix and not from the child's last position: (1, 0, 0) under (0,
    // 0, 2) gives (1, 0, 2), so the 5 in y is gone.
    parent->TeleportChildren();
    EXPECT_FLOAT_EQ(child->matrix.m[3][2], 2.0f);
    EXPECT_FLOAT_EQ(child->matrix.m[3][1], 0.0f);
    EXPECT_EQ(bare->teleports, 1); // identity local matrix
}

TEST(GameObjectTreeTest, TheTreeWantsUpdatesWhileAnyOfItDoes)
{
    auto parent = MakeTestGameObject();
    auto child = MakeTestGameObject();
    CGameObject::AddChild(*parent, child);
    // The result of a hierarchical update combines the answers of the parent and the child, so
    // both have to say no before it is false.
    parent->keepUpdating = false;
    child->keepUpdating = false;
    EXPECT_FALSE(parent->HierarchicalUpdate(0.1f, false));
    child->keepUpdating = true;
    EXPECT_TRUE(parent->HierarchicalUpdate(0.1f, false));

    // NeedsUpdate reads flags without running an update. The child's remaining flag is enough to
    // keep the parent wanting one.
    parent->ClearFlags(CGameObject::kFlagUpdateWanted);
    EXPECT_TRUE(parent->NeedsUpdate());
    child->ClearFlags(CGameObject::kFlagUpdateWanted);
    EXPECT_FALSE(parent->NeedsUpdate());
}

TEST(GameObjectTreeTest, RequestUpdateClimbsToTheRootAndListsIt)
{
    CGameWorld world;
    auto root = MakeTestGameObject();
    auto child = MakeTestGameObject();
    CGameObject::AddChild(*root, child);
    // Both flags are cleared so that a flag found on the root afterwards can only come from the
    // request.
    root->ClearFlags(CGameObject::kFlagUpdateWanted);
    child->ClearFlags(CGameObject::kFlagUpdateWanted);

    // The request is made on the child, but the root is what gets queued in the world. The queue
    // is taken into the list by the next UpdateAllGameObjects.
    child->RequestUpdate();
    EXPECT_TRUE(root->GetFlags() & CGameObject::kFlagUpdateWanted);
    world.GetObjectManager().UpdateAllGameObjects(0.1f);
    const auto list = world.GetUpdateList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].lock(), root);
}

class CTestModelHolder : public IModelInstanceHolder
{
public:
    bool GetModelBoundingBox(CAABB& box) const override
    {
        // The extents differ between x and z, so a box that was turned along with the object would
        // show it. The box is filled in even when the result is false.
        box = CAABB(CVector3f(-1, 0, -2), CVector3f(1, 3, 2));
        return hasInstance;
    }
    bool hasInstance = true;
};

class CTestModelObject : public CTestGameObject
{
public:
    IModelInstanceHolder* GetModelInstance() const override { return holder; }
    CTestModelHolder* holder = nullptr;
};

TEST(GameObjectBoundsTest, WorldBoxesAreTranslatedNotRotated)
{
    CTestModelHolder holder;
    CTestModelObject object;
    CAABB box;
    EXPECT_FALSE(object.GetWorldBoundingBox(box)); // no model, no matrix

    object.hasMatrix = true;
    object.matrix = TranslationMatrix(10, 20, 30);
    ASSERT_TRUE(object.GetWorldBoundingBox(box));
    // Without a model the box reaches 0.5 to each side of the position: 10 - 0.5 = 9.5 and 30 +
    // 0.5 = 30.5.
    EXPECT_FLOAT_EQ(box.min.x, 9.5f);
    EXPECT_FLOAT_EQ(box.max.z, 30.5f);

    object.holder = &holder;
    object.matrix.m[0][0] = 0.0f; // a quarter turn about y
    object.matrix.m[0][2] = -1.0f;
    object.matrix.m[2][0] = 1.0f;
    object.matrix.m[2][2] = 0.0f;
    ASSERT_TRUE(object.GetWorldBoundingBox(box));
    // The model's box is moved by (10, 20, 30) alone: -1 + 10 = 9 in x and -2 + 30 = 28 in z. Had
    // the quarter turn been applied, x would start at 8 and z at 29.
    EXPECT_FLOAT_EQ(box.min.x, 9.0f);
    EXPECT_FLOAT_EQ(box.min.z, 28.0f);
    EXPECT_FLOAT_EQ(box.max.y, 23.0f);
    ASSERT_TRUE(object.GetLocalBoundingBox(box));
    EXPECT_FLOAT_EQ(box.max.z, 2.0f);

    // A holder without an instance makes both queries fail; there is no falling back to the
    // half-unit box used when no holder is given.
    holder.hasInstance = false;
    EXPECT_FALSE(object.GetWorldBoundingBox(box));
    EXPECT_FALSE(object.GetLocalBoundingBox(box));
}

TEST(GameObjectCreatorTest, ObjectsAreAlignedAndOwnTheirSelfPointers)
{
    auto first = MakeTestGameObject();
    auto second = MakeTestGameObject();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // Objects must start on a 16-byte boundary, so the creator cannot be exchanged for an
    // allocation that promises less.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first.get()) % 16, 0u);
    EXPECT_EQ(first->GetSelfPointer(), first);
    EXPECT_EQ(second->GetSelfPointer(), second);
    EXPECT_EQ(CGameObjectCreator<CTestGameObject>().GetSize(), sizeof(CTestGameObject));
}

TEST(GameObjectFactoryRowsTest, BaseRowsComeFirstAndEveryRowMakesItsClass)
{
    const auto rows = CGameObjectFactory::GetCreatorRows();
    // The size and the spot checks pin the table's order. Adding, removing or moving a row means
    // changing the numbers here as well.
    ASSERT_EQ(rows.size(), 89u);
    EXPECT_STREQ(rows[0].className, "CRoadObject");
    EXPECT_STREQ(rows[19].className, "CSplineObject");
    EXPECT_STREQ(rows[20].className, "CMessageObject");
    EXPECT_STREQ(rows[63].className, "CRestartPoint"); // row 64
    EXPECT_STREQ(rows[88].className, "CReserveObject");

    NTest::CDiagnostics diagnostics;
    IGameObjectFactory::ResetReportedNames();
    CGameObjectFactory factory;
    factory.RegisterCreators();
    std::vector<std::string> bound;
    for (const auto& row : rows)
    {
        ASSERT_TRUE(row.makeCreator) << row.className;
        bound.push_back(row.className);
    }
    // Registers in the order of the rows, with no row left out and none registered twice.
    EXPECT_EQ(factory.GetRegistrationOrder(), bound);

    for (const auto& row : rows)
    {
        auto object = factory.CreateObject(row.className);
        ASSERT_TRUE(object) << row.className;
        EXPECT_STREQ(object->GetClassName(), row.className);
    }
    EXPECT_EQ(factory.CreateObject("cresourceobject"), nullptr);
    // The first and the last occurrence are the same, so the message appears once. It belongs to
    // the lower-case name, which means that every row before it could be created.
    EXPECT_EQ(diagnostics.Text().find("could not create class"),
              diagnostics.Text().rfind("could not create class"));
}
} // namespace

namespace
{
TEST(ChildObjectKeysTest, KeysAreTheNameAndTheNameWithItsNumber)
{
    const auto& keys = NPaperDoll::GetChildObjectKeys();
    ASSERT_EQ(keys.size(), 128u);
    // The first key has no number; from index 1 on the index itself is appended.
    EXPECT_EQ(keys[0], MakeKeyFromString("_child_objects"));
    EXPECT_EQ(keys[1], MakeKeyFromString("_child_objects1"));
    EXPECT_EQ(keys[127], MakeKeyFromString("_child_objects127"));
}
} // namespace
