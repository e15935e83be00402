#include "GraphicsTestSupport.h"
#include "System/WeatherBlocks.h"

#include "Graphics/Camera.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderPass.h"

#include <memory>

namespace NSoftHazeDrawTest
{
using namespace NGraphicsEngine;

// The ground haze's sprites over a red scene whose depth lies 10 m ahead
// everywhere (the depth clear): a sprite darkens the red by its opacity, and
// the opacity fades out over the last metres before the scene behind it.
class SoftHazeDrawTest : public GraphicsEngineFixture
{
protected:
    void SetUp() override
    {
        GraphicsEngineFixture::SetUp();
        if (HasFatalFailure())
            return;
        type = AdoptWeatherKind(std::make_unique<CRenderBlockSoftClouds::CRenderBlockTypeSoftClouds>(), ownType);
        ASSERT_NE(type, nullptr);
        block = std::make_unique<CRenderBlockSoftClouds>();
        const std::vector<uint16_t> indices = MakeQuadIndices(2);
        block->ReplaceBuffers(nullptr, 0, 0, indices.data(), uint32_t(indices.size()));
        block->Reserve(8);
        instance = CRenderBlockInstance::Create();
        ASSERT_NE(instance, nullptr);
        instance->SetRenderBlock(block.get());
        instance->SetRenderData(&data);
    }
    void TearDown() override
    {
        delete instance;
        block.reset();
        ReleaseWeatherKind(type, ownType);
        GraphicsEngineFixture::TearDown();
    }

    // The camera as the draw sees it: depth reversed.
    CCamera DrawCamera()
    {
        CCamera camera = cameras->GetActiveCamera();
        camera.EnableReversedDepth();
        camera.BuildProjection();
        return camera;
    }

    IRenderBlockType* type = nullptr;
    std::unique_ptr<IRenderBlockType> ownType;
    std::unique_ptr<CRenderBlockSoftClouds> block;
    CRenderBlockInstance* instance = nullptr;
    SRenderInstanceData data;
};

TEST_F(SoftHazeDrawTest, ASpriteFadesOutJustBeforeTheSceneBehindIt)
{
    cameras->Update();
    const CCamera camera = DrawCamera();
    // depth = m22 / m23 + m32 / w for the clip w (the distance ahead).
    const CMatrix4f& p = camera.projection;
    const float constant = p.m[2][2] / p.m[2][3], m32 = p.m[3][2];
    // Which way the camera looks along z: the side with a positive clip w.
    const CMatrix4f& vp = camera.viewProjection;
    const float ahead = vp.m[2][3] + vp.m[3][3] > 0.0f ? 1.0f : -1.0f;

    CRenderPass* clear = RenderEngine().CreateRenderPass(0, true);
    clear->SetClearColour(true);
    clear->SetClearColourValue(1.0f, 0.0f, 0.0f, 1.0f);
    clear->SetClearDepth(true);
    clear->SetClearDepthValue(constant + m32 / 10.0f);
    CRenderPass* haze = RenderEngine().CreateRenderPass(68, true);

    // Sprite 0 stands 0.3 m before the scene, sprite 1 5 m: one each side.
    struct
    {
        float depth;
        float side;
    } const sprites[2] = {{9.7f, -1.0f}, {5.0f, 1.0f}};
    SCloudVertex vertices[8];
    for (int s = 0; s < 2; ++s)
    {
        const float z = sprites[s].depth, scale = z / 10.0f;
        const float x0 = sprites[s].side * 0.2f * scale, x1 = sprites[s].side * 3.0f * scale;
        const float corners[4][2] = {{x0, -2.0f * scale}, {x1, -2.0f * scale}, {x1, 2.0f * scale}, {x0, 2.0f * scale}};
        for (int i = 0; i < 4; ++i)
            vertices[s * 4 + i] = SCloudVertex{{corners[i][0], corners[i][1], ahead * z, 1.0f}, {0, 0}};
    }
    block->Upload(vertices, 8);
    haze->AddInstanceToPass(instance);
    engine->EndFrame();

    // Each sprite's middle on the screen.
    const std::vector<uint8_t> rgba = BackBuffer();
    ASSERT_FALSE(rgba.empty());
    int red[2] = {};
    for (int s = 0; s < 2; ++s)
    {
        const float x = sprites[s].side * 1.6f * sprites[s].depth / 10.0f, z = ahead * sprites[s].depth;
        const float clipX = x * vp.m[0][0] + z * vp.m[2][0] + vp.m[3][0];
        const float clipW = x * vp.m[0][3] + z * vp.m[2][3] + vp.m[3][3];
        const int column = std::clamp(int((clipX / clipW * 0.5f + 0.5f) * float(kWidth)), 0, kWidth - 1);
        red[s] = Pixel(rgba, column, kHeight / 2)[0];
    }
    EXPECT_LT(red[1], 40) << "5 m before the scene the sprite is whole";
    EXPECT_GT(red[0], 150) << "0.3 m before it the sprite has mostly faded";
    RenderEngine().DestroyScenePass(haze);
    RenderEngine().DestroyScenePass(clear);
}
} // namespace NSoftHazeDrawTest
