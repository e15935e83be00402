/*
 * Builds small bark, foliage and billboard models in memory, reads them back and checks the
 * blocks, their distance fades and the draws they make. One fixture works without a device: its
 * tests feed byte streams to blocks or call the fade functions directly. The other starts the
 * engine, loads the sample tree and either renders frames and inspects pixels, or calls Bind,
 * Setup and Draw by hand and reads the device's call record. Both publish their own factory as the
 * global instance and withdraw it in TearDown. Device states and constants outlast a draw, and
 * many checks rely on that.
 */
#include "Base/Key.h"
#include "Base/Stream.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/Model.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockBark.h"
#include "Graphics/RenderBlockBillboard.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockFoliage.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "RenderTestKind.h"
#include "TestSupport/Diagnostics.h"
#include "TextureTestSupport.h"
#include "TreeWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <span>

using namespace NGraphicsEngine;
using namespace NModelTool;

namespace
{
// A context that sees the world from the origin with field of view fov.
SPassContext VegetationContext(float fov, float near4, float range5, float near6, float range7)
{
    // The four values land in vegetation[4] to [7], which the fade formulas further down count
    // from one: near4 is their p5, range5 p6, near6 p7 and range7 p8. Foliage takes the first pair
    // and bark the second, so a test can leave the other pair at 0.
    SPassContext context;
    context.fieldOfView = fov;
    context.frameNumber = 1; // draws read world[0]
    context.vegetation[4] = near4;
    context.vegetation[5] = range5;
    context.vegetation[6] = near6;
    context.vegetation[7] = range7;
    return context;
}

// With y and z at 0, x alone is the distance that the fades see, since the contexts built above
// look from the origin.
CMatrix4f VegetationAt(float x, float y, float z)
{
    CMatrix4f world;
    world.SetTranslation(CVector3f(x, y, z));
    return world;
}

// Gives null both for an index past the end and for a block of another kind, so a wrongly typed
// block fails the caller's null check. The size test has to come first, or blocks[index] would be
// read out of range. The model keeps ownership of the block.
template <class TBlock> TBlock* VegetationBlock(NModelSystem::CMeshModel& model, size_t index)
{
    return index < model.blocks.size() ? dynamic_cast<TBlock*>(model.blocks[index]) : nullptr;
}

// Counts one kind of call in a recording. A block that skips its draw leaves a count of 0, which
// is how the tests tell a faded block from a drawn one.
uint32_t VegetationCount(const std::vector<NPlatform::SDeviceCall>& calls, NPlatform::EDeviceCall kind)
{
    uint32_t count = 0;
    for (const NPlatform::SDeviceCall& call : calls)
        count += call.call == kind ? 1 : 0;
    return count;
}
} // namespace

// Without a device: reading, the permutation choice and the fades.
struct VegetationBlockTest : ::testing::Test
{
    void SetUp() override
    {
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
    }
    // The factory dies with the fixture while the instance pointer is global, so leaving it set
    // would hand the next test a destroyed object.
    void TearDown() override { CRenderBlockFactory::SetInstance(nullptr); }

    // The stream is built on the vector's memory, so bytes must live until the call returns. The
    // byte order is not an argument: it comes from the global g_readBigEndian, which the caller
    // sets beforehand. The tests take a result of 1 as success.
    int Read(const std::vector<uint8_t>& bytes, NModelSystem::CMeshModel& model)
    {
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "models\\tree.rbm");
        return NModelSystem::CModel::ReadLod(model, stream);
    }

    // Members are destroyed in reverse order, so the diagnostics still exist while the factory is
    // destroyed.
    NTest::CDiagnostics diagnostics;
    CRenderBlockFactory factory;
};

