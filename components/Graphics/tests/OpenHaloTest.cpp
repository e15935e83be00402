// The Open and Halo kinds and render objects.
#include "Base/Stream.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/Model.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockHalo.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderBlockOpen.h"
#include "Graphics/RenderObject.h"
#include "Graphics/RenderPass.h"
#include "ModelWriter.h"
#include "RenderTestKind.h"
#include "TestSupport/Diagnostics.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace NGraphicsEngine;

namespace NOpenHaloTest
{
// Counts calls whose kind and first two values all match. What a and b hold depends on the kind:
// for a draw the primitive type and the number of primitives, for a render state the state and its
// value.
uint32_t CountDeviceCalls(const std::vector<NPlatform::SDeviceCall>& calls, NPlatform::EDeviceCall kind,
                          uint32_t a, uint32_t b)
{
    uint32_t count = 0;
    for (const NPlatform::SDeviceCall& call : calls)
        count += call.call == kind && call.a == a && call.b == b ? 1 : 0;
    return count;
}

// The value a render state had when the first draw call came.
uint32_t StateAtDraw(const std::vector<NPlatform::SDeviceCall>& calls, uint32_t state, uint32_t before)
{
    // Returned as it stands when the state is never set ahead of the draw. Callers pass 99, which
    // no test expects, so an unset state fails the check.
    uint32_t value = before;
    for (const NPlatform::SDeviceCall& call : calls)
    {
        // Only states set ahead of the first draw affect it. Among those, a later setting of the
        // same state replaces an earlier one.
        if (call.call == NPlatform::EDeviceCall::Draw || call.call == NPlatform::EDeviceCall::DrawIndexed)
            break;
        if (call.call == NPlatform::EDeviceCall::RenderState && call.a == state)
            value = call.b;
    }
    return value;
}

// A quad of six indices whose corners span low to high.
void AddQuad(CGenericRenderBlock& block, const float low[3], const float high[3])
{
    const auto base = uint16_t(block.vertices.size());
    for (int corner = 0; corner < 4; ++corner)
    {
        SGenericVertex v{};
        // Bit 0 of the corner picks x and z, bit 1 picks y. Corner 0 is all low and corner 3 all
        // high, so the two are opposite ends of the quad's diagonal.
        v.position[0] = (corner & 1) ? high[0] : low[0];
        v.position[1] = (corner & 2) ? high[1] : low[1];
        v.position[2] = (corner & 1) ? high[2] : low[2];
        v.uv0[0] = (corner & 1) ? 1.0f : 0.0f;
        v.uv0[1] = (corner & 2) ? 1.0f : 0.0f;
        v.colour[0] = 1.0f;
        v.colour[3] = 0.5f;
        block.vertices.push_back(v);
    }
    // Two triangles, 0 1 3 and 0 3 2, share the diagonal. The six indices form the group that
    // BuildHaloVertices turns into one sprite.
    for (uint16_t i : {0, 1, 3, 0, 3, 2})
        block.indices.push_back(uint16_t(base + i));
}

TEST(HaloBuildTest, QuadsCollapseToTheirCentreWithTheirSize)
{
    CGenericRenderBlock generic;
    const float origin[3] = {0, 0, 0}, ten[3] = {10, 10, 10};
    const float far[3] = {20, 20, 20}, farther[3] = {52, 20, 20};
    AddQuad(generic, origin, ten);
    AddQuad(generic, far, farther); // diagonal 32: 256, held at 255
    // The corners of a group get the quad's centre as their position and eight times its diagonal
    // as a size byte. From 0 to 10 on all axes the diagonal is 17.32, so 138.56 is cut to 138.
    // Corner 3 is centred at 5 and keeps its own u of 1, stored as 255.
    const std::vector<SHaloVertex> halos = BuildHaloVertices(generic);
    ASSERT_EQ(halos.size(), 8u);
    EXPECT_EQ(halos[0].uvSize[2], 138);
    EXPECT_EQ(halos[0].uvSize[3], 138);
    EXPECT_EQ(halos[3].centre[0], 5.0f);
    EXPECT_EQ(halos[3].uvSize[0], 255);
    EXPECT_EQ(halos[3].colour[0], 255);
    EXPECT_EQ(halos[3].colour[3], 127);
    EXPECT_EQ(halos[4].uvSize[2], 255);

    // A trailing part of a group is left alone; a group naming a vertex past
    // the list is skipped with a message, the groups around it still built.
    NTest::CDiagnostics diagnostics;
    CGenericRenderBlock broken;
    AddQuad(broken, origin, ten);
    // One whole group of six with a bad index, between two good ones; the 5, 6 added last are too
    // few to form a group. The second quad still starts at vertex 4, because the bad group added
    // indices but no vertices.
    broken.indices.insert(broken.indices.end(), {0, 1, 2, 3, 99, 0});
    AddQuad(broken, far, farther);
    broken.indices.insert(broken.indices.end(), {5, 6});
    const std::vector<SHaloVertex> kept = BuildHaloVertices(broken);
    EXPECT_EQ(kept[0].uvSize[2], 138);
    EXPECT_EQ(kept[4].uvSize[2], 255);
    EXPECT_NE(diagnostics.Text().find("names a vertex past"), std::string::npos);
}

TEST(HaloBuildTest, BothKindsRefuseIndicesPastTheirVertices)
{
    NTest::CDiagnostics diagnostics;
    CGenericRenderBlock generic;
    generic.MakeBox(1, 1, 1, 1);
    // The box has eight vertices, so 8 is the first index past them. Unlike BuildHaloVertices,
    // which skips only the bad group, CreateFromGeneric refuses the whole block and leaves its
    // counts at 0.
    generic.indices[7] = 8;
    CRenderBlockOpen open;
    CRenderBlockHalo halo;
    EXPECT_FALSE(open.CreateFromGeneric(generic));
    EXPECT_FALSE(halo.CreateFromGeneric(generic));
    EXPECT_EQ(open.GetIndexCount(), 0u);
    EXPECT_EQ(halo.GetVertexCount(), 0u);
    generic.indices[7] = 7;
    EXPECT_TRUE(open.CreateFromGeneric(generic));
    EXPECT_TRUE(halo.CreateFromGeneric(generic));
    EXPECT_EQ(halo.GetVertexCount(), 8u);
}

TEST(HaloBuildTest, HaloBodiesReadWithTheirVersion)
{
    NTest::CDiagnostics diagnostics;
    NModelTool::SMeshBody body;
    // A halo vertex takes 20 bytes, or five 4-byte words, so three vertices need 15 words.
    body.stride = 20;
    body.vertexWords.assign(5 * 3, 0.0f);
    body.indices = {0, 1, 2};
    CRenderBlockHalo halo;
    {
        const std::vector<uint8_t> bytes = NModelTool::WriteMeshBody(body);
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "halo");
        ASSERT_TRUE(halo.Read(stream));
        EXPECT_EQ(halo.GetVertexCount(), 3u);
        EXPECT_EQ(halo.GetIndexCount(), 3u);
    }
    body.indices = {0, 1, 3};
    body.version = 0;
    // In the first round version 1 is refused with the message checked below. In the second,
    // version 0 is right, and only index 3, past the three vertices, can make the read fail.
    for (bool badVersion : {true, false})
    {
        body.version = badVersion ? 1 : 0;
        const std::vector<uint8_t> bytes = NModelTool::WriteMeshBody(body);
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "halo");
        EXPECT_FALSE(halo.Read(stream)) << badVersion;
    }
    EXPECT_NE(diagnostics.Text().find("Error: Wrong version number when reading an object of type Halo."),
              std::string::npos);
}

