#include "GraphicsTestSupport.h"

#include "Base/PathManager.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Graphics/PostEffects.h"
#include "Graphics/PostEffectsManager.h"

#include <cmath>
#include <limits>
#include <memory>

namespace NPostEffectsTest
{
using namespace NGraphicsEngine;
using M = CPostEffectsManager;

// ---------------------------------------------------------------- settings

TEST(PostEffectSettingsTest, BlendEndsAtEitherRecordAndKeepsMaxDofAndTheUnusedTint)
{
    SPostEffectSettings a, b;
    a.blur = 0.8f;
    a.colorTintRed = 0.25f;
    a.maxDof = 3.0f;
    b.blur = 0.2f;
    b.colorTintRed = 0.75f;
    b.maxDof = 5.0f;
    SPostEffectSettings out;
    out.maxDof = 7.0f;
    out.colorTintUnused = 9.0f;
    SPostEffectSettings::Blend(a, b, 1.0f, out);
    EXPECT_FLOAT_EQ(out.blur, 0.8f);
    EXPECT_FLOAT_EQ(out.colorTintRed, 0.25f);
    SPostEffectSettings::Blend(a, b, 0.0f, out);
    EXPECT_FLOAT_EQ(out.blur, 0.2f);
    EXPECT_FLOAT_EQ(out.colorTintRed, 0.75f);
    SPostEffectSettings::Blend(a, b, 0.5f, out);
    EXPECT_FLOAT_EQ(out.blur, 0.5f);
    EXPECT_FLOAT_EQ(out.maxDof, 7.0f);
    EXPECT_FLOAT_EQ(out.colorTintUnused, 9.0f);
}

TEST(PostEffectsManagerTest, ALockedValueHoldsAgainstAZoneRecordAndCaptureReadsEverything)
{
    M manager;
    manager.Set(M::E_BLUR, 0.3f);
    manager.SetLock(M::E_BLUR, true);
    SPostEffectSettings zone;
    zone.blur = 0.9f;
    zone.saturation = 0.4f;
    zone.maxDof = 2.0f;
    zone.colorTintBlue = 0.5f;
    manager.ApplySettings(zone);
    EXPECT_FLOAT_EQ(manager.Get(M::E_BLUR), 0.3f);
    EXPECT_FLOAT_EQ(manager.Get(M::E_SATURATION), 0.4f);
    EXPECT_FLOAT_EQ(manager.Get(M::E_MAX_DOF), 2.0f);
    EXPECT_FLOAT_EQ(manager.Get(M::E_COLOR_TINT_BLUE), 0.5f);

    SPostEffectSettings captured;
    captured.colorTintUnused = 4.0f;
    manager.CaptureSettings(captured);
    EXPECT_FLOAT_EQ(captured.blur, 0.3f);
    EXPECT_FLOAT_EQ(captured.saturation, 0.4f);
    EXPECT_FLOAT_EQ(captured.colorTintUnused, 4.0f);
}

TEST(PostEffectsManagerTest, FadeRunsOverItsDurationAndStopsAtTheEnd)
{
    M manager;
    const float black[3] = {0, 0, 0};
    manager.SetFade(black, 1.0f);
    manager.StartFadeFromColour(black, 2.0f);
    for (int frame = 0; frame < 4; ++frame)
        manager.AdvanceFade(0.5f);
    EXPECT_FLOAT_EQ(manager.GetFadeAlpha(), 0.0f);
    manager.AdvanceFade(0.5f);
    EXPECT_FLOAT_EQ(manager.GetFadeAlpha(), 0.0f);

    const float white[3] = {1, 1, 1};
    manager.StartFadeToColour(white, 1.0f);
    manager.AdvanceFade(0.25f);
    EXPECT_FLOAT_EQ(manager.GetFadeAlpha(), 0.25f);
    EXPECT_TRUE(manager.IsFadingIn());
    EXPECT_FALSE(manager.IsFadingOut());
    manager.SetFade(white, 3.0f);
    EXPECT_FLOAT_EQ(manager.GetFadeAlpha(), 1.0f);
    EXPECT_FALSE(manager.IsFadingIn());
}

class PostEffectsSettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder =
            std::filesystem::path(::testing::TempDir()) /
            ("posteffects_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "Settings");
        paths = std::make_unique<CPathManager>();
        CPathManager::SetInstance(paths.get());
        paths->SetDirectory(CPathManager::KeyOf("MasterRoot"), folder.string() + "/");
    }
    void TearDown() override
    {
        CPathManager::SetInstance(nullptr);
        paths.reset();
        std::filesystem::remove_all(folder);
    }
    void Write(const char* name, const CPropertyContainer& root)
    {
        using CFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
        ASSERT_TRUE(NPropertyFileText::SaveReplacing(
            (folder / "Settings" / name).string(),
            [&root](NLibrary::CStream& stream) { return CFile::WriteBinaryContainer(stream, root); }));
    }
    std::filesystem::path folder;
    std::unique_ptr<CPathManager> paths;
};

