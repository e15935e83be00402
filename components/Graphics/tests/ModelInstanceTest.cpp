/*
 * Checks a single CModelInstance without a running engine: LOD choice, distance culling, handing
 * blocks to render passes, transforms kept per frame parity, and delayed freeing of instances and
 * meta data. The fixture builds models from stub blocks, and recording passes stand where real
 * ones would draw, so a test can see which records arrive where. Blocks are owned by the fixture
 * while meshes hold plain pointers to them, which is why teardown detaches them first. Tests that
 * need the global model manager install a local one and must clear the pointer again before it
 * goes out of scope.
 */
#include "Graphics/ModelInstance.h"
#include "Base/Debug.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/LodModel.h"
#include "Graphics/MetaData.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderPass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace NModelSystem;
using NGraphicsEngine::CRenderBlockInstance;

// The smallest block that can be submitted. Its opacity is the one property that varies, because
// that decides which of the two receivers gets the record.
class CInstanceTestBlock : public NGraphicsEngine::IRenderBlock
{
public:
    explicit CInstanceTestBlock(bool opaque) : m_opaque(opaque) {}
    NGraphicsEngine::IRenderBlockType* GetType() const override { return nullptr; }
    bool IsOpaque() const override { return m_opaque; }
    void Setup(NGraphicsEngine::SPassContext&) override {}
    void Draw(NGraphicsEngine::SPassContext&, CRenderBlockInstance&) override {}

private:
    bool m_opaque;
};

// Keeps what reaches it instead of filing it for a draw.
class CInstanceRecordingPass : public NGraphicsEngine::CRenderPass
{
public:
    CInstanceRecordingPass() : CRenderPass(1) {}
    // The two overrides separate the routes: opaque records arrive here with their depth flags,
    // the others through AddInstanceToPass. The stored pointers belong to the submitting instance,
    // so they must not be used after it is gone.
    void AddInstance(CRenderBlockInstance* record, bool toDepth, bool toDepthVelocity) override
    {
        opaque.push_back(record);
        depth = toDepth;
        depthVelocity = toDepthVelocity;
    }
    void AddInstanceToPass(CRenderBlockInstance* record) override { other.push_back(record); }

    std::vector<CRenderBlockInstance*> opaque, other;
    bool depth = false, depthVelocity = false;
};

// Reports its own destruction through a reference, so the flag has to be declared before the
// object and outlive the flips that free it.
class CInstanceCountedMetaData : public IMetaData
{
public:
    explicit CInstanceCountedMetaData(bool& destroyed) : m_destroyed(destroyed) {}
    ~CInstanceCountedMetaData() override { m_destroyed = true; }
    uint32_t GetMetaDataType() const override { return 0x10; }

private:
    bool& m_destroyed;
};

namespace
{
// A mesh model whose LOD 0 holds the given blocks (owned by the fixture).
std::shared_ptr<CMeshModel> MakeMesh(const std::vector<NGraphicsEngine::IRenderBlock*>& blocks)
{
    auto mesh = std::make_shared<CMeshModel>();
    mesh->blocks = blocks;
    for (int axis = 0; axis < 3; ++axis)
    {
        mesh->boundsMin[axis] = -1.0f;
        mesh->boundsMax[axis] = 1.0f;
    }
    return mesh;
}
} // namespace

class ModelInstanceTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Blocks belong to the test, not to the mesh models.
        for (auto& mesh : meshes)
            mesh->blocks.clear();
        // A queued instance or released meta data needs two rounds to go away, so three rounds
        // clear whatever the test left behind.
        for (int i = 0; i < 3; ++i)
        {
            CModelInstance::ProcessDeleteQueue();
            CModelInstance::FlipFrame();
        }
        NGraphicsEngine::FlushInstanceReleases();
        NGraphicsEngine::FlushInstanceReleases();
    }

    // A model of `lods` LODs, each a mesh of `blocksPerLod` opaque blocks.
    std::shared_ptr<CModel> MakeLodModel(int lods, int blocksPerLod = 1)
    {
        auto model = std::make_shared<TLodModel<CSharedLodModelPolicy>>();
        for (int i = 0; i < lods; ++i)
            model->SetLod(i, Mesh(blocksPerLod, true));
        // Done after the last SetLod so that the bounds cover the LODs just added; the distance
        // test below relies on them being -1 to 1.
        model->UpdateBounds();
        return model;
    }

    std::shared_ptr<CMeshModel> Mesh(int count, bool opaque)
    {
        std::vector<NGraphicsEngine::IRenderBlock*> list;
        for (int i = 0; i < count; ++i)
        {
            // Growing the vector moves the owning pointers and not the blocks themselves, so
            // addresses already handed to earlier meshes stay valid.
            blocks.push_back(std::make_unique<CInstanceTestBlock>(opaque));
            list.push_back(blocks.back().get());
        }
        meshes.push_back(MakeMesh(list));
        return meshes.back();
    }

    std::vector<std::unique_ptr<CInstanceTestBlock>> blocks;
    std::vector<std::shared_ptr<CMeshModel>> meshes;
};

namespace
{
CMatrix4f Translation(float x, float y, float z)
{
    CMatrix4f matrix;
    matrix.SetTranslation(CVector3f(x, y, z));
    return matrix;
}
} // namespace

TEST_F(ModelInstanceTest, NewInstanceStartsWithTheDocumentedState)
{
    const int before = CModelInstance::GetLiveCount();
    {
        CModelInstance instance(MakeLodModel(1));
        EXPECT_EQ(instance.flags, 0x1ED);
        EXPECT_EQ(instance.lod, 0);
        // No record storage exists before the first Submit, which sizes it to the number of
        // blocks.
        EXPECT_EQ(instance.recordCapacity, 0);
        EXPECT_EQ(instance.lodDistanceOverride, -1.0f);
        EXPECT_EQ(instance.GetAlpha(), 255);
        EXPECT_EQ(CModelInstance::GetLiveCount(), before + 1);
    }
    EXPECT_EQ(CModelInstance::GetLiveCount(), before);
}

TEST_F(ModelInstanceTest, LodChoiceFollowsTheDistanceTable)
{
    struct SCase
    {
        int lods;
        float scale;
        float distance;
        int lod;
        int fraction;
    };
    // The table is entered with (distance / scale) squared. For the second row (300 / 10) squared
    // is 900, which lies between the points 625 and 2500, so the value is 2 + 275 / 1875 = 2.147:
    // LOD 2, with 0.147 scaled to a byte as 37. When the value is clamped to the last LOD, the
    // fraction is 0.
    const SCase cases[] = {
        {5, 1.0f, 5.0f, 0, 64},    // value 0.25
        {5, 10.0f, 300.0f, 2, 37}, // x = 900: 2 + 275 / 1875
        {2, 1.0f, 1000.0f, 1, 0},  // clamped to the last LOD
        {5, -1.0f, 25.0f, 2, 0},   // -1 means 1: the third step at 25
        {5, 1.0f, 500.0f, 4, 0},   // value 5 clamps to n - 1
    };
    for (const SCase& c : cases)
    {
        CModelInstance instance(MakeLodModel(c.lods));
        instance.flags |= CModelInstance::kLodFromPivot;
        instance.ComputeLod(c.scale, CVector3f(c.distance, 0, 0));
        EXPECT_EQ(instance.lod, c.lod) << c.distance;
        EXPECT_EQ(instance.lodFraction, c.fraction) << c.distance;
        EXPECT_TRUE(instance.flags & CModelInstance::kLodChosen);
    }
}

