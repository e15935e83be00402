/*
 * Fires projectiles through the ammunition manager and checks where they end, what they report and
 * which effects and decal targets they produce. Settings become a type with AddAmmunitionType,
 * CreateProjectile makes a bullet of it, Launch places it, AddLaunched hands it over and Update
 * flies it against an IProjectileWorld. Most tests give that world scripted ray hits, so a single
 * surface or object can be tried by itself; a second fixture flies bullets through real physics
 * over a sample terrain. The remaining tests cover skinning, impact frames, sound sets and the
 * ignore filter.
 */
#include "Game/Equipment/Item/Ammunition.h"

#include "AnimalBodyTestSupport.h"
#include "AnimalSkinTestSupport.h"
#include "DecalRecordTestSupport.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/Effects/DecalManager.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/Bullet.h"
#include "Game/Equipment/Item/BulletTrails.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/IgnoreFilter.h"
#include "Physics/PfxCharacterInstance.h"
#include "Game/Equipment/Item/ItemModel.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "GameSystem/World/GameMaterial.h"
#include "Graphics/ModelInstanceManager.h"
#include "Physics/PfxHeightFieldInstance.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "Game/Sound/TimerBasedSounds.h"
#include "TerrainTool.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace AmmunitionTestSupport
{
// One scripted answer of the fake world's ray cast.
struct SScriptedHit
{
    // The share of the cast stretch covered before the hit; 0.5 is halfway along the frame's path.
    float fraction = 0.5f;
    CVector3f normal{0.0f, 1.0f, 0.0f};
    // Not part of the ray result here: CastRay puts it aside and GetMaterialWord hands it back.
    uint32_t materialWord = 0;
    bool terrain = false;
    IPfxGameObject* object = nullptr;
    NPlatform::CPhysicsObject* body = nullptr;
};

// One recorded PlayEffect call. The key is copied, as the caller's may be gone when a test looks,
// and hasKey tells a null key from a default one.
struct SPlayedEffect
{
    int32_t id = 0;
    bool hasKey = false;
    SEffectInteractionKey key;
    CVector3f position;
    size_t decalRecords = 0;
};

// A world of scripted hits, a water level and recorded effects and events.
class CAmmoFakeWorld final : public IProjectileWorld
{
public:
    // Answers with the next scripted hit, whatever the ray, length or filter, so hits must be
    // queued in the order the bullets will cast. An empty queue is a miss.
    bool CastRay(const SPfxRay& ray, float length, SPfxRayResult& result,
                 CRaycastFilter& filter) const override
    {
        (void)ray;
        (void)length;
        (void)filter;
        // Counted before the queue is looked at, so rays that hit nothing count too.
        ++rays;
        if (hits.empty())
            return false;
        const SScriptedHit hit = hits.front();
        hits.pop_front();
        result.fraction = hit.fraction;
        result.normal = hit.normal;
        result.object = hit.object;
        result.hitBody = hit.body;
        // The two queries below ignore their argument and read these, so they answer for the
        // latest hit.
        lastWord = hit.materialWord;
        lastTerrain = hit.terrain;
        return true;
    }
    uint32_t GetMaterialWord(const SPfxRayResult&) const override { return lastWord; }
    bool IsTerrain(const SPfxRayResult&) const override { return lastTerrain; }
    bool CrossesWaterLevel(const CVector3f& previous, const CVector3f& current, CVector3f& out) const override
    {
        // A height exactly at the level counts as below. Passing this test also means the two
        // heights differ, so the division below cannot be by zero.
        if ((previous.y > waterLevel) == (current.y > waterLevel))
            return false;
        // Interpolates back from the current point: from 490 up to 500 with the level at 495, the
        // factor is (495 - 500) / (490 - 500) = 0.5, which lands on 495.
        out = current + (previous - current) * ((waterLevel - current.y) / (previous.y - current.y));
        return true;
    }
    float GetWaterHeight(float, float) const override { return waterLevel; }
    CVector3f GetWind() const override { return wind; }
    const SGameMaterial& GetMaterial(uint32_t index) const override
    {
        // The low five bits pick the material, so index 33 reads entry 1. An index without an
        // entry gets the default-built fallback.
        const auto found = materials.find(index & 31u);
        return found == materials.end() ? fallback : found->second;
    }
    int32_t GetTerrainMaterialIndex(const CVector3f&) const override { return groundMaterial; }
    bool HasEffects() const override { return effectsOn; }
    void PlayEffect(int32_t id, const SEffectInteractionKey* key, const CMatrix4f& frame, const CVector3f*,
                    TargetList, const CVector3f*, DecalRecordList decalRecords) override
    {
        effects.push_back({id, key != nullptr, key ? *key : SEffectInteractionKey{}, frame.GetTranslation(),
                           decalRecords.size()});
    }
    void CollectDecalRecords(const CVector3f&, std::vector<SGameModelInstance*>& out) const override
    {
        // Hands over the records whatever the position, so any choice by box or flags seen in a
        // test is made by CBullet::CollectDecalTargets.
        out.insert(out.end(), nearRecords.begin(), nearRecords.end());
    }
    void SendEvent(const char* name) override { events.emplace_back(name); }
    void CreatureHitTest(const CVector3f&, int32_t, IProjectileSource*) override { ++creatureTests; }
    void ScoreImpact(const CVector3f&) override { ++scored; }

    // Mutable because the const CastRay uses up the queue and notes what it found.
    mutable std::deque<SScriptedHit> hits;
    mutable int rays = 0;
    mutable uint32_t lastWord = 0;
    mutable bool lastTerrain = false;
    // Far below the flights of these tests, so no water is crossed unless a test raises it.
    float waterLevel = -1000.0f;
    CVector3f wind{0.0f, 0.0f, 0.0f};
    std::map<uint32_t, SGameMaterial> materials;
    SGameMaterial fallback;
    int32_t groundMaterial = 1;
    bool effectsOn = true;
    std::vector<SPlayedEffect> effects;
    std::vector<std::string> events;
    int creatureTests = 0;
    int scored = 0;
    std::vector<SGameModelInstance*> nearRecords;
};

// The shooter as a bullet sees it: it keeps the end points of misses and the last shot id. The
// holder's position is written even when hasHolder is false, so the return value decides whether
// it counts.
class CAmmoFakeSource final : public IProjectileSource
{
public:
    void ReportMiss(const CVector3f& endPosition, int32_t shotId) override
    {
        misses.push_back(endPosition);
        lastShot = shotId;
    }
    bool GetHolderPosition(CVector3f& out) const override
    {
        out = holder;
        return hasHolder;
    }

    std::vector<CVector3f> misses;
    int32_t lastShot = -1;
    bool hasHolder = false;
    CVector3f holder{0.0f, 0.0f, 0.0f};
};

// A struck object that answers the projectile as told.
class CAmmoTargetObject final : public CPhysicsGameObject
{
public:
    IModelInstanceHolder* GetModelInstance() const override { return model; }
    bool OnProjectileHit(CAmmunition&, SPfxRayResult&, bool& handled) override
    {
        ++hits;
        // Two separate answers: the return value accepts or refuses the hit, while handled says
        // the object has dealt with the impact itself and the bullet should play no effect.
        handled = handles;
        return accepts;
    }
    bool accepts = true;
    bool handles = false;
    int hits = 0;
    IModelInstanceHolder* model = nullptr;
};

// The smallest settings the tests fly with. Class 1 makes a bullet; class 3 is used below as one
// that makes nothing.
CPropertyContainer AmmoSettings(float velocity, float range, int32_t projectileClass = 1)
{
    CPropertyContainer settings;
    settings.SetFloat(CPropertyContainer::MakeKey("ammo_velocity"), velocity);
    settings.SetFloat(CPropertyContainer::MakeKey("max_bullet_spread"), 1.0f);
    settings.SetFloat(CPropertyContainer::MakeKey("ammo_max_range"), range);
    settings.SetInt(CPropertyContainer::MakeKey("ammo_class"), projectileClass);
    return settings;
}

// Looking along the direction from the position: -z is the direction.
CMatrix4f MuzzleAt(const CVector3f& position, const CVector3f& direction)
{
    CMatrix4f muzzle;
    // The up hint is the y axis, so the directions passed in here are kept away from straight up
    // and down.
    CMatrix4f::SetLookAtWorld(position + direction, muzzle, position, CVector3f(0.0f, 1.0f, 0.0f));
    return muzzle;
}

// Reseeds the process-wide generator and puts the start seed back.
class CAmmoSeed
{
public:
    explicit CAmmoSeed(unsigned int seed) { NPlatform::SRand(seed); }
    ~CAmmoSeed() { NPlatform::SRand(1); }
    // A copy would reseed once more at its own end, in the middle of another test's draws.
    CAmmoSeed(const CAmmoSeed&) = delete;
    CAmmoSeed& operator=(const CAmmoSeed&) = delete;
};

// Heights of the sample terrain around a corner.
class CAmmoSampleGround final : public CPfxSampledHeightField
{
public:
    CAmmoSampleGround(CPhysicsSystem& system, const SPfxHeightFieldInfo& info, IPfxInstance* instance,
                      const CVector3f& corner)
        : CPfxSampledHeightField(system, info, corner, instance), m_corner(corner)
    {
    }
    float GetHeightAt(int x, int z) const override
    {
        // Samples lie one unit apart from the corner: with a corner at -64, sample 64 reads the
        // terrain at 0. Without a body the ground is flat at 0.
        return HasBody() ? NTerrainTool::HeightAt(m_corner.x + float(x), m_corner.z + float(z)) : 0.0f;
    }

private:
    CVector3f m_corner;
};
} // namespace AmmunitionTestSupport

