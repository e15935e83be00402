/*
 * Checks how a model's vertices become a convex hull body, from reading the vertex streams to a
 * body at rest in a physics world. CPointBlock and CPointModel stand in for real render blocks and
 * models, offering just the stream, vertex count and block list the hull code asks for. The first
 * test looks at the collected points, the second at input that must give no body, and the third
 * drops a finished hull onto a plane. The blocks create real vertex buffers, so the tests run on
 * the graphics fixture.
 */
#include "Graphics/ConvexHullBody.h"

#include "Base/Matrix.h"
#include "Graphics/Model.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "GraphicsTestSupport.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace convex_hull_body_test
{
// A block whose stream 0 is a buffer of `count` records of `stride` bytes,
// the position first.
class CPointBlock : public NGraphicsEngine::CRenderBlock
{
public:
    // The claimed count is kept apart from the number of positions so that a test can build a
    // block that promises more than its buffer holds. The stride must be at least 12, the bytes
    // copied for each position.
    CPointBlock(const std::vector<NPlatform::SPhysicsVector>& positions, uint32_t stride,
                uint32_t claimedCount)
        : m_stride(stride), m_count(claimedCount)
    {
        // Zero-filled, so the bytes after each position are defined padding.
        std::vector<uint8_t> bytes(positions.size() * stride, 0);
        for (size_t i = 0; i < positions.size(); ++i)
            std::memcpy(bytes.data() + i * stride, &positions[i], 12);
        m_buffer = NGraphicsEngine::CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, int32_t(stride),
                                                       int32_t(positions.size()), 0, bytes.data());
    }
    // The block owns its buffer through a raw pointer. It is held by unique_ptr and not copied; a
    // copy would release the buffer twice.
    ~CPointBlock() override { NGraphicsEngine::ReleaseGpuResource(m_buffer); }
    NGraphicsEngine::IRenderBlockType* GetType() const override { return nullptr; }
    void Setup(NGraphicsEngine::SPassContext&) override {}
    void Draw(NGraphicsEngine::SPassContext&, NGraphicsEngine::CRenderBlockInstance&) override {}
    uint32_t GetVertexCount() const override { return m_count; }
    bool GetStream(int stream, NGraphicsEngine::SVertexBufferResource*& buffer, uint32_t& stride,
                   uint32_t& offset) const override
    {
        if (stream != 0)
            return false;
        // Written only for stream 0; for other streams the outputs keep their old values, so
        // callers must test the result first.
        buffer = m_buffer;
        stride = m_stride;
        offset = 0;
        return true;
    }

private:
    NGraphicsEngine::SVertexBufferResource* m_buffer = nullptr;
    uint32_t m_stride;
    uint32_t m_count;
};

class CPointModel : public NModelSystem::CModel
{
public:
    // Two lists in the same order: this one owns the blocks, the other gives the plain pointer
    // array the interface returns.
    std::vector<std::unique_ptr<CPointBlock>> owned;
    std::vector<NGraphicsEngine::IRenderBlock*> blocks;
    void Add(std::unique_ptr<CPointBlock> block)
    {
        // The raw pointer has to be taken before the move, which leaves the argument null.
        blocks.push_back(block.get());
        owned.push_back(std::move(block));
    }
    int GetRenderBlocksInSlot(int slot, NGraphicsEngine::IRenderBlock* const*& out) const override
    {
        if (slot != 0)
            return 0;
        // Points into the vector itself, so a later Add may reallocate it and leave the caller's
        // pointer dangling.
        out = blocks.data();
        return int(blocks.size());
    }
};

std::vector<NPlatform::SPhysicsVector> Line(int count, float y)
{
    std::vector<NPlatform::SPhysicsVector> points;
    // Point i is (i, y, -i), so an index can be read back from x or z and the block from y.
    for (int i = 0; i < count; ++i)
        points.push_back({float(i), y, float(-i)});
    return points;
}

std::vector<NPlatform::SPhysicsVector> CrateCorners()
{
    std::vector<NPlatform::SPhysicsVector> corners;
    // Each bit of i picks the sign of one axis: i = 5 has bits 0 and 2 set and gives (0.5, -0.5,
    // 0.5).
    for (int i = 0; i < 8; ++i)
        corners.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    return corners;
}

