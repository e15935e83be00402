/*
 * Checks post-effect settings, fades, shader constants, generated quads and sun effects against
 * numbers worked out by hand. The plain TEST cases use static helpers, a bare effect or a manager
 * on which Create was not called. The device fixtures create a manager on a frame copy, hand it to
 * the engine, draw, and read back pixels, pixel constants, render states or vertex copies. The
 * engine owns the manager from then on, so tests keep just a reference or raw pointer, and a frame
 * copy they created themselves is released after the manager is gone.
 */
#include "GraphicsTestSupport.h"
#include "TextureTestSupport.h"

#include "Base/PathManager.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Graphics/PostEffects.h"
#include "Graphics/PostEffectsManager.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <unistd.h>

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
    // Neither source record holds 7 or 9, so a Blend that wrote these two fields would show at the
    // end: mixing 3 and 5 at half weight would leave 4 in maxDof.
    out.maxDof = 7.0f;
    out.colorTintUnused = 9.0f;
    // The weight belongs to the first record: 1 yields a, 0 yields b, and 0.5 gives 0.5 * 0.8 +
    // 0.5 * 0.2 = 0.5 for blur.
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
    // The lock is taken after Set, so 0.3 is the value it protects. ApplySettings must skip the
    // locked blur while still taking the other three values from the same record.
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
    // The 4 marks the unused tint beforehand. Capturing fills in the manager's values, the locked
    // blur included, but has to leave this field as it found it.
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
    // Alpha falls from 1 to 0 over two seconds, so four steps of 0.5 use up the whole duration.
    // The fifth step then proves that alpha rests at 0 and does not turn negative.
    manager.StartFadeFromColour(black, 2.0f);
    for (int frame = 0; frame < 4; ++frame)
        manager.AdvanceFade(0.5f);
    EXPECT_FLOAT_EQ(manager.GetFadeAlpha(), 0.0f);
    manager.AdvanceFade(0.5f);
    EXPECT_FLOAT_EQ(manager.GetFadeAlpha(), 0.0f);

    const float white[3] = {1, 1, 1};
    // In this direction alpha rises as elapsed time over duration: 0.25 / 1.0 = 0.25, with the
    // fade still running.
    manager.StartFadeToColour(white, 1.0f);
    manager.AdvanceFade(0.25f);
    EXPECT_FLOAT_EQ(manager.GetFadeAlpha(), 0.25f);
    EXPECT_TRUE(manager.IsFadingIn());
    EXPECT_FALSE(manager.IsFadingOut());
    // A direct SetFade clamps its alpha, 3 becoming 1, and also ends the running fade, which had
    // used just a quarter of its second.
    manager.SetFade(white, 3.0f);
    EXPECT_FLOAT_EQ(manager.GetFadeAlpha(), 1.0f);
    EXPECT_FALSE(manager.IsFadingIn());
}

// Gives each test its own settings folder on disk and a path manager whose master root points
// there, so LoadSettings finds the files that Write puts under Settings.
class PostEffectsSettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name keep tests that run in parallel out of each other's folders.
        // Anything an aborted run left under the same name is removed before the folder is made.
        folder =
            std::filesystem::path(::testing::TempDir()) /
            ("posteffects_" + std::to_string(::getpid()) + "_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "Settings");
        paths = std::make_unique<CPathManager>();
        CPathManager::SetInstance(paths.get());
        paths->SetDirectory(CPathManager::KeyOf("MasterRoot"), folder.string() + "/");
    }
    void TearDown() override
    {
        // The global instance is a plain pointer to the object held by paths, so it is cleared
        // first; the other order would leave it dangling for a moment.
        CPathManager::SetInstance(nullptr);
        paths.reset();
        std::filesystem::remove_all(folder);
    }
    // Saves a container in the binary property format. The name carries its extension here, while
    // LoadSettings is given the name without it. A failed ASSERT returns from this helper only, so
    // the calling test would carry on and fail at its load.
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
    // A string under a key that is read as a float: the load as a whole still succeeds, and the
    // field keeps the 1.0 it had before.
    root.SetString(CPropertyContainer::MakeKey("bloom_contrast"), "high");
    Write("look.bin", root);
    M manager;
    // The file has no blur key, so this value must survive the load instead of falling back to a
    // default.
    manager.Set(M::E_BLUR, 0.45f);
    ASSERT_TRUE(manager.LoadSettings("look"));
    EXPECT_FLOAT_EQ(manager.Get(M::E_SATURATION), 0.6f);
    EXPECT_FLOAT_EQ(manager.Get(M::E_RADIAL_BLUR_OFFSET), 0.1f);
    EXPECT_FLOAT_EQ(manager.Get(M::E_BLUR), 0.45f);
    EXPECT_FLOAT_EQ(manager.Get(M::E_BLOOM_CONTRAST), 1.0f);

    // A missing file reports false and changes nothing: saturation is still the 0.6 from the
    // earlier load.
    EXPECT_FALSE(manager.LoadSettings("absent"));
    EXPECT_FLOAT_EQ(manager.Get(M::E_SATURATION), 0.6f);
}