TEST_F(ModelInstanceTest, LodDistanceComesFromCentreBoundsOrPivot)
{
    CModelInstance instance(MakeLodModel(5));
    const CMatrix4f at = Translation(100, 0, 0);
    instance.SetTransformTeleport(&at);
    // The pivot is the default; without it the bounds -1..1 moved to x 99..101.
    EXPECT_FLOAT_EQ(instance.GetLodDistanceSquared(CVector3f(0, 0, 0)), 100.0f * 100.0f);
    instance.flags &= uint16_t(~CModelInstance::kLodFromPivot);
    EXPECT_FLOAT_EQ(instance.GetLodDistanceSquared(CVector3f(0, 0, 0)), 99.0f * 99.0f);
    // The viewpoint lies inside the moved box, so the distance is zero and not the distance to a
    // face.
    EXPECT_FLOAT_EQ(instance.GetLodDistanceSquared(CVector3f(100.5f, 0, 0)), 0.0f);
    // A set centre takes over from the bounds: the squared distance to (0, 3, 4) is 9 + 16 = 25.
    instance.SetLodCentre(CVector3f(0, 3, 4));
    EXPECT_FLOAT_EQ(instance.GetLodDistanceSquared(CVector3f(0, 0, 0)), 25.0f);
}

TEST_F(ModelInstanceTest, LodBiasClampsToTheLastLod)
{
    CModelInstance instance(MakeLodModel(3));
    // Three LODs end at index 2. A bias of 3.0 lands on that index with fraction 0, while 2.999
    // reaches the same LOD from below with the fraction nearly full, so the two cases differ in
    // fraction alone.
    instance.SetLodBias(3.0f);
    EXPECT_EQ(instance.lod, 2);
    EXPECT_EQ(instance.lodFraction, 0);
    instance.SetLodBias(2.999f);
    EXPECT_EQ(instance.lod, 2);
    EXPECT_EQ(instance.lodFraction, 255);
}

TEST_F(ModelInstanceTest, ForceLodZeroSwitchOverridesDistance)
{
    CModelManager manager;
    // The switch is read at each ComputeLod, so the same instance and viewpoint give LOD 0 and
    // then LOD 4 once it is off.
    CModelManager::SetInstance(&manager);
    manager.forceLod0 = 1;
    CModelInstance instance(MakeLodModel(5));
    instance.ComputeLod(1.0f, CVector3f(400, 0, 0));
    EXPECT_EQ(instance.lod, 0);
    manager.forceLod0 = 0;
    instance.ComputeLod(1.0f, CVector3f(400, 0, 0));
    EXPECT_EQ(instance.lod, 4);
    CModelManager::SetInstance(nullptr);
}

TEST_F(ModelInstanceTest, PrepareLodWritesTheNextSlotOnlyForVisibleAutomaticInstances)
{
    CModelInstance instance(MakeLodModel(5));
    instance.flags |= CModelInstance::kLodFromPivot;
    // The choice is made for the frame to come, so it goes into the slot of the opposite parity to
    // the current frame.
    const uint32_t next = (NGraphicsEngine::GetGraphicsFrameCounter() + 1) & 1;
    instance.flags &= uint16_t(~CModelInstance::kAutomaticLod);
    instance.PrepareLod(CVector3f(30, 0, 0));
    // The qualified name reaches the two-slot array of the base; plain lod would be the instance's
    // own single value. Without the automatic bit the slot reads 255, and with it a distance of 30
    // gives 900, which is LOD 2.
    EXPECT_EQ(instance.SRenderInstanceData::lod[next], 255);
    instance.flags |= CModelInstance::kAutomaticLod;
    instance.PrepareLod(CVector3f(30, 0, 0));
    EXPECT_EQ(instance.SRenderInstanceData::lod[next], 2);
}

TEST_F(ModelInstanceTest, AlphaTruncates)
{
    CModelInstance instance(MakeLodModel(1));
    // 0.999 * 255 is 254.745, which rounding would turn into 255.
    instance.SetAlpha(0.999f);
    EXPECT_EQ(instance.GetAlpha(), 254);
    instance.SetAlpha(1.0f);
    EXPECT_EQ(instance.GetAlpha(), 255);
}