// Sends the same four blocks through writer and reader in both byte orders and expects equal
// values. The counts follow from the shapes: a bark prism has 4 vertices and 6 indices per side,
// so 6 sides give 24 and 36, and 4 sides give 16 vertices. A foliage or billboard card also has 4
// vertices and 6 indices, so 3 foliage cards give 12 and 18.
TEST_F(VegetationBlockTest, TheSampleTreeReadsInEitherByteOrder)
{
    for (bool bigEndian : {false, true})
    {
        // The sample tree rewritten in the other byte order, block by block.
        SMeshBody trunk = MakeBarkPrism(6, 0.2f, 0.0f, 3.0f, true);
        SMeshBody branch = MakeBarkPrism(4, 0.1f, 0.0f, 1.0f, false);
        SMeshBody crown = MakeFoliageCards(3, 2.0f, 2.0f, 4.0f);
        SMeshBody cards = MakeBillboardCards({1, 2, 3, 3, 2, 1}, 0.5f, 0.5f);
        // The flags go in without bit 0x04 and reading adds it, so the block ends up with 0x09 |
        // 0x04 = 0x0D. values[4] is not touched here and is expected back as 1.
        SFoliageParameters wet;
        wet.values[1] = 12.0f;
        wet.flags = 0x09;
        SModelHeader header;
        const std::vector<uint8_t> bytes = WriteModelFile(
            header,
            {{MakeKeyFromString(std::string("VegetationBark")), WriteBarkBody(0x1, trunk, bigEndian)},
             {MakeKeyFromString(std::string("VegetationBark")), WriteBarkBody(0x6, branch, bigEndian)},
             {MakeKeyFromString(std::string("VegetationFoliage")), WriteFoliageBody(wet, crown, bigEndian)},
             {MakeKeyFromString(std::string("BillboardFoliage")), WriteBillboardFoliageBody(cards, bigEndian)}},
            bigEndian);
        // This switch is global and goes back to false before the first ASSERT: a failing ASSERT
        // leaves the test at once, and later tests would then read their little-endian files the
        // wrong way round.
        NLibrary::g_readBigEndian = bigEndian;
        NModelSystem::CMeshModel model;
        const int read = Read(bytes, model);
        NLibrary::g_readBigEndian = false;
        ASSERT_EQ(read, 1) << diagnostics.Text();
        ASSERT_EQ(model.blocks.size(), 4u);

        auto* withDirt = VegetationBlock<CRenderBlockBark>(model, 0);
        auto* compact = VegetationBlock<CRenderBlockBark>(model, 1);
        ASSERT_TRUE(withDirt && compact);
        EXPECT_EQ(withDirt->flags, 0x1u);
        EXPECT_EQ(compact->flags, 0x6u);
        EXPECT_EQ(withDirt->GetVertexCount(), 24u);
        EXPECT_EQ(compact->GetVertexCount(), 16u);
        EXPECT_EQ(withDirt->indexCount, 36u);
        // The trunk, written with flags 0x1, comes back with 40 bytes per vertex and the branch,
        // with flags 0x6, with 32. Stream 0 starts at the vertex itself and the branch's stream 1
        // lies 28 bytes into it. Index 2 is refused because bark has no third stream.
        SVertexBufferResource* buffer = nullptr;
        uint32_t stride = 0, offset = 0;
        ASSERT_TRUE(compact->GetStream(1, buffer, stride, offset));
        EXPECT_EQ(stride, 32u);
        EXPECT_EQ(offset, 28u);
        ASSERT_TRUE(withDirt->GetStream(0, buffer, stride, offset));
        EXPECT_EQ(stride, 40u);
        EXPECT_EQ(offset, 0u);
        EXPECT_FALSE(withDirt->GetStream(2, buffer, stride, offset));

        auto* foliage = VegetationBlock<CRenderBlockFoliage>(model, 2);
        ASSERT_NE(foliage, nullptr);
        EXPECT_EQ(foliage->flags, 0x0Du) << "no snow is set once read";
        EXPECT_EQ(foliage->parameters[1], 12.0f);
        EXPECT_EQ(foliage->parameters[4], 1.0f);
        EXPECT_EQ(foliage->indexCount, 18u);

        // The centre is the mean of the card centres (1, 2, 3) and (3, 2, 1): each component is 4
        // / 2 = 2.
        auto* billboard = VegetationBlock<CRenderBlockBillboardFoliage>(model, 3);
        ASSERT_NE(billboard, nullptr);
        EXPECT_FLOAT_EQ(billboard->centre[0], 2.0f);
        EXPECT_FLOAT_EQ(billboard->centre[1], 2.0f);
        EXPECT_FLOAT_EQ(billboard->centre[2], 2.0f);
        EXPECT_EQ(billboard->indexCount, 12u);
        for (IRenderBlock* block : model.blocks)
            EXPECT_TRUE(block->IsOpaque());

        // The positions stay as read, in this machine's order, for the
        // trunk's measure: a billboard's are its cards' centres.
        const std::span<const float> trunkAt = withDirt->GetReadPositions();
        // Positions are packed three floats to a vertex. Float 0 is the first vertex's x, the
        // trunk's radius of 0.2, and float 3 * 3 + 1 = 10 is the fourth vertex's y, the trunk's
        // top at 3. Bytes left unswapped would show here in the big-endian round.
        ASSERT_EQ(trunkAt.size(), 24u * 3u);
        EXPECT_FLOAT_EQ(trunkAt[0], 0.2f);
        EXPECT_FLOAT_EQ(trunkAt[1], 0.0f);
        EXPECT_FLOAT_EQ(trunkAt[3 * 3 + 1], 3.0f);
        EXPECT_EQ(compact->GetReadPositions().size(), 16u * 3u);
        EXPECT_EQ(foliage->GetReadPositions().size(), 12u * 3u);
        const std::span<const float> cardsAt = billboard->GetReadPositions();
        ASSERT_EQ(cardsAt.size(), 8u * 3u);
        EXPECT_FLOAT_EQ(cardsAt[0], 1.0f);
        EXPECT_FLOAT_EQ(cardsAt[2], 3.0f);
    }
}

