/*
 * Grows trees, bushes, grass, impostor cards and distant forest on one generated terrain patch,
 * draws them with the software rasteriser and judges the frames by counting pixels of a colour.
 * The base fixture builds the terrain, a vegetation set and the manager; two derived fixtures add
 * impostor cards and the far canopy with its fins. A frame places the camera, updates the manager
 * for that eye so that cells grow, ends the engine's frame and reads the back buffer. The
 * manager's public switches decide which kinds appear, so a test turns the others off before it
 * counts. Textures must be on disk before the code that loads them runs.
 */
#include "LandscapeTestSupport.h"
#include "TextureTestSupport.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/Stream.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"
#include "System/Landscape/LeafManager.h"
#include "System/Landscape/Patch.h"
#include "System/Landscape/TerrainRenderBlockForest.h"
#include "System/Landscape/TerrainRenderBlockForestFin.h"
#include "System/Landscape/VegetationGrassPatch.h"
#include "System/Landscape/VegetationManager.h"
#include "System/Landscape/VegetationModel.h"
#include "System/Landscape/VegetationModelPatch.h"
#include "System/Landscape/VegetationPatch.h"
#include "System/Landscape/VegetationPatchPS.h"
#include "System/Landscape/VegetationStreamPatch.h"
#include "System/Landscape/TreeImpostor.h"
#include "System/Landscape/VegetationSet.h"
#include "TerrainTool.h"
#include "TestSupport/Diagnostics.h"
#include "TextureTool.h"
#include "TreeWriter.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace NVegetationDrawTests
{
uint32_t K(const char* name) { return CPropertyContainer::MakeKey(name); }

// The vegetation manager on the software rasteriser over generated ground
// (terrain patch 32, 32: world x and z from 0 to 512 m), whose meadow grows
// the sample tree and bush and one grass. The terrain itself is not drawn:
// whatever is not the clear colour is vegetation.
class VegetationDrawTest : public TextureManagerFixture
{
protected:
    // Red 48, green 192, blue 48: green leads by 144, well over the margin of 40 that the grass
    // test asks for.
    static constexpr uint32_t kGrassColour = 0xFF30C030;

    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // stop by itself.
        if (HasFatalFailure())
            return;
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        NGraphicsEngine::CShaderFactory::GetInstance()->SetRoot("");
        for (const auto& [name, bytes] : NModelTool::SampleTreeTextures())
            WriteData("Textures/" + name, bytes);
        WriteData("Textures/test_grass.dds", NTextureTool::BuildFlatDds(8, 8, kGrassColour));
        Start();
        // The global instance points at a member of this fixture, so TearDown has to clear it
        // before the member is destroyed.
        NGraphicsEngine::CRenderBlockFactory::SetInstance(&factory);
        NGraphicsEngine::RegisterBuiltInRenderBlockTypes(factory);
        NGraphicsEngine::CRenderPass* clear = RenderEngine().CreateRenderPass(0, true);
        clear->SetClearColour(true);
        clear->SetClearDepth(true);
        clear->SetClearStencil(true);
        // Pure blue is what IsSky compares against; changing it here means changing IsSky and the
        // canopy colours too.
        clear->SetClearColourValue(0.0f, 0.0f, 1.0f, 1.0f);

        parts = std::make_unique<SLandscapeParts>();
        CStreamTerrainPatch& slot = parts->manager->GetSlot(32, 32);
        slot.LoadASync(32, 32);
        const std::vector<uint8_t> file = NTerrainTool::BuildPatchFile(32, 32);
        // The patch's bytes are built in memory and handed to the slot directly, under the name
        // made of its two coordinates.
        ASSERT_TRUE(slot.ResourceCreated("3232", file.data(), uint32_t(file.size())));
        // This is the link between ground and plants: the material names the group that MakeMeadow
        // reads under the same name.
        parts->map->EditMaterial(1).vegetationSet = "meadow";

        sets = std::make_unique<CVegetationSetCollection>(1, false, false);
        sets->SetSet(0, MakeMeadow());
        manager = std::make_unique<CVegetationManager>();
        manager->updateBudgetMicroseconds = 10'000'000; // every cell in the first update, however busy
        CVegetationPatch::Initialize(2);
        // Only the patch loaded above counts as resident.
        manager->SetPatchResidentQuery([](int32_t px, int32_t pz) { return px == 32 && pz == 32; });
        grassTexture = textures->GetTexture("test_grass.dds");
        ASSERT_NE(grassTexture, nullptr);
    }

    void TearDown() override
    {
        // Goes back through SetUp: the patches first, then the manager, the sets it grows from and
        // the terrain below them. The base fixture comes last, since the engine and textures have
        // to outlive what was made with them.
        CVegetationPatch::Shutdown();
        manager.reset();
        sets.reset();
        parts.reset();
        models.clear();
        NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    // Fills property containers in memory and passes them to the set's own readers, so no data
    // files are needed. The parts refer to one another by value: the tree's leaf_type 0 is the
    // type of the leaf entry, and the group's entries repeat the names given to the tree, the bush
    // and the blade.
    std::unique_ptr<CVegetationSet> MakeMeadow()
    {
        auto set = std::make_unique<CVegetationSet>();
        CPropertyContainer types;
        CPropertyContainer& list = types.CreateChild(K("vegetation_types"));
        for (const char* name : {"tree", "bush"})
        {
            CPropertyContainer& entry = list.CreateChild(K(name));
            entry.SetString(K("name"), name);
            entry.SetFloat(K("safe_radius"), 3.0f);
            entry.SetInt(K("vegetation_type"), name[0] == 't' ? 3 : 4);
            if (name[0] == 't')
                entry.SetInt(K("leaf_type"), 0);
        }
        CPropertyContainer leaves;
        CPropertyContainer& leaf = leaves.CreateChild(K("leaf_types")).CreateChild(K("l"));
        leaf.SetInt(K("type"), 0);
        leaf.SetFloat(K("size"), 0.3f);
        leaf.SetFloat(K("weight"), 1.0f);
        set->ReadLeafTypes(leaves);
        set->ReadVegetationTypes(types);
        CPropertyContainer grass;
        CPropertyContainer& blade = grass.CreateChild(K("grass_types")).CreateChild(K("blade"));
        blade.SetString(K("name"), "blade");
        blade.SetFloat(K("width"), 0.4f);
        blade.SetFloat(K("height"), 0.6f);
        // An equal begin and end leave the blade's scale no range to vary in.
        blade.SetFloat(K("scale_range_begin"), 1.0f);
        blade.SetFloat(K("scale_range_end"), 1.0f);
        blade.SetFloat(K("max_growth_angle"), 90.0f);
        blade.SetFloat(K("tex_rect_x2"), 1.0f);
        blade.SetFloat(K("tex_rect_y2"), 1.0f);
        set->ReadGrassTypes(grass, 0);
        CPropertyContainer group;
        group.SetString(K("name"), "meadow");
        CPropertyContainer& entries = group.CreateChild(K("types"));
        for (const char* kind : {"tree", "bush", "grass"})
        {
            CPropertyContainer& entry = entries.CreateChild(K(kind));
            entry.SetString(K("group"), kind);
            entry.SetString(K("type"), kind[0] == 'g' ? "blade" : kind);
            // Grass gets the full probability because its test wants the ground mostly covered;
            // trees and bushes stay sparse enough to be looked at one by one.
            entry.SetFloat(K("probability"), kind[0] == 'g' ? 1.0f : 0.3f);
        }
        set->ReadGroup(group);
        set->CreateCollision();
        for (SVegetationType& type : set->GetTypes())
        {
            // Whatever is not called "tree" gets the bush model, so a third type added above would
            // need its own case here.
            const std::vector<uint8_t> bytes =
                type.name == "tree" ? NModelTool::SampleTreeModel() : NModelTool::SampleBushModel();
            NLibrary::CRamStream stream(bytes.data(), bytes.size(), type.name + ".rbm");
            auto model = std::make_shared<NModelSystem::CMeshModel>();
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
            // that returns a value.
            EXPECT_EQ(NModelSystem::CModel::ReadLod(*model, stream), 1) << type.name;
            // The fixture keeps a share of the model as well, and lets go of it after the sets are
            // gone.
            models.push_back(model);
            type.model = std::make_unique<NModelSystem::CModelInstance>(model);
        }
        return set;
    }

    // The camera at eye looking along -z, tilted down by pitch radians.
    void Look(const CVector3f& eye, float pitch = 0.0f)
    {
        CMatrix4f world;
        world.SetRow(0, CVector3f(1.0f, 0.0f, 0.0f), 0.0f);
        // The rows are the camera's right, up and backward axes, so the view direction is minus
        // row 2: (0, -sin, -cos). A pitch of 0.61 looks along about (0, -0.57, -0.82), which is 35
        // degrees down.
        world.SetRow(1, CVector3f(0.0f, std::cos(pitch), -std::sin(pitch)), 0.0f);
        world.SetRow(2, CVector3f(0.0f, std::sin(pitch), std::cos(pitch)), 0.0f);
        world.SetTranslation(eye);
        cameras->GetActiveCamera().SetWorld(world);
        cameras->Update();
    }

    // Grows what the view needs and draws one frame; the grass cells take
    // the test's atlas (a climate zone streams the real one).
    std::vector<uint8_t> Draw(const CVector3f& eye, float pitch = 0.0f)
    {
        Look(eye, pitch);
        manager->Update(eye);
        // Done after Update, when the cells for this eye have been grown, and before EndFrame,
        // which draws them. It is repeated for every frame and every slot, so cells grown since
        // the last frame have the texture too.
        CVegetationRing& grass = *GetVegetationRing(CVegetationManager::E_RING_GRASS);
        for (size_t slot = 0; slot < grass.GetSlotCount(); ++slot)
            static_cast<CVegetationGrassPatch&>(grass.GetSlot(slot)).GetBlock().GetMaterial().SetTexture(
                0, grassTexture);
        engine->EndFrame();
        return BackBuffer();
    }

    // The nearest tree or bush of the ring to a point.
    CVegetationModel* Nearest(bool trees, const CVector3f& to)
    {
        // Stays null when the ring holds no plant of the wanted kind, so callers check the result
        // before using it.
        CVegetationModel* best = nullptr;
        float bestDistance = 1e30f;
        CVegetationRing& ring = *GetVegetationRing(CVegetationManager::E_RING_MODELS);
        for (size_t slot = 0; slot < ring.GetSlotCount(); ++slot)
        {
            auto& cell = static_cast<CVegetationModelPatch&>(ring.GetSlot(slot));
            const int count = trees ? cell.GetTreeCount() : cell.GetBushCount();
            for (int i = 0; i < count; ++i)
            {
                CVegetationModel& model = trees ? cell.GetTree(i) : cell.GetBush(i);
                const CVector3f at = model.GetTransform().GetTranslation();
                // Height is left out: callers pass a point with y = 0 while the plants stand on
                // the hills.
                const float dx = at.x - to.x, dz = at.z - to.z;
                if (dx * dx + dz * dz < bestDistance)
                {
                    bestDistance = dx * dx + dz * dz;
                    best = &model;
                }
            }
        }
        return best;
    }

    // An exact match, so a pixel blended even slightly, such as (0, 0, 254), already counts as
    // drawn.
    static bool IsSky(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 255; }
    // Brown means red over green over blue by fixed margins. (107, 74, 43) passes, since 107 > 84
    // and 74 > 48.
    static bool IsBark(const uint8_t* p) { return p[0] > 30 && p[0] > p[1] + 10 && p[1] > p[2] + 5; }
    static bool IsLeaf(const uint8_t* p) { return p[1] > p[0] + 20 && p[1] > p[2] + 20; }

    // The window is half open, x0 to x1 - 1 and y0 to y1 - 1, and defaults to the whole frame. The
    // test is a plain function pointer, so a lambda passed here may not capture anything.
    int Count(const std::vector<uint8_t>& rgba, bool (*test)(const uint8_t*), int x0 = 0, int x1 = kWidth,
              int y0 = 0, int y1 = kHeight) const
    {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += test(Pixel(rgba, x, y)) ? 1 : 0;
        return count;
    }

    NGraphicsEngine::CRenderBlockFactory factory;
    std::unique_ptr<SLandscapeParts> parts;
    std::unique_ptr<CVegetationSetCollection> sets;
    std::unique_ptr<CVegetationManager> manager;
    std::vector<std::shared_ptr<NModelSystem::CMeshModel>> models;
    std::shared_ptr<NGraphicsEngine::ITextureBase> grassTexture;
    // Inside the loaded patch and well away from its edges. The y of 0 is a placeholder: tests ask
    // GetTerrainHeight for the ground.
    const CVector3f start{200.0f, 0.0f, 200.0f};
};

TEST_F(VegetationDrawTest, ATreeAndABushStandTexturedInFrontOfTheView)
{
    manager->grass = false;
    const CVector3f above(start.x, GetTerrainHeight(start) + 2.0f, start.z);
    // This frame is not looked at. It is drawn so that the ring around the start grows; before it
    // Nearest would have nothing to search.
    Draw(above);
    const CVegetationModel* tree = Nearest(true, start);
    const CVegetationModel* bush = Nearest(false, start);
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(bush, nullptr);

    // 9 m south of the tree, level with the middle of its 4.5 m.
    const CVector3f foot = tree->GetTransform().GetTranslation();
    // The camera looks along -z, so standing at a larger z puts the tree straight ahead, and 2.25
    // is half of its 4.5 m.
    const std::vector<uint8_t> trees = Draw(CVector3f(foot.x, foot.y + 2.25f, foot.z + 9.0f));
    const int middle = kWidth / 2;
    EXPECT_GT(Count(trees, IsBark, middle - 3, middle + 3), 3) << "the trunk in the middle";
    EXPECT_GT(Count(trees, IsLeaf), 40) << "the crown";

    // A one-level tree still stands 40 m away.
    const std::vector<uint8_t> far = Draw(CVector3f(foot.x, foot.y + 2.25f, foot.z + 40.0f));
    auto isTree = [](const uint8_t* p) { return IsBark(p) || IsLeaf(p); };
    // A window of 2 by 6 pixels around the centre: more than 3 of the 12 must be tree, as the
    // trunk is thin at this distance.
    EXPECT_GT(Count(far, +isTree, middle - 1, middle + 1, kHeight / 2 - 3, kHeight / 2 + 3), 3);

    // 3 m from the bush, at its own height: leaves fill the middle.
    const CVector3f root = bush->GetTransform().GetTranslation();
    const std::vector<uint8_t> bushes = Draw(CVector3f(root.x, root.y + 0.6f, root.z + 3.0f));
    // More than a quarter of the 8 by 8 window.
    EXPECT_GT(Count(bushes, IsLeaf, middle - 4, middle + 4, kHeight / 2 - 4, kHeight / 2 + 4), 16);

    // Without the tree ring nothing but sky.
    manager->models = false;
    const std::vector<uint8_t> none = Draw(CVector3f(root.x, root.y + 0.6f, root.z + 3.0f));
    // Grass is already off, so every pixel must still have the exact clear colour.
    EXPECT_EQ(Count(none, IsSky), kWidth * kHeight);
}

TEST_F(VegetationDrawTest, GrassCoversTheMeadowInFrontOfTheView)
{
    manager->models = false;
    const CVector3f eye(start.x, GetTerrainHeight(start) + 1.7f, start.z);
    auto isGrass = [](const uint8_t* p) { return !IsSky(p) && p[1] > p[0] + 40 && p[1] > p[2] + 40; };
    auto notSky = [](const uint8_t* p) { return !IsSky(p); };
    // Looking 35 degrees down: the lower half is all near ground.
    const std::vector<uint8_t> near = Draw(eye, 0.61f);
    // Sixty percent of the lower half. The multiplication by 6 comes before the division by 10,
    // since 6 / 10 alone would be 0 in whole numbers.
    EXPECT_GT(Count(near, +isGrass, 0, kWidth, kHeight / 2, kHeight), kWidth * kHeight / 2 * 6 / 10)
        << "blades cover most of the ground";
    // Grass pixels are a subset of the pixels that are not sky, so equal counts mean the two sets
    // are the same.
    EXPECT_EQ(Count(near, +notSky), Count(near, +isGrass)) << "and nothing else is drawn";

    // Looking level: blades along the bottom, none in the sky.
    const std::vector<uint8_t> level = Draw(eye, 0.0f);
    // Eighty percent of the lowest six rows, where the ground is nearest to a level camera.
    EXPECT_GT(Count(level, +isGrass, 0, kWidth, kHeight - 6, kHeight), kWidth * 6 * 8 / 10);
    EXPECT_EQ(Count(level, +notSky, 0, kWidth, 0, kHeight / 3), 0);

    manager->grass = false;
    // The same view as the first frame with both kinds off, which shows that the pixels counted
    // there came from the grass.
    EXPECT_EQ(Count(Draw(eye, 0.61f), +notSky), 0);
}

// A landscape made again (a second hunt) makes its passes over again: the
// first one's go, or its grass would draw twice.
TEST_F(VegetationDrawTest, ALandscapeMadeAgainLeavesNoPassBehind)
{
    const size_t passes = RenderEngine().GetAllPasses().size();
    // The patches' passes and the manager's are checked separately, so a failure tells which of
    // the two left one behind.
    CVegetationPatch::Shutdown();
    CVegetationPatch::Initialize(2);
    EXPECT_EQ(RenderEngine().GetAllPasses().size(), passes);
    // The old manager has to go first. A bare assignment from make_unique would build the new one
    // while the old still lived, and the two would overlap.
    manager.reset();
    manager = std::make_unique<CVegetationManager>();
    EXPECT_EQ(RenderEngine().GetAllPasses().size(), passes);
}

// The leaves draw from their own buffer whatever stream the trees left bound.
TEST_F(VegetationDrawTest, FallingLeavesDrawFromTheirOwnBuffer)
{
    manager->grass = false;
    const CVector3f above(start.x, GetTerrainHeight(start) + 2.0f, start.z);
    Draw(above);
    const CVegetationModel* tree = Nearest(true, start);
    ASSERT_NE(tree, nullptr);
    const CVector3f foot = tree->GetTransform().GetTranslation();
    const CVector3f eye(foot.x, foot.y + 2.25f, foot.z + 6.0f);
    CLeafManager& leaves = *manager->GetLeafManager();
    // One call need not add a leaf, so it spawns until 30 are active. The limit of 1000 tries
    // turns a manager that spawns nothing into a failed assertion instead of an endless loop.
    for (int tries = 0; tries < 1000 && leaves.GetActiveCount() < 30; ++tries)
    {
        leaves.SetSpawnRate(1000.0f);
        leaves.Spawn(*tree, eye);
    }
    ASSERT_GE(leaves.GetActiveCount(), 30);

    // Created after the leaves are ready, so the text covers the one frame under test.
    NTest::CDiagnostics diagnostics;
    Draw(eye);
    // Four vertices to a leaf: 30 active leaves need 120. The count is read again after the draw,
    // as the frame's update may have changed it.
    EXPECT_EQ(leaves.GetBlock()->vertexCount, uint32_t(4 * leaves.GetActiveCount()));
    EXPECT_EQ(diagnostics.Text().find("draw refused"), std::string::npos) << diagnostics.Text();
}
} // namespace NVegetationDrawTests

