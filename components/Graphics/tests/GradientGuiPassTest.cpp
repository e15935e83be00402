// The gradient backdrop and the GUI pass's order, clears and state changes.
#include "Graphics/GradientPass.h"
#include "Graphics/GuiPass.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockKinds.h"
#include "RenderTestKind.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NGraphicsEngine;

namespace NGradientGuiPassTest
{
// Counts the recorded calls of one kind whose first argument matches, which for a render state
// call is the state being set.
uint32_t CountGuiStateCalls(const std::vector<NPlatform::SDeviceCall>& calls, NPlatform::EDeviceCall kind,
                            uint32_t a)
{
    uint32_t count = 0;
    for (const NPlatform::SDeviceCall& call : calls)
        count += call.call == kind && call.a == a ? 1 : 0;
    return count;
}

// A byte value as the sRGB-encoding write stores it.
float SrgbByte(float byte)
{
    // The byte is taken as a linear value: 138 is 0.541 of the range and is stored as about 194.
    const float linear = byte / 255.0f;
    const float encoded =
        linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return encoded * 255.0f;
}

// A quad block that notes its name when drawn.
class CNamedQuad : public CTestQuadBlock
{
public:
    // The quads of a test share one string, which must outlive them since just a reference is
    // kept. The colour is static and so exists when the base is constructed, ahead of this class's
    // own members.
    CNamedQuad(CTestQuadType& type, char name, std::string& order)
        : CTestQuadBlock(type, -1, -1, 1, 1, kWhite), m_name(name), m_order(order)
    {
    }
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override
    {
        // The name is noted in the Draw call itself, so an entry the pass skips leaves no letter.
        m_order += m_name;
        CTestQuadBlock::Draw(context, instance);
    }

private:
    static constexpr float kWhite[4] = {1, 1, 1, 1};
    char m_name;
    std::string& m_order;
};
} // namespace NGradientGuiPassTest

using namespace NGradientGuiPassTest;

class GradientPassTest : public TextureManagerFixture
{
protected:
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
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
        CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    CRenderBlockFactory factory;
};

TEST_F(GradientPassTest, TheBackdropRunsFromGreyAtTheTopToWarmGreyAtTheBottom)
{
    // The engine hands the pass out by its base class, and the cast gives null if it is of another
    // type.
    auto* gradient = dynamic_cast<CGradientPass*>(RenderEngine().GetGradientPass());
    ASSERT_NE(gradient, nullptr);
    gradient->SetEnabled(true);
    // The quad joins the list the next frame draws.
    engine->EndFrame();
    engine->EndFrame();
    ASSERT_TRUE(gradient->IsBuilt());
    const std::vector<uint8_t> rgba = BackBuffer();
    // The Open kind writes with sRGB encoding on; the vertex colours are
    // packed at six bits a channel.
    const float top[3] = {138, 138, 138};
    const float bottom[3] = {212, 208, 200};
    for (int x : {0, kWidth / 2, kWidth - 1})
        for (int c = 0; c < 3; ++c)
        {
            // Six bits move a channel in steps of about 255 / 63 = 4, so an exact match cannot be
            // expected.
            EXPECT_NEAR(Pixel(rgba, x, 0)[c], SrgbByte(top[c]), 4) << x << " " << c;
            EXPECT_NEAR(Pixel(rgba, x, kHeight - 1)[c], SrgbByte(bottom[c]), 4) << x << " " << c;
        }
    // The colours are blended before they are encoded: halfway, red is (138 + 212) / 2 = 175,
    // which is stored as about 216.
    EXPECT_NEAR(Pixel(rgba, 10, kHeight / 2)[0], SrgbByte((138 + 212) * 0.5f), 4);
}