TEST_F(PostEffectsSettingsFileTest, ZoneRecordsReadOnlyTheirOwnKeys)
{
    CPropertyContainer zone;
    zone.SetFloat(CPropertyContainer::MakeKey("blur"), 0.7f);
    zone.SetFloat(CPropertyContainer::MakeKey("motion_blur_amount"), 0.9f);
    SPostEffectSettings record;
    // The container has no saturation key, so Read must leave this 0.5 alone while it overwrites
    // blur with 0.7.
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
    // The radial blur offset has not been set at this point, and the amount of 0.7 is then
    // ignored: the registers receive the fixed pair 1 and -1. Once the offset is 0.2 further down,
    // they carry 0.7 and 0.2 themselves.
    manager.Set(M::E_RADIAL_BLUR_AMOUNT, 0.7f);
    manager.Set(M::E_SATURATION, 0.3f);
    manager.Set(M::E_SATURATION_MASK_CAP, 0.8f);
    CCompositeEffect::ComputeConstants(manager, 0.5f, 30000.0f, c);
    EXPECT_FLOAT_EQ(c[5][2], 1.0f);
    EXPECT_FLOAT_EQ(c[5][3], -1.0f);
    // Saturation and its mask cap go out as smaller value, then larger. Here that is 0.3 and 0.8;
    // with saturation raised to 1.2 the same cap moves to the first place, giving 0.8 and 1.2.
    EXPECT_FLOAT_EQ(c[4][2], 0.3f);
    EXPECT_FLOAT_EQ(c[4][3], 0.8f);
    // This is 2 - 1 / 30000, taken from the larger depth argument, whose reciprocal sits in the
    // next component.
    EXPECT_NEAR(c[2][2], 1.9999667f, 1e-6f);
    EXPECT_FLOAT_EQ(c[2][3], 1.0f / 30000.0f);
    EXPECT_TRUE(std::isinf(c[0][1])); // focal distance 0

    manager.Set(M::E_RADIAL_BLUR_OFFSET, 0.2f);
    manager.Set(M::E_SATURATION, 1.2f);
    // The register holds the reciprocal of the focal distance, 1 / 4 = 0.25. It is not guarded
    // against zero, which is why the first call yields infinity.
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
    // The step is held between 0.01 and 0.5 seconds: 0.001 is raised to 0.01, 0.2 passes unchanged
    // and 0.7 is cut to 0.5.
    for (const auto& [dt, t] :
         {std::pair{0.001f, 0.01f}, {0.01f, 0.01f}, {1e-6f, 0.01f}, {0.2f, 0.2f}, {0.5f, 0.5f}, {0.7f, 0.5f}})
        EXPECT_FLOAT_EQ(CHdrEffect::ClampTimeStep(dt), t) << dt;
    float initial[9][4] = {};
    CHdrEffect::ComputeInitialOffsets(initial, 1280.0f, 720.0f);
    // The nine offsets form a 3 x 3 grid one texel apart, shifted by half a texel. The first one
    // lies a texel to the left and above, so its sum is minus half a texel.
    EXPECT_FLOAT_EQ(initial[0][0], 0.5f / 1280 - 1.0f / 1280);
    EXPECT_FLOAT_EQ(initial[0][1], 0.5f / 720 - 1.0f / 720);
    EXPECT_FLOAT_EQ(initial[8][0], 0.5f / 1280 + 1.0f / 1280);
    // Entry 5 already has its y at plus one texel, which fits a grid that runs through y first: 5
    // = 3 * 1 + 2.
    EXPECT_FLOAT_EQ(initial[5][1], 0.5f / 720 + 1.0f / 720);
    float down[16][4] = {};
    CHdrEffect::ComputeDownScaleOffsets(down, 64.0f, 64.0f);
    for (int k = 0; k < 4; ++k)
    {
        // The 4 x 4 grid runs the other way, x first and y once every four entries, and has no
        // half-texel shift: entry 0 is exactly zero.
        EXPECT_FLOAT_EQ(down[k][0], float(k) / 64);
        EXPECT_FLOAT_EQ(down[4 * k][1], float(k) / 64);
    }
}

// ---------------------------------------------------------------- on the device

class PostEffectsDeviceTest : public GraphicsEngineFixture
{
protected:
    // The render camera may be this fixture's own member, so the camera manager must let go of it
    // before the fixture is destroyed.
    void TearDown() override
    {
        cameras->SetRenderCamera(nullptr);
        GraphicsEngineFixture::TearDown();
    }

    // The engine's manager, created on a frame copy of the given size.
    M& Install(int width = kWidth, int height = kHeight)
    {
        // A size other than the back buffer's needs a frame copy of its own. TearDown does not
        // free it, so a test that asks for one has to release bigCopy itself, after removing the
        // manager.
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
        // EXPECT is used because ASSERT needs a void function, and this one returns a reference.
        EXPECT_TRUE(manager->Create(width, height, copy, nullptr));
        manager->SetEnabled(true);
        // The reference is taken before the pointer is moved away. It stays valid until the engine
        // is given another manager or nullptr.
        M& result = *manager;
        RenderEngine().SetPostEffectsManager(std::move(manager));
        return result;
    }

