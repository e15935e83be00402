/*
 * Brings up an engine in a small window for each test and takes it down again afterwards. SetUp
 * resets the global window, sampler and display state, builds a private shader folder, registers
 * the cameras and then starts the engine, whose device and context the tests use. Debug lines go
 * through a sink into one shared list that SetUp empties, so a test can search what was reported.
 * A derived fixture must run this SetUp before it touches the device, and release its own graphics
 * objects before this TearDown.
 */
#pragma once
#include "Base/Debug.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "platform/Render/RenderDevice.h"
#include "platform/Window/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// Diagnostic lines of the test that runs now.
inline std::vector<std::string>& GraphicsDiagnostics()
{
    // A static inside an inline function is one object for the whole program, so the sink and the
    // tests see the same list whichever source file they are in.
    static std::vector<std::string> lines;
    return lines;
}

inline void CaptureGraphicsDiagnostic(const char* text) { GraphicsDiagnostics().emplace_back(text); }

inline bool GraphicsDiagnosticsContain(const std::string& text)
{
    for (const std::string& line : GraphicsDiagnostics())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// A graphics engine on the software rasteriser with a small windowed back
// buffer, its camera manager and its own render engine, and a shader folder
// holding the sample shaders.
class GraphicsEngineFixture : public ::testing::Test
{
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        NPlatform::ResetWindows();
        GraphicsDiagnostics().clear();
        SetDebugSink(&CaptureGraphicsDiagnostic);
        NGraphicsEngine::ResetSamplerFilterTable();
        // Starting from default settings keeps a value changed by an earlier test from reaching
        // this one.
        NGraphicsEngine::g_displaySettings = NGraphicsEngine::SDisplaySettings();
        NGraphicsEngine::g_displaySettings.fullscreen = 0;
        NGraphicsEngine::g_displaySettings.windowedWidth = kWidth;
        NGraphicsEngine::g_displaySettings.windowedHeight = kHeight;
        // The sample count is read here, so a test that wants another one must change multisample
        // before this SetUp runs.
        NGraphicsEngine::g_displaySettings.multisampleCount = multisample;
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite, test name and a random number keep test processes that run at the same time out
        // of each other's folder.
        folder = std::filesystem::path(::testing::TempDir()) /
                 (std::string("graphics_") + test->test_suite_name() + "_" + test->name() + "_" +
                  std::to_string(std::random_device{}()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "Shaders");
        for (const auto& entry : std::filesystem::directory_iterator(TERVOK_TEST_SHADERS))
        {
            // The cast matters because std::tolower is undefined for negative char values.
            std::string lower = entry.path().filename().string();
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            std::filesystem::copy_file(entry.path(), folder / "Shaders" / lower);
        }
        cameras = std::make_unique<NGraphicsEngine::CCameraManager>();
        NGraphicsEngine::CCameraManager::SetInstance(cameras.get());
        engine = std::make_unique<NGraphicsEngine::CGraphicsEnginePC_D3D>();
        // A failure returns from this SetUp only and leaves device and context null, so derived
        // fixtures check HasFatalFailure() before going on.
        ASSERT_TRUE(engine->InitializeSystem(nullptr));
        NGraphicsEngine::CShaderFactory::GetInstance()->SetRoot(folder.string());
        device = engine->GetDevice();
        context = engine->GetDeviceContext();
    }

    void TearDown() override
    {
        // The engine goes first, while the camera manager and the debug sink are still in place
        // for its shutdown.
        engine.reset();
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
        cameras.reset();
        SetDebugSink(nullptr);
        NPlatform::ResetWindows();
        // With an error code the removal reports failure without throwing, so a leftover folder
        // does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::vector<uint8_t> BackBuffer() const
    {
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(device->ReadBackBuffer(rgba));
        return rgba;
    }

    static const uint8_t* Pixel(const std::vector<uint8_t>& rgba, int x, int y)
    {
        // Rows are tightly packed at four bytes a pixel: (2, 1) starts at byte (64 + 2) * 4 = 264.
        // The pointer is valid only as long as rgba is.
        return rgba.data() + (size_t(y) * kWidth + size_t(x)) * 4;
    }

    NGraphicsEngine::CRenderEngine& RenderEngine() { return *NGraphicsEngine::CRenderEngine::GetInstance(); }

    void EnablePostEffects()
    {
        auto effects = std::make_unique<NGraphicsEngine::CPostEffectsManager>();
        effects->SetEnabled(true);
        RenderEngine().SetPostEffectsManager(std::move(effects));
    }

    int multisample = 1;
    std::filesystem::path folder;
    std::unique_ptr<NGraphicsEngine::CCameraManager> cameras;
    std::unique_ptr<NGraphicsEngine::CGraphicsEnginePC_D3D> engine;
    NPlatform::CRenderDevice* device = nullptr;
    NGraphicsEngine::SDeviceContext* context = nullptr;
};
