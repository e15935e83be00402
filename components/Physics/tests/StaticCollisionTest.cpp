/*
 * Tests that turn exported instance blocks into fixed collision bodies and check them by ray
 * casts, counts and captured diagnostics. Prototypes are registered with the factory first; a
 * block of records naming them is then written to memory and read by CPfxInstanceComposer, which
 * hands shapes to its mopp composer. From there a body is built either afresh or from a stored
 * tree, while shapes that cannot join the mesh go into an extra instance. The second half drives
 * CPfxListComposer, which flattens placed instances into one list shape between Begin and
 * FinishList. Both fixtures share one physics system, installed as the global instance for the
 * length of a test.
 */
#include "Base/Stream.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxInstanceComposer.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxListComposer.h"
#include "Physics/PfxMoppComposer.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

using NPlatform::CPhysicsShape;
using NPlatform::EPhysicsShapeKind;
using NPlatform::SPhysicsTransform;

namespace NStaticCollisionTest
{
CMatrix4f MatrixAt(float x, float y, float z)
{
    // The translation lands in row 3 of the matrix: a record placed with MatrixAt(3, 0, 4) is
    // later read back with m[3][0] equal to 3.
    CMatrix4f m;
    m.SetTranslation(CVector3f(x, y, z));
    return m;
}

SPhysicsTransform TransformAt(float x, float y, float z)
{
    // In this flat form the position sits in m[12], m[13] and m[14], which is where the list tests
    // look for it.
    SPhysicsTransform t;
    t.SetPosition({x, y, z});
    return t;
}

// The argument is half the edge length, so Box(1) moved to x = 20 fills x from 19 to 21.
std::shared_ptr<CPhysicsShape> Box(float half) { return CPhysicsShape::CreateBox({half, half, half}); }

// One flat triangle in the plane y = 0. The origin lies inside it, so a vertical ray through the
// instance's own position hits it.
std::shared_ptr<CPhysicsShape> Triangles()
{
    return CPhysicsShape::CreateTriangleMesh({{-5, 0, -5}, {5, 0, -5}, {0, 0, 5}}, {0, 1, 2}, {0});
}

class CFirstHit final : public NPlatform::IPhysicsRayCollector
{
public:
    // Counts reported hits. HitsDown asks just whether the count is above zero, so it does not
    // matter how many hits one cast reports.
    float AddHit(const NPlatform::SPhysicsRayHit& hit) override
    {
        ++hits;
        return hit.fraction;
    }
    int hits = 0;
};

class StaticCollisionTest : public ::testing::Test
{
protected:
    // The constructor body runs once m_system is built, and the destructor body runs before it is
    // destroyed, so the global pointer refers to a live system throughout a test.
    StaticCollisionTest() { CPhysicsSystem::SetInstance(&m_system); }
    ~StaticCollisionTest() override { CPhysicsSystem::SetInstance(nullptr); }

    // A live prototype of a fixed body with the shape, kept by the test.
    void Register(const std::string& name, std::shared_ptr<CPhysicsShape> shape, uint32_t dataSize)
    {
        // The prototype stands at the origin with zero mass; the place in the world comes from the
        // record's matrix, not from this body.
        auto body = NPlatform::CPhysicsBody::Create(std::move(shape), 0.0f, SPhysicsTransform(),
                                                    NPlatform::EMotionType::Fixed);
        auto instance = MakePfxInstance<CPfxRigidBody>(m_system, body, nullptr, false);
        // This is the size a record's stored size is held against in mode 1. Equal numbers mean
        // the shape has not changed since the export.
        instance->SetDataSize(dataSize);
        m_live.push_back(m_system.GetFactory().RegisterPfx(name, instance));
    }

