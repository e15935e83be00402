/*
 * Drives the sea through the real graphics engine on the software rasteriser and judges it by
 * pixels, read from the back buffer or from the reflection target. The fixture builds the water
 * before the patches and takes them down in reverse. Its helpers place a camera and run whole
 * frames with a step count that keeps growing. The tests change one thing at a time, such as the
 * reflection's clear colour, the listed passes or the view direction, and compare what is drawn.
 * The list of reflected passes is static, so it outlives a single water manager, and several tests
 * destroy the sky and the water around it.
 */
#include "GraphicsTestSupport.h"
#include "System/Landscape/Patch.h"
#include "System/Landscape/TerrainPatch.h"
#include "System/Landscape/WaterPatchManager.h"
#include "System/Landscape/WaterRenderBlock.h"
#include "System/SkyHolder.h"

#include "Graphics/RenderPass.h"
#include "Graphics/Win32/DeviceLayer.h"

#include <algorithm>

#include <array>
#include <memory>

namespace NWaterDrawTest
{
// The graphics engine on the software rasteriser, a pass that clears to a
// sky colour, the water and the render patches with no terrain data: flat
// ground at height 0, under 200 m of sea wherever the patches lie.
class WaterDrawTest : public GraphicsEngineFixture
{
protected:
    // Builds the engine first, then the water, then the patches, which is the order TearDown
    // undoes.
    void SetUp() override
    {
        GraphicsEngineFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would run with no engine.
        if (HasFatalFailure())
            return;
        clear = RenderEngine().CreateRenderPass(0, true);
        clear->SetClearColour(true);
        // Pure blue, which IsSky looks for as the exact bytes 0, 0, 255.
        clear->SetClearColourValue(0.0f, 0.0f, 1.0f, 1.0f);
        clear->SetClearDepth(true);
        clear->SetClearStencil(true);
        water = std::make_unique<CWaterPatchManager>();
        water->Init();
        patches = std::make_unique<CPatchManager>();
        ASSERT_TRUE(CPatch::Init());
        ASSERT_NE(water->GetReflectionPass(), nullptr);
        // With no sky made yet, one pass is listed. Later tests rely on this count as their
        // baseline.
        ASSERT_EQ(water->GetReflectionPass()->GetListedPasses().size(), 1u) << "the terrain's reflection";
    }

    void TearDown() override
    {
        patches.reset();
        water.reset();
        GraphicsEngineFixture::TearDown();
    }

    // The camera looks along minus row 2, so a third row of (0, 0, -1) looks level along +z and
    // one of (0, -1, 0) looks straight up.
    void PlaceCamera(const CVector3f& position, bool lookUp = false)
    {
        CMatrix4f world;
        world.SetRow(0, CVector3f(-1.0f, 0.0f, 0.0f), 0.0f);
        if (lookUp)
        {
            world.SetRow(1, CVector3f(0.0f, 0.0f, 1.0f), 0.0f);
            world.SetRow(2, CVector3f(0.0f, -1.0f, 0.0f), 0.0f);
        }
        else
        {
            world.SetRow(1, CVector3f(0.0f, 1.0f, 0.0f), 0.0f);
            world.SetRow(2, CVector3f(0.0f, 0.0f, -1.0f), 0.0f); // looking along +z
        }
        world.SetTranslation(position);
        cameras->GetActiveCamera().SetWorld(world);
        cameras->Update();
    }

    // The frame as the landscape runs it: patches, the water's update, the
    // wait for the visibility job, the draw.
    void DrawFrames(int frames)
    {
        // FinishUpdate has to come before EndFrame, because the draw uses what the visibility job
        // decides. The step is increased before use and carries on over several calls, so the
        // water does not see the same number twice within a test.
        for (int f = 0; f < frames; ++f)
        {
            cameras->Update();
            patches->Update(cameras->GetActiveCamera());
            water->Update(cameras->GetActiveCamera(), 1.0f / 60.0f, uint32_t(++step));
            patches->FinishUpdate();
            engine->EndFrame();
        }
    }

    std::array<uint8_t, 3> At(const std::vector<uint8_t>& rgba, int x, int y) const
    {
        const uint8_t* p = Pixel(rgba, x, y);
        return {p[0], p[1], p[2]};
    }

    // Exact equality is enough because the clear colour has no fractional part to round.
    static bool IsSky(const std::array<uint8_t, 3>& c) { return c[0] == 0 && c[1] == 0 && c[2] == 255; }