    // Places the fixture's camera at a height and makes it the render camera; the height decides
    // between the composite and the underwater draw.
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
        // Reads the buffer's CPU copy as floats, with no lock on the device. The pointer is
        // borrowed from the buffer and must not outlive it.
        return reinterpret_cast<const float*>(buffer->Buffer()->GetCopy());
    }

    NGraphicsEngine::CCamera camera;
    STextureResource* copy = nullptr;
    STextureResource* bigCopy = nullptr;
};

// The standard sRGB curve for values from 0 to 1, with its straight piece near black. It lets the
// test work out the expected pixels independently of the shader.
double SrgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double LinearToSrgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; }

TEST_F(PostEffectsDeviceTest, TheChainTintsTheFrameAndAFullFadeCoversEverything)
{
    M& manager = Install();
    CMatrix4f above;
    // At 250 the camera is above the water level, so the composite draws the frame and not the
    // underwater effect.
    above.SetTranslation(CVector3f(0.0f, 250.0f, 0.0f));
    cameras->GetActiveCamera().SetWorld(above);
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
        // The tint multiplies linear light, not the stored bytes. Green 0x90 is 144, about 0.279
        // linear; halved and encoded again it comes to about 104, where halving the byte would
        // give 72. The tolerance of 3 leaves room for rounding in 8-bit targets.
        const double expected = 255.0 * LinearToSrgb(SrgbToLinear(scene[channel] / 255.0) * tint[channel]);
        EXPECT_NEAR(Pixel(tinted, 10, 20)[channel], expected, 3.0) << channel;
    }

    const float black[3] = {0, 0, 0};
    manager.SetFade(black, 1.0f);
    // The scene is cleared to white, so a black result can come only from the fade covering the
    // picture.
    ClearScene(0xFFFFFFFFu);
    engine->EndFrame();
    const std::vector<uint8_t> faded = BackBuffer();
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_EQ(Pixel(faded, 30, 30)[channel], 0) << channel;
}

TEST_F(PostEffectsDeviceTest, UnderwaterReplacesTheCompositeBelowTheWaterLevel)
{
    M& manager = Install();
    CUnderwaterEffect& underwater = *manager.GetUnderwaterEffect();
    struct SCase
    {
        float height;
        bool underwater;
        int blurPasses;
    };
    // Holds the latest frame drawn above the water. The list has to keep its above-water cases
    // first, or the underwater frames would be compared with an empty vector. The level is 200,
    // and exactly 200 still counts as above.
    std::vector<uint8_t> above;
    for (const SCase& c :
         {SCase{250.0f, false, 2}, SCase{200.0f, false, 2}, SCase{199.0f, true, 3}, SCase{199.9f, true, 3}})
    {
        AtHeight(c.height);
        ClearScene(0xFF8090A0u);
        // Render is called directly and not through EndFrame, so the cleared scene is copied by
        // hand into the texture the manager was created on.
        CopyRenderTarget(context, 0, nullptr, copy);
        // Time enough for a step: only the underwater draw takes it.
        underwater.animationTime = 0.1f;
        const int32_t map = underwater.currentMap;
        SPassContext pass;
        pass.deviceContext = context;
        manager.Render(pass);
        EXPECT_EQ(underwater.currentMap != map, c.underwater) << c.height;
        const std::vector<uint8_t> frame = BackBuffer();
        if (!c.underwater)
            above = frame;
        else
            EXPECT_NE(frame, above) << c.height;
        // The blur is run once more on its own to get its pass count, two above the water and
        // three below. This comes after the frame was read, so the extra drawing cannot disturb
        // the comparison.
        EXPECT_EQ(CBlurEffect::Render(context, *manager.GetBlurEffect(), manager), c.blurPasses) << c.height;
    }
}

