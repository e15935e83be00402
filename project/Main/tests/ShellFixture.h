#pragma once
#include "Main/Main.h"

#include "Graphics/DisplaySettings.h"
#include "platform/System/CommandLine.h"
#include "platform/System/Process.h"
#include "platform/Window/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// What ExitProcess throws in tests.
struct SProcessExit
{
    int code;
};

inline void ThrowOnExit(int code) { throw SProcessExit{code}; }

// A fresh shell with $HOME and the XDG folders in a temporary folder.
class ShellTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_root = std::filesystem::temp_directory_path() /
                 ("tervok-shell-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_root);
        setenv("HOME", m_root.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        unsetenv("TERVOK_FRAMES");
        NPlatform::ResetWindows();
        NPlatform::SetCommandLine("");
        NPlatform::SetExitHook(&ThrowOnExit);
        NGraphicsEngine::g_displaySettings = NGraphicsEngine::SDisplaySettings();
        InitFoundation();
    }

    void TearDown() override
    {
        CMain::ResetState();
        NPlatform::ResetWindows();
        NPlatform::SetExitHook(nullptr);
        std::filesystem::remove_all(m_root);
    }

    std::string ConfigFile(const std::string& text)
    {
        const std::filesystem::path folder = m_root / "config";
        std::filesystem::create_directories(folder);
        const std::filesystem::path path = folder / CMain::GetDisplaySettingsFileName(3);
        std::ofstream(path) << text;
        return path.string();
    }

    std::filesystem::path m_root;
};
