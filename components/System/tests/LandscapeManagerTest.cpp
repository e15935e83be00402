/*
 * Drives the landscape manager through Init, its two update halves and Shutdown, and checks what
 * reaches the parts it creates. The fixture points the master root at a temporary folder, where a
 * test can write an effects file for Init to load. Snow is then looked up by zone byte, fog shows
 * whether the second half ran, and the cloud shadow manager shows whether the wind arrived. The
 * gradient reader and the terrain texture's slot and coordinate arithmetic are tested without a
 * landscape.
 */
#include "System/Landscape/LandscapeManager.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "System/Atmosphere.h"
#include "System/CloudShadowManager.h"
#include "System/DayParameters.h"
#include "System/Landscape/ClimateZone.h"
#include "System/Landscape/GameZoneMap.h"
#include "System/Landscape/TerrainTexture.h"
#include "System/Landscape/WaterTexture.h"
#include "System/LandscapeEffects.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using CEffectsTestFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
uint32_t EK(const char* name) { return CPropertyContainer::MakeKey(name); }

} // namespace

namespace NLandscapeManagerTests
{
class LandscapeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), folder.Path() + "/");
        CPathManager::SetInstance(&paths);
    }
    void TearDown() override
    {
        // The queues are emptied and the streamer updated once while the path manager is still
        // set, so that requests from one test do not linger into the next.
        CResourceStreamer::GetInstance()->ClearQueues();
        CResourceStreamer::GetInstance()->Update();
        CPathManager::SetInstance(nullptr);
    }

    // Stores one precipitation zone with id 15 as a binary property file below the master root. A
    // failed ASSERT in here leaves only this helper, and the calling test goes on.
    void WriteEffects(const std::string& relative, float minSnow, float maxSnow)
    {
        CPropertyContainer root;
        CPropertyContainer& zone = root.CreateChild(EK("precipitation")).CreateChild(EK("zone_15"));
        zone.SetInt(EK("game_zone_id"), 15);
        zone.SetFloat(EK("min_snow_amount"), minSnow);
        zone.SetFloat(EK("max_snow_amount"), maxSnow);
        const std::string path = folder.Write(relative, "");
        ASSERT_TRUE(NPropertyFileText::SaveReplacing(path, [&root](NLibrary::CStream& stream) {
            return CEffectsTestFile::WriteBinaryContainer(stream, root);
        }));
    }

    NTest::CTempFolder folder;
    CPathManager paths;
    NTest::CDiagnostics diagnostics;
};
} // namespace NLandscapeManagerTests
using NLandscapeManagerTests::LandscapeManagerTest;

TEST_F(LandscapeManagerTest, InitCreatesThePartsAndTheEffectsGiveSnowByGameZoneByte)
{
    WriteEffects("Settings/effects.bin", 0.3f, 0.9f);
    CPropertyContainer settings;
    settings.SetString(EK("terrain_settings"), "terrain");
    // The setting has a backslash where the file was written with a forward slash. The snow values
    // below come out right only if both lead to the same file.
    settings.SetString(EK("landscape_effects_settings"), "Settings\\effects.bin");
    CLandscapeManager landscape(&paths);
    // Set to true beforehand so that the check after Init can tell a restored value from one that
    // was simply cleared.
    NLibrary::g_syncLoadLock = true;
    ASSERT_TRUE(landscape.Init(&settings));
    EXPECT_TRUE(NLibrary::g_syncLoadLock); // restored after the reload
    NLibrary::g_syncLoadLock = false;
    EXPECT_TRUE(diagnostics.Saw("Reason: 'Reloading LandscapeEffect settings'"));
    EXPECT_EQ(landscape.GetTerrainSettingsName(), "terrain");
    EXPECT_NE(CClimateZone::GetInstance(), nullptr);
    EXPECT_NE(CTerrainTexture::GetInstance(), nullptr);
    EXPECT_NE(CWaterTexture::GetInstance(), nullptr);
    ASSERT_NE(landscape.GetAtmosphere(), nullptr);
    EXPECT_EQ(landscape.GetEffects().GetSun(), landscape.GetAtmosphere()->GetSun());

    // Zone (b >> 2) & 15, blend b >> 6 in thirds; zone 14 is named nowhere.
    CGameZoneMapStreamPatch& patch = CGameZoneMap::GetInstance()->GetPatch(0);
    // 0x3C is zone 15 with blend 0 and gives the minimum, 0.3; 0xFC has blend 3 and gives the
    // maximum, 0.9. 0x7C has blend 1, so 0.3 + 0.6 / 3 = 0.5. 0xF8 is zone 14, which has no entry
    // and gives 0.
    const struct
    {
        uint8_t byte;
        float snow;
    } cases[] = {{0x3C, 0.3f}, {0xFC, 0.9f}, {0x7C, 0.5f}, {0xF8, 0.0f}};
    for (const auto& c : cases)
    {
        // The whole patch is filled, so the answer does not depend on which of its cells the
        // origin falls in.
        patch.zone.fill(c.byte);
        EXPECT_NEAR(landscape.GetZoneValueAt(CVector3f(0.0f, 0.0f, 0.0f)), c.snow, 1e-6f) << int(c.byte);
    }
    landscape.Shutdown();
    EXPECT_EQ(landscape.GetAtmosphere(), nullptr);
}

TEST_F(LandscapeManagerTest, MaxGradientsStopAtTheFirstMissingIndex)
{
    CPropertyContainer settings;
    settings.SetInt(EK("max_gradient_0"), 30);
    settings.SetInt(EK("max_gradient_1"), 45);
    settings.SetInt(EK("max_gradient_3"), 60);
    // Index 2 is missing, so reading ends after 30 and 45 and the 60 at index 3 is not reached.
    EXPECT_EQ(CLandscapeEffects::ReadMaxGradients(settings), (std::vector<int32_t>{30, 45}));
    EXPECT_TRUE(CLandscapeEffects::ReadMaxGradients(CPropertyContainer()).empty());
}

