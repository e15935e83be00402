/*
 * Tests the metadata that can hang on a model instance: deform weights, two-tone paint and paper
 * doll records, and how an instance picks its kind from its blocks. Deform entries are found by
 * key and evaluated from a table of weight indices, at most once a frame and with separate
 * bookkeeping for even and odd frames. Objects queued for release sit in a shared drop list that
 * is counted down by ticks. The instance tests need a registered factory, which creates the blocks
 * and takes them back.
 */
#include "Graphics/MetaAnimateUV.h"
#include "Graphics/MetaAttach.h"
#include "Graphics/MetaDataDeform.h"
#include "Graphics/MetaPaperDoll.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace NModelSystem;

namespace
{
std::vector<uint8_t> TableNaming(std::initializer_list<uint8_t> weights)
{
    // Unnamed places hold 0xFF, an index beyond the weights that these tests allocate, so they add
    // nothing to the result.
    std::vector<uint8_t> table(256, 0xFF);
    size_t i = 0;
    for (uint8_t w : weights)
        table[i++] = w;
    return table;
}
} // namespace

TEST(MetaDataDeformTest, WeightsOutsideTheCountAreIgnoredAndReadAsZero)
{
    CMetaDataDeform deform;
    EXPECT_EQ(deform.GetMetaDataType(), kMetaDeform);
    deform.ResizeWeights(3);
    // The same key returns the same index, and a new key takes the next one.
    const uint32_t entry = deform.FindOrAddEntry(77);
    EXPECT_EQ(deform.FindOrAddEntry(77), entry);
    EXPECT_EQ(deform.FindOrAddEntry(78), entry + 1);
    const std::vector<uint8_t> table = TableNaming({0, 1, 2});
    // The change flag has to be clear first, or the check after the next SetWeight would prove
    // nothing.
    deform.UpdateEntry(10, entry, table.data()); // the fresh entry is evaluated once
    ASSERT_FALSE(deform.HasChanged());

    deform.SetWeight(3, 1.0f);
    EXPECT_FALSE(deform.HasChanged()) << "an index at the count changes nothing";
    EXPECT_EQ(deform.GetWeight(3), 0.0f);
    // Frame 12 is even like frame 10, so the entry is looked at again with the same bookkeeping.
    deform.UpdateEntry(12, entry, table.data());
    EXPECT_FALSE(deform.IsDeformed(entry));
    // Index 2 is the last valid one of three.
    deform.SetWeight(2, 0.5f);
    EXPECT_TRUE(deform.HasChanged());
    EXPECT_EQ(deform.GetWeight(2), 0.5f);
}

TEST(MetaDataDeformTest, OneWeightAboveTheThresholdDeformsOncePerFrame)
{
    struct SCase
    {
        float weight;
        bool deformed;
    };
    // The limit itself does not count: 0.05 leaves the entry undeformed and 0.0501 deforms it.
    for (const SCase& c : {SCase{0.05f, false}, SCase{0.0501f, true}})
    {
        CMetaDataDeform deform;
        deform.ResizeWeights(4);
        const uint32_t entry = deform.FindOrAddEntry(1);
        // Four weights of 0.05 add up to 0.2 and still do not deform, which shows that weights are
        // judged singly and not summed.
        for (uint32_t w = 0; w < 4; ++w)
            deform.SetWeight(w, 0.05f);
        deform.SetWeight(2, c.weight);
        const std::vector<uint8_t> table = TableNaming({0, 1, 2, 3});
        deform.UpdateEntry(20, entry, table.data());
        EXPECT_EQ(deform.IsDeformed(entry), c.deformed) << c.weight;
        // The update has consumed the change, so the flag is clear again.
        EXPECT_FALSE(deform.HasChanged());
    }

    CMetaDataDeform deform;
    deform.ResizeWeights(2);
    const uint32_t entry = deform.FindOrAddEntry(5);
    const std::vector<uint8_t> table = TableNaming({1});
    deform.UpdateEntry(30, entry, table.data());
    EXPECT_FALSE(deform.IsDeformed(entry));
    // Same frame again: not evaluated, though a weight moved since.
    deform.SetWeight(1, 0.9f);
    CMetaDataDeform::SEntry before;
    ASSERT_TRUE(deform.GetEntry(entry, before));
    deform.UpdateEntry(30, entry, table.data());
    EXPECT_FALSE(deform.IsDeformed(entry));
    // The other parity next frame sees it; the first parity still waits for its turn.
    deform.UpdateEntry(31, entry, table.data());
    EXPECT_TRUE(deform.IsDeformed(entry));
    CMetaDataDeform::SEntry after;
    ASSERT_TRUE(deform.GetEntry(entry, after));
    // Frame 31 cleared only the odd flag. The even one stays set until an even frame updates the
    // entry, so both frame sides get the new weight.
    EXPECT_EQ(after.needsUpdate[0], 1);
    EXPECT_EQ(after.needsUpdate[1], 0);
}

