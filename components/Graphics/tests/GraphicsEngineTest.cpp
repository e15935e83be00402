/*
 * Runs the engine through settings, frames, captures, device loss and display changes. The two
 * settings tests work without a device, while the others use the fixture's engine and device.
 * EndFrame is where most things take effect: gamma, the scene draw and captures are requested
 * earlier and carried out there. Losses and failed resets are scripted on the device, so recovery
 * can be followed step by step. Results are read from the back buffer, the global display mode and
 * the render engine's counters.
 */
#include "GraphicsTestSupport.h"

#include "platform/System/Folders.h"

#include <cstring>

using namespace NGraphicsEngine;
using namespace NPlatform;

using GraphicsEngineTest = GraphicsEngineFixture;

TEST(GraphicsEngineSettings, PresentParametersFollowTheDisplaySettings)
{
    SDisplaySettings display;
    display.fullscreen = 0;
    display.windowedWidth = 1680;
    display.windowedHeight = 1050;
    display.multisampleCount = 1;
    display.refreshRate = 75;
    SDeviceSettings settings = BuildDeviceSettings(display);
    // A sample count of one means no multisampling and is passed on as zero.
    EXPECT_EQ(settings.multisample, 0);
    SPresentParameters parameters = BuildPresentParameters(settings);
    EXPECT_EQ(parameters.presentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(parameters.backBufferCount, 1u);
    // A window takes the desktop's refresh rate, so the field must be zero there whatever the
    // settings ask for.
    EXPECT_EQ(parameters.fullscreenRefreshRate, 0u);

    display.vsync = 1;
    display.fullscreen = 1;
    parameters = BuildPresentParameters(BuildDeviceSettings(display));
    EXPECT_EQ(parameters.presentationInterval, D3DPRESENT_INTERVAL_ONE);
    EXPECT_EQ(parameters.backBufferCount, 2u);
    EXPECT_EQ(parameters.fullscreenRefreshRate, 60u);
    // The 1680 set above belongs to the window, so full screen uses its own width.
    EXPECT_EQ(parameters.backBufferWidth, 800u);
}

TEST(GraphicsEngineSettings, GammaIsClampedAndTheRampSpansTheRange)
{
    // The outer values lie beyond the limits, so 0.5 must give the ramp of 0.8 and 2.0 that of
    // 1.2.
    for (float gamma : {0.5f, 0.8f, 1.0f, 1.2f, 2.0f})
    {
        SGammaRamp ramp;
        ComputeGammaRamp(gamma, ramp);
        EXPECT_EQ(ramp.red[0], 0);
        EXPECT_EQ(ramp.blue[255], 65535);
        SGammaRamp clamped;
        ComputeGammaRamp(std::clamp(gamma, 0.8f, 1.2f), clamped);
        EXPECT_EQ(std::memcmp(&ramp, &clamped, sizeof ramp), 0) << gamma;
    }
    SGammaRamp ramp;
    ComputeGammaRamp(1.2f, ramp);
    // A straight ramp has 257 times the index, as 255 * 257 = 65535. At gamma 1.2 the middle falls
    // below its 32896.
    EXPECT_LT(ramp.green[128], 128 * 257);
}

TEST_F(GraphicsEngineTest, DeviceFillsTheDisplayModeAndTheGammaWaitsForTheFrame)
{
    EXPECT_EQ(g_displayMode.width, kWidth);
    EXPECT_EQ(g_displayMode.height, kHeight);
    EXPECT_FALSE(g_displayMode.widescreen);
    EXPECT_TRUE(GraphicsDiagnosticsContain("OpenGL"));
    engine->SetGamma(0.5f);
    // The device still has the straight ramp here, since the new gamma is applied by the next
    // EndFrame.
    EXPECT_EQ(device->GetGammaRamp().red[128], 128 * 257);
    engine->EndFrame();
    SGammaRamp expected;
    // The requested 0.5 is below the lower limit, so 0.8 is what arrives.
    ComputeGammaRamp(0.8f, expected);
    EXPECT_EQ(device->GetGammaRamp().red[128], expected.red[128]);
}

TEST_F(GraphicsEngineTest, EndFrameDrawsTheSceneAndTheCameraSnapshotUsesReversedDepth)
{
    engine->EndFrame();
    EXPECT_EQ(RenderEngine().GetSceneDrawCount(), 1);
    EXPECT_TRUE(engine->IsDrawFinished());
    // The frame is drawn with the engine's own copy of the camera. Reversed depth is set on that
    // copy, and the active camera keeps its normal depth.
    ASSERT_EQ(cameras->GetRenderCamera(), &engine->GetDrawCamera());
    EXPECT_TRUE(engine->GetDrawCamera().IsReversedDepth());
    EXPECT_FALSE(cameras->GetActiveCamera().IsReversedDepth());
    // Nothing drew yet: the presented frame is black.
    const std::vector<uint8_t> rgba = BackBuffer();
    EXPECT_EQ(Pixel(rgba, 3, 3)[0], 0);
    EXPECT_EQ(rgba.size(), size_t(kWidth) * kHeight * 4);
}

TEST_F(GraphicsEngineTest, NamedCaptureIsSavedAsTheBackBufferItCopied)
{
    // Captures are taken only with post effects on. The test after this one leaves them off and
    // gets none.
    EnablePostEffects();
    // Something to see in the back buffer when the capture is taken.
    SetRenderTargets(context, GetStandardTargetSet(2));
    device->Clear(D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0);
    const std::string path = (folder / "capture.bmp").string();
    engine->RequestFrameCapture(path.c_str());
    engine->EndFrame();
    EXPECT_TRUE(engine->IsFrameCaptureDone());
    EXPECT_EQ(engine->GetFrameCaptureFileName(), path);
    // A capture with a file name ends in the file and leaves no texture to release.
    EXPECT_EQ(engine->GetFrameCaptureTexture(), nullptr);
    std::vector<uint8_t> saved;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(ReadImageFile(path, saved, width, height));
    EXPECT_EQ(int(width), kWidth);
    EXPECT_EQ(int(height), kHeight);
    const std::vector<uint8_t> back = BackBuffer();
    ASSERT_EQ(saved.size(), back.size());
    // Only the three colour bytes of a pixel are compared, not its alpha.
    for (size_t i = 0; i < saved.size(); i += 4)
        ASSERT_EQ(std::memcmp(&saved[i], &back[i], 3), 0) << "pixel " << i / 4;
    EXPECT_EQ(back[0], 0x20); // the clear colour's red
}

TEST_F(GraphicsEngineTest, CaptureIsDroppedWhilePostEffectsAreOff)
{
    const std::string path = (folder / "dropped.bmp").string();
    engine->RequestFrameCapture(path.c_str());
    engine->EndFrame();
    EXPECT_FALSE(engine->IsFrameCaptureDone());
    // A second frame shows that the request was not merely put off.
    engine->EndFrame();
    EXPECT_FALSE(engine->IsFrameCaptureDone());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(GraphicsEngineTest, TextureCaptureStaysUntilReleasedAndResizedCapturesTakeTheirSize)
{
    EnablePostEffects();
    engine->RequestFrameCapture();
    engine->EndFrame();
    ASSERT_TRUE(engine->IsFrameCaptureDone());
    // Without a file name the capture stays in a texture, which the caller reads and then
    // releases.
    STextureResource* texture = engine->GetFrameCaptureTexture();
    STextureInfo info;
    ASSERT_TRUE(GetTextureInfo(texture, info));
    EXPECT_EQ(info.width, kWidth);
    engine->ReleaseFrameCapture();
    EXPECT_EQ(engine->GetFrameCaptureTexture(), nullptr);

    // An explicit size replaces that of the back buffer, which the capture above took.
    engine->RequestFrameCapture("", 16, 8, nullptr, nullptr);
    engine->EndFrame();
    ASSERT_TRUE(GetTextureInfo(engine->GetFrameCaptureTexture(), info));
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(info.height, 8);
    engine->ReleaseFrameCapture();
}

TEST_F(GraphicsEngineTest, LostDeviceSkipsTheDrawUntilTheScriptedResetAndRecreatesZeroedResources)
{
    // Default-pool objects that must come back empty, and a surface that
    // must follow its texture.
    const uint8_t ones[64] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The starting bytes are partly non-zero, so zeros after the reset prove that the buffer was
    // made anew. Its 16 * 4 bytes are exactly the size of the array.
    SVertexBufferResource* buffer = CreateVertexBuffer(D3DPOOL_DEFAULT, 16, 4, D3DUSAGE_DYNAMIC, ones);
    STextureResource* dynamic =
        CreateTexture(8, 8, D3DFMT_DXT1, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, 2, nullptr);
    STextureResource* target =
        CreateTexture(8, 8, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 1, nullptr);
    SSurfaceResource* level = GetTextureSurface(target, 0);
    int32_t pitch = 0;
    // DXT1 packs 4 by 4 texels into 8 bytes, so the 8 by 8 level has four blocks or 32 bytes, and
    // the 4 by 4 level below it has 8.
    std::memset(LockTextureLevel(dynamic, 0, pitch), 0xAB, 32);
    UnlockTextureLevel(dynamic, 0);

    device->ScriptDeviceLost();
    engine->EndFrame();
    EXPECT_EQ(RenderEngine().GetSceneDrawCount(), 0);
    // A skipped frame must still count as finished, or the wait below would not return.
    EXPECT_TRUE(engine->IsDrawFinished());
    engine->WaitForDrawFinished();

    // The main loop's check: usable until it sees the loss, then retries.
    EXPECT_FALSE(engine->TestCooperativeLevel());
    // The check above only reports the loss. The caller marks the device unusable, and a
    // successful reset makes it usable again.
    engine->SetDeviceUsable(false);
    // Trying while the device is still lost fails and may be repeated. The reset succeeds once the
    // device says it can be restored.
    EXPECT_FALSE(engine->TryResetDevice());
    EXPECT_FALSE(engine->TryResetDevice());
    device->ScriptDeviceRestorable();
    ASSERT_TRUE(engine->TryResetDevice());
    EXPECT_TRUE(engine->IsDeviceUsable());
    EXPECT_EQ(RenderEngine().GetWidth(), kWidth); // the post-reset hook ran

    // The resource objects survive the reset and keep their addresses. What lies behind them is
    // created again, empty.
    void* bytes = nullptr;
    ASSERT_EQ(buffer->Buffer()->Lock(0, 0, &bytes, 0), D3D_OK);
    EXPECT_EQ(std::memcmp(bytes, std::vector<uint8_t>(64, 0).data(), 64), 0);
    buffer->Buffer()->Unlock();
    const uint8_t* texels = static_cast<const uint8_t*>(LockTextureLevel(dynamic, 0, pitch));
    ASSERT_TRUE(texels);
    EXPECT_EQ(std::count(texels, texels + 32, 0), 32);
    UnlockTextureLevel(dynamic, 0);
    texels = static_cast<const uint8_t*>(LockTextureLevel(dynamic, 1, pitch));
    EXPECT_EQ(std::count(texels, texels + 8, 0), 8);
    UnlockTextureLevel(dynamic, 1);
    ASSERT_TRUE(level->Surface());
    // The surface must point into the new texture's storage. Left on the old one, it would take
    // drawing that the texture never shows.
    EXPECT_EQ(level->Surface()->GetStorage(), target->Texture()->GetStorage());

    engine->EndFrame();
    EXPECT_EQ(RenderEngine().GetSceneDrawCount(), 1);
    ReleaseSurface(level);
    ReleaseGpuResourceAlt(target);
    ReleaseGpuResourceAlt(dynamic);
    ReleaseGpuResource(buffer);
}

TEST_F(GraphicsEngineTest, DisplayChangesResetTheDeviceOnlyWhenSomethingChanges)
{
    EXPECT_TRUE(engine->SetFullscreen(false));
    // The width is filled in by the hook that runs after a reset, so zero shows that there was
    // none.
    EXPECT_EQ(RenderEngine().GetWidth(), 0); // no reset happened
    // An argument of -1 keeps the present value. Even with nothing changed this call resets the
    // device, unlike SetFullscreen above.
    EXPECT_TRUE(engine->SetDisplayMode(-1, -1, -1, -1, -1));
    EXPECT_EQ(RenderEngine().GetWidth(), kWidth);
    EXPECT_TRUE(engine->SetDisplayMode(96, 40, -1, -1, -1));
    EXPECT_EQ(g_displayMode.width, 96);
    EXPECT_EQ(g_displaySettings.windowedWidth, 96);
    EXPECT_EQ(engine->GetRenderDevice()->sceneSet->width, 96);
    // 96 by 40 is a ratio of 2.4, which counts as widescreen.
    EXPECT_TRUE(g_displayMode.widescreen);
}

TEST_F(GraphicsEngineTest, ResetThatCannotBeMetFallsBackAndAQuitEndsTheWait)
{
    device->ScriptResetResult(D3DERR_NOTAVAILABLE);
    EXPECT_FALSE(engine->SetDisplayMode(128, 128, -1, -1, -1));
    // The number is D3DERR_NOTAVAILABLE, the scripted result, in hexadecimal.
    EXPECT_TRUE(GraphicsDiagnosticsContain("Device Reset failed error:8876086a"));
    device->ScriptResetResult(D3D_OK);
    // The refused 128 is not left behind in the display mode.
    EXPECT_EQ(g_displayMode.width, kWidth);

    // A device that stays lost: the quit message ends the wait.
    device->ScriptDeviceLost();
    // The message has to be queued beforehand, because the next call waits for the device and does
    // not return to the test meanwhile.
    PostQuitMessage(0);
    EXPECT_FALSE(engine->SetDisplayMode(-1, -1, -1, -1, -1));
    SMessage message;
    // The quit is still there to be read afterwards, so the main loop can act on it too.
    ASSERT_TRUE(PeekMessage(message));
    EXPECT_EQ(message.message, uint32_t(WM_QUIT));
}

class MultisampledGraphicsEngineTest : public GraphicsEngineFixture
{
protected:
    // The count is set in the constructor because the test framework runs that before SetUp, where
    // the device is created.
    MultisampledGraphicsEngineTest() { multisample = 4; }
};

TEST_F(MultisampledGraphicsEngineTest, SceneIsResolvedIntoTheBackBufferWithoutPostEffects)
{
    // With a plain target there would be nothing to resolve and the checks below would prove
    // little.
    ASSERT_EQ(engine->GetRenderDevice()->colourTargets[0]->Surface()->GetDesc().multisample, 4u);
    SetRenderTargets(context, GetStandardTargetSet(5));
    device->Clear(D3DCLEAR_TARGET, 0xFFFF8000u, 1.0f, 0);
    engine->EndFrame();
    const std::vector<uint8_t> rgba = BackBuffer();
    // Red is read at one corner and green at the opposite one, so a resolve that covers just part
    // of the frame is noticed.
    EXPECT_EQ(Pixel(rgba, 0, 0)[0], 0xFF);
    EXPECT_EQ(Pixel(rgba, kWidth - 1, kHeight - 1)[1], 0x80);
}