namespace AmmunitionTests
{
using namespace AmmunitionTestSupport;

// Holds the scripted world, a manager flying in it and one shared shooter. The world is declared
// before the manager because the manager is constructed from it.
class AmmunitionFixture : public testing::Test
{
protected:
    static constexpr int32_t kRifleKey = 40;

    AmmunitionFixture() : manager(world), source(std::make_shared<CAmmoFakeSource>()) {}

    // A bullet of the rifle key fired from the position along the direction.
    CAmmunition* Fire(const CVector3f& from, const CVector3f& direction)
    {
        // A test must have added a type under kRifleKey first; without one no projectile is made
        // and Fire returns null.
        std::unique_ptr<CAmmunition> bullet =
            manager.CreateProjectile(kRifleKey, 3, 50.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        if (!bullet)
            return nullptr;
        bullet->Launch(MuzzleAt(from, direction));
        // The fixture keeps the owning pointer, so a test can reset it to see how a bullet behaves
        // once its shooter is gone.
        bullet->SetSource(source);
        bullet->SetShotId(7);
        // The manager takes ownership and the returned pointer is borrowed. The manager's Update
        // deletes ended bullets, so tests that inspect a bullet after its end call Update on the
        // bullet itself.
        return manager.AddLaunched(std::move(bullet));
    }

    CAmmoFakeWorld world;
    CAmmunitionManager manager;
    std::shared_ptr<CAmmoFakeSource> source;
};

TEST_F(AmmunitionFixture, TypesKeepTheirFirstRecordAndOverridesChangeOnlyLaterOnes)
{
    EXPECT_EQ(manager.AddAmmunitionType(1, AmmoSettings(800.0f, 900.0f)), 0u);
    // The same key gives the same index, and the second settings are dropped: the velocity stays
    // 800, not 300.
    EXPECT_EQ(manager.AddAmmunitionType(1, AmmoSettings(300.0f, 100.0f)), 0u);
    EXPECT_FLOAT_EQ(manager.GetType(0).muzzleVelocity, 800.0f);

    // The override is matched by key when a type is added, so it has to be set before type 2 is.
    manager.SetServiceOverride({2, 0.5f, 3.0f, 0.25f});
    CPropertyContainer settings = AmmoSettings(800.0f, 900.0f);
    settings.SetFloat(CPropertyContainer::MakeKey("penetration"), 9.0f);
    manager.AddAmmunitionType(2, settings);
    // Type 1 is already stored, so this override comes too late and its penetration stays 0.
    manager.SetServiceOverride({1, 0.5f, 3.0f, 0.25f});
    EXPECT_FLOAT_EQ(manager.GetPenetration(2), 3.0f);
    EXPECT_FLOAT_EQ(manager.GetWoundingPerVelocity(2), 0.25f);
    EXPECT_FLOAT_EQ(manager.GetPenetration(1), 0.0f);
    // Unknown keys read 0.
    EXPECT_FLOAT_EQ(manager.GetGravity(99), 0.0f);
    // The type count serves as the "not found" index.
    EXPECT_EQ(manager.FindType(99), manager.GetTypeCount());
}

TEST_F(AmmunitionFixture, ATypeWithoutItsRequiredValuesReadsZeroAndItsBulletsEndAtOnce)
{
    // Collects the messages printed from here on, so the two missing values can each be counted
    // once.
    NTest::CDiagnostics diagnostics;
    manager.AddAmmunitionType(kRifleKey, CPropertyContainer());
    EXPECT_EQ(diagnostics.CountContaining("ammo_velocity"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("ammo_max_range"), 1u);
    // A bullet is still made. With a range of 0 it ends in its first update and reports one miss.
    ASSERT_NE(Fire({0, 500, 0}, {0, 0, -1}), nullptr);
    manager.Update(1.0f / 60.0f);
    EXPECT_EQ(manager.GetLaunchedCount(), 0u);
    EXPECT_EQ(source->misses.size(), 1u);
}

TEST_F(AmmunitionFixture, ProjectileClassesAndKeysThatMakeNothing)
{
    manager.AddAmmunitionType(3, AmmoSettings(800.0f, 900.0f, 3));
    // Two ways to get null: a known type whose class makes no projectile, and a key that was never
    // added.
    EXPECT_EQ(manager.CreateProjectile(3, 0, 1, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(manager.CreateProjectile(77, 0, 1, 0, 0, 1, 1), nullptr);
    manager.AddAmmunitionType(kRifleKey, AmmoSettings(800.0f, 900.0f));
    EXPECT_NE(manager.CreateProjectile(kRifleKey, 0, 1, 0, 0, 1, 1), nullptr);
}

TEST_F(AmmunitionFixture, SpeedTakesOneDrawOfTheRunTimeGenerator)
{
    CPropertyContainer settings = AmmoSettings(800.0f, 900.0f);
    settings.SetFloat(CPropertyContainer::MakeKey("ammo_velocity_random"), 100.0f);
    manager.AddAmmunitionType(kRifleKey, settings);
    // Seeded right before the shot, so that the bullet's draw is the first one after the seed.
    const CAmmoSeed seed(5);
    // Worked out from the seed alone, without touching the shared generator; drawing from it here
    // would shift the bullet's own number.
    const int draw = NPlatform::RandBits(NPlatform::NextRandState(5));
    CAmmunition* bullet = Fire({0, 500, 0}, {0, 0, -1});
    ASSERT_NE(bullet, nullptr);
    // The draw is scaled to 0..1 and adds up to the random part, so the speed lies between 800 and
    // 900. A second draw, or one taken earlier, would give another number.
    EXPECT_FLOAT_EQ(bullet->GetSpeed(), 800.0f + float(draw) / 32767.0f * 100.0f);
}

// Range / speed against the first frame: shorter misses and is deleted in
// that very update; longer flies on.
TEST_F(AmmunitionFixture, ARangeShorterThanTheFirstFrameEndsInTheFirstUpdate)
{
    struct SCase
    {
        float range;
        bool flying;
    };
    // At 800 units a second, a frame of 1/60 covers 13.33. Ranges 1 and 13 end inside it, 14 does
    // not.
    for (const SCase& c : {SCase{1.0f, false}, SCase{13.0f, false}, SCase{14.0f, true}})
    {
        SCOPED_TRACE(c.range);
        CAmmoFakeWorld caseWorld;
        CAmmunitionManager caseManager(caseWorld);
        caseManager.AddAmmunitionType(kRifleKey, AmmoSettings(800.0f, c.range));
        std::unique_ptr<CAmmunition> bullet = caseManager.CreateProjectile(kRifleKey, 0, 1, 0, 0, 1, 1);
        bullet->Launch(MuzzleAt({0, 500, 0}, {0, 0, -1}));
        auto caseSource = std::make_shared<CAmmoFakeSource>();
        bullet->SetSource(caseSource);
        caseManager.AddLaunched(std::move(bullet));
        caseManager.Update(1.0f / 60.0f);
        EXPECT_EQ(caseManager.GetLaunchedCount(), c.flying ? 1u : 0u);
        EXPECT_EQ(caseSource->misses.size(), c.flying ? 0u : 1u);
    }
}

TEST_F(AmmunitionFixture, TheClosedFormPathIsTheSameForAnyFrameTime)
{
    // A range far beyond the flight, so that neither bullet ends before the second is over.
    CPropertyContainer settings = AmmoSettings(300.0f, 5000.0f);
    settings.SetFloat(CPropertyContainer::MakeKey("gravity"), 9.81f);
    settings.SetFloat(CPropertyContainer::MakeKey("wind_falloff"), 0.5f);
    manager.AddAmmunitionType(kRifleKey, settings);
    world.wind = CVector3f(2.0f, 0.0f, 1.0f);
    CAmmunition* fine = Fire({0, 1500, 0}, {0.6f, 0.0f, -0.8f});
    CAmmunition* coarse = Fire({0, 1500, 0}, {0.6f, 0.0f, -0.8f});
    // Both loops add up to one second, in 60 and in 7 steps. Adding up gravity step by step would
    // let the two paths drift apart; placing the bullet from its total flight time does not.
    for (int frame = 0; frame < 60; ++frame)
        fine->Update(1.0f / 60.0f);
    for (int frame = 0; frame < 7; ++frame)
        coarse->Update(1.0f / 7.0f);
    const float t = 1.0f;
    // Start, plus velocity times t, plus half the acceleration times t squared, where the wind
    // counts at its falloff of 0.5. That gives x 180 + 0.5, y 1500 - 4.905 and z -240 + 0.25.
    const CVector3f expected =
        CVector3f(0, 1500, 0) + CVector3f(0.6f, 0.0f, -0.8f) * (300.0f * t) +
        (CVector3f(0.0f, -9.81f, 0.0f) + CVector3f(2.0f, 0.0f, 1.0f) * 0.5f) * (t * t * 0.5f);
    EXPECT_LT(CVector3f::Distance(fine->GetPosition(), coarse->GetPosition()), 0.001f);
    EXPECT_LT(CVector3f::Distance(fine->GetPosition(), expected), 0.01f);
    // One ray per projectile and frame.
    EXPECT_EQ(world.rays, 67);
}

TEST_F(AmmunitionFixture, AHitBeyondTheHoldersRangeCallsNoHandler)
{
    // The range counts from the holder here, not from the muzzle. The hit lies 6.67 ahead of the
    // muzzle but 206.67 from the holder at z 200, past the range of 100.
    manager.AddAmmunitionType(kRifleKey, AmmoSettings(800.0f, 100.0f));
    source->hasHolder = true;
    source->holder = CVector3f(0.0f, 500.0f, 200.0f);
    world.hits.push_back({0.5f, {0, 1, 0}, 0, true});
    CAmmunition* bullet = Fire({0, 500, 0}, {0, 0, -1});
    bullet->Update(1.0f / 60.0f);
    EXPECT_TRUE(bullet->IsAlive());
    // The bullet has moved to the hit point, halfway along its first frame, although nothing was
    // told of the hit.
    EXPECT_NEAR(bullet->GetPosition().z, -800.0f / 60.0f * 0.5f, 1e-3f);
    EXPECT_TRUE(world.events.empty());
    EXPECT_TRUE(world.effects.empty());
    EXPECT_EQ(world.creatureTests, 0);
}

TEST_F(AmmunitionFixture, PassThroughSurfacesAndGroundThatDoesNotStopLetTheBulletGoOn)
{
    manager.AddAmmunitionType(kRifleKey, AmmoSettings(800.0f, 900.0f));
    SGameMaterial soft;
    // A factor of 0 makes ground that does not stop bullets. It is stored under index 1, which the
    // world also reports as the ground's material.
    soft.bulletCollideFactor = 0.0f;
    world.materials[1] = soft;
    world.groundMaterial = 1;
    // The first update meets a pass-through surface, the second meets the soft ground.
    world.hits.push_back({0.5f, {0, 1, 0}, CAmmunition::kPassThroughBit, false});
    world.hits.push_back({0.5f, {0, 1, 0}, 0, true});
    CAmmunition* bullet = Fire({0, 500, 0}, {0, 0, -1});
    // Half of one frame's flight, 6.67, which is where a hit at fraction 0.5 falls in the first
    // frame.
    const float half = 800.0f / 60.0f * 0.5f;

    bullet->Update(1.0f / 60.0f);
    EXPECT_TRUE(bullet->IsAlive());
    // The bullet is put a small step past the surface, so its next ray does not start on what it
    // just went through.
    EXPECT_NEAR(bullet->GetPosition().z, -(half + CAmmunition::kPassThroughStep), 1e-3f);
    EXPECT_TRUE(source->misses.empty());

    bullet->Update(1.0f / 60.0f);
    EXPECT_TRUE(bullet->IsAlive());
    // Soft ground still counts as a miss and is told to the shooter and the scenario, while the
    // bullet flies on. The pass-through surface before it reported nothing.
    EXPECT_EQ(source->misses.size(), 1u);
    EXPECT_EQ(world.creatureTests, 1);
    EXPECT_EQ(world.events, std::vector<std::string>{"scenario.on_miss_animal"});
    // The second ray starts at the shifted point, half + 0.2, but ends on the unshifted path after
    // two frames, 4 * half. Halfway between 6.87 and 26.67 is 16.77, and the bullet then takes
    // another step past it.
    const float hitZ = -(half + 0.2f) - (4.0f * half - half - 0.2f) * 0.5f;
    EXPECT_NEAR(bullet->GetPosition().z, hitZ - CAmmunition::kPassThroughStep, 1e-2f);
}

TEST_F(AmmunitionFixture, AGroundWithoutFactorsStopsTheBulletAndPlaysItsEffect)
{
    manager.AddAmmunitionType(kRifleKey, AmmoSettings(800.0f, 900.0f));
    // No material is stored under 4, so the fallback answers. Its untouched factors stop the
    // bullet, while the effect key still carries the index 4.
    world.groundMaterial = 4;
    world.hits.push_back({0.25f, {0, 1, 0}, 0, true});
    Fire({0, 500, 0}, {0, 0, -1});
    manager.Update(1.0f / 60.0f);
    EXPECT_EQ(manager.GetLaunchedCount(), 0u);
    ASSERT_EQ(world.effects.size(), 1u);
    EXPECT_EQ(world.effects[0].key.kind, SEffectInteractionKey::kMaterial);
    EXPECT_EQ(world.effects[0].key.value, 4);
    EXPECT_EQ(source->misses.size(), 1u);
}

TEST_F(AmmunitionFixture, ObjectHitsEndTheFlightAndAnswerAsTheObjectDecides)
{
    struct SCase
    {
        const char* name;
        bool accepts;
        bool handles;
        size_t effects;
        int scored;
    };
    // Refusing drops both the effect and the score. Handling drops just the effect, since the
    // object answers for that itself, and the hit is still scored.
    for (const SCase& c : {SCase{"accepted", true, false, 1, 1}, SCase{"refused", false, false, 0, 0},
                           SCase{"handled", true, true, 0, 1}})
    {
        SCOPED_TRACE(c.name);
        CAmmoFakeWorld caseWorld;
        CAmmunitionManager caseManager(caseWorld);
        caseManager.AddAmmunitionType(kRifleKey, AmmoSettings(800.0f, 900.0f));
        CAmmoTargetObject target;
        target.accepts = c.accepts;
        target.handles = c.handles;
        // The same hit is queued twice, so a bullet that flew on would find the second one in the
        // next update and raise the counts.
        caseWorld.hits.push_back({0.5f, {0, 0, 1}, 2, false, &target});
        caseWorld.hits.push_back({0.5f, {0, 0, 1}, 2, false, &target});
        std::unique_ptr<CAmmunition> bullet = caseManager.CreateProjectile(kRifleKey, 0, 1, 0, 0, 1, 1);
        bullet->Launch(MuzzleAt({0, 500, 0}, {0, 0, -1}));
        caseManager.AddLaunched(std::move(bullet));
        caseManager.Update(1.0f / 60.0f);
        caseManager.Update(1.0f / 60.0f);
        // The first object ends the flight: no second ray, no second hit.
        EXPECT_EQ(caseManager.GetLaunchedCount(), 0u);
        EXPECT_EQ(target.hits, 1);
        EXPECT_EQ(caseWorld.rays, 1);
        EXPECT_EQ(caseWorld.effects.size(), c.effects);
        EXPECT_EQ(caseWorld.scored, c.scored);
        // Whatever the object answers, it is no animal, so the scenario hears of a miss in all
        // three cases.
        EXPECT_EQ(caseWorld.events, std::vector<std::string>{"scenario.on_miss_animal"});
    }
}

// The record's "no decals" bit or its first-person bit keep a struck
// object's own record free of the hole; casting a shadow does not.
TEST(AmmunitionDecalTargets, AStruckObjectOffersItsOwnRecordUnlessItRefusesDecals)
{
    CAmmoFakeWorld fakeWorld;
    // Its box holds the point, so it would show up in the result if the world's records were
    // asked.
    SGameModelInstance nearby = NDecalRecordTest::BoxedRecord({-5, -5, -5}, {5, 5, 5}, 0);
    fakeWorld.nearRecords = {&nearby};
    struct SCase
    {
        const char* name;
        uint8_t flags;
        bool target;
    };
    // 0x0B is the plain 0x03 with 0x08 added, and 0x43 is it with 0x40 added, so those cases
    // differ from the first by one bit each.
    for (const SCase& c : {SCase{"plain", 0x03, true}, SCase{"casts shadows", 0x0B, true},
                           SCase{"no decals", 0x43, false}, SCase{"first person", 0x21, false}})
    {
        SCOPED_TRACE(c.name);
        // The box lies well away from the point at the origin: a struck object's own record is
        // offered without a box test.
        SGameModelInstance own = NDecalRecordTest::BoxedRecord({10, 10, 10}, {11, 11, 11}, c.flags);
        CModelInstanceHolder holder(&own);
        CAmmoTargetObject object;
        object.model = &holder;
        std::vector<SGameModelInstance*> out;
        CBullet::CollectDecalTargets(&object, {0, 0, 0}, fakeWorld, out);
        // The world's records are not asked when an object was struck.
        EXPECT_EQ(out, c.target ? std::vector<SGameModelInstance*>{&own} : std::vector<SGameModelInstance*>{});
    }
    // An object without a model offers nothing, and the nearby record still does not step in for
    // it.
    CAmmoTargetObject bare;
    std::vector<SGameModelInstance*> out;
    CBullet::CollectDecalTargets(&bare, {0, 0, 0}, fakeWorld, out);
    EXPECT_TRUE(out.empty());
}

TEST(AmmunitionDecalTargets, WithoutAnObjectOnlyRecordsWhoseBoxHoldsThePointAndThatTakeDecals)
{
    CAmmoFakeWorld fakeWorld;
    SGameModelInstance holds = NDecalRecordTest::BoxedRecord({0, 0, 0}, {2, 2, 2}, 0x03);
    // The point (1, 1, 1) lies on this box's upper x face and is left out, while the box that
    // begins at the point is taken: the lower bound belongs to the box and the upper one does not.
    SGameModelInstance onMaximum = NDecalRecordTest::BoxedRecord({-1, -1, -1}, {1, 2, 2}, 0);
    SGameModelInstance onMinimum = NDecalRecordTest::BoxedRecord({1, 1, 1}, {3, 3, 3}, 0);
    SGameModelInstance shadowed = NDecalRecordTest::BoxedRecord({0, 0, 0}, {2, 2, 2}, 0x08);
    SGameModelInstance refusing = NDecalRecordTest::BoxedRecord({0, 0, 0}, {2, 2, 2}, 0x40);
    // Taken here, though the first-person case above, which also has 0x20 set, is refused for a
    // struck object. The two paths test different flags.
    SGameModelInstance marked = NDecalRecordTest::BoxedRecord({0, 0, 0}, {2, 2, 2}, 0x20);
    SGameModelInstance away = NDecalRecordTest::BoxedRecord({5, 5, 5}, {6, 6, 6}, 0);
    fakeWorld.nearRecords = {&holds, &onMaximum, &onMinimum, &shadowed, &refusing, &marked, &away};
    std::vector<SGameModelInstance*> out;
    CBullet::CollectDecalTargets(nullptr, {1, 1, 1}, fakeWorld, out);
    // The order is that of the world's list.
    EXPECT_EQ(out, (std::vector<SGameModelInstance*>{&holds, &onMinimum, &shadowed, &marked}));
}

TEST(AmmunitionDecalTargets, TheInventorysMarkKeepsACarriedItemFreeOfDecals)
{
    CModelInstanceManager models;
    // The manager is process-wide. The inner scope destroys the item, with its model, before the
    // instance is cleared at the end.
    CModelInstanceManager::SetInstance(&models);
    {
        CAmmoFakeWorld fakeWorld;
        CPropertyContainer node;
        node.SetString(0x99f746f5u, "Models\\crate.rbm");
        auto item = std::make_shared<CItem>();
        item->SetProperties(node);
        ASSERT_NE(item->GetItemModel(), nullptr);
        SGameModelInstance* record = item->GetItemModel()->GetRecord();
        ASSERT_NE(record, nullptr);
        std::vector<SGameModelInstance*> loose;
        CBullet::CollectDecalTargets(item.get(), {0, 0, 0}, fakeWorld, loose);
        EXPECT_EQ(loose, std::vector<SGameModelInstance*>{record});
        // The same item is asked before and after, so this flag is the one thing that can change
        // the answer.
        item->GetItemModel()->SetInstanceFlags(CItemModelInstance::kFlagNoHitDecals, true);
        std::vector<SGameModelInstance*> carried;
        CBullet::CollectDecalTargets(item.get(), {0, 0, 0}, fakeWorld, carried);
        EXPECT_TRUE(carried.empty());
    }
    CModelInstanceManager::SetInstance(nullptr);
}

TEST_F(AmmunitionFixture, TheImpactEffectReceivesTheDecalTargets)
{
    // The box is far from the impact near (0, 500, -6.7), so the one record counted at the end can
    // only come from the struck object itself.
    SGameModelInstance own = NDecalRecordTest::BoxedRecord({0, 0, 0}, {1, 1, 1}, 0x03);
    CModelInstanceHolder holder(&own);
    CAmmoTargetObject target;
    target.model = &holder;
    manager.AddAmmunitionType(kRifleKey, AmmoSettings(800.0f, 900.0f));
    world.hits.push_back({0.5f, {0, 0, 1}, 2, false, &target});
    std::unique_ptr<CAmmunition> bullet = manager.CreateProjectile(kRifleKey, 0, 1, 0, 0, 1, 1);
    bullet->Launch(MuzzleAt({0, 500, 0}, {0, 0, -1}));
    manager.AddLaunched(std::move(bullet));
    manager.Update(1.0f / 60.0f);
    ASSERT_EQ(world.effects.size(), 1u);
    EXPECT_EQ(world.effects[0].decalRecords, 1u);
}

TEST_F(AmmunitionFixture, AnAnimalStruckWithoutASkinVertexIsStillAnAnimalHit)
{
    manager.AddAmmunitionType(kRifleKey, AmmoSettings(800.0f, 900.0f));
    // Has no skin to search for a vertex. The hit must count all the same: the flight ends without
    // a miss for the shooter or an event for the scenario.
    CAnimalCharacter animal;
    const std::shared_ptr<NPlatform::CPhysicsBody> body =
        NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), 0.0f,
                                        NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed);
    world.hits.push_back({0.5f, {0, 0, 1}, 0, false, &animal, body.get()});
    CAmmunition* bullet = Fire({0, 500, 0}, {0, 0, -1});
    manager.Update(1.0f / 60.0f);
    EXPECT_EQ(manager.GetLaunchedCount(), 0u);
    EXPECT_TRUE(source->misses.empty());
    EXPECT_TRUE(world.events.empty());
    (void)bullet;
}

TEST_F(AmmunitionFixture, ABulletOnTheDeerEndsOnASkinVertexWithItsNormalAndWithoutAMeshStaysPut)
{
    using namespace NAnimalSkinTest;
    manager.AddAmmunitionType(kRifleKey, AmmoSettings(800.0f, 900.0f));
    CSkinnedDeer deer;
    // The trunk turned a quarter about y and moved, the body placed away
    // from the origin: the search runs in the bone's space, the result is
    // drawn in the world's.
    deer.PoseBone(kTrunkBone, TurnAboutY(1.5707963f, CVector3f(0.1f, 0.2f, 0.0f)));
    deer.world.SetTranslation(CVector3f(10.0f, 200.0f, -5.0f));
    // Vectors are rows here, so the bone's pose applies first and the deer's placement second. The
    // same matrix carries the bind-space test points into the world.
    const CMatrix4f trunk = NAnimalSkin::PaletteMatrix(deer.palette[kTrunkBone]) * deer.world;
    const std::shared_ptr<NPlatform::CPhysicsBody> body =
        NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), 0.0f,
                                        NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed);
    struct SCase
    {
        const char* what;
        CVector3f bindPoint;
        bool mesh;
    };
    for (const SCase& c : {SCase{"just off the trunk's side", {0.23f, 1.01f, 0.03f}, true},
                           SCase{"inside the trunk", {0.0f, 0.9f, -0.2f}, true},
                           SCase{"no mesh", {0.23f, 1.01f, 0.03f}, false}})
    {
        deer.hasMesh = c.mesh;
        // The points are given in the bind pose, where the mesh is easy to reason about, and moved
        // to where the posed trunk really is.
        const CVector3f rayPoint = CVector3f::TransformCoord(c.bindPoint, trunk);
        std::unique_ptr<CAmmunition> made = manager.CreateProjectile(kRifleKey, 3, 50.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        // HitAnimal is called directly, without a flight, so the test needs the bullet type
        // itself.
        auto* bullet = dynamic_cast<CBullet*>(made.get());
        ASSERT_NE(bullet, nullptr);
        // Launching at the ray point makes it the bullet's position, which stands for the hit
        // point that the search starts from.
        bullet->Launch(MuzzleAt(rayPoint, {-1, 0, 0}));
        SPfxRayResult result;
        result.object = &deer;
        result.hitBody = body.get();
        // A recognisable normal: it must be replaced when a vertex is found and must survive when
        // there is no mesh.
        result.normal = CVector3f(0.0f, 0.0f, 1.0f);
        EXPECT_TRUE(bullet->HitAnimal(&deer, result)) << c.what << ": always an animal hit";
        if (!c.mesh)
        {
            EXPECT_LT((bullet->GetPosition() - rayPoint).Length(), 1e-5f) << c.what;
            EXPECT_FLOAT_EQ(result.normal.z, 1.0f) << c.what << ": the shape's normal stays";
            continue;
        }
        CVector3f normal;
        // Gives a negative index when no drawn vertex lies within the tolerance, so this proves
        // the bullet was moved exactly onto the mesh.
        const int32_t vertex = deer.FirstDrawnVertexAt(bullet->GetPosition(), 1e-4f, normal);
        ASSERT_GE(vertex, 0) << c.what << ": on a vertex of the mesh";
        EXPECT_GT(CVector3f::Dot(result.normal, normal), 0.9999f) << c.what << ": with that vertex's normal";
        // The result must also be close to where the ray struck; a vertex elsewhere on the deer
        // would pass the check above.
        EXPECT_LT((bullet->GetPosition() - rayPoint).Length(), 0.2f) << c.what << ": the nearest one";
    }
}

TEST(AnimalSkinning, BonesOutsideThePaletteAreSkippedAndTheRestWeighed)
{
    NAnimalSkinTest::CSkinnedDeer deer;
    // No turn, just a shift of 1 along x for bone 1 and 3 for bone 2, so the blended x shows
    // directly how the weights were used.
    deer.PoseBone(1, NAnimalSkinTest::TurnAboutY(0.0f, CVector3f(1.0f, 0.0f, 0.0f)));
    deer.PoseBone(2, NAnimalSkinTest::TurnAboutY(0.0f, CVector3f(3.0f, 0.0f, 0.0f)));
    NAnimalSkin::SSkinPose pose;
    ASSERT_TRUE(deer.GetSkinPose(pose));
    struct SCase
    {
        int32_t bones[4];
        float weights[4];
        bool skinned;
        float x;
    };
    // Skipped bones take their weight with them and the rest is scaled back to a sum of 1. In the
    // second case (0.25 * 1 + 0.25 * 3) / 0.5 gives 2; without the scaling it would be 1.
    const SCase cases[] = {
        {{1, 2, -1, -1}, {0.5f, 0.5f, 0.0f, 0.0f}, true, 2.0f},
        {{1, 40, 2, -1}, {0.25f, 0.5f, 0.25f, 0.0f}, true, 2.0f},  // 40 lies past the palette
        {{2, 12, -3, 1}, {0.2f, 0.6f, 0.1f, 0.0f}, true, 3.0f},    // only bone 2 has weight
        {{12, -1, 99, 40}, {1.0f, 1.0f, 1.0f, 1.0f}, false, 0.0f}, // nothing left
    };
    for (const SCase& c : cases)
    {
        CMatrix4f skinned;
        ASSERT_EQ(NAnimalSkin::SkinToWorld(pose, c.bones, c.weights, skinned), c.skinned) << c.bones[1];
        if (c.skinned)
        {
            EXPECT_NEAR(skinned.GetTranslation().x, c.x, 1e-5f) << c.bones[1];
        }
    }
}

TEST_F(AmmunitionFixture, UpAndDownThroughWaterQuartersTheSpeedWithTwoEffects)
{
    // Upward speed is 20 * 0.8 = 16 and the surface is 5 above the muzzle, so 16t - 4.905t² = 5
    // gives crossings at about 0.35 s and 2.91 s. Forty frames of 0.1 s cover both.
    CPropertyContainer settings = AmmoSettings(20.0f, 5000.0f);
    settings.SetFloat(CPropertyContainer::MakeKey("gravity"), 9.81f);
    manager.AddAmmunitionType(kRifleKey, settings);
    world.waterLevel = 495.0f;
    // Fired up out of the water; it falls back in after about 2.9 s.
    CAmmunition* bullet = Fire({0, 490, 0}, {0.0f, 0.8f, -0.6f});
    for (int frame = 0; frame < 40; ++frame)
        bullet->Update(0.1f);
    ASSERT_EQ(world.effects.size(), 2u);
    for (const SPlayedEffect& effect : world.effects)
    {
        EXPECT_EQ(effect.key.kind, SEffectInteractionKey::kWater);
        EXPECT_EQ(effect.key.value, 1);
    }
    // One metre beyond the surface each time.
    EXPECT_GT(world.effects[0].position.y, 495.5f);
    EXPECT_LT(world.effects[1].position.y, 494.5f);
    // The two crossings together take the speed from 20 down to 5, and neither of them ends the
    // flight.
    EXPECT_FLOAT_EQ(bullet->GetSpeed(), 5.0f);
    EXPECT_TRUE(bullet->IsAlive());
}

TEST_F(AmmunitionFixture, CurrentVelocityAndWoundingFollowTheSource)
{
    CPropertyContainer settings = AmmoSettings(800.0f, 900.0f);
    settings.SetFloat(CPropertyContainer::MakeKey("velocity_falloff"), 1.0f);
    settings.SetFloat(CPropertyContainer::MakeKey("wounding_per_velocity"), 0.1f);
    settings.SetFloat(CPropertyContainer::MakeKey("wounding_constant"), 5.0f);
    manager.AddAmmunitionType(kRifleKey, settings);
    CAmmunition* bullet = Fire({0, 500, 0}, {0, 0, -1});
    bullet->Update(0.25f);
    // After 0.25 s the bullet has gone 200, and a falloff of 1 per unit takes 200 off 800.
    EXPECT_NEAR(bullet->GetCurrentVelocity(), 600.0f, 1e-2f);
    // 600 * 0.1 from the velocity plus the constant 5.
    EXPECT_NEAR(bullet->GetWounding(), 65.0f, 1e-2f);
    // Drops the last owner while the bullet still flies. Its velocity then reads 0, which leaves
    // just the constant part of the wounding.
    source.reset();
    EXPECT_FLOAT_EQ(bullet->GetCurrentVelocity(), 0.0f);
    EXPECT_FLOAT_EQ(bullet->GetWounding(), 5.0f);
    // With the source gone nobody hears of the miss.
    bullet->NotifyMiss();
    EXPECT_FALSE(bullet->IsMissReported());
}

TEST(AmmunitionImpactFrame, TheForwardAxisPointsAgainstTheSurface)
{
    // The last normal is its own up hint.
    const float third = 1.0f / std::sqrt(3.0f);
    // An up hint parallel to the normal leaves a plain cross product with no length, so the frame
    // needs another hint there. The other three normals take the ordinary way.
    for (const CVector3f& normal : {CVector3f(0, 1, 0), CVector3f(1, 0, 0), CVector3f(0.6f, 0.0f, 0.8f),
                                    CVector3f(third, third, third)})
    {
        const CMatrix4f frame = CBullet::BuildImpactFrame({1, 2, 3}, normal);
        const CVector3f forward = frame.GetRow(2);
        EXPECT_NEAR(CVector3f::Dot(forward, normal), -1.0f, 1e-5f) << "the effects face away along -forward";
        EXPECT_NEAR(CVector3f::Dot(frame.GetRow(0), frame.GetRow(2)), 0.0f, 1e-5f);
        EXPECT_NEAR(CVector3f::Dot(frame.GetRow(1), frame.GetRow(2)), 0.0f, 1e-5f);
        // Perpendicular axes could still form a mirrored frame; the sign of this product rules
        // that out.
        const CVector3f handed = CVector3f::Cross(frame.GetRow(0), frame.GetRow(1));
        EXPECT_NEAR(CVector3f::Dot(handed, frame.GetRow(2)), 1.0f, 1e-5f) << "still a rotation";
        EXPECT_EQ(frame.GetTranslation().y, 2.0f);
    }
}

// The game's world with effects that keep the frames of the impacts.
class CImpactFramesWorld final : public CGameProjectileWorld
{
public:
    using CGameProjectileWorld::CGameProjectileWorld;
    // Says that effects exist, so an impact goes as far as PlayEffect below, where its frame is
    // kept instead of being drawn.
    bool HasEffects() const override { return true; }
    void PlayEffect(int32_t, const SEffectInteractionKey*, const CMatrix4f& frame, const CVector3f*, TargetList targets,
                    const CVector3f*, DecalRecordList) override
    {
        frames.push_back(frame);
        targetCounts.push_back(targets.size());
    }