TEST_F(GradientPassTest, WithoutItsColourClearTheBackdropDrawsNothing)
{
    CRenderPass* gradient = RenderEngine().GetGradientPass();
    gradient->SetEnabled(true);
    gradient->SetClearColour(false);
    // The pass is drawn directly here and not by a frame of the engine, so the test supplies the
    // device context.
    gradient->GetContext()->deviceContext = context;
    // One round is not enough: a quad queued in the first would be drawn only after the lists are
    // swapped, in the second.
    for (int frame = 0; frame < 2; ++frame)
    {
        device->SetRecording(true);
        device->ClearRecord();
        device->BeginScene();
        gradient->Draw();
        device->EndScene();
        device->SetRecording(false);
        EXPECT_TRUE(device->GetRecord().empty()) << frame;
        SwapRenderPassLists();
    }
    EXPECT_TRUE(dynamic_cast<CGradientPass*>(gradient)->IsBuilt());
    // The quad has been built, yet no instance of it was queued, so building does not depend on
    // the colour clear while queuing does.
    EXPECT_EQ(gradient->GetDrawList().CountInstances(GetRenderBlockTypeCount()), 0);
}

class GuiPassTest : public GraphicsEngineFixture
{
protected:
    void TearDown() override
    {
        // The instances are held by pointer so that they can be destroyed here, while the engine
        // that the base tears down next still exists.
        instances.reset();
        GraphicsEngineFixture::TearDown();
    }

    // Draws a pass on its own inside a scene and returns the device calls it made. The result is a
    // copy, so a later recording, which clears the device's record first, does not change it.
    std::vector<NPlatform::SDeviceCall> RecordDraw(CGuiPass& pass)
    {
        pass.GetContext()->deviceContext = context;
        device->SetRecording(true);
        device->ClearRecord();
        device->BeginScene();
        pass.Draw();
        device->EndScene();
        device->SetRecording(false);
        return device->GetRecord();
    }

    std::unique_ptr<STestInstances> instances = std::make_unique<STestInstances>();
};

TEST_F(GuiPassTest, ClearsFollowTheThreeFlags)
{
    using namespace NPlatform;
    // A new pass clears depth unless told otherwise, which is why the order tests below switch
    // that off.
    EXPECT_TRUE(CGuiPass().GetClearDepth());
    struct SCase
    {
        bool colour, depth, stencil;
        uint32_t flags; // 0: no clear at all
    };
    // The last case asks for two clears at once and expects them in a single call with both flags.
    const SCase cases[] = {{false, false, false, 0},
                           {false, true, false, D3DCLEAR_ZBUFFER},
                           {true, false, true, D3DCLEAR_TARGET | D3DCLEAR_STENCIL}};
    for (const SCase& c : cases)
    {
        CGuiPass pass;
        pass.SetClearColour(c.colour);
        pass.SetClearDepth(c.depth);
        pass.SetClearStencil(c.stencil);
        pass.SetClearColourValue(1, 0, 0, 1); // stored, never used
        const std::vector<SDeviceCall> calls = RecordDraw(pass);
        uint32_t clears = 0;
        for (const SDeviceCall& call : calls)
            if (call.call == EDeviceCall::Clear)
            {
                ++clears;
                EXPECT_EQ(call.a, c.flags);
                // Opaque red was stored above, but the colour that reaches the device is zero.
                EXPECT_EQ(call.b, 0u);
            }
        EXPECT_EQ(clears, c.flags ? 1u : 0u) << c.flags;
    }
}

