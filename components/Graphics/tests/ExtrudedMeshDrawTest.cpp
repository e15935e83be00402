/*
 * Sweeps an eight-sided ring along a straight path to make tube meshes, then follows them through
 * the instance manager's lists into the render passes and onto the back buffer. A mesh is set up
 * with path, profile and matrix, and has a block only once Build succeeds; after that the lists
 * can take it. The tests check buffer sizes, pass entries, world matrices and pixels. They also
 * follow a replaced block through the engine's release queue, and check that a mesh with no
 * geometry adds nothing to the scene list.
 */
#include "Graphics/ExtrudedMesh.h"
#include "Graphics/RenderBlockInstance.h"
#include "ModelWorldTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace extruded_mesh_draw_test
{
// Tubes drawn through the instance manager's lists, on the software
// rasteriser.
class ExtrudedMeshDrawTest : public ModelWorldFixture
{
protected:
    // A tube of eight sides and radius 0.5 along x from -2 to 2, placed by
    // matrix, textured in a flat blue.
    std::unique_ptr<CExtrudedMesh> MakeTube(const CMatrix4f& matrix, size_t points = 3)
    {
        // The texture file has to exist before the texture manager is asked for it by its bare
        // name.
        WriteData("Textures/tube_test.dds", NTextureTool::BuildFlatDds(8, 8, 0xFF2040E0u));
        NGraphicsEngine::CMaterial material;
        material.SetTexture(0, textures->GetTexture("tube_test.dds"));
        auto mesh = std::make_unique<CExtrudedMesh>(material);
        std::vector<CVector3f> path;
        // Spreads the points evenly: three of them give x = -2, 0 and 2. The max keeps the divisor
        // at 1 for a single point, which then sits at -2.
        for (size_t i = 0; i < points; ++i)
            path.emplace_back(-2.0f + 4.0f * float(i) / float(std::max<size_t>(points - 1, 1)), 0.0f, 0.0f);
        mesh->SetPoints(path);
        std::vector<CVector3f> ring;
        for (int i = 0; i < 8; ++i)
        {
            // Steps of 45 degrees. The first point is not repeated at the end, so the profile
            // holds exactly eight.
            const float a = float(i) * 6.2831855f / 8.0f;
            ring.emplace_back(0.5f * std::cos(a), 0.5f * std::sin(a), 0.0f);
        }
        mesh->SetProfile(ring);
        // Build is left to the caller, so a test can still change the profile first.
        mesh->SetMatrix(matrix);
        return mesh;
    }

    NGraphicsEngine::CRenderPass* Pass(CModelInstanceManager::EPass pass) const { return manager->GetPass(pass); }

    static CMatrix4f Raised(float y)
    {
        CMatrix4f matrix;
        matrix.SetTranslation(CVector3f(0.0f, y, 0.0f));
        return matrix;
    }
};

TEST_F(ExtrudedMeshDrawTest, AListedTubeReachesItsPassesWithItsMatrixAndIsDrawn)
{
    const std::unique_ptr<CExtrudedMesh> tube = MakeTube(Raised(1.0f));
    ASSERT_TRUE(tube->Build());
    ASSERT_TRUE(tube->HasGeometry());
    // Three path points make two segments, each with eight sides of two triangles: 96 indices.
    EXPECT_EQ(tube->GetIndexCount(), 2u * 8u * 6u);
    auto* block = dynamic_cast<NGraphicsEngine::CRenderBlock*>(tube->GetBlock());
    ASSERT_NE(block, nullptr);
    // Nine vertices per path point, one more than the ring's eight, at 40 bytes each: 1080 bytes.
    EXPECT_EQ(block->GetVertexBytes(), 3u * 9u * 40u);
    EXPECT_EQ(tube->GetInstance()->GetRenderBlock(), tube->GetBlock());

    NGraphicsEngine::CRenderPass* depth = RenderEngine().GetZPass();
    ASSERT_NE(depth, nullptr);
    const CVector3f eye(0.0f, 1.0f, 6.0f);
    for (int frame = 0; frame < 2; ++frame)
        Frame(eye, CVector3f(0.0f, 1.0f, 0.0f), [&] {
            // The passes are cleared inside the frame so that the counts of 1 below hold for the
            // second frame as well as the first.
            ClearPasses({Pass(CModelInstanceManager::E_DYNAMIC), Pass(CModelInstanceManager::E_SHADOW_0),
                         Pass(CModelInstanceManager::E_SHADOW_1), depth});
            manager->GetSceneList().Add(*tube, 1);
            manager->GetShadowList(0).Add(*tube, 0);
            // The scene list's flag 1 also enters the depth pre-pass; the
            // shadow lists feed shadow passes 0 and 1, the published receivers.
            EXPECT_EQ(CountPasses({Pass(CModelInstanceManager::E_DYNAMIC)}), 1);
            EXPECT_EQ(CountPasses({depth}), 1);
            EXPECT_EQ(CountPasses({Pass(CModelInstanceManager::E_SHADOW_0)}), 1);
            EXPECT_EQ(CountPasses({Pass(CModelInstanceManager::E_SHADOW_1)}), 0);
            EXPECT_EQ(GetModelReceivers().shadow[0], Pass(CModelInstanceManager::E_SHADOW_0));
            // The scene list counts its own additions; the one made to the shadow list does not
            // show here.
            EXPECT_EQ(manager->GetSceneList().GetAddedCount(), 1u);
        });
    const NGraphicsEngine::SRenderInstanceData* data = tube->GetInstance()->GetRenderData();
    ASSERT_NE(data, nullptr);
    // After two frames both world slots and the previous matrix must carry the translation, whose
    // y is in row 3.
    for (const CMatrix4f* matrix : {&data->world[0], &data->world[1], &data->previousWorld})
        EXPECT_EQ(matrix->m[3][1], 1.0f);
    // The tube's near side, blue over the green clear.
    const std::array<int, 3> colour = At(CVector3f(0.0f, 1.0f, 0.5f));
    // The texel's blue is 224 and its green 64. The bounds stay well below that, so shading may
    // darken the tube without failing the test.
    EXPECT_GT(colour[2], 120) << colour[0] << " " << colour[1] << " " << colour[2];
    EXPECT_GT(colour[2], colour[1] + 60);
    // Beside it, the clear.
    EXPECT_GT(At(CVector3f(0.0f, 2.5f, 0.0f))[1], 200);
}

TEST_F(ExtrudedMeshDrawTest, ARebuildQueuesTheOldBlockWhichLivesUntilNoListNamesIt)
{
    std::unique_ptr<CExtrudedMesh> tube = MakeTube(Raised(1.0f));
    ASSERT_TRUE(tube->Build());
    NGraphicsEngine::IRenderBlock* oldBlock = tube->GetBlock();
    NGraphicsEngine::CRenderBlockInstance* oldInstance = tube->GetInstance();
    // Listing the tube before the rebuild leaves a pass entry that refers to the old instance.
    manager->GetSceneList().Add(*tube, 1);

    // Nothing changed since the first Build, yet a second one still makes a new block. The old one
    // is only queued, so its address cannot be reused and comparing the pointers is meaningful.
    ASSERT_TRUE(tube->Build());
    EXPECT_NE(tube->GetBlock(), oldBlock);
    EXPECT_EQ(tube->GetInstance()->GetRenderBlock(), tube->GetBlock());
    // The pass still names the old instance: it is skipped from now on, and
    // its block waits for the frame ends.
    EXPECT_TRUE(oldInstance->IsQueuedForRelease());
    EXPECT_EQ(oldInstance->GetRenderBlock(), nullptr);
    EXPECT_TRUE(RenderEngine().IsRenderBlockReleaseQueued(oldBlock));
    // One frame end is not enough to free the block; it leaves the queue with the second.
    Frame(CVector3f(0.0f, 1.0f, 6.0f), CVector3f(0.0f, 1.0f, 0.0f), [] {});
    EXPECT_TRUE(RenderEngine().IsRenderBlockReleaseQueued(oldBlock));
    Frame(CVector3f(0.0f, 1.0f, 6.0f), CVector3f(0.0f, 1.0f, 0.0f), [] {});
    EXPECT_FALSE(RenderEngine().IsRenderBlockReleaseQueued(oldBlock));

    // Destroyed, the mesh hands its block over the same way.
    NGraphicsEngine::IRenderBlock* lastBlock = tube->GetBlock();
    tube.reset();
    EXPECT_TRUE(RenderEngine().IsRenderBlockReleaseQueued(lastBlock));
}

TEST_F(ExtrudedMeshDrawTest, AMeshWithoutGeometryHasNoBlockAndIsNeverListed)
{
    struct SCase
    {
        size_t points;
        bool ring;
    };
    // One point gives no segment to sweep, and an empty profile gives no ring, so either alone
    // must make Build fail.
    for (const SCase& c : {SCase{1, true}, SCase{3, false}})
    {
        std::unique_ptr<CExtrudedMesh> tube = MakeTube(Raised(1.0f), c.points);
        if (!c.ring)
            tube->SetProfile({});
        EXPECT_FALSE(tube->Build()) << c.points;
        EXPECT_FALSE(tube->HasGeometry());
        EXPECT_EQ(tube->GetBlock(), nullptr);
        ClearPasses({Pass(CModelInstanceManager::E_DYNAMIC)});
        manager->Update();
        manager->GetSceneList().Add(*tube, 1);
        EXPECT_EQ(manager->GetSceneList().GetAddedCount(), 0u);
        EXPECT_EQ(CountPasses({Pass(CModelInstanceManager::E_DYNAMIC)}), 0);
    }
    // Too many vertices for 16-bit indices: refused, and said so.
    std::unique_ptr<CExtrudedMesh> huge = MakeTube(Raised(1.0f), 8192);
    // 8192 points with nine vertices each make 73728, above the 65536 that 16-bit indices can
    // address.
    EXPECT_FALSE(huge->Build());
    EXPECT_TRUE(huge->WasTooLarge());
    EXPECT_EQ(huge->GetBlock(), nullptr);
}
} // namespace extruded_mesh_draw_test