// One thread keeps writing weights while this one adds, updates and reads entries. The weights
// seen depend on timing, so none is checked; the final entry count is fixed, because the keys
// repeat after 16.
TEST(MetaDataDeformTest, APhysicsThreadWritingWeightsRacesNothingWithTheDraw)
{
    CMetaDataDeform deform;
    deform.ResizeWeights(8);
    const std::vector<uint8_t> table = TableNaming({0, 1, 2, 3, 4, 5, 6, 7});
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i)
            deform.SetWeight(uint32_t(i % 8), float(i % 3) * 0.05f);
    });
    for (uint32_t frame = 0; frame < 2000; ++frame)
    {
        const uint32_t entry = deform.FindOrAddEntry(frame % 16);
        deform.UpdateEntry(frame, entry, table.data());
        (void)deform.GetWeight(frame % 8);
    }
    // The writer loops until it sees this, so it must be set before join() or the join would never
    // return.
    stop = true;
    writer.join();
    EXPECT_EQ(deform.GetEntryCount(), 16u);
}

TEST(MetaDataDeformTest, TheDropListKeepsAnObjectForTwoFrames)
{
    auto held = std::make_shared<int>(5);
    std::weak_ptr<int> watch = held;
    // The list is shared by the whole program, so sizes are compared with this starting value and
    // not with zero.
    const size_t before = GetDropListSize();
    // Moving hands over the only strong reference, so from here the drop list alone keeps the
    // object alive.
    QueueForDrop(std::move(held));
    EXPECT_EQ(GetDropListSize(), before + 1);
    TickDropList();
    TickDropList();
    EXPECT_FALSE(watch.expired()) << "frames left 2 lasts two ticks";
    TickDropList();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(GetDropListSize(), before);

    CMetaDataDeformLight light;
    EXPECT_EQ(light.GetMetaDataType(), kMetaDeformLight);
    EXPECT_EQ(light.deformVectors[19], 1.0f);
    EXPECT_EQ(light.maskDraw, 1);
}

TEST(MetaDataTwoToneTest, BrightnessIsClampedTwiceTheLuminanceLessAFifth)
{
    CMetaDataTwoTone paint;
    EXPECT_EQ(paint.colour1[3], 0.0f) << "black at construction";
    paint.SetColour1(1, 1, 1);
    // Twice the luminance less 0.2 is 1.8 for white, clamped to 1. Mid grey gives 2 * 0.5 - 0.2 =
    // 0.8, and black gives -0.2, clamped to 0.
    EXPECT_FLOAT_EQ(paint.colour1[3], 1.0f);
    paint.SetColour2(0.5f, 0.5f, 0.5f);
    EXPECT_NEAR(paint.colour2[3], 0.8f, 1e-5f);
    paint.SetColour1(0, 0, 0);
    EXPECT_EQ(paint.colour1[3], 0.0f);
}