    std::vector<CMatrix4f> frames;
    std::vector<size_t> targetCounts;
};

// The sample terrain as the decal cut reads it.
class CSampleDecalGround final : public IDecalTerrain
{
public:
    float GetHeight(const CVector3f& p) const override { return NTerrainTool::HeightAt(p.x, p.z); }
    CVector3f GetNormal(const CVector3f& p) const override
    {
        // Central differences over 2 * e = 0.5. On a slope of 1 along x, dx is 0.5 and the vector
        // (-0.5, 0.5, 0) leans 45 degrees, away from the rise.
        const float e = 0.25f;
        const float dx = GetHeight(p + CVector3f(e, 0.0f, 0.0f)) - GetHeight(p - CVector3f(e, 0.0f, 0.0f));
        const float dz = GetHeight(p + CVector3f(0.0f, 0.0f, e)) - GetHeight(p - CVector3f(0.0f, 0.0f, e));
        return CVector3f(-dx, 2.0f * e, -dz).Normalized();
    }
};

// Bullets in a real physics world over the sample terrain.
class AmmunitionBulletWorld : public testing::Test
{
protected:
    static constexpr int32_t kKey = 40;

    // The world takes the physics system and the manager takes the world, so the members are
    // declared in that order. Destruction runs backwards and lets the ground go before the
    // physics.
    AmmunitionBulletWorld() : world(&physics), manager(world)
    {
        ground = std::make_shared<CPfxHeightFieldInstance>(
            physics, CVector3f(128.0f, 2200.0f, 128.0f), CVector3f(1.0f, 1.0f, 1.0f),
            [this](CPhysicsSystem& owner, const SPfxHeightFieldInfo& info, IPfxInstance* instance) {
                return std::make_unique<CAmmoSampleGround>(owner, info, instance, corner);
            });
        manager.AddAmmunitionType(kKey, AmmoSettings(800.0f, 900.0f));
    }

