/*
 * Runs the decal and particle components against real managers and checks what they leave there:
 * decal records counted by kind, and particle systems looked up by data and owner. Both fixtures
 * put their own managers in the global instance slots and restore the previous ones in TearDown.
 * The tests build an effect, give it a transform, inputs and targets, then create or bind an
 * instance and start it by hand. A later change to the effect is passed on with an explicit call
 * such as OnInputChanged or SetTransform.
 */
#include "EffectTestSupport.h"
#include "Base/Stream.h"
#include "Game/Effects/DecalComponent.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/ParticleComponent.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/ParticleSystem/ParticleSystem.h"
#include "Game/ParticleSystem/ParticleSystemData.h"
#include "Game/World/GameObject.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "SampleParticles.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace NEffectTest;

namespace NVisualComponentsTest
{
using NParticleSystem::CParticleManager;
using NParticleSystem::CParticleSystem;
using NParticleSystem::CParticleSystemData;

// Flat ground at 250 under the decal manager.
class CDecalFlatGround final : public IDecalTerrain
{
public:
    float GetHeight(const CVector3f&) const override { return 250.0f; }
    CVector3f GetNormal(const CVector3f&) const override { return {0.0f, 1.0f, 0.0f}; }
};

// A struck object that takes decals.
class CDecalTakingObject final : public CGameObject
{
public:
    // The three shared targets in the decal test differ only by identity, so a count of three
    // records means one decal for each target.
    uint32_t GetDecalTargetFlags() const override { return kDecalTargetVisible; }
    CMatrix4f GetDecalTargetWorld() const override { return CMatrix4f(); }
    // Adds no render blocks, so the tests can judge a decal only by its record in the manager.
    void CollectDecalBlocks(std::vector<NGraphicsEngine::CRenderBlock*>&) const override {}
    bool GetTransform(CMatrix4f& matrix) const override
    {
        matrix = CMatrix4f();
        return true;
    }
};

CMatrix4f PlacedAt(const CVector3f& position)
{
    CMatrix4f matrix;
    matrix.SetTranslation(position);
    return matrix;
}

// Scans the whole fixed table instead of asking for a live total, so records left by earlier steps
// of the same test are counted too.
int CountDecals(const CDecalManager& decals, int32_t kind)
{
    int count = 0;
    for (int i = 0; i < CDecalManager::kRecordCount; ++i)
        count += decals.GetRecord(i).kind == kind ? 1 : 0;
    return count;
}
} // namespace NVisualComponentsTest

using namespace NVisualComponentsTest;

class DecalComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        // The camera stands one unit above the ground height of 250, right over the place where
        // MakeEffect puts its effects.
        m_cameras.GetActiveCamera().world = PlacedAt({0.0f, 251.0f, 0.0f});
        m_decals.SetTerrain(&m_terrain);
        m_decals.Init();
        m_decals.SetEnabled(true);
        CPropertyContainer variation;
        variation.SetVec4(Key("size"), CVector4f(0.5f, 0.5f, 1.0f, 0.0f));
        variation.SetFloat(Key("lifetime"), 10.0f);
        variation.SetInt(Key("random_rotation"), 0);
        variation.SetString(Key("texture0"), "Decals/impact.dds");
        // Variation 0 is the one the spawning test uses. Rotation is switched off and the size is
        // fixed, which keeps the decal free of random variation in those two values.
        m_component.ReadVariation(0, variation);
        m_component.SetDecalManager(&m_decals);
    }
    // Must put the old pointer back, because m_cameras dies with the fixture and the global slot
    // would otherwise point at a destroyed object.
    void TearDown() override { NGraphicsEngine::CCameraManager::SetInstance(m_oldCameras); }

    // Read while the fixture is constructed, before SetUp replaces the instance; reading it later
    // would only save the fixture's own manager.
    NGraphicsEngine::CCameraManager* m_oldCameras = NGraphicsEngine::CCameraManager::GetInstance();

    // An effect at 250 on the ground, facing down onto it.
    std::shared_ptr<CEffect> MakeEffect()
    {
        auto effect = std::make_shared<CEffect>(std::make_shared<CEffectDescription>(2));
        CMatrix4f world = PlacedAt({0.0f, 250.0f, 0.0f});
        // Row 2 points straight down at the terrain, and row 1 is turned to +z so that the two
        // axes stay perpendicular.
        world.SetRow(2, CVector3f(0.0f, -1.0f, 0.0f), 0.0f);
        world.SetRow(1, CVector3f(0.0f, 0.0f, 1.0f), 0.0f);
        effect->SetTransform(world);
        effect->GetImplementation().SetDirection({1.0f, 0.0f, 0.0f});
        return effect;
    }

    NGraphicsEngine::CCameraManager m_cameras;
    CDecalFlatGround m_terrain;
    CDecalManager m_decals;
    CECD_VisualDecal m_component{3};
};