TEST_F(PostEffectsDeviceTest, TapsCompositeAndGlowQuadsFollowTheTargetSizes)
{
    M& manager = Install(1280, 720);
    // After two floats of position, tap i has its coordinates at floats 2i + 2 and 2i + 3. Tap 0
    // is the half-texel centre, tap 1 lies one radius of 0.875 texels to the right, and float 15
    // is the y of tap 6, 1.732 radii up.
    const float* taps = VertexFloats(manager.GetBlurEffect()->tapBuffers[0]);
    const float dx = 0.875f / 1280, dy = 0.875f / 720;
    EXPECT_FLOAT_EQ(taps[2], 0.5f / 1280);
    EXPECT_FLOAT_EQ(taps[4], 0.5f / 1280 + dx);
    EXPECT_FLOAT_EQ(taps[5], 0.5f / 720);
    EXPECT_FLOAT_EQ(taps[15], 0.5f / 720 - 1.732f * dy);
    // Pass 1 reads half-size target 0 (640 x 360).
    EXPECT_FLOAT_EQ(VertexFloats(manager.GetBlurEffect()->tapBuffers[1])[4], 0.5f / 640 + 1.3125f / 640);

    const float* glow = VertexFloats(manager.GetGlowEffect()->quad);
    // The glow works at a quarter of the frame size, 320 x 180, so the half-texel shift is 0.5 /
    // 320 = 0.0015625 across and 0.5 / 180 down. Floats 14 and 15 are the far corner's
    // coordinates, with the same shift added to 1.
    EXPECT_FLOAT_EQ(glow[2], 0.0015625f);
    EXPECT_NEAR(glow[3], 0.0027778f, 1e-7f);
    EXPECT_FLOAT_EQ(glow[14], 1.0f + 0.5f / 320);
    EXPECT_FLOAT_EQ(glow[15], 1.0f + 0.5f / 180);
    EXPECT_FLOAT_EQ(VertexFloats(manager.GetCompositeEffect()->quad)[14], 1.0f + 0.5f / 1280);

    // Resize has to rebuild the vertices for the new size: the glow drops to 160 x 90 and the
    // first half-size blur target to 320 wide. The earlier glow pointer is read again, so the test
    // relies on that buffer's copy staying where it was.
    ASSERT_TRUE(manager.Resize(640, 360));
    EXPECT_FLOAT_EQ(glow[2], 0.5f / 160);
    EXPECT_FLOAT_EQ(glow[15], 1.0f + 0.5f / 90);
    EXPECT_FLOAT_EQ(VertexFloats(manager.GetBlurEffect()->tapBuffers[1])[2], 0.5f / 320);
    // The manager was created on bigCopy, so it goes before the texture does.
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

    // The two adapted targets swap roles on each call, so that one can be written while the other
    // keeps the previous result. The sequence starts with A.
    const CHdrEffect::ETexture order[3] = {CHdrEffect::E_ADAPTED_A, CHdrEffect::E_ADAPTED_B,
                                           CHdrEffect::E_ADAPTED_A};
    for (int frame = 0; frame < 3; ++frame)
    {
        CHdrEffect::Render(hdr, context, manager, 0.2f);
        EXPECT_EQ(device->GetRenderTarget(0), hdr.surfaces[order[frame]]->Surface()) << frame;
        EXPECT_FALSE(hdr.firstFrame);
        // Registers are four floats wide, so register 16 starts at float 64. Its y, z and w carry
        // the exposure, its key and its offset as set above.
        const float* c16 = device->GetPixelConstants() + 16 * 4;
        EXPECT_FLOAT_EQ(c16[1], 1.0f);
        EXPECT_FLOAT_EQ(c16[2], 0.3f);
        EXPECT_FLOAT_EQ(c16[3], 0.0f);
        EXPECT_FLOAT_EQ(device->GetPixelConstants()[0], 0.2f);
        std::vector<uint8_t> adapted;
        ASSERT_TRUE(device->ReadSurface(*hdr.surfaces[order[frame]]->Surface(), adapted));
        // The very first frame already reads 0.5, so adaptation begins at the measured luminance
        // instead of climbing from an empty target. Later frames measure the same grey and stay
        // there.
        EXPECT_NEAR(adapted[0], 0.5 * 255, 3.0) << frame;
    }
}
// ---------------------------------------------------------------- sunbeams