    CAmmunition* Fire(const CVector3f& from, const CVector3f& direction)
    {
        std::unique_ptr<CAmmunition> bullet = manager.CreateProjectile(kKey, 0, 1, 0, 0, 1, 1);
        // No source is set, so these bullets have nobody to report a miss to; the tests look at
        // position and life alone.
        bullet->Launch(MuzzleAt(from, direction.Normalized()));
        return manager.AddLaunched(std::move(bullet));
    }

    // A fixed body of the shape at the position, tagged with the word.
    void AddFixed(std::shared_ptr<NPlatform::CPhysicsShape> shape, const CVector3f& at, uint32_t word)
    {
        // The word travels with the shape, and this is how a body is marked as pass-through for
        // the bullets.
        shape->SetUserWord(word);
        NPlatform::SPhysicsTransform transform;
        // Physics positions are relative to the system's origin, so a world position has to be
        // shifted before it is used.
        const CVector3f p = at - physics.GetOrigin();
        transform.SetPosition({p.x, p.y, p.z});
        // Kept so that the destructor can take the body out of the physics world again while that
        // world still exists.
        bodies.push_back(
            NPlatform::CPhysicsBody::Create(shape, 0.0f, transform, NPlatform::EMotionType::Fixed));
        physics.GetWorld().Add(bodies.back());
    }