namespace NVegetationDrawTests
{
// The tree type gets impostor 0: a 16 m crown card (large enough to cover
// pixels 300 m away) and a trunk card.
class VegetationImpostorDrawTest : public VegetationDrawTest
{
protected:
    void SetUp() override
    {
        VegetationDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        WriteData("Textures/imp_top.dds", NTextureTool::BuildFlatDds(8, 8, 0xFF20A020));
        WriteData("Textures/imp_trunk.dds", NTextureTool::BuildFlatDds(8, 8, 0xFF6B4A2B));
        WriteData("Textures/imp_normal.dds", NTextureTool::BuildFlatDds(8, 8, 0xFF8080FF));
        CPropertyContainer root;
        root.SetString(K("TopTexture"), "imp_top.dds");
        root.SetString(K("TrunkTexture"), "imp_trunk.dds");
        root.SetString(K("TrunkNormalMap"), "imp_normal.dds");
        const struct
        {
            const char* list;
            // The centre holds half sizes: 8 by 8 gives the 16 m crown, and 0.5 by 1.5 a trunk 1 m
            // wide and 3 m high. Each y equals its half height, which lifts the card until its
            // lower edge meets the ground.
            float cx, cy, y;
        } cards[] = {{"tree_top_impostors", 8.0f, 8.0f, 8.0f}, {"tree_trunk_impostors", 0.5f, 1.5f, 1.5f}};
        for (const auto& card : cards)
        {
            CPropertyContainer& entry = root.CreateChild(K(card.list)).CreateChild(K("tree"));
            // The id that the tree type's billboard number has to match further down.
            entry.SetInt(K("id"), 0);
            entry.SetVec2(K("center"), CVector2f(card.cx, card.cy));
            entry.SetVec4(K("first_impostor_frame"), CVector4f(0.0f, 0.0f, 1.0f, 1.0f));
            entry.SetVec3(K("offset"), CVector3f(0.0f, card.y, 0.0f));
        }
        const std::filesystem::path path = data() / "climate" / "common" / "TreeImpostors.bin";
        std::filesystem::create_directories(path.parent_path());
        using CFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
        // Written as a binary property file at the place ReadTreeImpostors reads from, so the test
        // goes through the real loader.
        ASSERT_TRUE(NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CFile::WriteBinaryContainer(stream, root);
        }));
        // Dropped first so that the check after reading speaks for the textures written above and
        // not for any loaded earlier.
        ReleaseTreeImpostorTextures();
        ReadTreeImpostors();
        ASSERT_TRUE(AreTreeImpostorTexturesLoaded());
        CVegetationSet& set = *sets->GetSet(0);
        // Without this the cards exist but no type uses them.
        set.GetTypes()[size_t(set.FindTypeIndex("tree"))].billboard = 0;
        manager->grass = false;
        // The type has changed since the manager was made, so it is asked to start over.
        manager->resetRequest = true;
    }
    void TearDown() override
    {
        // The impostor textures are held outside the fixture, so they are let go while the base
        // fixture's engine still exists.
        ReleaseTreeImpostorTextures();
        VegetationDrawTest::TearDown();
    }

    // Where the trunk cards of an impostor cell stand, from its scratch.
    static std::vector<CVector3f> TrunkSpots(const CVegetationPatchPS& cell)
    {
        const NGraphicsEngine::SImpostorScratch& scratch = cell.GetTrunk()->GetScratch();
        std::vector<CVector3f> spots;
        // A card has four vertices that share one spot, so the first of each four is enough.
        for (int32_t v = 0; v < scratch.normalVertexCursor; v += 4)
        {
            int16_t xz[2];
            // Two 16-bit numbers, x and z, lie 4 bytes into a vertex. They are copied out because
            // the scratch is raw bytes with no promise of alignment.
            std::memcpy(xz, &scratch.vertices[size_t(v) * NGraphicsEngine::SImpostorScratch::kStride + 4], 4);
            // 32767 stands for the full 128 m of the cell, so 16384 is about 64 m from the origin.
            // One step is roughly 4 mm, far below the 2 cm allowed when spots are compared with
            // trees.
            spots.emplace_back(cell.GetOrigin().x + float(xz[0]) / 32767.0f * 128.0f, 0.0f,
                               cell.GetOrigin().z + float(xz[1]) / 32767.0f * 128.0f);
        }
        return spots;
    }
};