TEST_F(PostEffectsSettingsFileTest, MissingKeysAndKeysOfAnotherTypeLeaveTheirFields)
{
    CPropertyContainer root;
    root.SetFloat(CPropertyContainer::MakeKey("saturation"), 0.6f);
    root.SetFloat(CPropertyContainer::MakeKey("radial_blur_offset"), 0.1f);
    root.SetString(CPropertyContainer::MakeKey("bloom_contrast"), "high");
    Write("look.bin", root);
    M manager;
    manager.Set(M::E_BLUR, 0.45f);
    ASSERT_TRUE(manager.LoadSettings("look"));
    EXPECT_FLOAT_EQ(manager.Get(M::E_SATURATION), 0.6f);
    EXPECT_FLOAT_EQ(manager.Get(M::E_RADIAL_BLUR_OFFSET), 0.1f);
    EXPECT_FLOAT_EQ(manager.Get(M::E_BLUR), 0.45f);
    EXPECT_FLOAT_EQ(manager.Get(M::E_BLOOM_CONTRAST), 1.0f);

    EXPECT_FALSE(manager.LoadSettings("absent"));
    EXPECT_FLOAT_EQ(manager.Get(M::E_SATURATION), 0.6f);
}

TEST_F(PostEffectsSettingsFileTest, ZoneRecordsReadOnlyTheirOwnKeys)
{
    CPropertyContainer zone;
    zone.SetFloat(CPropertyContainer::MakeKey("blur"), 0.7f);
    zone.SetFloat(CPropertyContainer::MakeKey("motion_blur_amount"), 0.9f);
    SPostEffectSettings record;
    record.saturation = 0.5f;
    SPostEffectSettings::Read(record, zone);
    EXPECT_FLOAT_EQ(record.blur, 0.7f);
    EXPECT_FLOAT_EQ(record.saturation, 0.5f);
}

// ---------------------------------------------------------------- constants

TEST(CompositeConstantsTest, RegistersFollowTheSettingsAndTheCamera)
{
    M manager;
    float c[6][4];
    manager.Set(M::E_RADIAL_BLUR_AMOUNT, 0.7f);
    manager.Set(M::E_SATURATION, 0.3f);
    manager.Set(M::E_SATURATION_MASK_CAP, 0.8f);
    CCompositeEffect::ComputeConstants(manager, 0.5f, 30000.0f, c);
    EXPECT_FLOAT_EQ(c[5][2], 1.0f);
    EXPECT_FLOAT_EQ(c[5][3], -1.0f);
    EXPECT_FLOAT_EQ(c[4][2], 0.3f);
    EXPECT_FLOAT_EQ(c[4][3], 0.8f);
    EXPECT_NEAR(c[2][2], 1.9999667f, 1e-6f);
    EXPECT_FLOAT_EQ(c[2][3], 1.0f / 30000.0f);
    EXPECT_TRUE(std::isinf(c[0][1])); // focal distance 0

    manager.Set(M::E_RADIAL_BLUR_OFFSET, 0.2f);
    manager.Set(M::E_SATURATION, 1.2f);
    manager.Set(M::E_FOCAL_DISTANCE, 4.0f);
    CCompositeEffect::ComputeConstants(manager, 0.5f, 30000.0f, c);
    EXPECT_FLOAT_EQ(c[5][2], 0.7f);
    EXPECT_FLOAT_EQ(c[5][3], 0.2f);
    EXPECT_FLOAT_EQ(c[4][2], 0.8f);
    EXPECT_FLOAT_EQ(c[4][3], 1.2f);
    EXPECT_FLOAT_EQ(c[0][1], 0.25f);
}