TEST(SunbeamWindowTest, ClippingAlignmentAndIntensity)
{
    // The window is 256 pixels square around the sun, so its unclipped corner is at px - 128, py -
    // 128. Intensity is the day factor less the clipped share of the window, never below 0: with
    // 228 pixels lost, a full day leaves 28 / 256, while half a day gives 0.5 - 228 / 256 and ends
    // at 0.
    struct SCase
    {
        float px, py, dayFactor;
        bool placed;
        int32_t left, alignedLeft, alignedTop;
        float ul, intensity, windowLeft;
    };
    const float inv = 1.0f / 256;
    for (const SCase& c : {
             // Left edge clipped: the window loses 28 of its 256 pixels.
             SCase{100, 300, 1.0f, true, 0, 0, 160, -28 * inv, 1.0f - 28 * inv, -28 * inv + 32 * inv},
             // Corner (333, 70) inside the scene: the block starts at (320, 64).
             SCase{461, 198, 1.0f, true, 333, 320, 64, 0.0f, 1.0f, 13 * inv + 32 * inv},
             // Mostly off to the left: little left of a full day, nothing of half a day.
             SCase{-100, 300, 1.0f, true, 0, 0, 160, -228 * inv, 1.0f - 228 * inv, -228 * inv + 32 * inv},
             SCase{-100, 300, 0.5f, true, 0, 0, 160, -228 * inv, 0.0f, -228 * inv + 32 * inv},
             // Wholly off the scene.
             SCase{-128, 300, 1.0f, false, 0, 0, 0, 0.0f, 0.0f, 0.0f},
             SCase{640, 720 + 128, 1.0f, false, 0, 0, 0, 0.0f, 0.0f, 0.0f},
             // A sun behind the camera projects far off, or to no number at all.
             SCase{-3e9f, 300, 1.0f, false, 0, 0, 0, 0.0f, 0.0f, 0.0f},
             SCase{640, 3e9f, 1.0f, false, 0, 0, 0, 0.0f, 0.0f, 0.0f},
             SCase{std::numeric_limits<float>::quiet_NaN(), 300, 1.0f, false, 0, 0, 0, 0.0f, 0.0f, 0.0f},
         })
    {
        SSunbeamWindow w;
        // The checks below need a placed window, so for a rejected position the return value alone
        // is tested. At px = -128 the window's right edge just touches 0 and counts as off the
        // scene.
        ASSERT_EQ(CSunbeamEffect::PlaceWindow(c.px, c.py, 1280, 720, 256, c.dayFactor, w), c.placed) << c.px;
        if (!c.placed)
            continue;
        EXPECT_EQ(w.left, c.left) << c.px;
        // The block corner is rounded down from the clipped corner: 333 becomes 320 and 172
        // becomes 160. windowLeft measures the unclipped corner from that block with a 32-pixel
        // margin, (333 - 320 + 32) / 256 = 0.1758.
        EXPECT_EQ(w.alignedLeft, c.alignedLeft) << c.px;
        EXPECT_EQ(w.alignedTop, c.alignedTop) << c.px;
        EXPECT_EQ(w.alignedRight, w.alignedLeft + 256) << c.px;
        EXPECT_FLOAT_EQ(w.ul, c.ul) << c.px;
        EXPECT_NEAR(w.intensity, c.intensity, 1e-6f) << c.px;
        EXPECT_NEAR(w.windowLeft, c.windowLeft, 1e-6f) << c.px;
    }
    SSunbeamWindow w;
    ASSERT_TRUE(CSunbeamEffect::PlaceWindow(461, 198, 1280, 720, 256, 1.0f, w));
    EXPECT_NEAR(w.windowLeft, 0.1758f, 1e-4f);

    // Right and bottom edges: the window's far side is pulled back inside.
    ASSERT_TRUE(CSunbeamEffect::PlaceWindow(1250, 700, 1280, 720, 256, 1.0f, w));
    // Unclipped, the window would reach 1250 + 128 = 1378 and 700 + 128 = 828, which is 98 and 108
    // pixels too far. The edges stop at the last pixel, and both overshoots are taken off the
    // intensity, leaving 50 / 256.
    EXPECT_EQ(w.right, 1279);
    EXPECT_EQ(w.bottom, 719);
    EXPECT_FLOAT_EQ(w.ur, 1.0f + 98 * inv);
    EXPECT_FLOAT_EQ(w.vb, 1.0f + 108 * inv);
    EXPECT_NEAR(w.intensity, 1.0f - 98 * inv - 108 * inv, 1e-6f);
}

TEST(SunbeamHaloTest, TintFollowsTheSunsHeightAndTheQuadsGrow)
{
    const float white[3] = {1.0f, 1.0f, 1.0f};
    struct SCase
    {
        float directionY, q, green, blue;
    };
    for (const SCase& c : {SCase{-1.0f, 0.07f, 1.0f, 1.0f}, SCase{-0.31f, 0.07f, 1.0f - 0.335f, 1.0f - 0.67f},
                           SCase{-0.1f, 0.7f, 0.35f, 0.0f}, SCase{0.0f, 1.0f, 0.2f, 0.0f}})
    {
        // HaloColour changes the intensity it is given, so each case starts again from 1. For a
        // direction of -0.1 it becomes 0.1 * 0.7 = 0.07, with green at 0.07 * 0.35 and no blue:
        // the nearer the sun is to the horizon, the redder the halo.
        float intensity = 1.0f, c0[4];
        CSunbeamEffect::HaloColour(intensity, white, c.directionY, c0);
        EXPECT_NEAR(intensity, 0.1f * c.q, 1e-6f) << c.directionY;
        EXPECT_NEAR(c0[0], intensity, 1e-6f) << c.directionY;
        EXPECT_NEAR(c0[1], intensity * c.green, 1e-6f) << c.directionY;
        EXPECT_NEAR(c0[2], intensity * c.blue, 1e-6f) << c.directionY;
    }

    SSunbeamWindow w;
    ASSERT_TRUE(CSunbeamEffect::PlaceWindow(640, 360, 1280, 720, 256, 1.0f, w));
    float quads[CSunbeamEffect::kHaloQuads * 6][6];
    CSunbeamEffect::BuildHaloQuads(w, 1280, 720, quads);
    // Half the height of the first quad, as a fraction of the screen; each further quad is 1.1
    // times larger. Widths are scaled by 720 / 1280 so that the quads are square in pixels.
    float s = 0.13f;
    for (int q = 0; q < CSunbeamEffect::kHaloQuads; ++q, s *= 1.1f)
    {
        const float* first = quads[q * 6];
        const float* last = quads[q * 6 + 5];
        EXPECT_NEAR(last[1] - first[1], 2 * s, 1e-5f) << q;
        EXPECT_NEAR(quads[q * 6 + 1][0] - first[0], 2 * s * 720 / 1280, 1e-5f) << q;
        EXPECT_FLOAT_EQ(first[2], w.windowLeft);
        EXPECT_FLOAT_EQ(last[3], w.windowBottom);
    }
    // Half height of quad 15: 0.13 * 1.1^15 = 0.543, measured from the sun at 0.5.
    EXPECT_NEAR(quads[15 * 6 + 5][1] - 0.5f, 0.543f, 1e-3f);
}