TEST_F(LandscapeManagerTest, TheSecondHalfRunsOnItsFirstCallAndThenOnlyWhileTheSystemsRun)
{
    CLandscapeManager landscape(&paths);
    // Init accepts null settings; the effects name then stays empty.
    ASSERT_TRUE(landscape.Init(nullptr));
    EXPECT_TRUE(landscape.GetEffectsSettingsName().empty());
    // Each sky update blends the fog afresh from the (noon) day set.
    SDayParameters& day = *landscape.GetAtmosphere()->GetDayParameters();
    landscape.UpdateSecondHalf();
    EXPECT_EQ(day.current.distanceFogEnd, 32000.0f);
    // Changes only the source of the blend. The current value follows when the sky is updated
    // again, so 32000 after the next call means that call did nothing, and 500 at the end means
    // the update ran.
    day.day.distanceFogEnd = 500.0f;
    landscape.UpdateSecondHalf();
    EXPECT_EQ(day.current.distanceFogEnd, 32000.0f);
    // The first half waits for the systems too: the climate zones see no
    // update, so zone 0 is still to be entered.
    landscape.Update();
    EXPECT_EQ(CClimateZone::GetInstance()->UpdateClimateZone(CVector3f(0.0f, 0.0f, 0.0f)), 0);

    landscape.SetSystemsRunning(true);
    landscape.UpdateSecondHalf();
    EXPECT_EQ(day.current.distanceFogEnd, 500.0f);
}

// The landscape sets the cloud shadows' wind in its initialisation; a
// manager made before it takes the call, one made after asks for it.
TEST_F(LandscapeManagerTest, TheCloudShadowWindReachesTheManagerInEitherOrder)
{
    for (const bool managerFirst : {true, false})
    {
        auto shadows = std::make_unique<CCloudShadowManager>();
        if (managerFirst)
            CCloudShadowManager::SetInstance(shadows.get());
        CLandscapeManager landscape(&paths);
        // The instance has to be set before InitializeSystem runs below, because a shadow manager
        // made later gets its wind by asking the landscape.
        CLandscapeManager::SetInstance(&landscape);
        ASSERT_TRUE(landscape.Init(nullptr));
        if (!managerFirst)
        {
            CCloudShadowManager::SetInstance(shadows.get());
            ASSERT_TRUE(shadows->InitializeSystem(nullptr));
        }
        EXPECT_NEAR(shadows->GetWindDirection()[0], 0.0f, 1e-6f) << managerFirst;
        EXPECT_NEAR(shadows->GetWindDirection()[1], -1.0f, 1e-6f) << managerFirst;
        // The sample settings: velocity 15 over a 600 m repeat.
        CPropertyContainer settings;
        settings.SetFloat(EK("cloud_velocity"), 15.0f);
        settings.SetFloat(EK("texture_scale_u"), 600.0f);
        settings.SetFloat(EK("texture_scale_v"), 600.0f);
        shadows->ReadSettings(settings);
        // One second at 15 m/s over a 600 m repeat scrolls 15 / 600 = 0.025 of the texture. The
        // offset is positive although the wind's second component is -1: it runs against the wind.
        shadows->Update(1.0f);
        EXPECT_NEAR(shadows->GetScrollOffset()[1], 0.025f, 1e-6f) << managerFirst;
        shadows.reset();
        landscape.Shutdown();
        CLandscapeManager::SetInstance(nullptr);
    }
}

TEST(TerrainTextureTest, PatchSlotsAndNodeCoordinates)
{
    // The slot is the patch index modulo 8 along x plus 8 times the same along z. x = 16384 would
    // be patch 64, is held at 63 and gives 7; z = 0 is patch 32 and gives 0. The last row is patch
    // 3, 2 and gives 3 + 16 = 19.
    const struct
    {
        float x, z;
        int slot;
    } slots[] = {
        {-16384.0f, -16384.0f, 0},
        {-16384.0f + 8 * 512.0f, -16384.0f, 0}, // patches 0 and 8 share slot 0
        {16384.0f, 0.0f, 7 + 8 * 0},
        {1.0e9f, -1.0e9f, 7}, // 63 at and beyond the edge
        {-16384.0f + 3 * 512.0f + 1.0f, -16384.0f + 2 * 512.0f, 3 + 8 * 2},
    };
    for (const auto& s : slots)
        EXPECT_EQ(CTerrainTexture::GetPatchSlot(s.x, s.z), s.slot) << s.x << ", " << s.z;

    // Starting at -1 makes sure that the zeros expected below were really written.
    float u = -1.0f;
    float v = -1.0f;
    // A patch has 512 >> level nodes a side, and node numbers wrap within it. Level 9 leaves one
    // node, so any node gives 0; at level 0 node 612 wraps to 100; at level 4 nodes are 16 apart,
    // so node 5 gives 80 / 512.
    CTerrainTexture::GetPatchUV(123, 77, 9, u, v);
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(v, 0.0f);
    CTerrainTexture::GetPatchUV(512 + 100, 3, 0, u, v);
    EXPECT_FLOAT_EQ(u, 100.0f / 512.0f);
    EXPECT_FLOAT_EQ(v, 3.0f / 512.0f);
    CTerrainTexture::GetPatchUV(5, 6, 4, u, v); // 32 nodes a patch
    EXPECT_FLOAT_EQ(u, 80.0f / 512.0f);
    EXPECT_FLOAT_EQ(v, 96.0f / 512.0f);
}
