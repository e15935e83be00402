/*
 * Tests the light manager from the range of a single light up to the grid that stores up to four
 * lights a cell. Lights are created in the manager, Update culls and sorts them, BuildFrameLights
 * turns the result into frame lights and BuildLightGrid writes those into cells, so the calls must
 * come in that order. SetFrameLights lets a test skip the first steps and feed the grid directly.
 * The remaining cases cover the size limits and the lifetime of destroyed and managed lights.
 */
#include "Graphics/LightManager.h"
#include "Graphics/CameraManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using NGraphicsEngine::CLightManager;
using NGraphicsEngine::SFrameLight;
using NGraphicsEngine::SLight;

namespace LightManagerTests
{
// A light manager with a camera at the origin looking along -z.
class LightManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NGraphicsEngine::CCameraManager::SetInstance(&cameras);
        CLightManager::SetInstance(&lights);
        cameras.GetActiveCamera().Update();
    }
    void TearDown() override
    {
        // Both objects are members destroyed after TearDown, so the global pointers are cleared
        // while they still exist.
        CLightManager::SetInstance(nullptr);
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
    }

    // Sets the range directly instead of deriving it from attenuation. The manager keeps ownership
    // of the returned light.
    SLight* LightAt(float x, float y, float z, float range, int16_t priority = 0)
    {
        SLight* light = lights.CreateLight(priority);
        light->position = CVector3f(x, y, z);
        light->range = range;
        light->active = true;
        return light;
    }

    NGraphicsEngine::CCameraManager cameras;
    CLightManager lights;
};

TEST(LightAttenuationTest, DistanceAtALevel)
{
    SLight light(0, 0);
    light.SetAttenuation(0.0f, 0.1f, 0.01f);
    // The range is the distance where c0 + c1 r + c2 r^2 reaches 1 / L, with L = 0.25. Here 0.01
    // r^2 + 0.1 r = 4, so r^2 + 10 r - 400 = 0 and r = sqrt(425) - 5.
    EXPECT_NEAR(light.range, std::sqrt(425.0f) - 5.0f, 1e-4f);
    EXPECT_NEAR(light.range, 15.62f, 0.01f);
    light.SetAttenuation(0.0f, 0.1f, 0.0f); // no quadratic term: (1 - c0 L) / (c1 L)
    EXPECT_FLOAT_EQ(light.range, 40.0f);
    light.SetAttenuation(0.0f, 0.0f, 0.0f);
    // With all terms zero the light does not fade with distance, so its range has no end.
    EXPECT_TRUE(std::isinf(light.range));
    light.SetAttenuation(10.0f, 0.0f, 1.0f); // never reaches the level
    EXPECT_EQ(light.range, 0.0f);
}

TEST_F(LightManagerTest, PoolAndListStopAtTheirSizesAndKeepTheirCounts)
{
    for (int i = 0; i < CLightManager::kMaxPooled; ++i)
        ASSERT_NE(lights.CreateLight(0), nullptr);
    EXPECT_EQ(lights.CreateLight(0), nullptr);
    EXPECT_EQ(lights.GetPooledCount(), CLightManager::kMaxPooled);

    std::vector<SLight*> listed;
    for (int i = 0; i < CLightManager::kMaxListed; ++i)
        listed.push_back(lights.CreateListedLight(1 + i % 2));
    EXPECT_EQ(lights.CreateListedLight(1), nullptr);
    EXPECT_EQ(lights.GetListedCount(), CLightManager::kMaxListed);
    // A listed light leaves the count at once, whereas a pooled one stays counted until the next
    // Update.
    lights.DestroyLight(listed[0]);
    EXPECT_EQ(lights.GetListedCount(), CLightManager::kMaxListed - 1);
    SLight stranger(0, 2);
    lights.DestroyLight(&stranger); // reported and ignored
    EXPECT_EQ(lights.GetListedCount(), CLightManager::kMaxListed - 1);
}

TEST_F(LightManagerTest, CullingDistanceAndSortKeys)
{
    // These two lie on either side of the culling limit: 299 units away is kept, 300 is dropped,
    // although both have the same range.
    SLight* near = LightAt(0, 0, -299, 10);
    SLight* far = LightAt(0, 0, -300, 10);
    SLight* keyed = LightAt(0, 0, -10, 10);
    SLight* bonus = LightAt(0, 0, -10, 10, 1);
    SLight* close = LightAt(0, 0, -0.5f, 10);
    lights.Update();
    const auto& visible = lights.GetVisibleLights();
    EXPECT_NE(std::find(visible.begin(), visible.end(), near), visible.end());
    EXPECT_EQ(std::find(visible.begin(), visible.end(), far), visible.end());
    EXPECT_EQ(keyed->sortKey, 270000);
    // Same place and range as the light before it, so the extra 300 comes from one step of
    // priority.
    EXPECT_EQ(bonus->sortKey, 270300);
    // At half a unit the true square is 0.25; the stored value does not go below 1.
    EXPECT_EQ(close->distanceSquared, 1.0f);
    for (size_t i = 1; i < visible.size(); ++i)
        EXPECT_GE(visible[i - 1]->sortKey, visible[i]->sortKey);
    // Released lights leave the pool at the next update.
    lights.DestroyLight(far);
    EXPECT_EQ(lights.GetPooledCount(), 5);
    lights.Update();
    EXPECT_EQ(lights.GetPooledCount(), 4);
}