    ~AmmunitionBulletWorld() override
    {
        for (const auto& body : bodies)
            physics.GetWorld().Remove(*body);
    }

    CVector3f GroundAt(float x, float z) const { return CVector3f(x, NTerrainTool::HeightAt(x, z), z); }

    CVector3f corner{-64.0f, 0.0f, -64.0f};
    CPhysicsSystem physics;
    CImpactFramesWorld world;
    CAmmunitionManager manager;
    std::shared_ptr<CPfxHeightFieldInstance> ground;
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> bodies;
};

TEST_F(AmmunitionBulletWorld, AShotAtTheGroundStopsAtTheRaysHitPoint)
{
    const CVector3f target = GroundAt(10.0f, -10.0f);
    // 20 up and 15 back makes the muzzle 25 from the target. A frame of 1/30 covers 26.67, so a
    // single update reaches the ground.
    const CVector3f from = target + CVector3f(0.0f, 20.0f, 15.0f);
    const CVector3f direction = (target - from).Normalized();
    CAmmunition* bullet = Fire(from, direction);
    SPfxRayResult expected;
    CDefaultClosestMaterialRayHitCollector filter;
    // An independent ray of length 100 along the same line gives the expected point, at 100 times
    // its fraction. The comparison uses that point, not the target, in case the terrain rises in
    // between.
    ASSERT_TRUE(physics.CastRay({from, direction}, 0.0f, 100.0f, expected, 0, true, 0, filter));
    bullet->Update(1.0f / 30.0f);
    ASSERT_FALSE(bullet->IsAlive());
    EXPECT_LT(CVector3f::Distance(bullet->GetPosition(), from + direction * (100.0f * expected.fraction)),
              0.01f);
    // The bullet has already ended; this update removes it, and the pointer must not be used after
    // it.
    manager.Update(1.0f / 30.0f);
    EXPECT_EQ(manager.GetLaunchedCount(), 0u);
}

// Shots from eye height down into the sample ground, as the demo fires
// before the crates: each impact's frame holes the ground where it struck,
// facing out of it, so its dust rises.
TEST_F(AmmunitionBulletWorld, AShotIntoTheGroundHolesItWhereItStruck)
{
    const CSampleDecalGround sample;
    CDecalManager decals;
    // The decal cut reads the same height function as the physics ground, so the impact and the
    // cut agree on where the surface is.
    decals.SetTerrain(&sample);
    decals.Init();
    decals.SetEnabled(true);
    // The sample bullet hole.
    SDecalDescription hole;
    hole.size[0] = hole.size[1] = 0.1f;
    hole.size[2] = 0.2f;
    hole.lifetime = 30.0f;
    // Each case is a standing place in x and z and a downward angle in degrees. On flat ground, 10
    // degrees from a height of 1.7 strikes after about 9.8, well within one frame of 26.7; the
    // frame loop below leaves room for falling slopes.
    for (const auto& [x, z, degrees] : {std::tuple{0.0f, 0.0f, 20.0f}, {10.0f, -10.0f, 20.0f}, {30.0f, -20.0f, 45.0f},
                                        {-20.0f, -30.0f, 10.0f}})
    {
        const CVector3f eye = GroundAt(x, z) + CVector3f(0.0f, 1.7f, 0.0f);
        const float pitch = degrees * 3.14159265f / 180.0f;
        // The level part is split evenly between +x and -z by 0.7071, the sine and cosine of 45
        // degrees, which keeps the direction at unit length.
        const CVector3f direction(std::cos(pitch) * 0.7071f, -std::sin(pitch), -std::cos(pitch) * 0.7071f);
        world.frames.clear();
        CAmmunition* bullet = Fire(eye, direction);
        for (int frame = 0; frame < 30 && bullet->IsAlive(); ++frame)
            bullet->Update(1.0f / 30.0f);
        ASSERT_EQ(world.frames.size(), 1u) << x << ", " << z;
        EXPECT_EQ(world.targetCounts[0], 0u) << "the ground is no target";
        const CMatrix4f& frame = world.frames[0];
        const CVector3f at = frame.GetTranslation();
        EXPECT_NEAR(at.y, sample.GetHeight(at), 0.05f) << "struck on the ground";
        // The frame's third row points into the surface, as the impact frame test shows, so its
        // negative faces out.
        const CVector3f outward = -frame.GetRow(2);
        // 0.95 allows about 18 degrees between the struck surface's normal and the one from the
        // height function, as the physics ground is made of flat pieces.
        EXPECT_GT(CVector3f::Dot(outward, sample.GetNormal(at)), 0.95f) << "faces out of the ground";
        SDecalRecord* record = decals.AddDecal(hole, at, outward, direction, 1);
        ASSERT_NE(record, nullptr) << x << ", " << z;
        // Three vertices make the smallest polygon; fewer would mean the cut left nothing of the
        // hole.
        EXPECT_GE(record->vertices.size(), 3u);
    }
    manager.Update(1.0f / 30.0f);
}

TEST_F(AmmunitionBulletWorld, FoliageAndTheShootersOwnCapsuleLetTheBulletThrough)
{
    const CVector3f target = GroundAt(0.0f, -20.0f);
    const CVector3f from = target + CVector3f(0.0f, 12.0f, 16.0f);
    const CVector3f direction = (target - from).Normalized();
    SPfxRayResult groundRay;
    // Casts at the height field alone, so the distance describes the ground and not the bodies
    // placed in front of it.
    ASSERT_TRUE(physics.CastRayHeightField({from, direction}, 0.0f, 100.0f, groundRay));
    const float groundDistance = 100.0f * groundRay.fraction;
    // Keeps the two bodies apart: the bush then begins at least 2 from the muzzle, while the
    // capsule reaches no further than 0.6 + 0.4 = 1.
    ASSERT_GT(groundDistance, 6.0f);
    // A bush halfway, marked pass-through, and a capsule around the muzzle.
    AddFixed(NPlatform::CPhysicsShape::CreateSphere(1.0f), from + direction * (groundDistance * 0.5f),
             CAmmunition::kPassThroughBit);
    // Word 0 lacks the pass-through bit, so the capsule is not let through because of its marking.
    AddFixed(NPlatform::CPhysicsShape::CreateCapsule({0, -0.6f, 0}, {0, 0.6f, 0}, 0.4f), from, 0);
    SPfxRayResult bushRay;
    CDefaultClosestMaterialRayHitCollector filter;
    // Shows that the bush really stands in the way: a plain ray, started 1 further on to leave the
    // capsule, must strike it well before the ground. The 1 is added back in the next check.
    ASSERT_TRUE(physics.CastRay({from + direction, direction}, 0.0f, 100.0f, bushRay, 0, true, 0, filter));
    ASSERT_LT(100.0f * bushRay.fraction + 1.0f, groundDistance - 1.0f);

    CAmmunition* bullet = Fire(from, direction);
    // 1.6 m a frame: the first stretch lies inside the capsule.
    bullet->Update(0.002f);
    EXPECT_TRUE(bullet->IsAlive());
    // Up to 100 frames of 1.6 reach 160, far past the ground about 20 away; the loop ends as soon
    // as the bullet does.
    for (int frame = 0; frame < 100 && bullet->IsAlive(); ++frame)
        bullet->Update(0.002f);
    ASSERT_FALSE(bullet->IsAlive());
    EXPECT_LT(CVector3f::Distance(bullet->GetPosition(), from + direction * groundDistance), 0.01f);
}
} // namespace AmmunitionTests

namespace AmmunitionSoundSetTests
{
using namespace AmmunitionTestSupport;

TEST(AmmunitionSoundSets, TheFourSetsLoadAndTheirTimersFallByTheFrameTime)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& ammunition = root.CreateChild(key("ammunition"));
    // Sound ids run 10 to 13 in the order of the names, which lets the loop below check that each
    // set landed in its own place.
    int32_t sound = 10;
    for (const char* name : {"whiz_sounds", "whiz_sounds_burst", "whiz_sounds_high_speed", "ricochet_sounds"})
    {
        CPropertyContainer& set = ammunition.CreateChild(key(name));
        set.SetInt(key("sound_id"), sound++);
        set.SetInt(key("soundbank_id"), 3);
        set.SetInt(key("max_sounds"), 2);
        set.SetFloat(key("min_dt"), 0.1f);
    }
    CAmmoFakeWorld world;
    CAmmunitionManager manager(world);
    manager.ReadSoundSets(root);
    std::vector<const NGameSoundLibrary::CTimerBasedSounds*> sets;
    // The whiz sets come first and the ricochet set last, matching the order in which the ids were
    // given out.
    for (int i = 0; i < CAmmunitionManager::kWhizSetCount; ++i)
        sets.push_back(manager.GetWhizSounds(i));
    sets.push_back(manager.GetRicochetSounds());
    for (size_t i = 0; i < sets.size(); ++i)
    {
        ASSERT_NE(sets[i], nullptr) << i;
        EXPECT_EQ(sets[i]->GetSoundId(), 10 + int32_t(i));
        EXPECT_EQ(sets[i]->GetSize(), 2u) << "max_sounds gives the ring its slots";
    }