    // Writes the records into m_block, reads them into m_composer and returns the reader's
    // verdict. A test that needs a second, independent result makes its own composer, because
    // m_composer keeps the sub-parts it already has.
    bool Compose(uint32_t mode, const std::vector<SPfxInstanceRecord>& records,
                 const CMatrix4f& placement = {})
    {
        m_block = WritePfxInstanceBlock(mode, placement, records);
        NLibrary::CRamStream stream(m_block.data(), m_block.size());
        return CPfxInstanceComposer::BuildupFromFormat(m_list, m_composer, stream);
    }

    // Casts a ray straight down from y = 50 to y = -50 at the given x and z. The instance must be
    // a non-null CPfxRigidBody, so callers assert that it exists first.
    bool HitsDown(const std::shared_ptr<IPfxInstance>& instance, float x, float z)
    {
        auto* body = dynamic_cast<CPfxRigidBody*>(instance.get());
        m_system.GetWorld().Add(body->GetRigidBody());
        CFirstHit hits;
        m_system.GetWorld().CastRay({x, 50, z}, {x, -50, z}, 0, hits);
        // The body leaves the world again so that the next probe meets just the body it was given,
        // which matters when a test expects a miss.
        m_system.GetWorld().Remove(*body->GetRigidBody());
        return hits.hits > 0;
    }

