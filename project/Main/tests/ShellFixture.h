#pragma once
#include "Main/Main.h"

#include "Graphics/DisplaySettings.h"
#include "Online/QuilmClient.h"
#include "TestSupport/TempHome.h"
#include "platform/System/CommandLine.h"
#include "platform/System/Process.h"
#include "platform/Window/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// What ExitProcess throws in tests.
struct SProcessExit
{
    int code;
};

inline void ThrowOnExit(int code) { throw SProcessExit{code}; }

// A fresh shell with $HOME, the XDG folders and the runtime folder in a
// temporary folder.
class ShellTest : public testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("TERVOK_FRAMES");
        NPlatform::ResetWindows();
        NPlatform::SetCommandLine("");
        NPlatform::SetExitHook(&ThrowOnExit);
        NGraphicsEngine::g_displaySettings = NGraphicsEngine::SDisplaySettings();
        // The "connect" option outlives the command line that set it.
        g_connectText.clear();
        InitFoundation();
    }

    void TearDown() override
    {
        CMain::ResetState();
        g_connectText.clear();
        NPlatform::ResetWindows();
        NPlatform::SetExitHook(nullptr);
    }

    std::string ConfigFile(const std::string& text)
    {
        const std::filesystem::path folder = m_root / "config";
        std::filesystem::create_directories(folder);
        const std::filesystem::path path = folder / CMain::GetDisplaySettingsFileName(3);
        std::ofstream(path) << text;
        return path.string();
    }

    NTest::CTempHome m_home;
    std::filesystem::path m_root{m_home.Path()};
};