TEST(HdrOffsetsTest, TimeStepsOffsetsAndReductions)
{
    for (const auto& [dt, t] :
         {std::pair{0.001f, 0.01f}, {0.01f, 0.01f}, {1e-6f, 0.01f}, {0.2f, 0.2f}, {0.5f, 0.5f}, {0.7f, 0.5f}})
        EXPECT_FLOAT_EQ(CHdrEffect::ClampTimeStep(dt), t) << dt;
    float initial[9][4] = {};
    CHdrEffect::ComputeInitialOffsets(initial, 1280.0f, 720.0f);
    EXPECT_FLOAT_EQ(initial[0][0], 0.5f / 1280 - 1.0f / 1280);
    EXPECT_FLOAT_EQ(initial[0][1], 0.5f / 720 - 1.0f / 720);
    EXPECT_FLOAT_EQ(initial[8][0], 0.5f / 1280 + 1.0f / 1280);
    EXPECT_FLOAT_EQ(initial[5][1], 0.5f / 720 + 1.0f / 720);
    float down[16][4] = {};
    CHdrEffect::ComputeDownScaleOffsets(down, 64.0f, 64.0f);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(down[k][0], float(k) / 64);
        EXPECT_FLOAT_EQ(down[4 * k][1], float(k) / 64);
    }
}

// ---------------------------------------------------------------- on the device

class PostEffectsDeviceTest : public GraphicsEngineFixture
{
protected:
    void TearDown() override
    {
        cameras->SetRenderCamera(nullptr);
        GraphicsEngineFixture::TearDown();
    }

    // The engine's manager, created on a frame copy of the given size.
    M& Install(int width = kWidth, int height = kHeight)
    {
        if (width != kWidth || height != kHeight)
        {
            bigCopy = CreateTexture(width, height, NPlatform::D3DFMT_A8R8G8B8,
                                    NPlatform::D3DUSAGE_RENDERTARGET, NPlatform::D3DPOOL_DEFAULT, 1, nullptr);
            copy = bigCopy;
        }
        else
        {
            copy = RenderEngine().GetFrameCopyTexture();
        }
        auto manager = std::make_unique<M>();
        EXPECT_TRUE(manager->Create(width, height, copy, nullptr));
        manager->SetEnabled(true);
        M& result = *manager;
        RenderEngine().SetPostEffectsManager(std::move(manager));
        return result;
    }

    void AtHeight(float y)
    {
        camera.world.SetTranslation(CVector3f(0.0f, y, 0.0f));
        cameras->SetRenderCamera(&camera);
    }

    // Clears the scene target to a colour (ARGB).
    void ClearScene(uint32_t colour)
    {
        SetRenderTargets(context, GetStandardTargetSet(5));
        device->Clear(NPlatform::D3DCLEAR_TARGET, colour, 1.0f, 0);
    }

    static const float* VertexFloats(const SVertexBufferResource* buffer)
    {
        return reinterpret_cast<const float*>(buffer->Buffer()->GetCopy());
    }

    NGraphicsEngine::CCamera camera;
    STextureResource* copy = nullptr;
    STextureResource* bigCopy = nullptr;
};

double SrgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double LinearToSrgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; }

TEST_F(PostEffectsDeviceTest, TheChainTintsTheFrameAndAFullFadeCoversEverything)
{
    M& manager = Install();
    manager.Set(M::E_COLOR_TINT_RED, 1.0f);
    manager.Set(M::E_COLOR_TINT_GREEN, 0.5f);
    manager.Set(M::E_COLOR_TINT_BLUE, 0.25f);
    // Only the composite's own arithmetic on a flat frame: nothing is bright
    // enough to bloom and the blur weight is 0.
    const uint8_t scene[3] = {0xC0, 0x90, 0x60};
    ClearScene(0xFF000000u | uint32_t(scene[0]) << 16 | uint32_t(scene[1]) << 8 | scene[2]);
    engine->EndFrame();
    const std::vector<uint8_t> tinted = BackBuffer();
    const double tint[3] = {1.0, 0.5, 0.25};
    for (int channel = 0; channel < 3; ++channel)
    {
        const double expected = 255.0 * LinearToSrgb(SrgbToLinear(scene[channel] / 255.0) * tint[channel]);
        EXPECT_NEAR(Pixel(tinted, 10, 20)[channel], expected, 3.0) << channel;
    }

    const float black[3] = {0, 0, 0};
    manager.SetFade(black, 1.0f);
    ClearScene(0xFFFFFFFFu);
    engine->EndFrame();
    const std::vector<uint8_t> faded = BackBuffer();
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_EQ(Pixel(faded, 30, 30)[channel], 0) << channel;
}

TEST_F(PostEffectsDeviceTest, UnderwaterReplacesTheCompositeBelowTheWaterLevel)
{
    M& manager = Install();
    struct SCase
    {
        float height;
        int underwater;
        int blurPasses;
    };
    for (const SCase& c :
         {SCase{199.0f, 1, 3}, SCase{199.9f, 1, 3}, SCase{200.0f, 0, 2}, SCase{250.0f, 0, 2}})
    {
        AtHeight(c.height);
        const int before = manager.GetUnderwaterEffect()->renders;
        SPassContext pass;
        pass.deviceContext = context;
        manager.Render(pass);
        EXPECT_EQ(manager.GetUnderwaterEffect()->renders - before, c.underwater) << c.height;
        EXPECT_EQ(CBlurEffect::Render(context, *manager.GetBlurEffect(), manager), c.blurPasses) << c.height;
    }
}