    // Declared first and so destroyed last, after the prototypes, the instance list and the
    // composer that were made with it.
    CPhysicsSystem m_system;
    std::vector<CPfxInstance> m_live;
    std::vector<uint8_t> m_block;
    std::vector<std::shared_ptr<IPfxInstance>> m_list;
    CPfxInstanceComposer m_composer;
};

TEST_F(StaticCollisionTest, ExportedSizesDecideWhetherStoredTreesMayBeUsed)
{
    Register("Rock.pfx", Box(1), 300);
    // Both spellings find the prototype registered as Rock.pfx, so neither the folder nor the
    // letter case counts. Both sizes are 300 as registered, hence the true result.
    EXPECT_TRUE(
        Compose(1, {{"Props\\Rock.pfx", MatrixAt(10, 0, 0), 300}, {"rock.pfx", MatrixAt(-10, 0, 0), 300}}));
    EXPECT_EQ(m_composer.GetMoppComposer()->GetSubPartCount(), 2);

    // A fresh composer, since m_composer already counts two sub-parts and the expected count here
    // is one.
    CPfxInstanceComposer second;
    // The stored size 0 differs from the registered 300. The result turns false, meaning stored
    // trees may not be used, yet the shape is still added.
    m_block = WritePfxInstanceBlock(1, CMatrix4f(), {{"rock.pfx", MatrixAt(10, 0, 0), 0}});
    NLibrary::CRamStream stream(m_block.data(), m_block.size());
    EXPECT_FALSE(CPfxInstanceComposer::BuildupFromFormat(m_list, second, stream));
    EXPECT_EQ(second.GetMoppComposer()->GetSubPartCount(), 1)
        << "an out-of-date instance still joins the mesh";
}

TEST_F(StaticCollisionTest, MissingPrototypesAreReportedAndLeftOut)
{
    NTest::CDiagnostics diagnostics;
    EXPECT_FALSE(Compose(1, {{"gone.pfx", CMatrix4f(), 10}}));
    EXPECT_EQ(
        diagnostics.CountContaining("Could not create pfx-instance that was used when exporting location: "
                                    "gone.pfx"),
        1u);
    // Emptied so that the last check cannot be satisfied by the message from the mode 1 block
    // above.
    diagnostics.Clear();
    CPfxInstanceComposer byName;
    // The same missing prototype in mode 0, where records are looked up by name. The result is
    // again false and nothing reaches the mesh.
    m_block = WritePfxInstanceBlock(0, CMatrix4f(), {{"Props\\gone.pfx", CMatrix4f(), 0}});
    NLibrary::CRamStream stream(m_block.data(), m_block.size());
    EXPECT_FALSE(CPfxInstanceComposer::BuildupFromFormat(m_list, byName, stream));
    EXPECT_EQ(byName.GetMoppComposer()->GetSubPartCount(), 0);
    EXPECT_GE(diagnostics.CountContaining("gone.pfx"), 1u);
}

TEST_F(StaticCollisionTest, NamedInstancesAreListedWithTheirKeys)
{
    Register("fence.pfx", Box(1), 10);
    EXPECT_TRUE(Compose(0, {{"Props\\Fence.pfx", MatrixAt(3, 0, 4)}}));
    ASSERT_EQ(m_composer.GetEntries().size(), 1u);
    // The record says Props\Fence.pfx, but its key equals the one made from the bare lower-case
    // name. Code that looks entries up by key can therefore ignore folder and case.
    EXPECT_EQ(m_composer.GetEntries()[0].key, CPfxFactory::MakeNameKey("fence.pfx"));
    EXPECT_FLOAT_EQ(m_composer.GetEntries()[0].matrix.m[3][0], 3.0f);
    EXPECT_EQ(m_composer.GetInstanceCount(), 1);
}

TEST_F(StaticCollisionTest, ShapesSplitIntoSubPartsAndExtraShapes)
{
    struct SCase
    {
        const char* what;
        std::shared_ptr<CPhysicsShape> shape;
        int subparts;
        // Counts shapes the mesh could not take. In the rows below it is zero exactly where
        // allInMesh is true.
        size_t extras;
        bool allInMesh;
    };
    auto convexTransform =
        CPhysicsShape::CreateTransform(Box(1), TransformAt(0, 3, 0), EPhysicsShapeKind::ConvexTransform);
    // Three leaves are expected to give two sub-parts, so the sub-part count is not a leaf count.
    auto boxesAndTransform =
        CPhysicsShape::CreateList({{Box(1), {}, 0}, {Box(2), {}, 0}, {convexTransform, {}, 0}});
    auto transformOverMesh =
        CPhysicsShape::CreateTransform(Triangles(), TransformAt(1, 0, 0), EPhysicsShapeKind::Transform);
    // A list or tree is looked through to the shapes inside it, as the last row shows: a tree over
    // a list of one box counts as one sub-part. A triangle shape, bare or under a transform, goes
    // whole to the extras.
    const SCase cases[] = {
        {"two boxes and a convex transform", boxesAndTransform, 2, 0, true},
        {"a lone box", Box(1), 1, 0, true},
        {"a triangle collection", Triangles(), 0, 1, false},
        {"a transform over triangles", transformOverMesh, 0, 1, false},
        {"a tree over a list",
         CPhysicsShape::CreateTree(CPhysicsShape::CreateList({{Box(1), {}, 0}}), nullptr), 1, 0, true},
    };
    for (const SCase& c : cases)
    {
        // A new composer for each row keeps the counts from adding up across rows.
        CPfxMoppComposer composer;
        composer.InitMesh(CMatrix4f());
        EXPECT_EQ(composer.AddToExtendedMeshShape(c.shape, SPhysicsTransform()), c.allInMesh) << c.what;
        EXPECT_EQ(composer.GetSubPartCount(), c.subparts) << c.what;
        EXPECT_EQ(composer.GetExtraShapeCount(), c.extras) << c.what;
    }
}

TEST_F(StaticCollisionTest, ComposedBodiesCollideWhereTheInstancesStand)
{
    Register("rock.pfx", Box(1), 8);
    Register("slab.pfx", Triangles(), 8);
    // The two kinds of shape are placed 40 apart, so a ray can tell which body holds which. The
    // box belongs in the main body around x = 20 and the triangle in the extra one around x = -20.
    ASSERT_TRUE(Compose(1, {{"rock.pfx", MatrixAt(20, 0, 0), 8}, {"slab.pfx", MatrixAt(-20, 0, 0), 8}}));
    std::shared_ptr<IPfxInstance> main = CPfxInstanceComposer::BuildMoppRuntime(m_composer);
    std::shared_ptr<IPfxInstance> extra = m_composer.TakeExtraInstance();
    ASSERT_TRUE(main);
    ASSERT_TRUE(extra);
    EXPECT_TRUE(HitsDown(main, 20, 0));
    // Halfway between the two instances there is nothing, which shows that the box was moved and
    // not also left at its prototype's origin.
    EXPECT_FALSE(HitsDown(main, 0, 0));
    EXPECT_TRUE(HitsDown(extra, -20, 0));
}

TEST_F(StaticCollisionTest, TrianglesAloneStillGetTheirBody)
{
    Register("slab.pfx", Triangles(), 8);
    ASSERT_TRUE(Compose(1, {{"slab.pfx", CMatrix4f(), 8}}));
    // With no sub-part in the mesh there is no main body, and null is the proper answer. Callers
    // must still ask for the extra instance, or the triangles would be lost.
    EXPECT_FALSE(CPfxInstanceComposer::BuildMoppRuntime(m_composer));
    std::shared_ptr<IPfxInstance> extra = m_composer.TakeExtraInstance();
    ASSERT_TRUE(extra);
    EXPECT_TRUE(HitsDown(extra, 0, 0));
}

TEST_F(StaticCollisionTest, StoredTreesRoundTripThroughTheirFileAndRebuildTheBody)
{
    Register("rock.pfx", Box(1), 8);
    const std::vector<SPfxInstanceRecord> records = {{"rock.pfx", MatrixAt(5, 0, 0), 8},
                                                     {"rock.pfx", MatrixAt(-5, 0, 0), 8}};
    ASSERT_TRUE(Compose(1, records));
    // Points into m_composer, which has to stay alive while it is used. The tree code is read from
    // it after BuildMoppRuntime has run.
    CPfxMoppComposer* built = m_composer.GetMoppComposer();
    ASSERT_TRUE(CPfxInstanceComposer::BuildMoppRuntime(m_composer));
    ASSERT_TRUE(built->GetBuiltCode());

    // Written as a type 18 file and read back.
    CPfxMoppCode toSave(built->GetBuiltCode(), nullptr);
    CPfxMoppComposer writer;
    // The writer is given the address of toSave, so that object is kept in scope until SavePfxFile
    // has finished.
    writer.SetInstanceToSave(&toSave);
    std::vector<uint8_t> file;
    ASSERT_TRUE(SavePfxFile(writer, 4, file));
    NLibrary::CRamStream stream(file.data(), file.size());
    std::shared_ptr<IPfxInstance> loaded = CPfxBuilder::Load(&stream, nullptr);
    // A view into loaded, which owns the object and therefore stays in scope to the end of the
    // test.
    auto* code = dynamic_cast<CPfxMoppCode*>(loaded.get());
    ASSERT_TRUE(code);
    EXPECT_EQ(code->GetType(), E_PFX_MOPP);
    // One leaf for each of the two placed boxes.
    ASSERT_EQ(code->GetCode()->size(), 2u);

    // The file holds the tree but not the shapes, so a new composer first reads the same records
    // in the same order to supply the sub-parts the leaves refer to.
    CPfxInstanceComposer again;
    m_block = WritePfxInstanceBlock(1, CMatrix4f(), records);
    NLibrary::CRamStream blockStream(m_block.data(), m_block.size());
    ASSERT_TRUE(CPfxInstanceComposer::BuildupFromFormat(m_list, again, blockStream));
    std::shared_ptr<IPfxInstance> fromCode = CPfxInstanceComposer::BuildFromMopp(again, *code);
    ASSERT_TRUE(fromCode);
    EXPECT_TRUE(HitsDown(fromCode, 5, 0));
    EXPECT_TRUE(HitsDown(fromCode, -5, 0));
}

TEST_F(StaticCollisionTest, StaleStoredTreesWarnAndStayInsideTheList)
{
    Register("rock.pfx", Box(1), 8);
    ASSERT_TRUE(Compose(1, {{"rock.pfx", CMatrix4f(), 8}}));
    // Two leaves, numbered 0 and 7, against a composer with a single sub-part. Leaf 0 is valid and
    // leaf 7 points past the end.
    auto stale = std::make_shared<const CPfxTreeCode>(
        CPfxTreeCode{{0, {{-1, -1, -1}, {1, 1, 1}}}, {7, {{-1, -1, -1}, {1, 1, 1}}}});
    NTest::CDiagnostics diagnostics;
    std::shared_ptr<IPfxInstance> instance =
        CPfxInstanceComposer::BuildFromMopp(m_composer, CPfxMoppCode(stale, nullptr));
    ASSERT_TRUE(instance);
    // One warning for the one bad leaf; the body is still built and the box at the origin still
    // collides.
    EXPECT_EQ(diagnostics.Count("WARNING: MoppCode out of sync in landscape!!!\n"), 1u);
    EXPECT_TRUE(HitsDown(instance, 0, 0));
}

TEST_F(StaticCollisionTest, DamagedBlocksStopWithWhatWasRead)
{
    Register("rock.pfx", Box(1), 8);
    const std::vector<SPfxInstanceRecord> records = {{"rock.pfx", CMatrix4f(), 8},
                                                     {"rock.pfx", MatrixAt(4, 0, 0), 8}};
    std::vector<uint8_t> block = WritePfxInstanceBlock(1, CMatrix4f(), records);
    NTest::CDiagnostics diagnostics;
    {
        // The second record cut short.
        std::vector<uint8_t> cut(block.begin(), block.end() - 10);
        // Ten bytes are missing from the end, so the first record is complete and the second
        // cannot be read in full.
        NLibrary::CRamStream stream(cut.data(), cut.size());
        CPfxInstanceComposer composer;
        EXPECT_FALSE(CPfxInstanceComposer::BuildupFromFormat(m_list, composer, stream));
    }
    {
        // A count the bytes cannot hold.
        std::vector<uint8_t> big = block;
        // These bytes belong to the record count. It now promises far more records than the two
        // that follow.
        big[12] = 0xFF;
        big[13] = 0xFF;
        NLibrary::CRamStream stream(big.data(), big.size());
        CPfxInstanceComposer composer;
        EXPECT_FALSE(CPfxInstanceComposer::BuildupFromFormat(m_list, composer, stream));
    }
    {
        // An over-long name.
        std::vector<uint8_t> longName = block;
        longName[132] = 0x01;
        longName[133] = 0x10;
        NLibrary::CRamStream stream(longName.data(), longName.size());
        CPfxInstanceComposer composer;
        EXPECT_FALSE(CPfxInstanceComposer::BuildupFromFormat(m_list, composer, stream));
        // Zero sub-parts shows that reading stopped at the first record, before any shape was
        // added, although the second record is intact.
        EXPECT_EQ(composer.GetMoppComposer()->GetSubPartCount(), 0);
    }
    {
        std::vector<uint8_t> header(block.begin(), block.begin() + 40);
        NLibrary::CRamStream stream(header.data(), header.size());
        CPfxInstanceComposer composer;
        EXPECT_FALSE(CPfxInstanceComposer::BuildupFromFormat(m_list, composer, stream));
        // Forty bytes do not cover the header, so reading ends before a mopp composer is made.
        // After a failed read this pointer can be null, unlike in the over-long name case above.
        EXPECT_EQ(composer.GetMoppComposer(), nullptr);
    }
    // Four damaged blocks were read, so at least four messages are due.
    EXPECT_GE(diagnostics.CountContaining("CPfxInstanceComposer"), 4u);
    const std::vector<uint8_t> empty = WritePfxInstanceBlock(1, CMatrix4f(), {});
    NLibrary::CRamStream stream(empty.data(), empty.size());
    CPfxInstanceComposer composer;
    // A well-formed block without records also answers false, and building from it gives null
    // instead of an empty body.
    EXPECT_FALSE(CPfxInstanceComposer::BuildupFromFormat(m_list, composer, stream));
    EXPECT_FALSE(CPfxInstanceComposer::BuildMoppRuntime(composer));
}

// --- list composer ------------------------------------------------------------------

class ListComposerTest : public StaticCollisionTest
{
protected:
    // Registers a fixed body under a fresh name and returns its handle, placed at x. The body and
    // the handle get the same position. The caller holds the handle; it is not stored in m_live.
    CPfxInstance Placed(std::shared_ptr<CPhysicsShape> shape, float x)
    {
        auto body = NPlatform::CPhysicsBody::Create(std::move(shape), 0.0f, TransformAt(x, 0, 0),
                                                    NPlatform::EMotionType::Fixed);
        // Gives tree0.pfx, tree1.pfx and so on, so two prototypes in one test never share a name.
        std::string name = "tree" + std::to_string(m_next++) + ".pfx";
        CPfxInstance wrapper = m_system.GetFactory().RegisterPfx(
            name, MakePfxInstance<CPfxRigidBody>(m_system, body, nullptr, false));
        wrapper.SetTransform(MatrixAt(x, 0, 0));
        return wrapper;
    }