// ---------------------------------------------------------------- lens flare

TEST(LensFlareTest, StrengthByHourDistanceAndDayFactor)
{
    // Strength peaks at 0.05, with half of that at 5.5 and 18.5 hours. Across the screen it falls
    // to nothing at 0.6 of the width; the day factor multiplies that falloff before it is capped
    // at 1. At 0.45 of the width, 1 - 0.45 / 0.6 = 0.25, doubled to 0.5, gives 0.025.
    struct SCase
    {
        float px, hours, dayFactor, strength;
    };
    const float w = 1280, h = 720;
    for (const SCase& c : {
             SCase{640, 4.0f, 1.0f, 0.0f},  SCase{640, 20.0f, 1.0f, 0.0f},  SCase{640, 5.5f, 1.0f, 0.025f},
             SCase{640, 18.5f, 1.0f, 0.025f}, SCase{640, 6.0f, 1.0f, 0.05f}, SCase{640, 12.0f, 1.0f, 0.05f},
             SCase{640 + 0.6f * w, 12.0f, 1.0f, 0.0f}, SCase{640 + 0.7f * w, 12.0f, 1.0f, 0.0f},
             SCase{640 + 0.3f * w, 12.0f, 1.0f, 0.025f}, SCase{640, 12.0f, 2.0f, 0.05f},
             SCase{640 + 0.3f * w, 12.0f, 2.0f, 0.05f}, SCase{640 + 0.45f * w, 12.0f, 2.0f, 0.025f},
         })
        EXPECT_NEAR(CLensFlareEffect::Strength(c.px, h / 2, w, h, c.dayFactor, c.hours), c.strength, 1e-6f)
            << c.px << " at " << c.hours << " with " << c.dayFactor;

    const float red[3] = {1.0f, 0.5f, 0.25f};
    float c0[4];
    // A direction of 0 puts the sun on the horizon: red passes whole, green is cut to a fifth and
    // blue vanishes. At -0.6 the colour comes through unchanged apart from the strength.
    CLensFlareEffect::FlareColour(0.05f, red, 0.0f, c0);
    EXPECT_NEAR(c0[0], 0.05f, 1e-6f);
    EXPECT_NEAR(c0[1], 0.05f * 0.5f * 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(c0[2], 0.0f);
    CLensFlareEffect::FlareColour(0.05f, red, -0.6f, c0);
    EXPECT_NEAR(c0[1], 0.025f, 1e-6f);
    EXPECT_NEAR(c0[2], 0.0125f, 1e-6f);
}

TEST(LensFlareTest, FlaresLieOnTheAxisThroughTheCentre)
{
    const float w = 1280, h = 720;
    // Half sizes in units of 0.2 of the screen width. Height uses the width as well, which keeps
    // flares square: flare 0 is 2 * 0.2 * 1280 = 512 pixels each way.
    const float sizes[7] = {1.0f, 0.4f, 0.25f, 0.6f, 0.8f, 0.25f, 0.25f};
    // Position on the line from the screen centre to the sun: 1 is the sun itself, and negative
    // values lie on the opposite side. With the sun 400 right of and 200 above the centre, flare 4
    // lands at (440, 460).
    const float along[7] = {1.0f, 0.5f, 1.0f / 3, 0.125f, -0.5f, -0.25f, -2.0f / 11};
    float v[CLensFlareEffect::kVertices][6];
    CLensFlareEffect::BuildVertices(640, 360, w, h, v);
    for (int i = 0; i < 7; ++i)
    {
        // Top-left and bottom-right corners straddle the centre, square in pixels.
        const float* tl = v[i * 6];
        const float* br = v[i * 6 + 2];
        EXPECT_NEAR((tl[0] + br[0]) * 0.5f, 0.5f, 1e-6f) << i;
        EXPECT_NEAR((tl[1] + br[1]) * 0.5f, 0.5f, 1e-6f) << i;
        EXPECT_NEAR((br[0] - tl[0]) * w, 2 * sizes[i] * 0.2f * w, 1e-3f) << i;
        EXPECT_NEAR((br[1] - tl[1]) * h, 2 * sizes[i] * 0.2f * w, 1e-3f) << i;
        // Each flare shows one of four cells side by side in the texture, a quarter of its width.
        EXPECT_FLOAT_EQ(br[2] - tl[2], 0.25f) << i;
        EXPECT_FLOAT_EQ(tl[4], 0.5f);
        EXPECT_FLOAT_EQ(tl[5], 0.5f);
    }
    EXPECT_FLOAT_EQ(v[6 * 5][2], 0.75f); // flare 5 uses cell 3

    CLensFlareEffect::BuildVertices(1040, 160, w, h, v);
    for (int i = 0; i < 7; ++i)
    {
        const float cx = (v[i * 6][0] + v[i * 6 + 2][0]) * 0.5f * w;
        const float cy = (v[i * 6][1] + v[i * 6 + 2][1]) * 0.5f * h;
        EXPECT_NEAR(cx, 640 + along[i] * 400, 1e-2f) << i;
        EXPECT_NEAR(cy, 360 - along[i] * 200, 1e-2f) << i;
    }
}

// ---------------------------------------------------------------- underwater

TEST(UnderwaterAnimationTest, OneMapAStepAtMostAndOnlyPastTheStep)
{
    // Each call adds dt and moves on by at most one map, keeping the remainder. With 0.05 against
    // 1/15, the second call steps at 0.1 and keeps about 0.033, which lets the third step at
    // 0.083. A dt of 0.5 still gives one map per call, and map 16 wraps to 0.
    struct SCase
    {
        float dt;
        float step;
        int32_t startMap;
        std::vector<int32_t> maps;
    };
    for (const SCase& c : {
             SCase{0.05f, 1.0f / 15, 0, {0, 1, 2}},
             SCase{0.05f, 0.05f, 0, {0, 1, 2, 3}},  // equal time never steps; 0.1 does
             SCase{0.5f, 1.0f / 15, 0, {1, 2, 3, 4, 5, 6, 7}},
             SCase{0.1f, 1.0f / 15, 16, {0, 1}},
         })
    {
        CUnderwaterEffect effect;
        effect.frameStep = c.step;
        effect.currentMap = c.startMap;
        std::vector<int32_t> maps;
        for (size_t frame = 0; frame < c.maps.size(); ++frame)
        {
            CUnderwaterEffect::Advance(effect, c.dt);
            maps.push_back(effect.currentMap);
        }
        EXPECT_EQ(maps, c.maps) << c.dt << " " << c.step;
    }
    // An equal gathered time stays put.
    CUnderwaterEffect effect;
    // 0.25 is exact in binary, so this is a true tie with no rounding: the map stays and the time
    // remains gathered.
    effect.frameStep = 0.25f;
    CUnderwaterEffect::Advance(effect, 0.25f);
    EXPECT_EQ(effect.currentMap, 0);
    EXPECT_FLOAT_EQ(effect.animationTime, 0.25f);
}

TEST(UnderwaterConstantsTest, SaturationOrderAndReversedDepth)
{
    M manager;
    manager.Set(M::E_FOCAL_DISTANCE, 200.0f);
    manager.Set(M::E_SATURATION, 0.8f);
    manager.Set(M::E_SATURATION_MASK_CAP, 0.5f);
    float c[5][4];
    CUnderwaterEffect::ComputeConstants(manager, 0.5f, 1000.0f, c);
    EXPECT_FLOAT_EQ(c[4][2], 0.5f);
    EXPECT_FLOAT_EQ(c[4][3], 0.8f);
    EXPECT_FLOAT_EQ(c[0][1], 1.0f / 200);
    EXPECT_FLOAT_EQ(c[2][2], 2.0f - 0.001f);
    EXPECT_FLOAT_EQ(c[2][3], 0.001f);
    manager.Set(M::E_SATURATION_MASK_CAP, 0.9f);
    // The two depths are swapped here and the result is still 2 - 1 / 1000, so the larger one is
    // used whichever comes first. Saturation and cap again go out smaller first, now 0.8 and 0.9.
    CUnderwaterEffect::ComputeConstants(manager, 1000.0f, 0.5f, c);
    EXPECT_FLOAT_EQ(c[4][2], 0.8f);
    EXPECT_FLOAT_EQ(c[4][3], 0.9f);
    EXPECT_FLOAT_EQ(c[2][2], 2.0f - 0.001f);
}

// ---------------------------------------------------------------- the sun on the device

class SunEffectsDeviceTest : public TextureManagerFixture
{
protected:
    static constexpr int kSceneWidth = 1280;
    static constexpr int kSceneHeight = 720;

    // Both sun textures are written to the data folder before Start, and the manager is created
    // after it, so its effects can load them. Noon and a camera at 300 keep the flare active and
    // the underwater draw out of the chain.
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        // With a path manager the shaders are looked up under the data root.
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        CShaderFactory::GetInstance()->SetRoot("");
        WriteData("Textures/Atmosphere/sunbeam_dif.dds", NTextureTool::BuildFlatDds(16, 16, 0xFFFFFFFFu));
        WriteData("Textures/Atmosphere/lensflare_dif.dds", NTextureTool::BuildFlatDds(64, 16, 0xFFFFFFFFu));
        Start();
        scene = CreateTexture(kSceneWidth, kSceneHeight, NPlatform::D3DFMT_A8R8G8B8, NPlatform::D3DUSAGE_RENDERTARGET,
                              NPlatform::D3DPOOL_DEFAULT, 1, nullptr);
        auto owned = std::make_unique<M>();
        ASSERT_TRUE(owned->Create(kSceneWidth, kSceneHeight, scene, nullptr));
        owned->SetEnabled(true);
        manager = owned.get();
        RenderEngine().SetPostEffectsManager(std::move(owned));
        RenderEngine().SetTimeOfDay(12.0f);
        camera.SetAspect(float(kSceneWidth) / kSceneHeight);
        CMatrix4f world;
        world.SetTranslation(CVector3f(0.0f, 300.0f, 0.0f));
        camera.SetWorld(world);
        camera.Update();
        cameras->SetRenderCamera(&camera);
    }

    // Undoes SetUp in reverse: first the borrowed camera, then the manager, then the scene texture
    // it was created on, and the base fixture last.
    void TearDown() override
    {
        cameras->SetRenderCamera(nullptr);
        RenderEngine().SetPostEffectsManager(nullptr);
        ReleaseGpuResourceAlt(scene);
        TextureManagerFixture::TearDown();
    }

    // A bright sky over the whole scene, then the chain.
    std::vector<uint8_t> Frame(const CVector3f& sun)
    {
        float* parameters = manager->GetEffectParameters();
        parameters[0] = sun.x;
        parameters[1] = sun.y;
        parameters[2] = sun.z;
        SSurfaceResource* surface = GetTextureSurface(scene, 0);
        SRenderTargetSet* set = CreateRenderTargetSet(nullptr, surface, nullptr, nullptr, nullptr, 0xF);
        SetRenderTargets(context, set);
        device->Clear(NPlatform::D3DCLEAR_TARGET, 0xFFE0E0E0u, 1.0f, 0);
        // Another target set is bound before the temporary one is freed, so the context is not
        // left with a released set or surface.
        SetRenderTargets(context, GetStandardTargetSet(2));
        FreeRenderTargetSet(set);
        ReleaseSurface(surface);
        SPassContext pass;
        pass.deviceContext = context;
        manager->Render(pass);
        return BackBuffer();
    }

    static int Brightness(const std::vector<uint8_t>& frame, int x, int y)
    {
        const uint8_t* p = Pixel(frame, x, y);
        return p[0] + p[1] + p[2];
    }

    M* manager = nullptr;
    STextureResource* scene = nullptr;
    NGraphicsEngine::CCamera camera;
};