// The version is a block's first byte, so a stream position of 1 after the refusal proves that
// nothing behind it was consumed. Each block must also report the mismatch exactly once.
TEST_F(VegetationBlockTest, AWrongVersionByteIsRefusedWithTheKindsWordAndNothingMoreRead)
{
    SMeshBody mesh = MakeBarkPrism(4, 0.2f, 0.0f, 1.0f, true);
    mesh.version = 1;
    SMeshBody leaves = MakeFoliageCards(1, 1.0f, 0.0f, 1.0f);
    leaves.version = 1;
    SMeshBody cards = MakeBillboardCards({0, 0, 0}, 1.0f, 1.0f);
    cards.version = 1;
    struct SCase
    {
        const char* kind;
        std::vector<uint8_t> body;
        // The word in the message need not be the name the factory knows: a VegetationBark block
        // reports itself as Bark.
        const char* word;
    };
    const SCase cases[] = {
        {"VegetationBark", WriteBarkBody(0, mesh), "Bark"},
        {"VegetationFoliage", WriteFoliageBody({}, leaves), "Foliage"},
        {"BillboardFoliage", WriteBillboardFoliageBody(cards), "BillboardFoliage"},
    };
    for (const SCase& c : cases)
    {
        // Cleared for each case, so that the count of 1 concerns this block alone.
        diagnostics.Clear();
        IRenderBlock* block = factory.CreateRenderBlockByName(c.kind);
        ASSERT_NE(block, nullptr) << c.kind;
        NLibrary::CRamStream stream(c.body.data(), c.body.size(), "block");
        EXPECT_FALSE(block->Read(stream)) << c.kind;
        EXPECT_EQ(stream.Tell(), 1) << c.kind;
        EXPECT_EQ(diagnostics.Count(std::string("Error: Wrong version number when reading an object of type ") +
                                    c.word + ".\n"),
                  1u)
            << diagnostics.Text();
        // A block created by name belongs to the caller, who has to hand it back to the factory
        // that made it.
        factory.DestroyRenderBlock(block);
    }
}

// An empty mesh is valid input: Read succeeds with a vertex count of 0. With no vertices there is
// no mean to take, so the centre must stay 0 and no division by the count may happen.
TEST_F(VegetationBlockTest, EmptyArraysAreKeptAndABillboardWithoutVerticesKeepsItsCentre)
{
    SMeshBody cards = MakeBillboardCards({}, 1.0f, 1.0f);
    CRenderBlockBillboardFoliage billboard;
    const std::vector<uint8_t> body = WriteBillboardFoliageBody(cards);
    NLibrary::CRamStream stream(body.data(), body.size(), "block");
    ASSERT_TRUE(billboard.Read(stream)) << diagnostics.Text();
    EXPECT_EQ(billboard.centre[0], 0.0f);
    EXPECT_EQ(billboard.centre[2], 0.0f);
    EXPECT_EQ(billboard.GetVertexCount(), 0u);

    SMeshBody bare = MakeFoliageCards(0, 1.0f, 0.0f, 1.0f);
    CRenderBlockFoliage foliage;
    const std::vector<uint8_t> leaves = WriteFoliageBody({}, bare);
    NLibrary::CRamStream leafStream(leaves.data(), leaves.size(), "block");
    ASSERT_TRUE(foliage.Read(leafStream));
    // Bit 0x04 is added in reading even when the mesh has no leaves at all.
    EXPECT_EQ(foliage.flags, 0x04u);

    // A count the file cannot hold fails before anything is allocated.
    std::vector<uint8_t> hostile = WriteBillboardFoliageBody(MakeBillboardCards({0, 0, 0}, 1, 1));
    // 1 + 32 + 4 = 37, because an empty name takes just its 4-byte length. The count is
    // little-endian, so the byte at 37 + 3 is its highest, and 0x40 there raises the count by
    // 0x40000000, far beyond what the remaining bytes could hold.
    const size_t countAt = 1 + 8 * 4 + 4; // version, eight empty names, sort key
    hostile[countAt + 3] = 0x40;
    NLibrary::CRamStream hostileStream(hostile.data(), hostile.size(), "block");
    CRenderBlockBillboardFoliage refused;
    EXPECT_FALSE(refused.Read(hostileStream));
}

// Without bit 0x40 the entry is the low five bits of the flags, so 0x3F gives 0x1F. With it the
// entry comes from a group of its own: 42 plain, 41 with bit 0x04 and 43 with bit 0x08, which wins
// when both are set, as 0x4C shows. The other names join one part per set bit in bit order: 0x0D
// is NoSpec (1), NoSnow (4) and Water (8).
TEST_F(VegetationBlockTest, FoliagePermutationsFollowTheFlags)
{
    struct SCase
    {
        uint32_t flags; // as read: no snow set
        int entry;
        const char* name;
    };
    const SCase cases[] = {
        {0x0D, 0x0D, "FoliageNoSpecNoSnowWater"},
        {0x04, 0x04, "FoliageNoSnow"},
        {0x3F, 0x1F, "FoliageNoSpecNoTranNoSnowWaterLRShadow"},
        {0x4C, 43, "FoliageSimpleWater"},
        {0x44, 41, "FoliageSimpleNoSnow"},
        {0x40, 42, "VegetationFoliageSimple"},
    };
    for (const SCase& c : cases)
    {
        CRenderBlockFoliage block;
        block.flags = c.flags;
        EXPECT_EQ(block.PixelShaderEntry(), c.entry) << c.flags;
        char buffer[64];
        const char* name = CRenderBlockFoliage::CRenderBlockFoliageType::PixelShaderName(c.entry, buffer,
                                                                                       sizeof(buffer));
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.name);
    }
    char buffer[64];
    // A null name means that no program exists for the entry. These seven lack bit 0x04, the one
    // that reading adds. Entry 0 lacks it too but does have a name, which it shares with 36.
    for (int entry : {1, 2, 3, 8, 11, 16, 27})
        EXPECT_EQ(CRenderBlockFoliage::CRenderBlockFoliageType::PixelShaderName(entry, buffer, sizeof(buffer)),
                  nullptr)
            << entry;
    EXPECT_STREQ(CRenderBlockFoliage::CRenderBlockFoliageType::PixelShaderName(0, buffer, sizeof(buffer)),
                 "VegetationFoliage");
    EXPECT_STREQ(CRenderBlockFoliage::CRenderBlockFoliageType::PixelShaderName(36, buffer, sizeof(buffer)),
                 "VegetationFoliage");
}