    CPfxListComposer m_lister;
    int m_next = 0;
};

TEST_F(ListComposerTest, ListsFlattenLastChildFirst)
{
    m_lister.Begin(CMatrix4f());
    CPfxInstance tree =
        Placed(CPhysicsShape::CreateList({{Box(1), {}, 0}, {Box(2), {}, 0}, {Box(3), {}, 0}}), 0);
    // Starting at -1 proves that AddInstance wrote both: the index of the instance's first leaf in
    // the list and its number of leaves.
    int index = -1, count = -1;
    m_lister.AddInstance(tree, &index, &count);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(count, 3);
    m_lister.FinishList();
    const auto& list = m_lister.GetListShape();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetChildCount(), 3);
    // The boxes were added as 1, 2, 3 and come out reversed. Stored leaf keys are positions in
    // this list, so changing the walking order would make them name other shapes.
    const float expected[] = {3, 2, 1};
    for (int i = 0; i < 3; ++i)
    {
        const CPhysicsShape* leaf = list->GetChildShape(uint32_t(i));
        EXPECT_EQ(leaf->GetShapeKind(), EPhysicsShapeKind::ConvexTransform);
        NPlatform::SPhysicsVector half;
        // Each leaf is a convex transform wrapped around the box, so the box itself is child 0 of
        // the leaf.
        ASSERT_TRUE(leaf->GetChild(0)->GetBoxHalfExtents(half));
        EXPECT_NEAR(half.x, expected[i], 0.01f);
    }
}