TEST_F(ModelInstanceTest, DistanceCullingOneStepAfterTheLastLod)
{
    CModelManager manager;
    CModelManager::SetInstance(&manager);
    CModelInstance instance(MakeLodModel(1));
    instance.flags |= CModelInstance::kLodFromPivot;
    instance.lodScale = 1.0f;
    // With one LOD at scale 1 the limit is a distance of 10, inclusive: 100 / 100 is exactly 1 and
    // is drawn, 10.5 gives 110.25 / 100 and is culled.
    EXPECT_TRUE(instance.UpdateVisibility(CVector3f(10.0f, 0, 0)));
    EXPECT_FALSE(instance.UpdateVisibility(CVector3f(10.5f, 0, 0)));
    EXPECT_FALSE(instance.flags & CModelInstance::kDrawn);
    manager.noDistanceCulling = 1;
    EXPECT_TRUE(instance.UpdateVisibility(CVector3f(10.5f, 0, 0)));
    CModelManager::SetInstance(nullptr);

    // From here no manager is installed, so the check has to work without one. A cleared visible
    // bit wins even at distance 0, and a model without LODs is refused before its flags are
    // touched.
    instance.flags &= uint16_t(~CModelInstance::kVisible);
    EXPECT_FALSE(instance.UpdateVisibility(CVector3f(0, 0, 0)));

    CModelInstance empty(std::make_shared<CModel>());
    const uint16_t flags = empty.flags;
    EXPECT_FALSE(empty.UpdateVisibility(CVector3f(0, 0, 0)));
    EXPECT_EQ(empty.flags, flags);
}

TEST_F(ModelInstanceTest, SubmitSendsEachRecordToExactlyOneReceiver)
{
    blocks.push_back(std::make_unique<CInstanceTestBlock>(true));
    blocks.push_back(std::make_unique<CInstanceTestBlock>(false));
    auto model = MakeMesh({blocks[0].get(), blocks[1].get()});
    meshes.push_back(model);
    CModelInstance instance(model);
    CInstanceRecordingPass a, b;
    // The first pass takes opaque blocks and the second takes the rest, in block order. The record
    // points back to its instance as render data, which is how a draw finds transforms and alpha.
    instance.Submit(&a, &b, true, false);
    ASSERT_EQ(a.opaque.size(), 1u);
    ASSERT_EQ(b.other.size(), 1u);
    EXPECT_TRUE(a.depth);
    EXPECT_EQ(a.opaque[0]->GetRenderBlock(), blocks[0].get());
    EXPECT_EQ(a.opaque[0]->GetRenderData(), &instance);
    EXPECT_EQ(b.other[0]->GetRenderBlock(), blocks[1].get());
    EXPECT_EQ(instance.blockCount, 2);

    // Below full opacity even the opaque block goes to B; without B it is not drawn.
    instance.SetAlpha(0.5f);
    CInstanceRecordingPass a2, b2;
    instance.Submit(&a2, &b2, false, false);
    EXPECT_TRUE(a2.opaque.empty());
    EXPECT_EQ(b2.other.size(), 2u);
    CInstanceRecordingPass a3;
    instance.Submit(&a3, nullptr, false, false);
    EXPECT_TRUE(a3.opaque.empty());
    EXPECT_EQ(instance.recordCapacity, 2); // no regrowth for the same count
}