TEST_F(LightManagerTest, EmptyGridIsUploadedOnceUntilLightsReturn)
{
    lights.BuildFrameLights();
    lights.BuildLightGrid();
    EXPECT_EQ(lights.GetGridUploads(), 1);
    // All four byte slots of a texel hold 0xFF when no light reaches the cell.
    for (uint32_t texel : lights.GetGridTexels())
        ASSERT_EQ(texel, 0xFFFFFFFFu);
    // Nothing changed since the last build, so the empty grid is not uploaded again.
    lights.BuildLightGrid();
    EXPECT_EQ(lights.GetGridUploads(), 1);
    LightAt(0, 0, -10, 10);
    lights.Update();
    lights.BuildFrameLights();
    lights.BuildLightGrid();
    EXPECT_EQ(lights.GetGridUploads(), 2);
    EXPECT_EQ(lights.GetFrameLightCount(), 1u);
}

TEST_F(LightManagerTest, FullCellReplacesOnlyARelativelyFartherLight)
{
    // All at the grid origin's height, around cell (64, 64), which covers
    // x and z from 0 to 4.
    auto frameLight = [](float x, float z, float range) {
        SFrameLight light;
        light.position = CVector3f(x, 0.0f, z);
        light.range = range;
        return light;
    };
    const size_t cell = 64 * CLightManager::kGridSize + 64;
    auto slotsOf = [&](uint32_t texel) {
        std::vector<uint32_t> slots;
        for (int s = 0; s < 4; ++s)
            slots.push_back((texel >> (8 * s)) & 0xFF);
        return slots;
    };
    // Index i is stored as (i * 510 + 255) / 128.
    auto code = [](uint32_t index) { return (index * 510u + 255u) / 128u; };

    // Four lights reaching the cell with range 20. A fifth at (-10, 2) with
    // range 40 is 0.0625 from the cell's point nearest to it, (0, 2); there
    // the second light is the relatively farthest (14^2 / 20^2) and goes.
    std::vector<SFrameLight> set = {frameLight(-10, 2, 20), frameLight(14, 2, 20), frameLight(2, -10, 20),
                                    frameLight(2, 14, 20), frameLight(-10, 2, 40)};
    lights.SetFrameLights(set.data(), uint32_t(set.size()));
    lights.BuildLightGrid();
    // Measured from (0, 2), the squared ratios of the first four are 0.25, 0.49, 0.37 and 0.37.
    // Index 4 takes over the slot of index 1, and the others keep their places.
    EXPECT_EQ(slotsOf(lights.GetGridTexels()[cell]),
              (std::vector<uint32_t>{code(0), code(4), code(2), code(3)}));

    // A fifth relatively farther than all four (10 units, range 12) changes nothing.
    set[4] = frameLight(-10, 2, 12);
    lights.SetFrameLights(set.data(), uint32_t(set.size()));
    lights.BuildLightGrid();
    EXPECT_EQ(slotsOf(lights.GetGridTexels()[cell]),
              (std::vector<uint32_t>{code(0), code(1), code(2), code(3)}));
}

TEST_F(LightManagerTest, ManagedLightPlaysItsKeyframesThenEnds)
{
    // Only a weak pointer is held, so the manager alone keeps the light alive and expiry shows
    // that it let go.
    std::weak_ptr<NGraphicsEngine::CManagedLight> managed = lights.CreateManagedLight();
    ASSERT_FALSE(managed.expired());
    SLight* light = managed.lock()->GetLight();
    ASSERT_NE(light, nullptr);
    EXPECT_NEAR(light->range, 15.62f, 0.01f);
    NGraphicsEngine::SLightKeyframe a, b;
    a.attenuation[1] = 0.1f;
    b.attenuation[1] = 0.1f;
    b.position = CVector3f(10, 0, 0);
    b.time = 1.0f;
    managed.lock()->AddKeyframe(a);
    managed.lock()->AddKeyframe(b);
    lights.Update(); // at time 0
    EXPECT_EQ(lights.GetManagedCount(), 1);
    // Once paused, the light is dropped by the next Update. Each lock() above lasts for its own
    // statement only and does not delay that.
    managed.lock()->SetPaused(true);
    lights.Update();
    EXPECT_EQ(lights.GetManagedCount(), 0);
    EXPECT_TRUE(managed.expired());
}
} // namespace LightManagerTests
