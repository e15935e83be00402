#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/ClueIndicator.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "platform/Render/RenderDevice.h"
#include "platform/Window/Window.h"

#include "HeadlessDrawFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace NClueIndicatorDrawTest
{
// Indicators drawn by the software rasteriser over a black frame, seen from
// a camera at the origin looking down -z.
class ClueIndicatorDrawTest : public HeadlessDrawFixture
{
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override
    {
        StartEngine(kWidth, kHeight, SampleDataFolder());
        if (HasFatalFailure())
            return;

        NGraphicsEngine::CCamera& camera = m_cameras.GetActiveCamera();
        camera.fov = std::numbers::pi_v<float> / 3.0f;
        camera.SetAspect(float(kWidth) / float(kHeight));
        camera.projectionDirty = true;
        CMatrix4f view;
        CMatrix4f::SetLookAtWorld(CVector3f(0.0f, 0.0f, -1.0f), view, CVector3f(), CVector3f(0.0f, 1.0f, 0.0f));
        camera.SetWorld(view);
        m_cameras.Update();
    }

    void TearDown() override
    {
        m_pool.reset();
        StopEngine();
    }

    // One indicator 4 m ahead at full opacity, as a clue's would be.
    SClueIndicator& MakeIndicator()
    {
        m_pool = std::make_unique<CClueIndicatorPool>();
        m_pool->ReadSettings(CPropertyContainer());
        SClueIndicator* entry = m_pool->Acquire();
        EXPECT_NE(entry, nullptr);
        entry->SetPosition(CVector3f(0.0f, 0.0f, -4.0f));
        entry->SetOpacity(1.0f);
        entry->SetTexture(m_pool->GetActiveTexture());
        return *entry;
    }

    // Draws one frame over black with the pool's draw before it.
    std::vector<uint8_t> DrawFrame(bool scopeOverlay)
    {
        auto& engine = *NGraphicsEngine::CRenderEngine::GetInstance();
        if (!m_clear)
        {
            m_clear = engine.CreateRenderPass(0, true);
            m_clear->SetClearColour(true);
            m_clear->SetClearDepth(true);
            m_clear->SetClearColourValue(0.0f, 0.0f, 0.0f, 1.0f);
        }
        m_pool->SetRenderFrame(NGraphicsEngine::GetGraphicsFrameCounter());
        m_pool->Draw(scopeOverlay, false);
        m_engine->EndFrame();
        return ReadBack();
    }

    static const uint8_t* Pixel(const std::vector<uint8_t>& rgba, int x, int y)
    {
        return &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
    }

    NGraphicsEngine::CRenderPass* m_clear = nullptr;
    std::unique_ptr<CClueIndicatorPool> m_pool;
};

// The indicator colour (red above green and blue) shows at the middle of the
// view and not at its edge; with the scope's overlay up nothing is drawn.
TEST_F(ClueIndicatorDrawTest, AnIndicatorAheadShowsItsColourUnlessTheScopeOverlayIsUp)
{
    MakeIndicator();
    const std::vector<uint8_t> shown = DrawFrame(false);
    ASSERT_EQ(shown.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(m_pool->CountDrawn(), 1);
    const uint8_t* centre = Pixel(shown, kWidth / 2, kHeight / 2);
    EXPECT_GT(centre[0], 100);
    EXPECT_GT(int(centre[0]), int(centre[1]) + 50);
    EXPECT_GT(int(centre[0]), int(centre[2]) + 50);
    EXPECT_LT(Pixel(shown, 4, 4)[0], 10) << "a 1 m quad at 4 m leaves the corner dark";

    const std::vector<uint8_t> hidden = DrawFrame(true);
    ASSERT_EQ(hidden.size(), shown.size());
    EXPECT_EQ(m_pool->CountDrawn(), 0);
    EXPECT_LT(Pixel(hidden, kWidth / 2, kHeight / 2)[0], 10);
}

// Opacity is the alpha byte: a transparent indicator leaves the frame as it
// was, and a released one is drawn no more.
TEST_F(ClueIndicatorDrawTest, TransparentAndReleasedIndicatorsLeaveTheFrameDark)
{
    SClueIndicator& entry = MakeIndicator();
    entry.SetOpacity(0.0f);
    EXPECT_LT(Pixel(DrawFrame(false), kWidth / 2, kHeight / 2)[0], 10);
    entry.SetOpacity(1.0f);
    entry.inUse = false;
    const std::vector<uint8_t> released = DrawFrame(false);
    EXPECT_EQ(m_pool->CountDrawn(), 0);
    EXPECT_LT(Pixel(released, kWidth / 2, kHeight / 2)[0], 10);
}
} // namespace NClueIndicatorDrawTest
