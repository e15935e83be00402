#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Game/Equipment/Item/TervokMate/GpsDisplay.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "GameSystem/World/WorldTime.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/StreamPatch.h"
#include "platform/Render/RenderDevice.h"
#include "platform/Window/Window.h"

#include "HeadlessDrawFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NGpsScreenDrawTest
{
// The sample device drawn by the software rasteriser: the sample data's
// shaders, GPS textures, device settings and terrain map tiles, the device
// held 0.15 m before the view, which stands above the reserve's start.
class GpsScreenDrawTest : public HeadlessDrawFixture
{
protected:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 360;
    static constexpr float kDistance = 0.15f;

    void SetUp() override
    {
        CWorldTime::SetInstance(&m_time);
        StartEngine(kWidth, kHeight, SampleDataFolder());
    }

    void TearDown() override
    {
        m_device.reset();
        CModelInstanceManager::SetInstance(nullptr);
        m_models.reset();
        m_landscape.reset();
        CWorldTime::SetInstance(nullptr);
        StopEngine();
    }

    NGraphicsEngine::CRenderEngine& RenderEngine() { return *NGraphicsEngine::CRenderEngine::GetInstance(); }

    // The patch files of the four map tiles around the world's centre.
    void LoadMapTiles()
    {
        m_landscape = std::make_unique<CLandscapeManager>(&m_paths);
        ASSERT_TRUE(m_landscape->Init(nullptr));
        for (int px : {31, 32})
            for (int pz : {31, 32})
            {
                const std::string name =
                    "terrain_win32_" + std::to_string(px) + "_" + std::to_string(pz) + ".dat";
                std::ifstream file(SampleDataFolder() + "/Terrain/" + name, std::ios::binary);
                const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                                 std::istreambuf_iterator<char>());
                ASSERT_FALSE(bytes.empty()) << name;
                ASSERT_TRUE(m_landscape->GetStreamPatchManager()->GetSlot(px, pz).OnPatchData(
                    px, pz, bytes.data(), uint32_t(bytes.size())))
                    << name;
            }
    }

    std::vector<uint8_t> BackBuffer() const
    {
        return ReadBack();
    }

    CWorldTime m_time;
    std::unique_ptr<CLandscapeManager> m_landscape;
    std::unique_ptr<CModelInstanceManager> m_models;
    std::shared_ptr<CTervokMate> m_device;
};

TEST_F(GpsScreenDrawTest, TheSampleDeviceShowsTheMapTilesThePlayerArrowAndTheClock)
{
    LoadMapTiles();
    m_time.timeOfDay = 13.5f;
    // The view above the start, looking north (+z) as the player does.
    const CVector3f eye(0.0f, 206.5f, 0.0f);
    NGraphicsEngine::CCamera& camera = m_cameras.GetActiveCamera();
    CMatrix4f view;
    CMatrix4f::SetLookAtWorld(eye + CVector3f(0.0f, 0.0f, 1.0f), view, eye, CVector3f(0.0f, 1.0f, 0.0f));
    camera.SetWorld(view);
    m_cameras.Update();
    // The renderer's hand-held pass takes the device's layers.
    m_models = std::make_unique<CModelInstanceManager>();
    CModelInstanceManager::SetInstance(m_models.get());
    ASSERT_TRUE(m_models->InitializeSystem(nullptr));
    NGraphicsEngine::CRenderPass* clear = RenderEngine().CreateRenderPass(0, true);
    clear->SetClearColour(true);
    clear->SetClearDepth(true);
    clear->SetClearColourValue(0.0f, 0.0f, 0.0f, 1.0f);

    m_device = std::make_shared<CTervokMate>();
    m_device->SetSelfPointer(m_device);
    CPropertyContainer settings;
    TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>> file;
    ASSERT_TRUE(file.Load(m_paths.GetFullPath(CTervokMate::kSettingsFile), settings, 2));
    m_device->ReadSettings(settings);
    ASSERT_EQ(m_device->GetDisplay().parentPass, m_models->GetPass(CModelInstanceManager::E_FP));
    m_device->SetModelVisible(true);
    // Its screen faces the view, its middle on the view axis.
    CMatrix4f held = view;
    const CVector3f fromEye = view.GetRow(2) * -kDistance + CVector3f(0.0f, -0.0195f, 0.0f);
    held.SetTranslation(eye + fromEye);
    m_device->SetTransform(held);
    m_device->SetRenderPosition(fromEye);
    for (int frame = 0; frame < 2; ++frame)
    {
        m_device->Update(1.0f / 30.0f);
        m_device->PostUpdate(1.0f / 30.0f);
        m_engine->EndFrame();
    }
    const std::vector<uint8_t> rgba = BackBuffer();
    ASSERT_EQ(rgba.size(), size_t(kWidth) * kHeight * 4);

    // A point of the screen's unit square on the back buffer: the device's
    // screen is 0.069 m a unit with its corner at (-0.035, -0.015), lifted
    // 0.01 m off the device, whose middle sits 0.0195 m below the view axis.
    const float halfHeight = std::tan(camera.GetFov() * 0.5f) * (kDistance - 0.01f);
    const float halfWidth = halfHeight * float(kWidth) / float(kHeight);
    const auto pixel = [&](float u, float v) {
        const float x = (0.069f * u - 0.035f) / halfWidth;
        const float y = (0.069f * v - 0.015f - 0.0195f) / halfHeight;
        const int px = int((x + 1.0f) * 0.5f * kWidth);
        const int py = int((1.0f - y) * 0.5f * kHeight);
        const uint8_t* p = rgba.data() + (size_t(py) * kWidth + size_t(px)) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    struct SPoint
    {
        const char* what;
        float u, v;
        // -1: any shade of the terrain map (no red, green as blue).
        int grey;
        bool red;
    };
    // Digits are greys of their own (inverted on the device); each overlaps
    // the next, and the colon the minutes' first, so each is read where it
    // lies alone. The map tiles meet at the window's middle; the lodge and
    // campsite icons lie elsewhere.
    const SPoint points[] = {
        {"map tile west of the start, north", 0.2f, 0.8f, -1, false},
        {"map tile east of the start, south", 0.8f, 0.2f, -1, false},
        {"player arrow", 0.5f, 0.52f, 0, true},
        {"hours 1", 0.655f, 0.09f, 255 - 115, false},
        {"hours 3", 0.725f, 0.09f, 255 - 145, false},
        {"minutes 0", 0.875f, 0.09f, 255 - 100, false},
    };
    for (const SPoint& point : points)
    {
        const std::array<int, 3> c = pixel(point.u, point.v);
        const std::string seen = std::string(point.what) + ": " + std::to_string(c[0]) + ", " +
                                 std::to_string(c[1]) + ", " + std::to_string(c[2]);
        if (point.red)
        {
            EXPECT_GT(c[0], 200) << seen;
            EXPECT_LT(c[1] + c[2], 80) << seen;
        }
        else if (point.grey < 0)
        {
            EXPECT_LT(c[0], 30) << seen;
            EXPECT_GT(c[1], 40) << seen;
            EXPECT_NEAR(c[1], c[2], 25) << seen;
        }
        else
            for (int channel : c)
                EXPECT_NEAR(channel, point.grey, 12) << seen;
    }
}
} // namespace NGpsScreenDrawTest