TEST_F(DecalComponentTest, RecordsGrowByUidAndRefuseUidsPastTheLimit)
{
    EXPECT_EQ(m_component.GetRecordCount(), CECD_VisualDecal::kInitialRecords);
    CPropertyContainer node;
    node.SetVec2(Key("uv_coord_min"), CVector2f(0.5f, 0.0f));
    node.SetVec2(Key("uv_coord_max"), CVector2f(1.0f, 0.5f));
    // Reading uid 20 leaves 22 records, so the valid uids then run from 0 to 21.
    m_component.ReadVariation(20, node);
    EXPECT_EQ(m_component.GetRecordCount(), 22u);
    const SDecalDescription* record = m_component.GetRecord(20);
    ASSERT_NE(record, nullptr);
    float extent[2];
    // The extent is the maximum less the minimum on each axis: 1.0 - 0.5 = 0.5 and 0.5 - 0.0 =
    // 0.5.
    CECD_VisualDecal::GetUvExtent(*record, extent);
    EXPECT_FLOAT_EQ(record->uvMin[0], 0.5f);
    EXPECT_FLOAT_EQ(record->uvMin[1], 0.0f);
    EXPECT_FLOAT_EQ(extent[0], 0.5f);
    EXPECT_FLOAT_EQ(extent[1], 0.5f);
    EXPECT_EQ(record->outlineColor[3], 0) << "no outline: a clear outline colour";

    // Only the minimum is given here. A lone key is ignored, so the record keeps the full 0 to 1
    // range and not a mix of 0.5 and a default.
    CPropertyContainer half;
    half.SetVec2(Key("uv_coord_min"), CVector2f(0.5f, 0.5f));
    half.SetVec4(Key("outline_color"), CVector4f(0.5f, 1.0f, 1.0f, 1.0f));
    m_component.ReadVariation(1, half);
    EXPECT_FLOAT_EQ(m_component.GetRecord(1)->uvMin[0], 0.0f) << "either key missing: both defaults";
    EXPECT_FLOAT_EQ(m_component.GetRecord(1)->uvMax[0], 1.0f);
    // 0.5 * 255 is 127.5, which becomes 127 when the fraction is cut off.
    EXPECT_EQ(m_component.GetRecord(1)->outlineColor[0], 127) << "truncated, not rounded";

    NTest::CDiagnostics diagnostics;
    // A uid past the limit must neither grow the table nor pass silently: the count stays at 22
    // and one diagnostic names the uid.
    m_component.ReadVariation(70000, node);
    EXPECT_EQ(m_component.GetRecordCount(), 22u);
    EXPECT_EQ(diagnostics.CountContaining("variation uid 70000 is beyond"), 1u);

    auto effect = MakeEffect();
    EXPECT_EQ(m_component.CreateInstance(effect->GetImplementation(), -1), nullptr);
    // 22 equals the record count and so is the first uid out of range. Uid 14 lies inside the
    // table and yields an instance although no variation was ever read for it.
    EXPECT_EQ(m_component.CreateInstance(effect->GetImplementation(), 22), nullptr);
    EXPECT_NE(m_component.CreateInstance(effect->GetImplementation(), 14), nullptr) << "an unread default";
}

