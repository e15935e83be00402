/*
 * Draws a road over flat ground through the graphics engine and judges the picture by single
 * pixels. SetUp writes road settings into a temporary folder, starts the patch and road managers,
 * gives each road class a plain red texture and places the camera. DrawFrames runs the ground and
 * road updates for a number of frames and returns the back buffer, from which At picks colours.
 * The test compares a picture taken before the road exists with one taken after. The render block
 * factory, texture manager and road manager are installed as global instances, so the order in
 * SetUp and TearDown matters.
 */
#include "GraphicsTestSupport.h"
#include "LandscapeTestSupport.h"
#include "System/Landscape/Patch.h"
#include "System/Landscape/RoadManager.h"
#include "System/Landscape/RoadMeshManager.h"
#include "System/Landscape/TerrainPatch.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/PropertyValue.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "TestSupport/TempFolder.h"

#include <array>
#include <memory>

namespace NRoadDrawTest
{
using CHashedFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

// Road settings of version 1.0 whose classes all sweep a flat two-point
// profile.
std::string WriteRoadSettings(const NTest::CTempFolder& folder)
{
    CPropertyContainer root;
    CPropertyContainer& roads = root.CreateChild(Key("roads"));
    roads.SetFloat(Key("version"), 1.0f);
    roads.SetInt(Key("roadcount"), 5);
    // Start widths are full widths in metres, so the 6 m road of the test falls exactly on the
    // start of class 1.
    const float starts[] = {0.0f, 6.0f, 10.0f, 16.0f, 12.0f};
    for (int c = 0; c < 5; ++c)
    {
        CPropertyContainer& node = roads.CreateChild(Key(("road_" + std::to_string(c)).c_str()));
        node.SetFloat(Key("start_width"), starts[c]);
        node.SetFloat(Key("tile_length"), 10.0f);
        CPropertyContainer& profile = node.CreateChild(Key("profile"));
        CPropertyValue list;
        // Positions are x, y pairs and texcoords hold one value per pair: four floats give the
        // points (0, 0) and (1, 0), which need two texture coordinates.
        list.SetFloatList(std::vector<float>{0, 0, 1, 0});
        profile.SetValue(Key("positions"), list);
        list.SetFloatList(std::vector<float>{0, 1});
        profile.SetValue(Key("texcoords"), list);
    }
    const std::string path = folder / "roads.bin";
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a string.
    EXPECT_TRUE(NPropertyFileText::SaveReplacing(
        path, [&root](NLibrary::CStream& stream) { return CHashedFile::WriteBinaryContainer(stream, root); }));
    return path;
}

// The flat ground of the render patches (no terrain data: height 0) seen
// from 2 m up along +z, with the road system's passes over it.
class RoadDrawTest : public GraphicsEngineFixture
{
protected:
    void SetUp() override
    {
        GraphicsEngineFixture::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be tested here
        // before the engine is used.
        if (HasFatalFailure())
            return;
        // The factory is created only if none is installed. The member then also records
        // ownership: TearDown clears the global instance only when this fixture set it.
        if (!NGraphicsEngine::CRenderBlockFactory::GetInstance())
        {
            factory = std::make_unique<NGraphicsEngine::CRenderBlockFactory>();
            NGraphicsEngine::CRenderBlockFactory::SetInstance(factory.get());
        }
        NGraphicsEngine::CTextureManager::SetInstance(&textures);
        clear = RenderEngine().CreateRenderPass(0, true);
        clear->SetClearColour(true);
        clear->SetClearColourValue(0.0f, 0.0f, 1.0f, 1.0f);
        clear->SetClearDepth(true);
        clear->SetClearStencil(true);
        patches = std::make_unique<CPatchManager>();
        ASSERT_TRUE(CPatch::Init());
        roads = std::make_unique<CRoadManager>();
        CRoadManager::SetInstance(roads.get());
        CPropertyContainer settings;
        CPropertyContainer& params = settings.CreateChild(Key("road_mesh_params"));
        params.SetString(Key("road_file"), WriteRoadSettings(folder).c_str());
        params.SetInt(Key("swap_endian"), 0);
        ASSERT_TRUE(roads->InitializeSystem(&settings));
        // The texture is opaque red, so a road pixel can be told from the ground by high red and
        // low green.
        for (int c = 0; c < CRoadMeshManager::kClassCount; ++c)
            roads->GetMeshManager().SetTexture(c, textures.CreateSolidTexture("road", 0xFFFF0000));

        CMatrix4f world;
        // The view runs against row 2, hence its minus sign. Row 0 is negated too, which keeps the
        // matrix a rotation (half a turn about y, determinant +1) rather than a mirror image.
        world.SetRow(0, CVector3f(-1.0f, 0.0f, 0.0f), 0.0f);
        world.SetRow(1, CVector3f(0.0f, 1.0f, 0.0f), 0.0f);
        world.SetRow(2, CVector3f(0.0f, 0.0f, -1.0f), 0.0f); // looking along +z
        world.SetTranslation(CVector3f(0.0f, 2.0f, 0.0f));
        cameras->GetActiveCamera().SetWorld(world);
        cameras->Update();
    }