TEST_F(ListComposerTest, TransformsCombineDownToTheLeaves)
{
    // The list's own placement. Leaf positions are relative to it: a model at x = 103 in a list
    // placed at 100 ends up at 3.
    m_lister.Begin(MatrixAt(100, 0, 0));
    auto inner = CPhysicsShape::CreateList({{Box(1), {}, 0}, {Box(1), TransformAt(0, 0, 2), 0}});
    CPfxInstance tree = Placed(
        CPhysicsShape::CreateTransform(inner, TransformAt(0, 5, 0), EPhysicsShapeKind::Transform), 103);
    int index = -1, count = -1;
    m_lister.AddInstance(tree, &index, &count);
    m_lister.FinishList();
    ASSERT_EQ(count, 2);
    // Because of the reversed order, child 0 is the second box, the one moved 2 along z, and child
    // 1 is the first.
    const CPhysicsShape* last = m_lister.GetListShape()->GetChildShape(0);
    const CPhysicsShape* first = m_lister.GetListShape()->GetChildShape(1);
    EXPECT_EQ(first->GetShapeKind(), EPhysicsShapeKind::ConvexTransform);
    // Placement at x = 100 taken away: the model at 3, raised by 5, the second box 2 along z.
    EXPECT_NEAR(first->GetChildTransform(0).m[12], 3.0f, 1e-4f);
    EXPECT_NEAR(first->GetChildTransform(0).m[13], 5.0f, 1e-4f);
    EXPECT_NEAR(last->GetChildTransform(0).m[14], 2.0f, 1e-4f);
}