TEST_F(ModelInstanceTest, LodOverTheBlockLimitDrawsTheFirst255AndSaysSoOnce)
{
    std::vector<std::string> lines;
    // A lambda passed as a plain function pointer cannot capture, so it reaches the local list
    // through this static pointer. The sink is cleared before the list goes out of scope.
    static std::vector<std::string>* sink;
    sink = &lines;
    SetDebugSink([](const char* text) { sink->emplace_back(text); });
    auto model = Mesh(300, true);
    CModelInstance first(model), second(model);
    CInstanceRecordingPass a;
    first.Submit(&a, nullptr, false, false);
    first.Submit(&a, nullptr, false, false);
    second.Submit(&a, nullptr, false, false);
    SetDebugSink(nullptr);
    EXPECT_EQ(first.blockCount, 255);
    EXPECT_EQ(first.recordCapacity, 255);
    EXPECT_EQ(a.opaque.size(), 3u * 255u);
    EXPECT_EQ(a.opaque[254]->GetRenderBlock(), blocks[254].get());
    // Three submits from two instances give one message, so the once-only mark cannot be kept per
    // instance.
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(ModelInstanceTest, LodSlotsWithGapsCountAsConsecutiveLods)
{
    auto model = std::make_shared<TLodModel<CSharedLodModelPolicy>>();
    model->SetLod(0, Mesh(1, true));
    model->SetLod(3, Mesh(2, true));
    ASSERT_EQ(model->GetLodCount(), 2);
    CModelInstance instance(model);
    // LOD 1 here means the second filled slot, which is slot 3 with its two blocks; a lookup by
    // slot number would find slot 1 empty.
    instance.SetLodBias(1.0f);
    CInstanceRecordingPass a;
    instance.Submit(&a, nullptr, false, false);
    EXPECT_EQ(a.opaque.size(), 2u);
}

TEST_F(ModelInstanceTest, TransformsFollowFrameParity)
{
    CModelInstance instance(MakeLodModel(1));
    const uint32_t frame = NGraphicsEngine::GetGraphicsFrameCounter();
    const CMatrix4f first = Translation(1, 0, 0);
    const CMatrix4f second = Translation(2, 0, 0);
    // A teleport writes both parity slots, so there is no movement between the frames.
    // SetTransform writes the current slot alone and leaves the old place in the other one and in
    // previousWorld.
    instance.SetTransformTeleport(&first);
    EXPECT_EQ(instance.world[0].GetTranslation().x, 1.0f);
    EXPECT_EQ(instance.world[1].GetTranslation().x, 1.0f);
    instance.SetTransform(second);
    EXPECT_EQ(instance.world[frame & 1].GetTranslation().x, 2.0f);
    EXPECT_EQ(instance.world[(frame - 1) & 1].GetTranslation().x, 1.0f);
    EXPECT_EQ(instance.previousWorld.GetTranslation().x, 1.0f);
    // The cast selects the pointer overload; a null matrix leaves the transform as it was.
    instance.SetTransform(static_cast<const CMatrix4f*>(nullptr));
    EXPECT_EQ(instance.world[frame & 1].GetTranslation().x, 2.0f);
}

TEST_F(ModelInstanceTest, MetaDataIsFreedAtTheSecondFlipAfterItsLastRelease)
{
    bool destroyed = false;
    // Nothing here deletes this object: its lifetime rests on the reference count. The instances a
    // and b raise it to 2, b lets go, and the destructor of a gives up the last reference at the
    // end of the scope.
    auto* metaData = new CInstanceCountedMetaData(destroyed);
    {
        CModelInstance a(MakeLodModel(1)), b(MakeLodModel(1));
        a.SetMetaData(metaData);
        a.SetMetaData(metaData); // already attached: no count change
        b.SetMetaData(metaData);
        EXPECT_EQ(metaData->referenceCount, 2u);
        b.SetMetaData(nullptr);
        EXPECT_EQ(metaData->referenceCount, 1u);
    }
    EXPECT_FALSE(destroyed);
    CModelInstance::FlipFrame();
    EXPECT_FALSE(destroyed);
    CModelInstance::FlipFrame();
    EXPECT_TRUE(destroyed);
}

TEST_F(ModelInstanceTest, QueuedInstanceLivesThroughTwoUpdates)
{
    const int before = CModelInstance::GetLiveCount();
    auto instance = std::make_unique<CModelInstance>(MakeLodModel(1));
    CInstanceRecordingPass a;
    instance->Submit(&a, nullptr, false, false);
    CModelInstance::QueueDelete(std::move(instance));
    EXPECT_EQ(CModelInstance::GetLiveCount(), before + 1);
    // A round is process, then flip. The first leaves the queued instance alive, since records
    // from its last Submit may still be in use, and the second frees it.
    CModelInstance::ProcessDeleteQueue();
    CModelInstance::FlipFrame();
    EXPECT_EQ(CModelInstance::GetLiveCount(), before + 1);
    CModelInstance::ProcessDeleteQueue();
    CModelInstance::FlipFrame();
    EXPECT_EQ(CModelInstance::GetLiveCount(), before);
}