    manager.Update(0.25f);
    manager.Update(0.5f);
    // The timers start at 0 and are not held there: 0.25 and 0.5 bring them to -0.75. The min_dt
    // of 0.1 has no part in it.
    for (const auto* set : sets)
        EXPECT_FLOAT_EQ(set->GetTimer(), -0.75f) << "no trail asked for a whiz: every timer only falls";
    ASSERT_NE(manager.GetBulletTrails(), nullptr);
    EXPECT_FALSE(manager.GetBulletTrails()->IsWhizPending(0));
}

TEST(AmmunitionSoundSets, MissingSetsStayAbsentAndTheFrameStillRuns)
{
    CPropertyContainer root;
    CPropertyContainer& ammunition = root.CreateChild(CPropertyContainer::MakeKey("ammunition"));
    // The set has no values at all, yet its presence is enough for it to load. It is the second
    // name, hence index 1.
    ammunition.CreateChild(CPropertyContainer::MakeKey("whiz_sounds_burst"));
    CAmmoFakeWorld world;
    CAmmunitionManager manager(world);
    manager.ReadSoundSets(root);
    EXPECT_EQ(manager.GetWhizSounds(0), nullptr);
    ASSERT_NE(manager.GetWhizSounds(1), nullptr);
    EXPECT_EQ(manager.GetRicochetSounds(), nullptr);
    // The update must step over the absent sets and still run the timer of the one that is there.
    manager.Update(0.1f);
    EXPECT_FLOAT_EQ(manager.GetWhizSounds(1)->GetTimer(), -0.1f);
}
} // namespace AmmunitionSoundSetTests

