#pragma once
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "platform/Render/RenderDevice.h"
#include "platform/Window/Window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A graphics engine on the software rasteriser over a data folder (the sample
// data's shaders and textures): its event system, paths, camera manager,
// texture manager and the built-in render block kinds, with the back buffer
// read back as RGBA. A test starts it in its SetUp, sets up what it draws,
// and releases that before StopEngine in its TearDown.
class HeadlessDrawFixture : public ::testing::Test
{
protected:
    // The sample data the build writes, for tests that draw it.
    static std::string SampleDataFolder()
    {
#ifdef TERVOK_SAMPLE_DATA_DIR
        return TERVOK_SAMPLE_DATA_DIR;
#else
        return {};
#endif
    }

    // Check HasFatalFailure() after it: a failed start asserts.
    void StartEngine(int width, int height, const std::string& dataFolder, bool withEvents = true)
    {
        const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        m_oldSoftware = software ? std::optional<std::string>(software) : std::nullopt;
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        NPlatform::ResetWindows();
        NGraphicsEngine::ResetSamplerFilterTable();
        m_oldDisplay = NGraphicsEngine::g_displaySettings;
        m_oldMode = NGraphicsEngine::g_displayMode;
        NGraphicsEngine::g_displaySettings = NGraphicsEngine::SDisplaySettings();
        NGraphicsEngine::g_displaySettings.fullscreen = 0;
        NGraphicsEngine::g_displaySettings.windowedWidth = width;
        NGraphicsEngine::g_displaySettings.windowedHeight = height;
        NGraphicsEngine::g_displaySettings.multisampleCount = 1;
        m_withEvents = withEvents;
        if (withEvents)
            CEventSystem::SetInstance(&m_events);
        m_paths.SetMasterRoot(dataFolder + "/");
        CPathManager::SetInstance(&m_paths);
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        m_engine = std::make_unique<NGraphicsEngine::CGraphicsEnginePC_D3D>();
        ASSERT_TRUE(m_engine->InitializeSystem(nullptr));
        NGraphicsEngine::CShaderFactory::GetInstance()->SetRoot("");
        m_textures = std::make_unique<NGraphicsEngine::CTextureManager>();
        NGraphicsEngine::CTextureManager::SetInstance(m_textures.get());
        ASSERT_TRUE(m_textures->InitializeSystem(nullptr));
        NGraphicsEngine::CRenderBlockFactory::SetInstance(&m_factory);
        NGraphicsEngine::RegisterBuiltInRenderBlockTypes(m_factory);
    }

    void StopEngine()
    {
        NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
        NGraphicsEngine::CTextureManager::SetInstance(nullptr);
        m_textures.reset();
        m_engine.reset();
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
        if (m_withEvents)
            CEventSystem::SetInstance(nullptr);
        NGraphicsEngine::g_displaySettings = m_oldDisplay;
        NGraphicsEngine::g_displayMode = m_oldMode;
        NPlatform::ResetWindows();
        if (m_oldSoftware)
            setenv("LIBGL_ALWAYS_SOFTWARE", m_oldSoftware->c_str(), 1);
        else
            unsetenv("LIBGL_ALWAYS_SOFTWARE");
    }

    // The frame the engine last ended, as RGBA rows from the top.
    std::vector<uint8_t> ReadBack() const
    {
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(m_engine->GetDevice()->ReadBackBuffer(rgba));
        return rgba;
    }

    bool m_withEvents = true;
    std::optional<std::string> m_oldSoftware;
    NGraphicsEngine::SDisplaySettings m_oldDisplay;
    NGraphicsEngine::SDisplayMode m_oldMode;
    CEventSystem m_events;
    CPathManager m_paths;
    NGraphicsEngine::CCameraManager m_cameras;
    std::unique_ptr<NGraphicsEngine::CGraphicsEnginePC_D3D> m_engine;
    std::unique_ptr<NGraphicsEngine::CTextureManager> m_textures;
    NGraphicsEngine::CRenderBlockFactory m_factory;
};