TEST_F(PostEffectsDeviceTest, TapsCompositeAndGlowQuadsFollowTheTargetSizes)
{
    M& manager = Install(1280, 720);
    const float* taps = VertexFloats(manager.GetBlurEffect()->tapBuffers[0]);
    const float dx = 0.875f / 1280, dy = 0.875f / 720;
    EXPECT_FLOAT_EQ(taps[2], 0.5f / 1280);
    EXPECT_FLOAT_EQ(taps[4], 0.5f / 1280 + dx);
    EXPECT_FLOAT_EQ(taps[5], 0.5f / 720);
    EXPECT_FLOAT_EQ(taps[15], 0.5f / 720 - 1.732f * dy);
    // Pass 1 reads half-size target 0 (640 x 360).
    EXPECT_FLOAT_EQ(VertexFloats(manager.GetBlurEffect()->tapBuffers[1])[4], 0.5f / 640 + 1.3125f / 640);

    const float* glow = VertexFloats(manager.GetGlowEffect()->quad);
    EXPECT_FLOAT_EQ(glow[2], 0.0015625f);
    EXPECT_NEAR(glow[3], 0.0027778f, 1e-7f);
    EXPECT_FLOAT_EQ(glow[14], 1.0f + 0.5f / 320);
    EXPECT_FLOAT_EQ(glow[15], 1.0f + 0.5f / 180);
    EXPECT_FLOAT_EQ(VertexFloats(manager.GetCompositeEffect()->quad)[14], 1.0f + 0.5f / 1280);

    ASSERT_TRUE(manager.Resize(640, 360));
    EXPECT_FLOAT_EQ(glow[2], 0.5f / 160);
    EXPECT_FLOAT_EQ(glow[15], 1.0f + 0.5f / 90);
    EXPECT_FLOAT_EQ(VertexFloats(manager.GetBlurEffect()->tapBuffers[1])[2], 0.5f / 320);
    RenderEngine().SetPostEffectsManager(nullptr);
    ReleaseGpuResourceAlt(bigCopy);
}

TEST_F(PostEffectsDeviceTest, AdaptationAlternatesTargetsAndStartsFromTheMeasurement)
{
    M& manager = Install();
    manager.Set(M::E_DYNAMIC_EXPOSURE_OFFSET, 0.0f);
    manager.Set(M::E_DYNAMIC_EXPOSURE, 1.0f);
    manager.Set(M::E_DYNAMIC_EXPOSURE_KEY, 0.3f);
    CHdrEffect& hdr = *manager.GetHdrEffect();
    EXPECT_EQ(manager.GetBloomEffect()->luminance, hdr.textures[CHdrEffect::E_ADAPTED_A]);
    // A flat grey frame: linear luminance 0.5 after sRGB decoding.
    SetRenderTargets(context, GetStandardTargetSet(5));
    device->Clear(NPlatform::D3DCLEAR_TARGET, 0xFFBCBCBCu, 1.0f, 0);
    CopyRenderTarget(context, 0, nullptr, copy);

    const CHdrEffect::ETexture order[3] = {CHdrEffect::E_ADAPTED_A, CHdrEffect::E_ADAPTED_B,
                                           CHdrEffect::E_ADAPTED_A};
    for (int frame = 0; frame < 3; ++frame)
    {
        CHdrEffect::Render(hdr, context, manager, 0.2f);
        EXPECT_EQ(device->GetRenderTarget(0), hdr.surfaces[order[frame]]->Surface()) << frame;
        EXPECT_FALSE(hdr.firstFrame);
        const float* c16 = device->GetPixelConstants() + 16 * 4;
        EXPECT_FLOAT_EQ(c16[1], 1.0f);
        EXPECT_FLOAT_EQ(c16[2], 0.3f);
        EXPECT_FLOAT_EQ(c16[3], 0.0f);
        EXPECT_FLOAT_EQ(device->GetPixelConstants()[0], 0.2f);
        std::vector<uint8_t> adapted;
        ASSERT_TRUE(device->ReadSurface(*hdr.surfaces[order[frame]]->Surface(), adapted));
        EXPECT_NEAR(adapted[0], 0.5 * 255, 3.0) << frame;
    }
}
} // namespace NPostEffectsTest