    void TearDown() override
    {
        // The pointer is still null when SetUp stopped early. Roads and patches are released while
        // the texture manager and the engine still exist.
        if (roads)
            roads->ShutdownSystem();
        roads.reset();
        patches.reset();
        NGraphicsEngine::CTextureManager::SetInstance(nullptr);
        GraphicsEngineFixture::TearDown();
        // The factory stays installed until the base class has finished its own shutdown.
        if (factory)
            NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
    }

    // Runs whole frames in a fixed order: camera first, since patches and roads choose their
    // detail from it, then ground, then road meshes, then the end of the frame that draws them.
    // Managers keep their state between calls, so a second call continues where the first one
    // stopped.
    std::vector<uint8_t> DrawFrames(int frames)
    {
        SLandscapeParts landscape; // the mesh step waits for a terrain map
        for (int f = 0; f < frames; ++f)
        {
            cameras->Update();
            patches->Update(cameras->GetActiveCamera());
            patches->FinishUpdate();
            roads->GetMeshManager().Update();
            roads->GetMeshManager().RenderUpdate();
            engine->EndFrame();
        }
        return BackBuffer();
    }

    // Drops alpha, so that comparisons concern the visible colour alone.
    std::array<uint8_t, 3> At(const std::vector<uint8_t>& rgba, int x, int y) const
    {
        const uint8_t* p = Pixel(rgba, x, y);
        return {p[0], p[1], p[2]};
    }

    NTest::CTempFolder folder;
    std::unique_ptr<NGraphicsEngine::CRenderBlockFactory> factory;
    NGraphicsEngine::CTextureManager textures;
    NGraphicsEngine::CRenderPass* clear = nullptr;
    std::unique_ptr<CPatchManager> patches;
    std::unique_ptr<CRoadManager> roads;
};

TEST_F(RoadDrawTest, ARoadAheadIsDrawnOverTheGround)
{
    // This reference picture has to be taken before the road is added, as the last check compares
    // the same pixel in both.
    const std::vector<uint8_t> bare = DrawFrames(24);
    ASSERT_FALSE(bare.empty());
    // A 6 m road straight ahead, from 20 m behind (its faded start) to 120 m.
    auto road = std::make_shared<CRoad>();
    road->SetHalfWidth(3.0f);
    // The first and last points only shape the curve; the road itself runs between the inner
    // points, from z = -20 to z = 120.
    for (float z : {-24.0f, -20.0f, 40.0f, 80.0f, 120.0f, 124.0f})
        road->GetCurve().AddPoint(CVector3f(0.0f, 0.0f, z), 0.5f);
    road->UpdateBounds();
    roads->AddRoad(road);
    // The camera has not moved since the first frames, and the mesh manager searches for roads by
    // itself only when the camera changes cell. Without this call the new road would not be picked
    // up.
    roads->GetMeshManager().RefreshRoadsInRange();
    const std::vector<uint8_t> drawn = DrawFrames(3);
    ASSERT_EQ(roads->GetMeshManager().GetActiveMeshes().size(), 1u);
    // Below the horizon in the middle: the road's red over the ground.
    const auto road3 = At(drawn, kWidth / 2, kHeight * 3 / 4);
    // The limits are loose so that lighting and filtering may alter the red. The int casts print
    // numbers where a uint8_t would print as a character.
    EXPECT_GT(road3[0], 150) << int(road3[0]) << "," << int(road3[1]) << "," << int(road3[2]);
    EXPECT_LT(road3[1], 60);
    // Beside the road the ground, above the horizon the sky.
    const auto beside = At(drawn, 2, kHeight * 3 / 4);
    EXPECT_FALSE(beside[0] > 150 && beside[1] < 60);
    const std::array<uint8_t, 3> sky = {0, 0, 255};
    // An exact match is possible here because nothing covers the clear colour of pure blue near
    // the top edge.
    EXPECT_EQ(At(drawn, kWidth / 2, 2), sky);
    EXPECT_EQ(At(bare, kWidth / 2, kHeight * 3 / 4), At(bare, kWidth / 2 + 1, kHeight * 3 / 4))
        << "no road before it was added";
    EXPECT_NE(At(bare, kWidth / 2, kHeight * 3 / 4), At(drawn, kWidth / 2, kHeight * 3 / 4));
}
} // namespace NRoadDrawTest