// Bark fades on a signed scale: 1 up to the far distance, 0 halfway through the range, -1 at its
// end, and clamped outside. With p7 = 22 and p8 = 15, far is 30 and the range 10, so 30, 35 and 45
// m give 1, 0 and -1. Foliage falls from 1 to 0 over its whole range instead, so halfway gives
// 0.5.
TEST_F(VegetationBlockTest, FadesRunFromTheFarDistanceOverTheirRanges)
{
    // Bark: far = (p7 + 8) / t, range = 2 p8 / 3; t = 1 at a field of view of 1.
    const SPassContext bark = VegetationContext(1.0f, 0.0f, 0.0f, 22.0f, 15.0f);
    EXPECT_FLOAT_EQ(CRenderBlockBark::ComputeDistanceFade(bark, VegetationAt(30, 0, 0)), 1.0f);
    EXPECT_NEAR(CRenderBlockBark::ComputeDistanceFade(bark, VegetationAt(35, 0, 0)), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(CRenderBlockBark::ComputeDistanceFade(bark, VegetationAt(45, 0, 0)), -1.0f);
    // Height counts a quarter.
    EXPECT_FLOAT_EQ(CRenderBlockBark::ComputeDistanceFade(bark, VegetationAt(0, 120, 0)), 1.0f);
    // Below f^2 = 0.38 the zoom stays 0.38: far grows to 30 / 0.38.
    const SPassContext narrow = VegetationContext(0.5f, 0.0f, 0.0f, 22.0f, 15.0f);
    EXPECT_FLOAT_EQ(CRenderBlockBark::ComputeDistanceFade(narrow, VegetationAt(78, 0, 0)), 1.0f);

    // Foliage: far = (p5 + 20) / z, range p6.
    const SPassContext foliage = VegetationContext(1.0f, 0.0f, 10.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(CRenderBlockFoliage::ComputeFade(foliage, VegetationAt(20, 0, 0)), 1.0f);
    EXPECT_FLOAT_EQ(CRenderBlockFoliage::ComputeFade(foliage, VegetationAt(25, 0, 0)), 0.5f);
    EXPECT_FLOAT_EQ(CRenderBlockFoliage::ComputeFade(foliage, VegetationAt(50, 0, 0)), 0.0f);
    const SPassContext zoomed = VegetationContext(0.6f, 0.0f, 10.0f, 0.0f, 0.0f);
    // 0.6 squared is 0.36, which is raised to 0.38, so far is 20 / 0.38 = 52.6 m and 50 m is still
    // near. At a field of view of 1 the same distance gave 0.
    EXPECT_FLOAT_EQ(CRenderBlockFoliage::ComputeFade(zoomed, VegetationAt(50, 0, 0)), 1.0f) << "z floors at 0.38";

    // Until the landscape writes its values the ranges are 0: a hard cut.
    const SPassContext unset = VegetationContext(1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    // With the parameters at 0 only the fixed parts remain, 20 m for foliage and 8 m for bark. The
    // range of 0 must not be used as a divisor: one metre inside gives 1, one metre outside gives
    // the lowest value of the scale, 0 or -1.
    EXPECT_EQ(CRenderBlockFoliage::ComputeFade(unset, VegetationAt(19, 0, 0)), 1.0f);
    EXPECT_EQ(CRenderBlockFoliage::ComputeFade(unset, VegetationAt(21, 0, 0)), 0.0f);
    EXPECT_EQ(CRenderBlockBark::ComputeDistanceFade(unset, VegetationAt(7, 0, 0)), 1.0f);
    EXPECT_EQ(CRenderBlockBark::ComputeDistanceFade(unset, VegetationAt(9, 0, 0)), -1.0f);
}

// On the device.
class VegetationDrawTest : public TextureManagerFixture
{
protected:
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // caught here before the rest relies on a started engine.
        if (HasFatalFailure())
            return;
        // Shaders and textures go into the data folder before Start. Without options, copy takes
        // the files directly inside Shaders but not those in subfolders, and it throws when it
        // fails.
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        NGraphicsEngine::CShaderFactory::GetInstance()->SetRoot("");
        for (const auto& [name, bytes] : SampleTreeTextures())
            WriteData("Textures/" + name, bytes);
        Start();
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
        // Frames start from pure blue, which CountColours takes for neither bark nor leaves, so a
        // pixel that stays blue had nothing drawn on it.
        clear = RenderEngine().CreateRenderPass(0, true);
        clear->SetClearColour(true);
        clear->SetClearDepth(true);
        clear->SetClearColourValue(0.0f, 0.0f, 1.0f, 1.0f);
        contextOnDevice.deviceContext = context;
        contextOnDevice.frameNumber = 1;
        contextOnDevice.fieldOfView = 1.0f;
        // Any id but 39 would do for the colour draws, as bark changes the depth states in that
        // pass. The test of those states sets the id itself.
        contextOnDevice.passId = 50;
    }
    void TearDown() override
    {
        // Instances point to blocks and the blocks belong to the model, so they go in that order,
        // while the factory and the device still exist.
        instances.reset();
        model.reset();
        CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    // Reports a failed read with EXPECT because ASSERT works only in functions returning void. A
    // second call frees the former tree, and with it any block pointers taken from it.
    NModelSystem::CMeshModel& LoadTree()
    {
        const std::vector<uint8_t> bytes = SampleTreeModel();
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "tree.rbm");
        model = std::make_unique<NModelSystem::CMeshModel>();
        EXPECT_EQ(NModelSystem::CModel::ReadLod(*model, stream), 1);
        return *model;
    }

    // Every block of the tree at (0, 0, z) seen from (0, 1.5, 6) along -z,
    // through the default pass and the depth pre-pass, as placed models go.
    void DrawTree(float z)
    {
        CMatrix4f camera;
        camera.SetTranslation(CVector3f(0.0f, 1.5f, 6.0f));
        cameras->GetActiveCamera().SetWorld(camera);
        cameras->Update();
        float* vegetation = RenderEngine().GetVegetationParameters();
        // Entries 4 to 7 set the fades at a field of view of 1: leaves get a far distance of 30 +
        // 20 = 50 m with a range of 10 m, bark 20 + 8 = 28 m with a range of 2 * 15 / 3 = 10 m.
        const float values[8] = {0, 0, 0, 0, 30.0f, 10.0f, 20.0f, 15.0f};
        std::memcpy(vegetation, values, sizeof(values));
        // The frame number decides which world entry a draw reads, and here the engine counts the
        // frames, so both entries get the same place.
        instances->data.world[0] = VegetationAt(0, 0, z);
        instances->data.world[1] = instances->data.world[0];
        for (IRenderBlock* block : model->blocks)
            RenderEngine().GetDefaultRenderPass()->AddInstance(instances->Make(block), true, false);
        // The added instances are drawn as the frame ends, so BackBuffer must be read after this
        // call.
        engine->EndFrame();
    }

    // Pixels that are plainly bark-brown and plainly leaf-green.
    void CountColours(int& brown, int& green)
    {
        const std::vector<uint8_t> rgba = BackBuffer();
        brown = green = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const uint8_t* p = Pixel(rgba, x, y);
                // No pixel can count twice, since brown needs red above green and green needs the
                // reverse. The margins keep near-grey pixels out, and the clear colour (0, 0, 255)
                // fails both tests.
                brown += p[0] > 30 && p[0] > p[1] + 10 && p[1] > p[2] + 5 ? 1 : 0;
                green += p[1] > p[0] + 20 && p[1] > p[2] + 20 ? 1 : 0;
            }
    }

    CRenderBlockFactory factory;
    CRenderPass* clear = nullptr;
    SPassContext contextOnDevice;
    std::unique_ptr<NModelSystem::CMeshModel> model;
    std::unique_ptr<STestInstances> instances = std::make_unique<STestInstances>();
};

TEST_F(VegetationDrawTest, EveryProgramOfTheKindsLoads)
{
    auto* bark = GetBarkRenderBlockType();
    auto* foliage = GetFoliageRenderBlockType();
    auto* billboard = GetBillboardFoliageRenderBlockType();
    EXPECT_EQ(GetAnimatedBillboardCharacterType(), nullptr) << "made with the first character billboard";
    // The constructor of the first such block makes the type, so the getter is asked once before
    // this declaration and once after it.
    CRenderBlockAnimatedBillboardCharacter first;
    auto* character = GetAnimatedBillboardCharacterType();
    ASSERT_TRUE(bark && foliage && billboard && character);
    // Below 16 the slots with bit 2 set stay empty: 2, 3, 6, 7, 10, 11, 14 and 15. That leaves ten
    // of the 18 with a shader.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(bark->pixelShaders[i] != nullptr, (i & 2) == 0 || i >= 16) << i;
    for (SShaderResource* shader : bark->vertexShaders)
        EXPECT_NE(shader, nullptr);
    char buffer[64];
    // A foliage slot must hold a shader exactly when its entry has a name, which keeps the table
    // and PixelShaderName in step.
    for (int entry = 0; entry < CRenderBlockFoliage::kPixelShaderCount; ++entry)
        EXPECT_EQ(foliage->pixelShaders[entry] != nullptr,
                  CRenderBlockFoliage::CRenderBlockFoliageType::PixelShaderName(entry, buffer, sizeof(buffer)) !=
                      nullptr)
            << entry;
    for (SShaderResource* shader : {bark->vsShadow, bark->vsVelocity, bark->psShadow, bark->psDepth,
                                    bark->psVelocity, foliage->vsShadow, foliage->vsVelocity, foliage->psShadow,
                                    foliage->psDepth, foliage->psVelocity, foliage->vsMain, foliage->vsSimple,
                                    billboard->vertexShader, billboard->vsShadow, billboard->pixelShader,
                                    billboard->psShadow, character->vertexShader, character->pixelShader})
        EXPECT_NE(shader, nullptr);
    EXPECT_NE(character->GetIndex(), -1) << "the character type has a place in the passes";
    EXPECT_EQ(factory.FindType(character->GetNameHash()), nullptr) << "but no model file can name it";
    EXPECT_EQ(factory.FindType(MakeKeyFromString(std::string("VegetationFoliage"))), foliage);
}

TEST_F(VegetationDrawTest, TheSampleTreeShowsTrunkAndLeavesNearAndNothingBeyondItsFade)
{
    LoadTree();
    ASSERT_EQ(model->blocks.size(), 5u);
    DrawTree(0.0f);
    int brown = 0, green = 0;
    CountColours(brown, green);
    EXPECT_GT(brown, 10);
    EXPECT_GT(green, 40);
    const std::vector<uint8_t> near = BackBuffer();
    // The clear colour has no red, so more red than blue here means that part of the tree covers
    // the middle pixel.
    const uint8_t* middle = Pixel(near, kWidth / 2, kHeight / 2);
    EXPECT_GT(middle[0], middle[2]) << "the trunk stands in the middle";

    // 60 m away: beyond the bark's (28 + 10 m), the leaves' (50 + 10 m) and
    // the cards' (30 m) fades.
    DrawTree(-60.0f);
    // The camera stands at z = 6, so the tree is really 66 m away, past the last of these fades,
    // which ends at 60 m.
    CountColours(brown, green);
    EXPECT_EQ(brown, 0);
    EXPECT_EQ(green, 0);
    const std::vector<uint8_t> far = BackBuffer();
    // Full blue in every pixel also rules out faint remains that would be too weak for the colour
    // counts. ASSERT stops at the first pixel that differs.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(Pixel(far, x, y)[2], 255) << x << "," << y;
}

namespace
{
// A kind bound after the vegetation kinds: it notes the depth states it
// finds and draws nothing.
class CVegetationProbeType : public CRenderBlockType
{
public:
    CVegetationProbeType() : CRenderBlockType("VegetationProbe") {}
    using CRenderBlockType::CreateRenderBlock;
    // The test builds its probe block directly, so none is made here. The using declaration above
    // keeps the base's other overloads visible, which this override would otherwise hide.
    IRenderBlock* CreateRenderBlock() override { return nullptr; }
    uint32_t GetPassMembership() const override { return 2; }
    void Bind(SPassContext& context) override
    {
        // Reads what the kinds bound earlier left on the device. Both fields start at 0, so a Bind
        // that never ran cannot pass for GREATEREQUAL with depth writes on.
        zFunction = context.deviceContext->device->GetRenderState(NPlatform::D3DRS_ZFUNC);
        zWrite = context.deviceContext->device->GetRenderState(NPlatform::D3DRS_ZWRITEENABLE);
    }
    uint32_t zFunction = 0;
    uint32_t zWrite = 0;
};

class CVegetationProbeBlock : public CRenderBlock
{
public:
    // The type is borrowed and must outlive the block. The test declares the type first, so it is
    // destroyed last.
    explicit CVegetationProbeBlock(IRenderBlockType* type) : m_type(type) {}
    IRenderBlockType* GetType() const override { return m_type; }
    void Setup(SPassContext&) override {}
    void Draw(SPassContext&, CRenderBlockInstance&) override {}

private:
    IRenderBlockType* m_type;
};
} // namespace

TEST_F(VegetationDrawTest, KindsAfterTheVegetationStartFromThePassesOwnDepthStates)
{
    LoadTree();
    CVegetationProbeType probe;
    // Kinds are bound in the order of their index, so the probe needs a higher one than foliage;
    // bound earlier, it would see the states before the vegetation touched them and prove nothing.
    ASSERT_GT(probe.GetIndex(), GetFoliageRenderBlockType()->GetIndex());
    CVegetationProbeBlock block(&probe);
    // Added before DrawTree, because that call ends the frame.
    RenderEngine().GetDefaultRenderPass()->AddInstance(instances->Make(&block), false, false);
    DrawTree(0.0f);
    EXPECT_EQ(probe.zFunction, uint32_t(NPlatform::D3DCMP_GREATEREQUAL));
    EXPECT_EQ(probe.zWrite, 1u);
}

TEST_F(VegetationDrawTest, FoliageDrawsAboveItsThresholdWithTheInstancesOpacity)
{
    using namespace NPlatform;
    CRenderBlockFoliage& leaves = *VegetationBlock<CRenderBlockFoliage>(LoadTree(), 2);
    auto* type = GetFoliageRenderBlockType();
    // vegetation[4] is left alone, so far is 20 m, and with a range of 10 m a block at 25 m has a
    // fade of 0.5.
    contextOnDevice.vegetation[5] = 10.0f;
    instances->data.world[0] = VegetationAt(25, 0, 0); // fade 0.5
    CRenderBlockInstance* instance = instances->Make(&leaves);
    struct SCase
    {
        bool multisampling;
        uint8_t opacity;
        uint32_t draws;
        uint32_t source;
        uint32_t dest;
        uint32_t reference;
    };
    // The alpha reference is opacity times fade: 255 * 0.5 rounds to 128, and 100 * 0.5 is 50.
    // Full opacity overwrites the target (ONE, ZERO) and a lower one blends. Without multisampling
    // the half-faded leaves are not drawn, so the rest of the first row goes unused.
    const SCase cases[] = {
        {false, 255, 0, 0, 0, 0},
        {true, 255, 1, D3DBLEND_ONE, D3DBLEND_ZERO, 128},
        {true, 100, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 50},
    };
    for (const SCase& c : cases)
    {
        type->multisampling = c.multisampling;
        instances->data.colour0[2] = c.opacity;
        device->SetRecording(true);
        device->ClearRecord();
        type->Bind(contextOnDevice);
        leaves.Setup(contextOnDevice);
        leaves.Draw(contextOnDevice, *instance);
        device->SetRecording(false);
        EXPECT_EQ(VegetationCount(device->GetRecord(), EDeviceCall::DrawIndexed), c.draws) << int(c.opacity);
        if (!c.draws)
            continue;
        EXPECT_EQ(device->GetRenderState(D3DRS_SRCBLEND), c.source);
        EXPECT_EQ(device->GetRenderState(D3DRS_DESTBLEND), c.dest);
        EXPECT_EQ(device->GetRenderState(D3DRS_ALPHAREF), c.reference);
        EXPECT_FLOAT_EQ(device->GetPixelConstants()[2 * 4 + 3], 0.5f) << "the fade reaches c2.w";
    }
    // The type object is shared by the foliage blocks, so the switch is put back.
    type->multisampling = false;
}

TEST_F(VegetationDrawTest, BarkBlendsBelowNineTenthsAndTestsDepthForEqualityInTheOpaquePasses)
{
    using namespace NPlatform;
    CRenderBlockBark& trunk = *VegetationBlock<CRenderBlockBark>(LoadTree(), 0);
    auto* type = GetBarkRenderBlockType();
    CRenderBlockInstance* instance = instances->Make(&trunk);
    instances->data.colour2[0] = 77; // 0.3
    instances->data.colour2[1] = 0;
    instances->data.colour2[2] = 128;
    instances->data.colour2[3] = 255;
    // The two alphas lie on either side of nine tenths: 229 / 255 = 0.898 still blends, 230 / 255
    // = 0.902 overwrites.
    for (const auto& [alpha, dest] : {std::pair<uint8_t, uint32_t>{229, D3DBLEND_INVSRCALPHA}, {230, D3DBLEND_ZERO}})
    {
        instances->data.colour0[3] = alpha;
        device->SetRecording(true);
        device->ClearRecord();
        type->Bind(contextOnDevice);
        trunk.Setup(contextOnDevice);
        trunk.Draw(contextOnDevice, *instance);
        device->SetRecording(false);
        EXPECT_EQ(VegetationCount(device->GetRecord(), EDeviceCall::DrawIndexed), 1u);
        EXPECT_EQ(device->GetRenderState(D3DRS_DESTBLEND), dest) << int(alpha);
    }
    // The last draw's constants are still on the device, and register c1 starts at float 4. It
    // holds colour2 divided by 255, except that the first component, which would be 0.3, becomes 1
    // because the second is 0.
    const float* c1 = device->GetPixelConstants() + 4;
    EXPECT_EQ(c1[0], 1.0f) << "a zero second component makes the first 1";
    EXPECT_EQ(c1[1], 0.0f);
    EXPECT_FLOAT_EQ(c1[2], 128.0f / 255.0f);
    EXPECT_EQ(c1[3], 1.0f);

    for (int32_t pass : {39, 40})
    {
        // Both states are set afresh for each pass, so what pass 39 leaves cannot be mistaken for
        // the work of pass 40. In 39 Bind switches to EQUAL and stops depth writes; in 40 it
        // leaves both alone.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATEREQUAL);
        device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        contextOnDevice.passId = pass;
        type->Bind(contextOnDevice);
        EXPECT_EQ(device->GetRenderState(D3DRS_ZFUNC), pass == 39 ? D3DCMP_EQUAL : D3DCMP_GREATEREQUAL) << pass;
        EXPECT_EQ(device->GetRenderState(D3DRS_ZWRITEENABLE), pass == 39 ? 0u : 1u) << pass;
    }

    // Empty material slots read as gamma mode 0: no sRGB reading.
    CRenderBlockBark bare;
    const std::vector<uint8_t> body = WriteBarkBody(0, MakeBarkPrism(3, 0.1f, 0.0f, 1.0f, true));
    NLibrary::CRamStream stream(body.data(), body.size(), "bare");
    ASSERT_TRUE(bare.Read(stream));
    // Switched on beforehand, so a 0 afterwards shows that Setup cleared the state and not that it
    // was never set.
    device->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 1);
    device->SetSamplerState(2, D3DSAMP_SRGBTEXTURE, 1);
    bare.Setup(contextOnDevice);
    EXPECT_EQ(device->GetSamplerState(0, D3DSAMP_SRGBTEXTURE), 0u);
    EXPECT_EQ(device->GetSamplerState(2, D3DSAMP_SRGBTEXTURE), 0u);

    // Beyond the far distance and half the range the trunk is not drawn.
    contextOnDevice.vegetation[6] = 0.0f;
    // Far is 0 + 8 and the range 2 * 15 / 3 = 10, so at 13 m the fade is exactly 0, where drawing
    // stops. The colour and depth forms share one recording, and a single count of 0 covers both.
    contextOnDevice.vegetation[7] = 15.0f; // far 8, range 10
    instances->data.world[0] = VegetationAt(13.0f, 0, 0);
    device->SetRecording(true);
    device->ClearRecord();
    type->Bind(contextOnDevice);
    trunk.Setup(contextOnDevice);
    trunk.Draw(contextOnDevice, *instance);
    type->BindDepth(contextOnDevice);
    trunk.SetupDepth(contextOnDevice);
    trunk.DrawDepth(contextOnDevice, *instance);
    device->SetRecording(false);
    EXPECT_EQ(VegetationCount(device->GetRecord(), EDeviceCall::DrawIndexed), 0u);
}