using ConvexHullBodyTest = GraphicsEngineFixture;

TEST_F(ConvexHullBodyTest, PointsOfAllFirstLevelBlocksInOrderTurnedWithoutTranslation)
{
    CPointModel model;
    // The strides differ, 16 and 28, so the reader must step by each block's own stride.
    model.Add(std::make_unique<CPointBlock>(Line(10, 1.0f), 16, 10));
    model.Add(std::make_unique<CPointBlock>(Line(20, 2.0f), 28, 20));
    std::vector<NPlatform::SPhysicsVector> points;
    ASSERT_TRUE(NModelSystem::CollectHullPoints(model, nullptr, points));
    ASSERT_EQ(points.size(), 30u);
    EXPECT_EQ(points[9].x, 9.0f);
    // Point 10 is the first of the second block, and point 29 is its last, number 19, hence z =
    // -19.
    EXPECT_EQ(points[10].y, 2.0f);
    EXPECT_EQ(points[29].z, -19.0f);

    // Row-vector 3 x 3: x' = x m00 + y m10 + z m20; the translation row is ignored.
    CMatrix4f turn;
    turn.m[0][0] = 0.0f;
    turn.m[0][1] = 1.0f; // x goes to y
    turn.m[1][0] = -1.0f;
    turn.m[1][1] = 0.0f; // y goes to -x
    // A translation that would show up at once in x if the code applied it.
    turn.m[3][0] = 100.0f;
    points.clear();
    ASSERT_TRUE(NModelSystem::CollectHullPoints(model, &turn, points));
    // Point 3 is (3, 1, -3): x' = -y = -1 and y' = x = 3.
    EXPECT_EQ(points[3].x, -1.0f);
    EXPECT_EQ(points[3].y, 3.0f);
}

TEST_F(ConvexHullBodyTest, NoPointsOrAShortBufferGiveNoBody)
{
    CPointModel empty;
    EXPECT_EQ(NModelSystem::CreateConvexHullBody(empty, 1.0f, nullptr), nullptr);
    EXPECT_TRUE(GraphicsDiagnosticsContain("has no points"));

    CPointModel lying;
    // Four records of 16 bytes make 64 bytes, and a fifth would begin exactly at the end.
    lying.Add(std::make_unique<CPointBlock>(Line(4, 0.0f), 16, 5)); // claims one vertex more
    EXPECT_EQ(NModelSystem::CreateConvexHullBody(lying, 1.0f, nullptr), nullptr);
    EXPECT_TRUE(GraphicsDiagnosticsContain("run past its buffer"));
}

TEST_F(ConvexHullBodyTest, TheCrateHullDroppedOnAPlaneRestsAtItsHalfHeight)
{
    CPointModel crate;
    crate.Add(std::make_unique<CPointBlock>(CrateCorners(), 20, 8));
    std::shared_ptr<NPlatform::CPhysicsBody> body = NModelSystem::CreateConvexHullBody(crate, 10.0f, nullptr);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetMass(), 10.0f);
    EXPECT_FLOAT_EQ(body->GetRestitution(), 0.3f);
    EXPECT_FLOAT_EQ(body->GetFriction(), 0.5f);

    NPlatform::CPhysicsWorld world;
    // The floor is a fixed body of mass 0 with its normal pointing up and passing through the
    // origin.
    world.Add(NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreatePlane({0, 1, 0}, 0.0f), 0.0f,
                                              NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed));
    NPlatform::SPhysicsTransform start;
    start.SetPosition({0.0f, 3.0f, 0.0f});
    body->SetTransform(start);
    world.Add(body);
    // 300 steps of 1/60 s are five simulated seconds, time enough to fall from height 3 and
    // settle.
    for (int i = 0; i < 300; ++i)
    {
        world.BeginStep();
        world.Step(1.0f / 60.0f);
        world.EndStep();
    }
    // Half the crate's height plus the hull's 0.05 margin.
    EXPECT_NEAR(body->GetTransform().GetPosition().y, 0.55f, 0.05f);
    // The height alone could be met in passing, so the speed must be near zero too.
    EXPECT_NEAR(body->GetLinearVelocity().y, 0.0f, 0.05f);
    world.Remove(*body);
}
} // namespace convex_hull_body_test