TEST_F(DecalComponentTest, WorldSkinnedOrDeformableByTargetsAndInputs)
{
    std::vector<std::shared_ptr<CGameObject>> targets;
    for (int i = 0; i < 3; ++i)
        targets.push_back(std::make_shared<CDecalTakingObject>());
    // The effects get weak pointers, so the targets vector has to stay alive until the last Start,
    // or there would be no objects left to decal.
    const std::vector<std::weak_ptr<CGameObject>> weak(targets.begin(), targets.end());

    auto world = MakeEffect();
    auto instance = m_component.CreateInstance(world->GetImplementation(), 0);
    ASSERT_NE(instance, nullptr);
    // Start returns false even though the decal was made: nothing remains to be played, so false
    // does not mean failure here.
    EXPECT_FALSE(instance->Start()) << "one shot";
    EXPECT_FALSE(instance->IsPlaying());
    EXPECT_EQ(CountDecals(m_decals, DECAL_WORLD), 1);

    auto skinned = MakeEffect();
    skinned->GetImplementation().SetTargets(weak);
    // Inputs 0 to 3 are all set, and together with the targets this selects skinned decals. The
    // deformable case below sets only 0 to 2.
    for (int id = 0; id < 4; ++id)
        skinned->SetInput(id, 0.1f * float(id));
    EXPECT_FALSE(m_component.CreateInstance(skinned->GetImplementation(), 0)->Start());
    EXPECT_EQ(CountDecals(m_decals, DECAL_SKINNED), 3);

    auto deformable = MakeEffect();
    deformable->GetImplementation().SetTargets(weak);
    for (int id = 0; id < 3; ++id)
        deformable->SetInput(id, 1.0f);
    EXPECT_FALSE(m_component.CreateInstance(deformable->GetImplementation(), 0)->Start());
    EXPECT_EQ(CountDecals(m_decals, DECAL_DEFORMABLE), 3) << "without input 3";
    // The world decal from the first step is still there, so the target cases added records of
    // their own kind without replacing it.
    EXPECT_EQ(CountDecals(m_decals, DECAL_WORLD), 1);

    // With the manager disabled, a further Start leaves no deformable record in the table, neither
    // a new one nor the three made above.
    m_decals.SetEnabled(false);
    EXPECT_FALSE(m_component.CreateInstance(deformable->GetImplementation(), 0)->Start());
    EXPECT_EQ(CountDecals(m_decals, DECAL_DEFORMABLE), 0);
}

// The particle manager with the sample box emitter loaded.
class ParticleComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        m_cameras.GetActiveCamera().SetWorld(PlacedAt({10.0f, 2.0f, 0.0f}));
        // The manager must be installed before any component starts, since the components are
        // never handed one directly.
        CParticleManager::SetInstance(&m_manager);
        CPropertyContainer root;
        NSampleData::SampleBoxEmitterParticles(root);
        const std::string bytes = NSampleData::SampleParticleFileBytes(root);
        NLibrary::CRamStream stream(bytes.data(), bytes.size());
        // The pointer refers to data held by m_manager. The tests use it to look up systems and to
        // compute expected values from the loaded parameters.
        m_box = m_manager.LoadSystemData(stream, "box_emitter.psmb");
        ASSERT_NE(m_box, nullptr);
    }
    void TearDown() override
    {
        CParticleManager::SetInstance(m_oldManager);
        NGraphicsEngine::CCameraManager::SetInstance(m_oldCameras);
    }

    CParticleManager* m_oldManager = CParticleManager::GetInstance();
    NGraphicsEngine::CCameraManager* m_oldCameras = NGraphicsEngine::CCameraManager::GetInstance();

    // Input 1 drives the start velocity, while input 2 drives both the emission rate and the
    // scale, so one change of input 2 must show up in two places.
    static SParticleComponentVariation Variation(const char* name)
    {
        CPropertyContainer node;
        node.SetString(Key("name"), name);
        node.SetInt(Key("input_id_start_velocity"), 1);
        node.SetInt(Key("input_id_particles_per_second"), 2);
        node.SetInt(Key("input_id_scale"), 2);
        SParticleComponentVariation variation;
        // An EXPECT and not an ASSERT, because the fatal macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(variation.Read(node));
        return variation;
    }

    NGraphicsEngine::CCameraManager m_cameras;
    CParticleManager m_manager;
    const CParticleSystemData* m_box = nullptr;
};