TEST_F(VegetationImpostorDrawTest, ImpostorsStandWhereTreesStandAndAreDrawnBeyondTheTreeRing)
{
    // The trees the four 64 m cells of impostor cell (129, 129) grow.
    std::vector<CVector3f> trees;
    CVegetationModelPatch treeCell;
    // 258 and 259 are 2 * 129 and 2 * 129 + 1: the two 64 m halves of the 128 m cell along each
    // axis.
    for (int32_t x : {258, 259})
        for (int32_t z : {258, 259})
        {
            // One patch is filled four times over, so the positions are copied out before the next
            // round replaces them.
            treeCell.Populate(x, z, 16);
            for (int i = 0; i < treeCell.GetTreeCount(); ++i)
                trees.push_back(treeCell.GetTree(i).GetTransform().GetTranslation());
        }
    ASSERT_GT(trees.size(), 10u);
    CVegetationPatchPS cell;
    cell.Populate(129, 129, CVegetationPatchPS::kCandidates);
    const std::vector<CVector3f> spots = TrunkSpots(cell);
    size_t matched = 0;
    for (const CVector3f& spot : spots)
        for (const CVector3f& tree : trees)
            if (std::fabs(spot.x - tree.x) < 0.02f && std::fabs(spot.z - tree.z) < 0.02f)
            {
                ++matched;
                // Stops at the first tree, so a spot counts once even when two trees stand within
                // the tolerance.
                break;
            }
    // Only the spacing across the 64 m borders may differ.
    EXPECT_GE(matched * 10, spots.size() * 9);
    // A share in whole numbers: there must be at least 70 percent as many cards as trees. With 20
    // trees, 14 cards are enough.
    EXPECT_GE(spots.size() * 10, trees.size() * 7);
    EXPECT_EQ(cell.placed, int32_t(spots.size()));

    // A type without an impostor never gets a card.
    CVegetationSet& set = *sets->GetSet(0);
    set.GetTypes()[size_t(set.FindTypeIndex("tree"))].billboard = -1;
    // The same cell object is filled again, so a count of 0 also shows that the cards of the first
    // filling are gone.
    cell.Populate(129, 129, CVegetationPatchPS::kCandidates);
    EXPECT_EQ(cell.placed, 0);
    set.GetTypes()[size_t(set.FindTypeIndex("tree"))].billboard = 0;

    // From z = 500 looking north: the tree ring reaches down to z = 256,
    // the impostors stand beyond it.
    manager->models = false;
    const CVector3f eye(250.0f, GetTerrainHeight(CVector3f(250.0f, 0.0f, 500.0f)) + 2.0f, 500.0f);
    auto notSky = [](const uint8_t* p) { return !IsSky(p); };
    const int drawn = Count(Draw(eye), +notSky);
    EXPECT_GT(drawn, 0);
    manager->impostors = false;
    EXPECT_EQ(Count(Draw(eye), +notSky), 0);
}