TEST_F(SunEffectsDeviceTest, ASunInViewBrightensItsPlaceAndOneBehindDrawsNothing)
{
    ASSERT_TRUE(manager->GetSunbeamEffect()->sunbeamTexture);
    ASSERT_TRUE(manager->GetLensFlareEffect()->flareTexture);
    // Ahead and a little up: the camera looks along minus z.
    const std::vector<uint8_t> ahead = Frame(CVector3f(0.0f, 2000.0f, -10000.0f));
    EXPECT_TRUE(manager->GetSunbeamEffect()->draw);
    EXPECT_GT(manager->GetSunbeamEffect()->intensity, 0.0f);
    const std::vector<uint8_t> behind = Frame(CVector3f(0.0f, 2000.0f, 10000.0f));
    EXPECT_FALSE(manager->GetSunbeamEffect()->draw);

    // The sun's pixel on the back buffer: centred across, above the middle.
    const float up = 2000.0f / std::sqrt(2000.0f * 2000.0f + 1e8f);
    const float y = 0.5f - 0.5f * (up / std::sqrt(1 - up * up)) * camera.projection.m[1][1];
    const int sx = kWidth / 2, sy = int(y * kHeight);
    EXPECT_GT(Brightness(ahead, sx, sy), Brightness(behind, sx, sy) + 30);
    // Behind the camera the frame is the plain composite everywhere.
    EXPECT_NEAR(Brightness(behind, sx, sy), Brightness(behind, 2, kHeight - 2), 3);

    // Nothing of the flare's state is touched with the sun behind.
    device->SetRenderState(NPlatform::D3DRS_ALPHABLENDENABLE, 0);
    // A known blend state is set so that a flare that returned false after already changing the
    // device would be noticed.
    device->SetRenderState(NPlatform::D3DRS_DESTBLEND, NPlatform::D3DBLEND_ZERO);
    EXPECT_FALSE(CLensFlareEffect::Render(*manager->GetLensFlareEffect(), context, *manager));
    EXPECT_EQ(device->GetRenderState(NPlatform::D3DRS_DESTBLEND), uint32_t(NPlatform::D3DBLEND_ZERO));
    // Nor at four in the morning with the sun ahead.
    manager->GetEffectParameters()[2] = -10000.0f;
    RenderEngine().SetTimeOfDay(4.0f);
    EXPECT_FALSE(CLensFlareEffect::Render(*manager->GetLensFlareEffect(), context, *manager));
    RenderEngine().SetTimeOfDay(12.0f);
    EXPECT_TRUE(CLensFlareEffect::Render(*manager->GetLensFlareEffect(), context, *manager));
    EXPECT_EQ(device->GetRenderState(NPlatform::D3DRS_ALPHABLENDENABLE), 0u);
}
} // namespace NPostEffectsTest