TEST(ParticleComponentMapping, InputsMapThroughTheLimitsAndTheOffset)
{
    struct SCase
    {
        float offset;
        float input;
        float t;
    };
    // The rows fit limits of 20 and 100: 60 gives (60 - 20) / 80 = 0.5, while 10 and 150 are
    // clamped to 0 and 1. With an offset of 0.25 the low end rises to 0.25 and the high end stays
    // at 1.
    for (const SCase& row : {SCase{0.0f, 60.0f, 0.5f}, SCase{0.0f, 10.0f, 0.0f}, SCase{0.0f, 150.0f, 1.0f},
                             SCase{0.25f, 10.0f, 0.25f}, SCase{0.25f, 100.0f, 1.0f}})
    {
        SParticleComponentVariation variation;
        variation.lowLimitOffset = row.offset;
        EXPECT_FLOAT_EQ(variation.Map(row.input), row.t) << row.offset << " " << row.input;
    }
    SParticleComponentVariation flat;
    flat.lowerLimit = flat.upperLimit = 5.0f;
    EXPECT_FLOAT_EQ(flat.Map(4.0f), 0.0f) << "equal limits: a step, no division by zero";
    EXPECT_FLOAT_EQ(flat.Map(5.0f), 1.0f);

    // Directory, extension and letter case must not matter, so that a name written as a path finds
    // data loaded under its plain file name.
    EXPECT_EQ(SParticleComponentVariation::KeyOfName("Particles\\Box_Emitter.psmb"),
              CParticleSystemData::MakeKey("box_emitter"));
    CPropertyContainer unnamed;
    EXPECT_FALSE(flat.Read(unnamed)) << "a variation without a name is not stored";
}

TEST_F(ParticleComponentTest, ASystemFollowsTheEffectAndItsInputsDriveIt)
{
    auto effect = std::make_shared<CEffect>(std::make_shared<CEffectDescription>(1));
    effect->SetTransform(PlacedAt({1.0f, 2.0f, 3.0f}));
    // Input 1 at 60 maps to 0.5 and halves the emitter speed. Input 2 at 20 maps to 0, which gives
    // a scale of 0 but no interval override.
    effect->SetInput(1, 60.0f);
    effect->SetInput(2, 20.0f);
    CECI_VisualParticleSystem instance(Variation("Particles\\box_emitter.psmb"));
    instance.Bind(effect->GetImplementation(), 0, 0);
    ASSERT_TRUE(instance.Start());
    EXPECT_TRUE(instance.IsPlaying());
    CParticleSystem* system = nullptr;
    // The owner is identified by the address of the instance's own transform, not by the matrix
    // values.
    ASSERT_TRUE(m_manager.FindSystem(m_box, &instance.GetOwnerTransform(), &system));
    EXPECT_EQ(system->GetOwner(), &instance.GetOwnerTransform());
    EXPECT_FLOAT_EQ(system->Work().speedOverride, m_box->params.emitter.speed * 0.5f);
    EXPECT_LT(system->Work().intervalOverride, 0.0f) << "an input at the lower limit leaves the interval";
    EXPECT_FLOAT_EQ(system->Work().scale, 0.0f);

    effect->SetInput(2, 60.0f);
    // The instance was bound by hand, so it is told of the new input by hand as well.
    instance.OnInputChanged(2);
    // The input scales the rate, so the interval is divided by it: at 0.5 the particles come half
    // as often and the interval doubles.
    EXPECT_FLOAT_EQ(system->Work().intervalOverride, m_box->params.emitter.interval / 0.5f);
    EXPECT_FLOAT_EQ(system->Work().scale, 0.5f);
    std::vector<float> values;
    instance.CollectInputValues(1, values);
    // Only the start velocity listens to input 1, hence a single value, and it is the mapped speed
    // and not the raw input of 60.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_FLOAT_EQ(values[0], m_box->params.emitter.speed * 0.5f);

    effect->SetTransform(PlacedAt({7.0f, 2.0f, 3.0f}));
    instance.SetTransform();
    EXPECT_FLOAT_EQ(system->GetOwner()->GetTranslation().x, 7.0f);
    // The system from the first Start is still active for this data and owner, so a second Start
    // is refused.
    EXPECT_FALSE(instance.Start()) << "one system per data and owner";

    instance.Signal(1);
    EXPECT_NE(system->GetStopMarks(), 0u);
}