// Trunks are not in the depth pre-pass: an opaque pass (9) may not draw them
// against equal depth with the alpha test off, as the late passes (40) would
// not either; both cut them with the alpha test and write their depth.
TEST_F(VegetationImpostorDrawTest, TrunksKeepTheirAlphaTestInPassNineAsInPassForty)
{
    auto* kind = NGraphicsEngine::GetTreeImpostorTrunkType();
    ASSERT_NE(kind, nullptr);
    NGraphicsEngine::SPassContext pass;
    pass.deviceContext = NGraphicsEngine::GetDeviceContext();
    ASSERT_NE(pass.deviceContext, nullptr);
    NPlatform::CRenderDevice& states = *pass.deviceContext->device;
    for (const int32_t id : {40, 9})
    {
        // Sets known states before every Bind, so that the second pass does not inherit from the
        // first. The alpha test starts off, which means the 1 expected below must have been set by
        // Bind, while depth test and depth writing have to come out as they went in.
        states.SetRenderState(NPlatform::D3DRS_ZFUNC, NPlatform::D3DCMP_GREATEREQUAL);
        states.SetRenderState(NPlatform::D3DRS_ZWRITEENABLE, 1);
        NGraphicsEngine::SetAlphaTestEnable(pass.deviceContext, false);
        pass.passId = id;
        kind->Bind(pass);
        EXPECT_EQ(pass.deviceContext->alphaTestEnable, 1) << "pass " << id;
        EXPECT_EQ(pass.deviceContext->alphaFunction, int32_t(NPlatform::D3DCMP_GREATEREQUAL)) << "pass " << id;
        EXPECT_EQ(states.GetRenderState(NPlatform::D3DRS_ALPHAREF), 254u) << "pass " << id;
        EXPECT_EQ(states.GetRenderState(NPlatform::D3DRS_ZFUNC), uint32_t(NPlatform::D3DCMP_GREATEREQUAL))
            << "pass " << id;
        EXPECT_EQ(states.GetRenderState(NPlatform::D3DRS_ZWRITEENABLE), 1u) << "pass " << id;
        EXPECT_EQ(states.GetRenderState(NPlatform::D3DRS_ALPHABLENDENABLE), 0u) << "pass " << id;
    }
}

