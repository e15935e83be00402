/*
 * Draws one general block through a pass context the fixture fills itself, then reads back the
 * device's vertex constants and bound textures to see what the instance's metadata changed. SetUp
 * prepares shaders, an override texture, the block and the camera. Each test points the shared
 * instance data at a metadata object on its own stack, draws, and takes the pointer away again
 * before that object dies.
 */
#include "Graphics/MetaAnimateUV.h"
#include "Graphics/MetaAttach.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockGeneral.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/Texture.h"
#include "ModelWriter.h"
#include "RenderTestKind.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace NGraphicsEngine;

// General blocks drawn straight with a context of our own: the constants
// they leave behind are the ones of the draw.
class GeneralMetaDataTest : public TextureManagerFixture
{
protected:
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        // A fatal failure in the base set-up only leaves that function, so it has to be tested
        // here before the rest relies on its folders.
        if (HasFatalFailure())
            return;
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        CShaderFactory::GetInstance()->SetRoot("");
        WriteData("Textures/override.dds", NTextureTool::BuildFlatDds(4, 4, 0xFFFF0000));
        Start();
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
        CGenericRenderBlock generic;
        const NModelTool::SGenericBlockDesc cube = NModelTool::MakeGenericCube(1.0f);
        generic.vertices = cube.vertices;
        generic.indices = cube.indices;
        ASSERT_TRUE(block.CreateFromGeneric(generic));
        pass.deviceContext = context;
        pass.frameNumber = 1; // draws parity 0
        pass.passId = 75;
        for (int i = 0; i < 3; ++i)
            pass.cameraPosition[i] = float(i + 1);
        // With the camera at (1, 2, 3) this world position becomes (9, 18, 27) relative to the
        // camera.
        instances.data.world[0].SetTranslation(CVector3f(10, 20, 30));
    }
    void TearDown() override
    {
        // The factory is a member of the fixture, so the global pointer must go before the fixture
        // does.
        CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }
    void Draw()
    {
        block.Setup(pass);
        block.Draw(pass, *instances.Make(&block));
    }
    CMatrix4f Constants(uint32_t reg) const
    {
        CMatrix4f m;
        // A register is four floats, so the copy starts at float reg * 4 and takes in registers
        // reg to reg + 3.
        std::memcpy(&m.m[0][0], device->GetVertexConstants() + reg * 4, sizeof(m.m));
        return m;
    }

    CRenderBlockFactory factory;
    CRenderBlockGeneral block;
    SPassContext pass;
    STestInstances instances;
};

TEST_F(GeneralMetaDataTest, AnAttachmentReplacesTheClipTransformOnly)
{
    Draw();
    EXPECT_EQ(Constants(0).GetTranslation().x, 9.0f) << "camera-relative world";
    EXPECT_EQ(Constants(0).GetTranslation().z, 27.0f);

    NModelSystem::CMetaAttach attach;
    attach.matrices[0].SetTranslation(CVector3f(-4, 5, 6));
    // The other parity gets values that would stand out if the draw picked the wrong matrix.
    attach.matrices[1].SetTranslation(CVector3f(99, 99, 99));
    instances.data.metadata = static_cast<NModelSystem::IMetaData*>(&attach);
    Draw();
    EXPECT_EQ(Constants(0).GetTranslation().x, -4.0f) << "the drawn parity's matrix";
    EXPECT_EQ(Constants(0).GetTranslation().z, 6.0f);
    // The y here is the full 20, not the camera-relative 20 - 2 = 18.
    EXPECT_EQ(Constants(4).GetTranslation().y, 20.0f) << "the world stays";
    instances.data.metadata = nullptr;
}

TEST_F(GeneralMetaDataTest, UvAnimationRowsAndTextureOverridesNeedTheAnimatedFlag)
{
    NModelSystem::CMetaAnimateUV uv;
    uv.transform[0][0] = 2.0f;
    uv.transform[2][0] = 0.5f;
    uv.transform[2][1] = 0.25f;
    const auto texture = CTextureManager::GetInstance()->GetTexture("override.dds");
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->GetGpuResource(), nullptr);
    uv.textures[2] = texture;
    instances.data.metadata = static_cast<NModelSystem::IMetaData*>(&uv);
    const float* vc = device->GetVertexConstants();

    block.flags = CRenderBlockGeneral::E_SNOW;
    Draw();
    EXPECT_EQ(vc[9 * 4 + 2], 0.0f) << "without the flag the set-up's identity stays";
    EXPECT_NE(device->GetTexture(2), texture->GetGpuResource()->Texture());

    block.flags = CRenderBlockGeneral::E_SNOW | CRenderBlockGeneral::E_ANIMATED_TEXTURE;
    Draw();
    // Each register takes one column of the transform: register 9 is (2, 0, 0.5) from column 0 and
    // register 10 is (0, 1, 0.25) from column 1, both padded with a zero.
    const float expected[8] = {2.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.25f, 0.0f};
    EXPECT_EQ(0, std::memcmp(vc + 9 * 4, expected, sizeof(expected)));
    EXPECT_EQ(device->GetTexture(2), texture->GetGpuResource()->Texture());
    instances.data.metadata = nullptr;
}