// The camp's lantern reads through the kinds as a post and one glow sprite.
TEST(HaloBuildTest, TheSampleLanternIsAPostAndOneGlowSprite)
{
    NTest::CDiagnostics diagnostics;
    CRenderBlockFactory factory;
    CRenderBlockFactory::SetInstance(&factory);
    RegisterBuiltInRenderBlockTypes(factory);
    {
        // The inner scope ends the model before the factory pointer is cleared and the factory
        // itself goes.
        const std::vector<uint8_t> bytes = NModelTool::SampleLanternModel();
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "lantern.rbm");
        NModelSystem::CMeshModel model;
        ASSERT_EQ(NModelSystem::CModel::ReadLod(model, stream), 1);
        ASSERT_EQ(model.blocks.size(), 2u);
        const auto* halo = dynamic_cast<const CRenderBlockHalo*>(model.blocks[1]);
        ASSERT_NE(halo, nullptr);
        EXPECT_EQ(halo->GetVertexCount(), 4u);
        EXPECT_EQ(halo->GetIndexCount(), 6u);
    }
    CRenderBlockFactory::SetInstance(nullptr);
    EXPECT_EQ(diagnostics.Text().find("Error"), std::string::npos) << diagnostics.Text();
}

// An engine that records the blocks handed to it.
class CRecordingEngine : public IRenderEngine
{
public:
    // Notes the block, then lets the base class carry on with the release, so recording does not
    // change what happens to it.
    void QueueRenderBlockRelease(IRenderBlock* block) override
    {
        queued.push_back(block);
        IRenderEngine::QueueRenderBlockRelease(block);
    }
    std::vector<IRenderBlock*> queued;
};

