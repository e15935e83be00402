// The ground under a character's feet: the material of the body a ray
// straight down meets, or the terrain's own map for the terrain and a miss;
// the projectile world reads the same word of the same hit.
#include "Base/EventSystem.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Character/Character.h"
#include "Game/Equipment/Item/Ammunition.h"
#include "Game/World/PfxSea.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainMap.h"
#include "platform/Physics/PhysicsObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace NCharacterGroundTest
{
// A fixed body whose instance answers the terrain's kind, or a plain one.
class CGroundTestInstance final : public IPfxInstance
{
public:
    explicit CGroundTestInstance(int32_t type) : m_type(type) {}
    int32_t GetType() const override { return m_type; }
    bool IsOfType(int32_t code) const override { return code == m_type; }

private:
    int32_t m_type;
};

// Terrain streamed in everywhere.
class CResidentPatches final : public CStreamPatchManager
{
public:
    CResidentPatches() : CStreamPatchManager("") {}
    CStreamTerrainPatch& GetSlot(int px, int pz) override
    {
        m_slot.x = px;
        m_slot.z = pz;
        return m_slot;
    }
    bool ReadGlobalData() override { return true; }

private:
    CStreamTerrainPatch m_slot;
};

class CBrokenSea final : public CPhysicsSystem::IPfxSea
{
public:
    float GetSeaLevel() const override { return 200.0f; }
    float GetWaterHeight(float, float) const override { return std::numeric_limits<float>::quiet_NaN(); }
};

class CharacterGround : public testing::Test
{
protected:
    CharacterGround()
    {
        CPhysicsSystem::SetInstance(&m_physics);
        CStreamPatchManager::SetInstance(&m_patches);
        CEventSystem::SetInstance(&m_events);
    }
    ~CharacterGround() override
    {
        CEventSystem::SetInstance(nullptr);
        CStreamPatchManager::SetInstance(nullptr);
        CPhysicsSystem::SetInstance(nullptr);
        for (const auto& body : m_bodies)
        {
            body->ClearProperty(kPfxPropertyInstance);
            m_physics.GetWorld().Remove(*body);
        }
    }

    void AddFixed(std::shared_ptr<NPlatform::CPhysicsShape> shape, float x, float y, uint32_t word,
                  int32_t type = E_PFX_RIGID_BODY)
    {
        shape->SetUserWord(word);
        NPlatform::SPhysicsTransform transform;
        transform.SetPosition({x, y, 0.0f});
        m_bodies.push_back(NPlatform::CPhysicsBody::Create(std::move(shape), 0.0f, transform,
                                                           NPlatform::EMotionType::Fixed));
        m_instances.push_back(std::make_unique<CGroundTestInstance>(type));
        m_bodies.back()->SetProperty(kPfxPropertyInstance,
                                     static_cast<IPfxInstance*>(m_instances.back().get()));
        m_physics.GetWorld().Add(m_bodies.back());
    }

    CEventSystem m_events;
    CResidentPatches m_patches;
    CPhysicsSystem m_physics;
    std::vector<std::unique_ptr<CGroundTestInstance>> m_instances;
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> m_bodies;
};
} // namespace NCharacterGroundTest
using namespace NCharacterGroundTest;