TEST_F(ListComposerTest, KeysPastTheListAnswerTheFirstChildWithAWarning)
{
    m_lister.Begin(CMatrix4f());
    CPfxInstance tree = Placed(CPhysicsShape::CreateList({{Box(1), {}, 0}, {Box(2), {}, 0}}), 0);
    // Null is allowed for both results when the caller does not need the leaf range.
    m_lister.AddInstance(tree, nullptr, nullptr);
    m_lister.FinishList();
    const auto& list = *m_lister.GetListShape();
    NTest::CDiagnostics diagnostics;
    // The list has children 0 and 1, so key 2 is one past the end and gets child 0 instead.
    EXPECT_EQ(list.GetChildShape(2), list.GetChildShape(0));
    EXPECT_EQ(list.GetCollisionFilterInfo(2), 0u);
    // One warning from GetChildShape(2) and one from GetCollisionFilterInfo(2); the valid key 0
    // adds none.
    EXPECT_EQ(diagnostics.Count("WARNING: MoppCode out of sync in landscape!!!\n"), 2u);
}

TEST_F(ListComposerTest, StoredCodeLaterReusesTheKeptList)
{
    m_lister.Begin(CMatrix4f());
    CPfxInstance a = Placed(Box(1), 0);
    CPfxInstance b = Placed(Box(1), 10);
    m_lister.AddInstance(a, nullptr, nullptr);
    m_lister.AddInstance(b, nullptr, nullptr);
    m_lister.FinishList();
    std::shared_ptr<IPfxInstance> plain = m_lister.CreateWithoutMoppCode();
    ASSERT_TRUE(plain);
    EXPECT_TRUE(HitsDown(plain, 10, 0));
    // Building without code leaves the list with the composer, so that a tree arriving later can
    // be put over the same shape.
    const std::shared_ptr<CPhysicsShape> kept = m_lister.GetKeptListShape()->GetShape();

    // Stands in for stored code: a tree built over the kept list without any code supplies leaves
    // that match it.
    auto tree = CPhysicsShape::CreateTree(kept, nullptr);
    auto code = std::make_shared<const CPfxTreeCode>(tree->GetTreeLeaves());
    std::shared_ptr<IPfxInstance> withTree = m_lister.CreateWithMoppCode(CPfxMoppCode(code, nullptr));
    ASSERT_TRUE(withTree);
    const auto& shape = dynamic_cast<CPfxRigidBody&>(*withTree).GetRigidBody()->GetShape();
    EXPECT_EQ(shape->GetShapeKind(), EPhysicsShapeKind::Tree);
    // Compares addresses: the new tree sits on the very list that was kept, not on a rebuilt one.
    EXPECT_EQ(shape->GetChild(0), kept.get());
    EXPECT_TRUE(HitsDown(withTree, 10, 0));
    // The first successful call gives the kept list away, so a second call has nothing to build on
    // and returns null.
    EXPECT_FALSE(m_lister.CreateWithMoppCode(CPfxMoppCode(code, nullptr))) << "the list went to the body";
}

TEST_F(ListComposerTest, CellsWithoutCollisionGetNoBody)
{
    m_lister.Begin(CMatrix4f());
    // An empty handle is accepted and adds no leaf. The finished list is then empty, and both ways
    // of creating a body return null.
    m_lister.AddInstance(CPfxInstance(), nullptr, nullptr);
    m_lister.FinishList();
    EXPECT_FALSE(m_lister.CreateWithoutMoppCode());
    EXPECT_FALSE(m_lister.CreateWithMoppCode(CPfxMoppCode(nullptr, nullptr)));
}
} // namespace NStaticCollisionTest