TEST_F(VegetationDrawTest, BillboardsAreBuiltFromGenericQuadsAndFadeWithTheZoom)
{
    CGenericRenderBlock generic;
    const float positions[8][3] = {{0, 0, 0}, {0, 0, 2}, {4, 0, 0}, {4, 0, 2},
                                   {10, 1, 10}, {10, 1, 12}, {11, 1, 10}, {11, 1, 12}};
    for (const auto& p : positions)
    {
        SGenericVertex v = {};
        std::memcpy(v.position, p, sizeof(p));
        // The texture coordinate repeats the vertex's x, so each output vertex can be matched to
        // its input.
        v.uv0[0] = p[0];
        generic.vertices.push_back(v);
    }
    generic.indices = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    CRenderBlockBillboardFoliage block;
    ASSERT_TRUE(block.CreateFromGeneric(generic));
    ASSERT_EQ(block.GetVertexCount(), 8u);
    const auto* words = static_cast<const float*>(block.LockVertexBuffer());
    ASSERT_NE(words, nullptr);
    // Each vertex takes seven floats: the quad's centre, the texture coordinates and the corner's
    // offset from that centre. The first quad runs from 0 to 4 in x and 0 to 2 in z, so its centre
    // is (2, 0, 1) and its corner (0, 0, 0) has the offsets -2 and -1.
    const float expected[8][7] = {{2, 0, 1, 0, 0, -2, -1},        {2, 0, 1, 0, 0, -2, 1},
                                  {2, 0, 1, 4, 0, 2, -1},         {2, 0, 1, 4, 0, 2, 1},
                                  {10.5f, 1, 11, 10, 0, -0.5f, -1}, {10.5f, 1, 11, 10, 0, -0.5f, 1},
                                  {10.5f, 1, 11, 11, 0, 0.5f, -1},  {10.5f, 1, 11, 11, 0, 0.5f, 1}};
    for (int v = 0; v < 8; ++v)
        for (int w = 0; w < 7; ++w)
            EXPECT_FLOAT_EQ(words[v * 7 + w], expected[v][w]) << v << "," << w;
    block.UnlockVertexBuffer();
    EXPECT_EQ(block.centre[0], 0.0f) << "a built block keeps the centre 0";

    // A trailing group short of four is left out and reported.
    NTest::CDiagnostics diagnostics;
    // Six vertices make one quad and leave two over. Only the first four are kept, so the indices
    // 0, 1, 2 remain valid while index 5 makes the whole build fail.
    generic.vertices.resize(6);
    generic.indices = {0, 1, 2};
    ASSERT_TRUE(block.CreateFromGeneric(generic));
    EXPECT_EQ(block.GetVertexCount(), 4u);
    EXPECT_EQ(diagnostics.CountContaining("the last 2 make no quad"), 1u) << diagnostics.Text();
    generic.indices = {0, 1, 5};
    EXPECT_FALSE(block.CreateFromGeneric(generic)) << "an index into the dropped group";

    auto* type = GetBillboardFoliageRenderBlockType();
    contextOnDevice.vegetation[4] = 30.0f;
    contextOnDevice.vegetation[5] = 10.0f;
    // c18.x is the far distance over the range, with the squared field of view floored at 0.38: at
    // 0.5 the square is 0.25, so it is 30 / (10 * 0.38) = 7.89, and at 1 it is 30 / 10 = 3. c18.y
    // is 1 / range.
    for (const auto& [fov, x] : {std::pair<float, float>{0.5f, 30.0f / (10.0f * 0.38f)}, {1.0f, 3.0f}})
    {
        contextOnDevice.fieldOfView = fov;
        type->Bind(contextOnDevice);
        EXPECT_FLOAT_EQ(device->GetVertexConstants()[18 * 4], x) << fov;
        EXPECT_FLOAT_EQ(device->GetVertexConstants()[18 * 4 + 1], 0.1f);
    }
}