// With multisampling the cards are cut by coverage, but only an adapter that
// turns coverage on may drop the alpha test; elsewhere a card's clear
// corners would be drawn as a square.
TEST_F(VegetationImpostorDrawTest, CardsKeepTheirAlphaTestWhereCoverageIsNotAvailable)
{
    NGraphicsEngine::SRenderDevice* owner = NGraphicsEngine::GetRenderDevice();
    ASSERT_NE(owner, nullptr);
    NGraphicsEngine::SPassContext pass;
    pass.deviceContext = NGraphicsEngine::GetDeviceContext();
    pass.passId = 14;
    NPlatform::CRenderDevice& states = *pass.deviceContext->device;
    // Both settings belong to the device and not to this test. The loop uses EXPECT alone, which
    // carries on after a failure, so the lines that put them back are reached.
    const int32_t savedSamples = owner->multisample;
    const uint32_t savedVendor = states.GetAdapterIdentifier().vendorId;
    owner->multisample = 4;
    for (const uint32_t vendor : {0u, NGraphicsEngine::kVendorNvidia})
    {
        states.ScriptVendorId(vendor);
        // Made inside the loop, after the vendor is set: the choice is already fixed when the
        // object is constructed, as the check before Bind shows.
        NGraphicsEngine::CTreeImpostorTopRB::CTreeImpostorTopRBType kind;
        EXPECT_EQ(kind.alphaToCoverage, vendor != 0) << "vendor " << vendor;
        kind.Bind(pass);
        EXPECT_EQ(pass.deviceContext->alphaToCoverage, vendor != 0 ? 1 : 0) << "vendor " << vendor;
        if (vendor == 0)
        {
            // Vendor 0 has no coverage to cut the card's edges, so the alpha test must still be
            // there.
            EXPECT_EQ(pass.deviceContext->alphaFunction, int32_t(NPlatform::D3DCMP_GREATEREQUAL));
            EXPECT_EQ(states.GetRenderState(NPlatform::D3DRS_ALPHAREF), 254u);
        }
        // Coverage stays on in the device context until it is turned off, and would reach whatever
        // binds next.
        NGraphicsEngine::SetAlphaToCoverage(pass.deviceContext, false);
    }
    states.ScriptVendorId(savedVendor);
    owner->multisample = savedSamples;
}
} // namespace NVegetationDrawTests

