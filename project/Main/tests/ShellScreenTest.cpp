// The shell on a real X screen: the engine draws into the main window's GL
// surface, and the full-screen switch covers the screen and comes back to the
// windowed size. Runs only where the X server is the test's own (CTest starts
// it under xvfb-run and sets TERVOK_TEST_SCREEN), never on a developer's screen.
#include "ShellFixture.h"

#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "platform/Render/RenderDevice.h"

#include <SDL2/SDL.h>

namespace
{
using namespace NPlatform;

class ShellScreenTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        if (!std::getenv("TERVOK_TEST_SCREEN"))
            GTEST_SKIP() << "needs an X server of its own (xvfb-run)";
        ASSERT_TRUE(StartDisplay("x11")) << SDL_GetError();
        ASSERT_TRUE(CMain::RegisterWindowClass());
        CMain::InitSettings();
        NGraphicsEngine::SDisplaySettings display;
        display.fullscreen = 0;
        display.windowedWidth = 640;
        display.windowedHeight = 480;
        display.fullscreenWidth = 1024;
        display.fullscreenHeight = 768;
        // As the shell starts: the window first, the engine draws into it.
        m_window = CMain::CreateMainWindow(display, SW_SHOWNORMAL);
        ASSERT_NE(m_window, nullptr);
        ASSERT_TRUE(GetNativeWindow(m_window).openGL);
        display.window = m_window;
        NGraphicsEngine::g_displaySettings = display;
        CMain::InitProject();
        CMain::CreateGame();
        m_engine = NGraphicsEngine::CGraphicsEnginePC_D3D::GetInstance();
        ASSERT_TRUE(m_engine && m_engine->GetDevice());
    }

    // The X server answers in its own time.
    static void Settle()
    {
        for (int i = 0; i < 20; ++i)
        {
            SMessage message;
            while (PeekMessage(message))
                DispatchMessage(message);
            SDL_Delay(10);
        }
    }

    SDL_Window* Native() const { return static_cast<SDL_Window*>(GetNativeWindow(m_window).sdlWindow); }
    int BackBufferWidth() const { return int(m_engine->GetDevice()->GetPresentParameters().backBufferWidth); }
    int BackBufferHeight() const
    {
        return int(m_engine->GetDevice()->GetPresentParameters().backBufferHeight);
    }

    WindowHandle m_window = nullptr;
    NGraphicsEngine::CGraphicsEnginePC_D3D* m_engine = nullptr;
};

TEST_F(ShellScreenTest, FullscreenCoversTheScreenAndComesBackToTheWindowedSize)
{
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0) << SDL_GetError();

    ASSERT_TRUE(m_engine->SetFullscreen(true));
    Settle();
    EXPECT_TRUE(SDL_GetWindowFlags(Native()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    int width = 0, height = 0;
    SDL_GetWindowSize(Native(), &width, &height);
    EXPECT_EQ(width, screen.w);
    EXPECT_EQ(height, screen.h);
    // The picture keeps its own size, scaled to the screen.
    EXPECT_EQ(BackBufferWidth(), 1024);
    EXPECT_EQ(BackBufferHeight(), 768);
    m_engine->EndFrame();

    ASSERT_TRUE(m_engine->SetFullscreen(false));
    Settle();
    EXPECT_FALSE(SDL_GetWindowFlags(Native()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_GetWindowSize(Native(), &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(BackBufferWidth(), 640);
    EXPECT_EQ(BackBufferHeight(), 480);
    EXPECT_EQ(NGraphicsEngine::g_displaySettings.windowedWidth, 640);
    EXPECT_EQ(NGraphicsEngine::g_displaySettings.windowedHeight, 480);
    m_engine->EndFrame();
}
} // namespace