TEST_F(VegetationDrawTest, ACharacterBillboardDrawsOnlyTheTrianglesItsOwnerSet)
{
    CGenericRenderBlock generic;
    generic.vertices.resize(4);
    for (int i = 0; i < 4; ++i)
    {
        // The two bits of i give the corners of a unit square: (0, 0), (1, 0), (0, 1) and (1, 1).
        generic.vertices[size_t(i)].position[0] = float(i & 1);
        generic.vertices[size_t(i)].position[1] = float(i >> 1);
    }
    generic.indices = {0, 1, 2, 2, 1, 3};
    CRenderBlockAnimatedBillboardCharacter block;
    ASSERT_TRUE(block.CreateFromGeneric(generic));
    EXPECT_EQ(block.GetType(), GetAnimatedBillboardCharacterType());
    EXPECT_EQ(block.GetVertexCount(), 0u) << "the owner's count, not the buffer's";
    block.vertexCount = 4;
    CRenderBlockInstance* instance = instances->Make(&block);
    // The six indices hold 2 triangles, so a request for 9 must still draw 2. For 0 it does not
    // matter whether the block skips the call or issues an empty one, as the sum is 0 either way.
    for (uint32_t triangles : {0u, 1u, 9u})
    {
        block.triangleCount = triangles;
        device->SetRecording(true);
        device->ClearRecord();
        block.GetType()->Bind(contextOnDevice);
        block.Setup(contextOnDevice);
        block.Draw(contextOnDevice, *instance);
        device->SetRecording(false);
        uint32_t drawn = 0;
        for (const NPlatform::SDeviceCall& call : device->GetRecord())
            if (call.call == NPlatform::EDeviceCall::DrawIndexed)
                drawn += call.b;
        EXPECT_EQ(drawn, std::min(triangles, 2u)) << triangles;
    }
}