TEST_F(CharacterGround, TheGroundMaterialIsTheHitBodysOrTheTerrainsForTerrainAndMisses)
{
    // Terrain under x in [-30, 30]; a box with word 5 over it at x = 0; a
    // mesh at x = 10 whose second triangle carries index 3 with the
    // pass-through bit, its shape word 9 for the whole.
    AddFixed(NPlatform::CPhysicsShape::CreateBox({30.0f, 0.5f, 30.0f}), 0.0f, -0.5f, 6, E_PFX_HEIGHT_FIELD);
    AddFixed(NPlatform::CPhysicsShape::CreateBox({1.0f, 0.25f, 1.0f}), 0.0f, 0.25f, 5);
    AddFixed(NPlatform::CPhysicsShape::CreateTriangleMesh({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}},
                                                          {0, 1, 2, 0, 2, 3}, {0x02, 0x23}),
             10.0f, 0.2f, 9);
    const int32_t terrain = GetTerrainMaterial(CVector3f())->material;
    struct SCase
    {
        const char* what;
        CVector3f at;
        int32_t material;
    };
    const SCase cases[] = {
        {"box", {0.0f, 0.5f, 0.0f}, 5},
        {"mesh triangle", {9.5f, 0.2f, 0.5f}, 3},
        {"terrain", {20.0f, 0.0f, 0.0f}, terrain},
        {"miss", {100.0f, 0.0f, 0.0f}, terrain},
    };
    CCharacter character;
    for (const SCase& c : cases)
    {
        character.SetGroundMaterial(-7);
        CMatrix4f world;
        world.SetTranslation(c.at);
        character.GetBase().SetWorldTransform(world);
        character.ProbeGround();
        EXPECT_EQ(character.GetGroundMaterial(), c.material) << c.what;

        // A projectile meeting the same body reads the same material.
        SPfxRayResult hit;
        CDefaultClosestMaterialRayHitCollector filter;
        if (c.material == terrain ||
            !m_physics.CastRay({c.at + CVector3f(0.0f, 1.0f, 0.0f), {0.0f, -1.0f, 0.0f}}, 0.0f, 2.0f, hit, 0,
                               true, 0, filter))
            continue;
        EXPECT_EQ(int32_t(CGameProjectileWorld().GetMaterialWord(hit) & kPfxMaterialIndexMask), c.material)
            << c.what;
    }
    EXPECT_EQ(GetRayHitMaterialWord(SPfxRayResult()), 0u) << "a hit without a shape has no word";
}

TEST_F(CharacterGround, AFallingCharacterMeasuresItsHeightOverTheSeaAndOverTheSeaFloor)
{
    // The sea's surface at 200 m, its floor 10 m below.
    AddFixed(NPlatform::CPhysicsShape::CreateBox({30.0f, 0.5f, 30.0f}), 0.0f, 189.5f, 6, E_PFX_HEIGHT_FIELD);
    CPfxSea sea;
    m_physics.SetSea(&sea);
    CCharacter character;
    character.Init(CCharacterInfo());
    const NCharacterSystem::CAnimationControl* control = character.GetBase().GetAnimationControl();
    ASSERT_NE(control, nullptr);
    CPfxCharacterInstance* proxy = character.GetPhysicsInstance();
    ASSERT_NE(proxy, nullptr);
    proxy->AddToWorld();
    // The proxy finds no support where it is put: it falls.
    auto fallAt = [&character, proxy](float y) {
        CMatrix4f world;
        world.SetTranslation(CVector3f(0.0f, y, 0.0f));
        character.GetBase().SetWorldTransform(world);
        proxy->SetPosition(0.0f, y + 0.5f, 0.0f);
        proxy->Update(SPfxCharacterInput(), 0.001f);
        ASSERT_EQ(character.GetContactState(), E_PFX_UNSUPPORTED) << y;
        character.ProbeGround();
    };
    struct SCase
    {
        const char* what;
        float y, withWater, withoutWater;
    };
    const SCase cases[] = {
        {"10 m over the sea", 210.0f, 10.0f, 20.0f},
        {"at the surface", 200.0f, 0.0f, 10.0f},
        {"at the floor", 190.0f, -10.0f, 0.0f},
    };
    for (const SCase& c : cases)
    {
        fallAt(c.y);
        EXPECT_NEAR(control->GetHeightOverGround(true), c.withWater, 1e-3f) << c.what;
        EXPECT_NEAR(control->GetHeightOverGround(false), c.withoutWater, 1e-3f) << c.what;
    }

    // A sea that answers no number counts as no water.
    CBrokenSea broken;
    m_physics.SetSea(&broken);
    fallAt(205.0f);
    EXPECT_NEAR(control->GetHeightOverGround(true), 15.0f, 1e-3f);
    EXPECT_NEAR(control->GetHeightOverGround(false), 15.0f, 1e-3f);

    // No terrain streamed in: the heights stay as they were.
    CStreamPatchManager::SetInstance(nullptr);
    fallAt(250.0f);
    EXPECT_NEAR(control->GetHeightOverGround(false), 15.0f, 1e-3f);
    m_physics.SetSea(nullptr);
    proxy->RemoveFromWorld();
}