// Adds one to the caller's counter on destruction, so a test can see the moment a block goes. The
// counter is held by reference and must outlive the block.
class CCountedOpen : public CRenderBlockOpen
{
public:
    explicit CCountedOpen(int& destroyed) : m_destroyed(destroyed) {}
    ~CCountedOpen() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

TEST(RenderObjectTest, ReleaseQueuesWhatExistsAndSetUpGivesFreshParts)
{
    // Records an earlier test left queued go first, or the count below would
    // drop by them too.
    FlushInstanceReleases();
    FlushInstanceReleases();
    const int liveBefore = GetLiveInstanceCount();
    {
        CRecordingEngine engine;
        IRenderEngine::SetInstance(&engine);
        SRenderObject object;
        InitRenderObject(object);
        ASSERT_NE(object.instance, nullptr);
        ASSERT_NE(dynamic_cast<CRenderBlockOpen*>(object.block), nullptr);
        EXPECT_EQ(object.instance->GetRenderData(), &object.data);
        EXPECT_EQ(object.instance->GetRenderBlock(), object.block);

        CRenderBlockInstance* firstInstance = object.instance;
        IRenderBlock* firstBlock = object.block;
        InitRenderObject(object); // a rebuild: the old block goes to the deferred release
        EXPECT_NE(object.instance, firstInstance);
        EXPECT_NE(object.block, firstBlock);
        EXPECT_EQ(engine.queued, std::vector<IRenderBlock*>{firstBlock});
        // The rebuild hands only the old block to the engine. The old instance is queued here, or
        // the live count at the end would stay one too high.
        QueueInstanceRelease(firstInstance);

        engine.queued.clear();
        // Takes the block away by hand so that the release finds only an instance. The instance
        // has its own pointer to the block, which is cleared as well, since it would otherwise
        // name a deleted object.
        delete object.block;
        object.block = nullptr;
        object.instance->SetRenderBlock(nullptr);
        ReleaseRenderBlockInstance(object);
        EXPECT_TRUE(engine.queued.empty()); // only the instance
        EXPECT_EQ(object.instance, nullptr);
        IRenderEngine::SetInstance(nullptr);
    }
    // Without an engine nothing can draw the block: it goes at once.
    int destroyed = 0;
    SRenderObject orphan;
    InitRenderObject(orphan);
    // Swaps in a block that counts its destruction, because a plain one would leave nothing to
    // check once deleted.
    delete orphan.block;
    orphan.block = new CCountedOpen(destroyed);
    ReleaseRenderBlockInstance(orphan);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(orphan.block, nullptr);
    FlushInstanceReleases();
    FlushInstanceReleases();
    EXPECT_EQ(GetLiveInstanceCount(), liveBefore);
}

class OpenDrawTest : public TextureManagerFixture
{
protected:
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        // A failed ASSERT_ in the base SetUp returns only from that function, so the rest of this
        // one has to be held back by hand.
        if (HasFatalFailure())
            return;
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        CShaderFactory::GetInstance()->SetRoot("");
        Start();
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
    }
    void TearDown() override
    {
        instances.reset();
        CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    // The camera at (x, 0, 5) looking down -z; the block's world at the origin.
    void Frame(IRenderBlock& block, float cameraX = 0.0f)
    {
        CMatrix4f world;
        world.SetTranslation(CVector3f(cameraX, 0, 5));
        cameras->GetActiveCamera().SetWorld(world);
        cameras->Update();
        instances->data.world[0] = CMatrix4f();
        instances->data.world[1] = CMatrix4f();
        // The instance only waits in the pass here; EndFrame draws it, so the camera and world
        // matrices have to be set by now.
        RenderEngine().GetDefaultRenderPass()->AddInstance(instances->Make(&block), false, false);
        engine->EndFrame();
    }
    std::vector<NPlatform::SDeviceCall> RecordFrame(IRenderBlock& block, float cameraX = 0.0f)
    {
        device->SetRecording(true);
        // Drops calls from earlier frames, so the counts and states cover this frame alone.
        device->ClearRecord();
        Frame(block, cameraX);
        device->SetRecording(false);
        return device->GetRecord();
    }
    std::unique_ptr<CRenderBlockOpen> MakeBox(uint32_t sortKey)
    {
        CGenericRenderBlock generic;
        generic.MakeBox(1, 1, 1, 1);
        generic.sortKey = sortKey;
        auto block = std::make_unique<CRenderBlockOpen>();
        EXPECT_TRUE(block->CreateFromGeneric(generic));
        block->cameraAttached = 0;
        return block;
    }

    CRenderBlockFactory factory;
    std::unique_ptr<STestInstances> instances = std::make_unique<STestInstances>();
};

TEST_F(OpenDrawTest, StateOverridesApplyOnlyWhileSwitchedOn)
{
    using namespace NPlatform;
    struct SCase
    {
        bool blendSwitch;
        uint32_t blendOn;
        uint32_t expectedEnable;
        uint32_t expectedDest;
    };
    // The stored destination factor follows the alpha blend switch. With the switch off, the
    // stored D3DBLEND_ONE is ignored and the kind's factor stays; with it on, the stored factor is
    // set even when blending itself is turned off.
    const SCase cases[] = {
        {false, 1, 1, D3DBLEND_INVSRCALPHA}, // the kind's blending
        {true, 1, 1, D3DBLEND_ONE},          // additive
        {true, 0, 0, D3DBLEND_ONE},          // blending off
    };
    for (const SCase& c : cases)
    {
        std::unique_ptr<CRenderBlockOpen> box = MakeBox(3);
        box->SetState(CRenderBlockOpen::E_ALPHA_BLEND, c.blendSwitch, c.blendOn);
        box->stateValues[CRenderBlockOpen::E_DEST_BLEND] = D3DBLEND_ONE;
        box->SetState(CRenderBlockOpen::E_DEPTH_TEST, true, 1);
        const std::vector<SDeviceCall> calls = RecordFrame(*box);
        EXPECT_EQ(StateAtDraw(calls, D3DRS_ALPHABLENDENABLE, 99), c.expectedEnable) << c.blendSwitch;
        EXPECT_EQ(StateAtDraw(calls, D3DRS_DESTBLEND, 99), c.expectedDest) << c.blendSwitch;
        EXPECT_EQ(StateAtDraw(calls, D3DRS_ZENABLE, 99), 1u);
        EXPECT_EQ(StateAtDraw(calls, D3DRS_ZWRITEENABLE, 99), 0u); // the kind's, switch 0 clear
    }
}

TEST_F(OpenDrawTest, SortKeyZeroDrawsTheVerticesAsAList)
{
    using namespace NPlatform;
    for (uint32_t key : {0u, 3u})
    {
        std::unique_ptr<CRenderBlockOpen> box = MakeBox(key);
        const std::vector<SDeviceCall> calls = RecordFrame(*box);
        // Key 0 leaves the indices out: the box's eight vertices hold 8 / 3 = 2 whole triangles.
        // Key 3 uses the indices and draws all 12 triangles of the box.
        EXPECT_EQ(CountDeviceCalls(calls, EDeviceCall::Draw, D3DPT_TRIANGLELIST, 2), key == 0 ? 1u : 0u);
        EXPECT_EQ(CountDeviceCalls(calls, EDeviceCall::DrawIndexed, D3DPT_TRIANGLELIST, 12),
                  key == 0 ? 0u : 1u);
    }
}

TEST_F(OpenDrawTest, CameraAttachedBlocksKeepTheirScreenPlace)
{
    std::unique_ptr<CRenderBlockOpen> box = MakeBox(3);
    // Returns a copy of the first 16 vertex constants as the frame left them, because the next
    // frame writes over them.
    auto clipAt = [&](float cameraX) {
        Frame(*box, cameraX);
        std::vector<float> clip(device->GetVertexConstants(), device->GetVertexConstants() + 16);
        return clip;
    };
    // An attached block moves with the camera, so going from x = 0 to x = 40 leaves the matrix the
    // same up to float error.
    box->cameraAttached = 1;
    const std::vector<float> near = clipAt(0.0f);
    const std::vector<float> moved = clipAt(40.0f);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(near[i], moved[i], 1e-4) << i;
    box->cameraAttached = 0;
    // Element 12 is the x translation, so it differs once the block stays behind in the world.
    EXPECT_NE(clipAt(0.0f)[12], clipAt(40.0f)[12]);

    // Clip-space vertices get the identity.
    box->clipSpace = 1;
    // The camera is at 7 on x, so a zero in element 12 shows that its position is left out.
    const std::vector<float> identity = clipAt(7.0f);
    EXPECT_EQ(identity[0], 1.0f);
    EXPECT_EQ(identity[5], 1.0f);
    EXPECT_EQ(identity[12], 0.0f);
}

TEST_F(OpenDrawTest, HalosDrawAdditivelyAndNeverIntoShadowMaps)
{
    using namespace NPlatform;
    CGenericRenderBlock generic;
    const float low[3] = {-0.5f, -0.5f, 0}, high[3] = {0.5f, 0.5f, 0};
    AddQuad(generic, low, high);
    CRenderBlockHalo halo;
    ASSERT_TRUE(halo.CreateFromGeneric(generic));
    // The normal pass comes first and shows that this halo does draw, two triangles from its six
    // indices, so the empty record further down is due to the shadow flag.
    const std::vector<SDeviceCall> calls = RecordFrame(halo);
    EXPECT_EQ(CountDeviceCalls(calls, EDeviceCall::DrawIndexed, D3DPT_TRIANGLELIST, 2), 1u);
    EXPECT_EQ(StateAtDraw(calls, D3DRS_DESTBLEND, 99), uint32_t(D3DBLEND_ONE));

    SPassContext shadow;
    shadow.deviceContext = context;
    shadow.flags = kContextShadow;
    // Made before recording starts, so the record holds only what Bind and Draw send.
    CRenderBlockInstance* instance = instances->Make(&halo);
    device->SetRecording(true);
    device->ClearRecord();
    GetHaloRenderBlockType()->Bind(shadow);
    halo.Draw(shadow, *instance);
    device->SetRecording(false);
    EXPECT_TRUE(device->GetRecord().empty());
}
} // namespace NOpenHaloTest
