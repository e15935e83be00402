#include "GraphicsTestSupport.h"
#include "System/Landscape/Patch.h"
#include "System/Landscape/TerrainRenderBlock.h"

#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "System/Landscape/TerrainPatch.h"

#include <array>
#include <memory>

namespace NTerrainDrawTest
{
// The graphics engine on the software rasteriser, a pass that clears to a
// sky colour, and the render patches with no terrain data: flat ground at
// height 0 wherever the patches are placed.
class TerrainDrawTest : public GraphicsEngineFixture
{
protected:
    void SetUp() override
    {
        GraphicsEngineFixture::SetUp();
        if (HasFatalFailure())
            return;
        clear = RenderEngine().CreateRenderPass(0, true);
        clear->SetClearColour(true);
        clear->SetClearColourValue(0.0f, 0.0f, 1.0f, 1.0f);
        clear->SetClearDepth(true);
        clear->SetClearStencil(true);
        patches = std::make_unique<CPatchManager>();
        ASSERT_TRUE(CPatch::Init());
    }

    void TearDown() override
    {
        patches.reset();
        GraphicsEngineFixture::TearDown();
    }

    void PlaceCamera(const CVector3f& position)
    {
        CMatrix4f world;
        world.SetRow(0, CVector3f(-1.0f, 0.0f, 0.0f), 0.0f);
        world.SetRow(1, CVector3f(0.0f, 1.0f, 0.0f), 0.0f);
        world.SetRow(2, CVector3f(0.0f, 0.0f, -1.0f), 0.0f); // looking along +z
        world.SetTranslation(position);
        cameras->GetActiveCamera().SetWorld(world);
        cameras->Update();
    }

    // Frames until the ring is complete.
    void DrawFrames(int frames)
    {
        for (int f = 0; f < frames; ++f)
        {
            cameras->Update();
            patches->Update(cameras->GetActiveCamera());
            patches->FinishUpdate();
            engine->EndFrame();
        }
    }

    std::array<uint8_t, 3> At(const std::vector<uint8_t>& rgba, int x, int y) const
    {
        const uint8_t* p = Pixel(rgba, x, y);
        return {p[0], p[1], p[2]};
    }

    static bool IsSky(const std::array<uint8_t, 3>& c) { return c[0] == 0 && c[1] == 0 && c[2] == 255; }

    NGraphicsEngine::CRenderPass* clear = nullptr;
    std::unique_ptr<CPatchManager> patches;
};

TEST_F(TerrainDrawTest, FlatGroundFillsTheLowerHalfAndTheSkyTheUpper)
{
    PlaceCamera(CVector3f(0.0f, 2.0f, 0.0f));
    DrawFrames(24);
    // Without streamed terrain only the global levels place; the finer
    // ones wait for their patches.
    EXPECT_FALSE(patches->IsIdle());
    EXPECT_EQ(patches->GetDrawnByLevel()[9], 0);
    EXPECT_GT(patches->GetDrawnByLevel()[10], 0);
    const std::vector<uint8_t> rgba = BackBuffer();
    ASSERT_FALSE(rgba.empty());
    // The read-back's first row is the top of the screen.
    for (int x : {2, kWidth / 2, kWidth - 3})
    {
        EXPECT_TRUE(IsSky(At(rgba, x, 1))) << "sky at the top, column " << x;
        EXPECT_TRUE(IsSky(At(rgba, x, kHeight / 2 - 3))) << "sky above the horizon, column " << x;
        EXPECT_FALSE(IsSky(At(rgba, x, kHeight / 2 + 3))) << "ground below the horizon, column " << x;
        EXPECT_FALSE(IsSky(At(rgba, x, kHeight - 2))) << "ground at the bottom, column " << x;
    }
}

// q follows the texture quality: the texture manager skips 2 - quality mip levels.
TEST_F(TerrainDrawTest, DetailLevelFollowsTheTextureQuality)
{
    auto* type = NGraphicsEngine::GetTerrainRenderBlockType();
    ASSERT_NE(type, nullptr);
    NGraphicsEngine::CTextureManager textures;
    NGraphicsEngine::CTextureManager::SetInstance(&textures);
    for (const int quality : {0, 1, 2, 1})
    {
        textures.SetMipLevelSkip(2 - quality);
        CTerrainPatch::UpdateDetailLevel();
        EXPECT_EQ(type->GetDetailLevel(), quality);
    }
    NGraphicsEngine::CTextureManager::SetInstance(nullptr);
}

TEST_F(TerrainDrawTest, EveryShaderFormOfTheTerrainLoads)
{
    const auto* type = NGraphicsEngine::GetTerrainRenderBlockType();
    ASSERT_NE(type, nullptr);
    for (int shadow = 0; shadow < NTerrainRender::kShadowFormCount; ++shadow)
    {
        EXPECT_NE(type->vertexShaders[shadow], nullptr) << shadow;
        for (int detail = 0; detail < NTerrainRender::kDetailFormCount; ++detail)
            EXPECT_NE(type->pixelShaders[detail][shadow], nullptr) << detail << ", " << shadow;
    }
    for (const auto* shader : {type->globalPixelShader, type->reflectionVertexShader,
                               type->reflectionPixelShader, type->depthVertexShader, type->depthPixelShader})
        EXPECT_NE(shader, nullptr);
}

TEST_F(TerrainDrawTest, GroundAboveTheCameraIsNotDrawnBelowIt)
{
    // Looking along +z from under the ground plane: the terrain is above the
    // view, so the lower half shows the clear colour.
    PlaceCamera(CVector3f(0.0f, -50.0f, 0.0f));
    DrawFrames(24);
    const std::vector<uint8_t> rgba = BackBuffer();
    ASSERT_FALSE(rgba.empty());
    EXPECT_FALSE(IsSky(At(rgba, kWidth / 2, 1)));
    EXPECT_TRUE(IsSky(At(rgba, kWidth / 2, kHeight - 2)));
}
} // namespace NTerrainDrawTest