TEST(MetaPaperDollTest, RecordsAndHiddenTexturesAreFoundByPointerWideKeys)
{
    CMetaPaperDoll doll;
    EXPECT_EQ(doll.GetMetaDataType(), kMetaPaperDoll);
    EXPECT_NE(CMetaAnimateUV().GetMetaDataType(), kMetaPaperDoll);
    const uintptr_t zero = 0;
    SPaperDollLayerRecord found;
    // Lookups take the address of the key and read a full pointer from it, so a key is passed as a
    // pointer to a pointer-sized integer.
    EXPECT_FALSE(doll.FindRecord(&zero, found));
    SPaperDollLayerRecord keyless;
    doll.SetRecord(keyless);
    EXPECT_EQ(doll.GetRecordCount(), 0u) << "key 0 is ignored";

    // Two keys equal in their low 32 bits stay apart.
    const uintptr_t low = 0x1000;
    // With 64-bit pointers this is 0x100001000, whose low half equals the other key. With 32-bit
    // pointers no such pair exists, so a plainly different key is used.
    const uintptr_t high = sizeof(uintptr_t) > 4 ? (uintptr_t(1) << 32 | 0x1000) : 0x2000;
    SPaperDollLayerRecord a, b;
    // The address is only a number used as a key and must not be dereferenced. The empty deleter
    // keeps the shared pointer from freeing it.
    a.replaced = std::shared_ptr<NGraphicsEngine::ITextureBase>(
        reinterpret_cast<NGraphicsEngine::ITextureBase*>(low), [](NGraphicsEngine::ITextureBase*) {});
    b.replaced = std::shared_ptr<NGraphicsEngine::ITextureBase>(
        reinterpret_cast<NGraphicsEngine::ITextureBase*>(high), [](NGraphicsEngine::ITextureBase*) {});
    a.tint[0] = 0.25f;
    b.tint[0] = 0.75f;
    doll.SetRecord(a);
    doll.SetRecord(b);
    // Storing the first key again must change that record to 0.5 and leave the other at 0.75.
    a.tint[0] = 0.5f;
    doll.SetRecord(a);
    EXPECT_EQ(doll.GetRecordCount(), 2u) << "the same key replaces";
    ASSERT_TRUE(doll.FindRecord(&low, found));
    EXPECT_EQ(found.tint[0], 0.5f);
    ASSERT_TRUE(doll.FindRecord(&high, found));
    EXPECT_EQ(found.tint[0], 0.75f);

    doll.AddValue(high);
    EXPECT_TRUE(doll.ContainsValue(&high));
    EXPECT_FALSE(doll.ContainsValue(&low));
    EXPECT_FALSE(doll.ContainsValue(&zero));
}

class MetaDataInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NGraphicsEngine::CRenderBlockFactory::SetInstance(&factory);
        NGraphicsEngine::RegisterBuiltInRenderBlockTypes(factory);
    }
    void TearDown() override
    {
        // Frames are flipped while the factory is still registered, before the global pointer to
        // it is cleared.
        for (int i = 0; i < 3; ++i)
            CModelInstance::FlipFrame();
        NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
    }
    // The model holds plain pointers to blocks made by the factory. Each test has to destroy them
    // through the factory and then clear the list, so that the model keeps no dangling pointers.
    std::shared_ptr<CMeshModel> ModelOf(std::initializer_list<const char*> kinds)
    {
        auto model = std::make_shared<CMeshModel>();
        for (const char* kind : kinds)
            model->blocks.push_back(factory.CreateRenderBlockByName(kind));
        return model;
    }
    NGraphicsEngine::CRenderBlockFactory factory;
};

TEST_F(MetaDataInstanceTest, TheKindsFlagsChooseTheMetadata)
{
    struct SCase
    {
        std::initializer_list<const char*> kinds;
        uint32_t type; // 0: none
    };
    // In the first case the plain General block comes first and yields nothing by itself, so the
    // choice must look past it to CarPaint.
    const SCase cases[] = {
        {{"General", "CarPaint"}, kMetaDeformLight},
        {{"DeformableWindow"}, kMetaDeform},
        {{"CarPaintSimple"}, kMetaTwoTone},
        {{"SkinnedGeneral"}, 0},
        {{"General"}, 0},
    };
    for (const SCase& c : cases)
    {
        auto model = ModelOf(c.kinds);
        CModelInstance instance(model, true);
        IMetaData* meta = instance.GetMetaData();
        EXPECT_EQ(meta ? meta->GetMetaDataType() : 0u, c.type) << *c.kinds.begin();
        if (meta)
        {
            // The new instance is the only holder of its metadata.
            EXPECT_EQ(meta->referenceCount, 1u);
        }
        // With false as second argument the same model gets no metadata, whatever its blocks ask
        // for.
        CModelInstance without(model, false);
        EXPECT_EQ(without.GetMetaData(), nullptr);
        for (NGraphicsEngine::IRenderBlock* block : model->blocks)
            factory.DestroyRenderBlock(block);
        model->blocks.clear();
    }
}

TEST_F(MetaDataInstanceTest, NoOcclusionQueryWithoutSkinnedBlocksOrPaperDoll)
{
    auto model = ModelOf({"General"});
    CModelInstance instance(model, false);
    // The instance was made without metadata, so the paper doll is attached by hand. It does not
    // lead to a query by itself, as the model has no skinned block.
    instance.SetMetaData(new CMetaPaperDoll());
    instance.Submit(nullptr, nullptr, false, false);
    // A value the query would have to overwrite: a false result must leave it untouched.
    uint32_t pixels = 7;
    EXPECT_FALSE(instance.QueryOcclusion(&pixels)) << "no skinned block";
    EXPECT_EQ(pixels, 7u);
    for (NGraphicsEngine::IRenderBlock* block : model->blocks)
        factory.DestroyRenderBlock(block);
    model->blocks.clear();
}