TEST_F(ParticleComponentTest, AGoneComponentLeavesItsFadingSystemOnACopy)
{
    auto effect = std::make_shared<CEffect>(std::make_shared<CEffectDescription>(1));
    effect->SetTransform(PlacedAt({4.0f, 2.0f, 0.0f}));
    // Declared outside the inner scope so that the system can still be examined after the instance
    // has been destroyed.
    CParticleSystem* system = nullptr;
    {
        CECI_VisualParticleSystem instance(Variation("box_emitter"));
        instance.Bind(effect->GetImplementation(), 0, 0);
        ASSERT_TRUE(instance.Start());
        ASSERT_TRUE(m_manager.FindSystem(m_box, &instance.GetOwnerTransform(), &system));
    }
    // The manager, not the component, owns the system. Destroying the instance marks it to stop
    // but leaves it active to fade out.
    ASSERT_TRUE(m_manager.IsActive(system));
    EXPECT_NE(system->GetStopMarks(), 0u);
    EXPECT_FALSE(system->FollowsOwner()) << "its own copy, not the freed matrix";
    // The position must survive the instance, whose transform held the matrix the system was
    // following until then.
    EXPECT_FLOAT_EQ(system->GetOwner()->GetTranslation().x, 4.0f);
}

TEST_F(ParticleComponentTest, DataNotLoadedOrUnloadedStartsNothing)
{
    auto effect = std::make_shared<CEffect>(std::make_shared<CEffectDescription>(1));
    NTest::CDiagnostics diagnostics;
    CECI_VisualParticleSystem missing(Variation("smoke.psmb"));
    missing.Bind(effect->GetImplementation(), 0, 0);
    EXPECT_FALSE(missing.Start());
    // A failed start still counts as started, which is a different question from whether anything
    // is playing.
    EXPECT_TRUE(missing.WasStarted());
    EXPECT_EQ(diagnostics.Count("Failed to find particlesystem  smoke.psmb in memory. Make sure the particlesystem is "
                                "in the global particle location.\n"),
              1u);

    CECI_VisualParticleSystem box(Variation("box_emitter.psmb"));
    box.Bind(effect->GetImplementation(), 0, 0);
    ASSERT_TRUE(box.Start());
    // The data goes away under a running component, which then has to cope with a key that no
    // longer resolves.
    m_manager.UnloadSystemData(m_box->key);
    EXPECT_FALSE(box.IsPlaying()) << "the key finds no data any more";
    // These calls have no result to check; the test passes here if both return normally without
    // the data.
    box.Signal(0);
    box.SetVelocity();
}