TEST_F(GuiPassTest, EntriesDrawByKeyThenAddressAndStatesChangeWithTheKind)
{
    CTestQuadType first;
    CTestQuadType second;
    std::string order;
    CNamedQuad a(first, 'a', order), b(first, 'b', order), c(first, 'c', order), d(second, 'd', order);
    CGuiPass pass;
    pass.SetClearDepth(false);
    // Both instances get key -1 below, so their addresses decide the order. Those are up to the
    // allocator, and the expected string is therefore worked out from them.
    CRenderBlockInstance* ia = instances->Make(&a);
    CRenderBlockInstance* ib = instances->Make(&b);
    // The highest key is added first and must still be drawn last, so the order of adding does not
    // count.
    pass.AddEntry(2, instances->Make(&c));
    pass.AddEntry(-1, ib);
    pass.AddEntry(-1, ia);
    std::vector<NPlatform::SDeviceCall> calls = RecordDraw(pass);
    EXPECT_EQ(order, ia < ib ? "abc" : "bac");
    // Three blocks of one kind: one binding, one state application.
    EXPECT_EQ(first.binds, 1);
    EXPECT_EQ(
        CountGuiStateCalls(calls, NPlatform::EDeviceCall::RenderState, NPlatform::D3DRS_MULTISAMPLEMASK), 1u);

    // Alternating kinds re-apply both at each change.
    pass.ClearDrawList();
    // Entries stay in the pass after a draw, so without the clear above the earlier three would be
    // drawn again.
    pass.AddEntry(1, ia);
    pass.AddEntry(2, instances->Make(&d));
    pass.AddEntry(3, ib);
    order.clear();
    calls = RecordDraw(pass);
    EXPECT_EQ(order, "adb");
    // The bind counters run on across both draws: one from the first, and two more here as the
    // kind returns after d. The state count starts afresh with each record and gives three for the
    // changes to a, d and b.
    EXPECT_EQ(first.binds, 3);
    EXPECT_EQ(second.binds, 1);
    EXPECT_EQ(
        CountGuiStateCalls(calls, NPlatform::EDeviceCall::RenderState, NPlatform::D3DRS_MULTISAMPLEMASK), 3u);
}

TEST_F(GuiPassTest, ReleasedEntriesAreSkippedWithoutRebinding)
{
    CTestQuadType first;
    CTestQuadType second;
    std::string order;
    CNamedQuad a(first, 'a', order), b(second, 'b', order), c(first, 'c', order);
    // This instance is created by hand and not through the helper, since the release queue is to
    // dispose of it.
    CRenderBlockInstance* released = CRenderBlockInstance::Create();
    released->SetRenderBlock(&b);
    // Queuing only marks the instance for release. It has to stay readable until the flush,
    // because the pass still looks at it when it draws.
    QueueInstanceRelease(released);
    CGuiPass pass;
    pass.SetClearDepth(false);
    pass.AddEntry(1, instances->Make(&a));
    pass.AddEntry(2, released);
    pass.AddEntry(3, instances->Make(&c));
    RecordDraw(pass);
    EXPECT_EQ(order, "ac");
    // The skipped entry is of another kind, but a and c share one, so passing over it must not
    // cost a second binding.
    EXPECT_EQ(first.binds, 1);
    EXPECT_EQ(second.binds, 0);
    // The list goes before the flush, or the pass would be left holding a pointer to a destroyed
    // instance.
    pass.ClearDrawList();
    FlushInstanceReleases();
    FlushInstanceReleases();
}

TEST(GuiPassEntryTest, RemoveEntryTakesOnlyTheFirstOccurrence)
{
    CGuiPass pass;
    // These addresses point at nothing, which works because entries are merely stored and compared
    // here.
    auto* x = reinterpret_cast<CRenderBlockInstance*>(uintptr_t(0x1000));
    auto* y = reinterpret_cast<CRenderBlockInstance*>(uintptr_t(0x2000));
    pass.AddEntry(1, x);
    pass.AddEntry(2, y);
    pass.AddEntry(3, x);
    pass.RemoveEntry(x);
    // Of the keys 1, 2 and 3 the first goes, although the entry with key 3 holds the same
    // instance.
    ASSERT_EQ(pass.GetEntries().size(), 2u);
    EXPECT_EQ(pass.GetEntries()[0].instance, y);
    EXPECT_EQ(pass.GetEntries()[1].key, 3);
    // Removing an instance that was not added changes nothing.
    pass.RemoveEntry(reinterpret_cast<CRenderBlockInstance*>(uintptr_t(0x3000)));
    EXPECT_EQ(pass.GetEntries().size(), 2u);
    EXPECT_EQ(pass.GetId(), -87);
    EXPECT_EQ(pass.GetSortKey(), 1024);
}