    NGraphicsEngine::CRenderPass* clear = nullptr;
    std::unique_ptr<CWaterPatchManager> water;
    std::unique_ptr<CPatchManager> patches;
    int step = 0;
};

// Draws one view twice with a different reflection clear colour, so that a pixel turning from red
// towards green must have taken its colour from the reflection target.
TEST_F(WaterDrawTest, SeaWithItsReflectionCoversTheLowGround)
{
    // 50 m above the sea, which lies at 200 m, and looking level, so the horizon falls at the
    // middle row of the picture.
    PlaceCamera(CVector3f(0.0f, 250.0f, 0.0f));
    NGraphicsEngine::CReflectionPass* reflection = water->GetReflectionPass();
    reflection->SetClearColourValue(1.0f, 0.0f, 0.0f, 1.0f);
    DrawFrames(24);
    EXPECT_TRUE(reflection->DrewLastFrame());
    EXPECT_GT(reflection->GetCompositeTime(), 0.0f);
    EXPECT_GT(CWaterPatchManager::GetPlacedCount(), 0);
    const std::vector<uint8_t> red = BackBuffer();
    // The same view with another colour where the reflection sees nothing.
    reflection->SetClearColourValue(0.0f, 1.0f, 0.0f, 1.0f);
    // Two more frames put the new clear colour into the reflection and from there into the back
    // buffer.
    DrawFrames(2);
    const std::vector<uint8_t> green = BackBuffer();
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(green.empty());
    int reflecting = 0;
    // Starts two rows under the middle to stay off the horizon itself, and samples a sparse grid
    // to keep the loop short.
    for (int y = kHeight / 2 + 2; y < kHeight; y += 2)
        for (int x = 1; x < kWidth; x += 3)
        {
            const auto a = At(red, x, y);
            const auto b = At(green, x, y);
            EXPECT_FALSE(IsSky(a)) << "water below the horizon at " << x << ", " << y;
            // Both channels must move in opposite directions. A change of brightness from the
            // moving waves would shift them the same way and is not counted.
            if (a[0] > b[0] && b[1] > a[1])
                ++reflecting;
        }
    EXPECT_GT(reflecting, 10) << "the water shows what its reflection sees";
    // The left, middle and right columns, at the top and just above the horizon, must still show
    // the untouched sky colour.
    for (int x : {2, kWidth / 2, kWidth - 3})
    {
        EXPECT_TRUE(IsSky(At(red, x, 1)));
        EXPECT_TRUE(IsSky(At(green, x, kHeight / 2 - 3)));
    }
}

// The reflection target's pixels, read back.
std::vector<uint8_t> ReadReflection(NPlatform::CRenderDevice& device, const CWaterPatchManager& water)
{
    std::vector<uint8_t> rgba;
    NGraphicsEngine::SSurfaceResource* surface = NGraphicsEngine::GetTextureSurface(water.GetReflectionTarget(), 0);
    // A non-fatal check, since gtest's fatal assertions cannot be used in a function that returns
    // a value. On failure the result stays empty, and the caller's size check stops the test.
    EXPECT_NE(surface, nullptr);
    if (surface)
    {
        EXPECT_TRUE(device.ReadSurface(*surface->Surface(), rgba));
    }
    NGraphicsEngine::ReleaseSurface(surface);
    return rgba;
}

// Pixels of the reflection's clear colour (red) among the given rows.
int ClearPixels(const std::vector<uint8_t>& rgba, int firstRow, int lastRow)
{
    const int size = CWaterPatchManager::kReflectionSize;
    int count = 0;
    for (int y = firstRow; y <= lastRow; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Rows are tightly packed at four bytes a pixel, so the caller must have checked that
            // the size is size x size x 4. Both end rows are included.
            const uint8_t* p = rgba.data() + (size_t(y) * size + size_t(x)) * 4;
            count += p[0] > 200 && p[1] < 50 && p[2] < 50;
        }
    return count;
}

// Compares addresses and does not look into the pass, so it can also be asked about a pass that
// has already been destroyed.
bool Lists(const CWaterPatchManager& water, const NGraphicsEngine::IRenderPass* pass)
{
    const auto& listed = water.GetReflectionPass()->GetListedPasses();
    return std::find(listed.begin(), listed.end(), pass) != listed.end();
}

// A sky made before the water: its passes are listed all the same, and the
// reflection of the sky shows the sky, not the clear colour, until the sky
// pass leaves the list.
TEST_F(WaterDrawTest, TheSeaMirrorsTheSkyWhileItsPassIsListed)
{
    // SetUp made the water first. It is dropped here so that the sky can register its passes while
    // no water manager exists.
    water.reset();
    auto sky = std::make_unique<CSkyHolder>();
    water = std::make_unique<CWaterPatchManager>();
    water->Init();
    ASSERT_NE(water->GetReflectionPass(), nullptr);
    EXPECT_TRUE(Lists(*water, sky->GetSkyPass()));
    EXPECT_TRUE(Lists(*water, sky->GetFogPass()));
    EXPECT_TRUE(Lists(*water, CTerrainPatch::GetReflectionApplyPass()));

    PlaceCamera(CVector3f(0.0f, 250.0f, 0.0f));
    water->GetReflectionPass()->SetClearColourValue(1.0f, 0.0f, 0.0f, 1.0f);
    // The sky is updated before each frame, hence single calls of DrawFrames instead of one call
    // with the full count.
    auto draw = [&](int frames) {
        for (int f = 0; f < frames; ++f)
        {
            sky->Update(12.0f, 0.0f, CVector3f(0.0f, -1.0f, 0.0f), nullptr);
            DrawFrames(1);
        }
    };
    draw(24);
    ASSERT_TRUE(water->GetReflectionPass()->DrewLastFrame());
    // The mirrored view stands on its head: the sky lies below the middle.
    const int size = CWaterPatchManager::kReflectionSize;
    const int lower = size / 2 + 8;
    // The rows run from size / 2 + 8 to 3 x size / 4 - 1, which leaves a margin of 8 rows to the
    // horizon.
    const int rows = size / 4 - 8;
    const std::vector<uint8_t> withSky = ReadReflection(*device, *water);
    ASSERT_EQ(withSky.size(), size_t(size) * size * 4);
    // Under a tenth of the band may be red with the sky listed, and over nine tenths must be red
    // without it, so a few stray pixels do not decide the result.
    EXPECT_LT(ClearPixels(withSky, lower, lower + rows - 1), rows * size / 10) << "the sky's colour";

    CWaterPatchManager::RemoveReflectedPass(sky->GetSkyPass());
    CWaterPatchManager::RemoveReflectedPass(sky->GetFogPass());
    EXPECT_FALSE(Lists(*water, sky->GetSkyPass()));
    draw(2);
    const std::vector<uint8_t> withoutSky = ReadReflection(*device, *water);
    ASSERT_EQ(withoutSky.size(), withSky.size());
    EXPECT_GT(ClearPixels(withoutSky, lower, lower + rows - 1), rows * size * 9 / 10) << "the clear colour";
    // The sky is destroyed after its passes have left the list, while the water is still alive.
    sky.reset();
}

// Either may go first: the reflection never keeps a pass its owner let go,
// and a water made again lists the passes that are still there.
TEST_F(WaterDrawTest, TheSkyAndTheWaterGoInEitherOrder)
{
    // The second round uses the water made at the end of the first, so the loop body must leave a
    // working manager behind.
    for (const bool skyFirst : {true, false})
    {
        auto sky = std::make_unique<CSkyHolder>();
        // Kept for comparing addresses only, since the pass is gone once the sky is reset.
        NGraphicsEngine::CRenderPass* skyPass = sky->GetSkyPass();
        ASSERT_TRUE(Lists(*water, skyPass)) << skyFirst;
        if (skyFirst)
        {
            sky.reset();
            EXPECT_FALSE(Lists(*water, skyPass));
            // Draws with the sky gone, which would fail if the reflection still held its pass.
            DrawFrames(2);
            water.reset();
        }
        else
        {
            water.reset();
            sky.reset();
        }
        // This static list can be read here although no water manager exists at this point.
        const auto& reflected = CWaterPatchManager::GetReflectedPasses();
        EXPECT_EQ(std::find(reflected.begin(), reflected.end(), skyPass), reflected.end()) << skyFirst;
        water = std::make_unique<CWaterPatchManager>();
        water->Init();
        ASSERT_NE(water->GetReflectionPass(), nullptr);
        EXPECT_EQ(water->GetReflectionPass()->GetListedPasses().size(), 1u) << "the terrain's, made again";
    }
}

// Looking straight up leaves the sea out of view. The reflection must then be skipped, and its
// clock stays at its starting value of 0 over all 24 frames.
TEST_F(WaterDrawTest, NoWaterInViewDrawsNoReflection)
{
    PlaceCamera(CVector3f(0.0f, 250.0f, 0.0f), true);
    DrawFrames(24);
    EXPECT_FALSE(water->GetReflectionPass()->DrewLastFrame());
    EXPECT_EQ(water->GetReflectionPass()->GetCompositeTime(), 0.0f);
}

TEST_F(WaterDrawTest, EveryWaterShaderLoads)
{
    const auto* surface = NGraphicsEngine::GetWaterHighEndRenderBlockType();
    const auto* godrays = NGraphicsEngine::GetWaterGodraysRenderBlockType();
    const auto* waves = NGraphicsEngine::GetWaterWavesRenderBlockType();
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(godrays, nullptr);
    ASSERT_NE(waves, nullptr);
    // Checks the three block types' vertex and pixel shaders together; a null pointer stands for
    // one that did not load.
    for (const auto* shader : {surface->vertexShader, surface->pixelShader, godrays->vertexShader,
                               godrays->pixelShader, waves->vertexShader, waves->pixelShader})
        EXPECT_NE(shader, nullptr);
    EXPECT_NE(surface->mesh, nullptr);
    EXPECT_NE(surface->strip, nullptr);
}
} // namespace NWaterDrawTest