namespace NVegetationDrawTests
{
// The landscape data says forest everywhere; the canopy and the fins are
// red, no ground is rock. The canopy is added to the clear colour (blue).
class DistantForestDrawTest : public VegetationDrawTest
{
protected:
    void SetUp() override
    {
        VegetationDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        // Pure green in the landscape data is what the forest reads as wooded, and black slopes
        // are what it reads as no rock.
        WriteData("Textures/Landscape/data.dds", NTextureTool::BuildFlatDds(8, 8, 0xFF00FF00));
        WriteData("Textures/Landscape/forest_dif.dds", NTextureTool::BuildFlatDds(8, 8, 0xFFFF0000));
        WriteData("Textures/Landscape/forestfin_dif.dds", NTextureTool::BuildFlatDds(8, 8, 0xFFFF0000));
        WriteData("Textures/Landscape/globalslopes.dds", NTextureTool::BuildFlatDds(8, 8, 0xFF000000));
        // The kinds take their textures when made.
        NGraphicsEngine::DestroyForestRenderBlockType();
        NGraphicsEngine::DestroyForestFinRenderBlockType();
        // Only the fin kind is made by hand. The forest kind is checked after CPatch::Init, with
        // the textures already in place.
        NGraphicsEngine::CreateForestFinRenderBlockType();
        patches = std::make_unique<CPatchManager>();
        ASSERT_TRUE(CPatch::Init());
        ASSERT_NE(NGraphicsEngine::GetForestRenderBlockType(), nullptr);
        ASSERT_TRUE(NGraphicsEngine::GetForestRenderBlockType()->CanDraw());
        // Leaves the canopy and the fins as the only vegetation that can reach the frame.
        manager->models = manager->impostors = manager->grass = false;
    }
    void TearDown() override
    {
        // The patches go before the base fixture takes down the terrain and the engine.
        patches.reset();
        VegetationDrawTest::TearDown();
    }