// Shots pass an animal's movement proxy for the bodies that stand for its
// flesh; other characters' proxies are struck.
TEST(AmmunitionIgnoreFilter, AnAnimalsProxyIsPassedOtherCharactersAreHit)
{
    CPhysicsSystem physics;
    // The test installs this system process-wide. The inner scope lets the deer and its world go
    // before the instance is cleared.
    CPhysicsSystem::SetInstance(&physics);
    {
        NAnimalBodyTest::CTestAnimalWorld world;
        CAnimalCharacter deer(NAnimalBodyTest::DeerDescription(), world);
        ASSERT_NE(deer.GetPhysicsInstance(), nullptr);
        CIgnoreFilter filter(CAmmunition::kWideFilterBits);
        EXPECT_FALSE(filter.AcceptInstance(*deer.GetPhysicsInstance()));
        // The instance stays the same and just loses its owner, so the filter's changed answer
        // shows that it judges by the owner and not by the shape.
        deer.GetPhysicsInstance()->SetOwner(nullptr);
        EXPECT_TRUE(filter.AcceptInstance(*deer.GetPhysicsInstance()));
        // Puts the owner back before the deer is destroyed. The cast picks the deer's
        // IPfxGameObject base, the type that owners are held as.
        deer.GetPhysicsInstance()->SetOwner(static_cast<IPfxGameObject*>(&deer));
    }
    CPhysicsSystem::SetInstance(nullptr);
}