    // The vegetation's frame, then the render patch's visibility run.
    std::vector<uint8_t> DrawWithPatch(CPatch& patch, const CVector3f& eye, float pitch)
    {
        Look(eye, pitch);
        manager->Update(eye);
        CPatchManager::s_maskChanged = true;
        patch.UpdateVisibility(cameras->GetActiveCamera(), nullptr);
        engine->EndFrame();
        return BackBuffer();
    }

    // Red added to the blue clear colour gives (255, 0, 255), while a fin replaces the blue and
    // stays (255, 0, 0). The opposite demands on blue keep a pixel from counting as both.
    static bool IsCanopy(const uint8_t* p) { return p[0] > 200 && p[1] < 40 && p[2] > 200; }
    static bool IsFin(const uint8_t* p) { return p[0] > 200 && p[1] < 40 && p[2] < 40; }

    std::unique_ptr<CPatchManager> patches;
};

TEST_F(DistantForestDrawTest, CanopyAndFinsStandOnTheFarHills)
{
    // The 256 m render patch from (0, 0) to (256, 256), seen from 770 m
    // away and 300 m above it.
    CPatch& patch = CPatch::Record(8, 64, 64);
    // Level 8 cells are 256 m wide and counted from -16384, so cell 64 begins at -16384 + 64 * 256
    // = 0.
    patch.Place(64, 64);
    ASSERT_NE(patch.GetForest(), nullptr);
    ASSERT_GT(patch.boxMax[1], 200.0f) << "the sample's hills rise above the sea here";
    const CVector3f eye(128.0f, patch.boxMax[1] + 300.0f, 900.0f);
    // From z = 900 to the patch's middle at 128 is 772 m, over which 0.43 radians drop about 354
    // m. The view thus meets the middle of the patch some 54 m below its highest point.
    const float pitch = 0.43f;
    // The fins stand on the coarse heights: hills of 250 m everywhere.
    std::vector<uint16_t> global(size_t(NTerrainMap::kGlobalSide) * NTerrainMap::kGlobalSide,
                                 uint16_t(250.0f / NTerrainMap::kHeightUnit));
    // The stream counts bytes and a height takes two.
    NLibrary::CRamStream heights(global.data(), global.size() * 2, "global");
    ASSERT_TRUE(parts->map->ReadGlobal(heights));

    // Canopy and fins are drawn in separate frames, because the fins stand in the same place and
    // would hide part of the canopy.
    manager->fins = false;
    const std::vector<uint8_t> canopy = DrawWithPatch(patch, eye, pitch);
    EXPECT_TRUE(patch.GetForest()->draw);
    EXPECT_EQ(patch.submitted & CPatch::kForestSubmitted, CPatch::kForestSubmitted);
    // The patch covers some 12 x 4 pixels of the small frame.
    EXPECT_GT(Count(canopy, +IsCanopy), 25);

    // Without the vegetation's forest switch the canopy is gone; the fins
    // stand over the same hills.
    manager->forest = false;
    manager->fins = true;
    const std::vector<uint8_t> fins = DrawWithPatch(patch, eye, pitch);
    EXPECT_EQ(Count(fins, +IsCanopy), 0);
    // The fins must cover more pixels than the canopy had to: they stand upright on the hills,
    // while the canopy is seen at a slant.
    EXPECT_GT(Count(fins, +IsFin), 100);
    EXPECT_GT(NGraphicsEngine::GetDrawnFinCount(), 0);

    // Within 400 m the patch keeps its forest but does not draw it.
    manager->forest = true;
    manager->fins = false;
    // Same height and pitch, but moved from z = 900 to z = 500, which is 244 m from the patch's
    // edge at z = 256.
    const std::vector<uint8_t> near = DrawWithPatch(patch, CVector3f(128.0f, eye.y, 500.0f), pitch);
    EXPECT_FALSE(patch.GetForest()->draw);
    EXPECT_EQ(Count(near, +IsCanopy), 0);
}
} // namespace NVegetationDrawTests
