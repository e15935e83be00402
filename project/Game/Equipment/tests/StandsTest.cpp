/*
 * Checks arrows, the tree stand and the ground blind against two hand-driven worlds, one for
 * projectiles and one for stands. Each test sets the world's plain fields, calls the object under
 * test, then reads back its state and whatever the world recorded, such as events, fades and
 * threats. Nothing in these worlds moves by itself: the stand tests write the fade level before
 * each update, and the projectile world gives out a single ground hit. Heights share one scale,
 * with tree bases at 200, flat stand ground at 200.5 and arrows launched at 250.
 */
#include "AnimalSkinTestSupport.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalBehaviour/AIAvoidObject.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/Arrow.h"
#include "Game/Equipment/Item/GroundBlind.h"
#include "Game/Equipment/Item/StandWorld.h"
#include "Game/Equipment/Item/TreeStand.h"
#include "GameSystem/World/GameMaterial.h"
#include "Physics/RaycastFilter.h"
#include "platform/Physics/PhysicsObjects.h"
#include "System/Landscape/VegetationModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace NStandsTest
{
// Settings and the stand world's model key both go through this function, so a name written the
// same way in both places gives matching keys.
uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

// Returns radians. The clamp matters because rounding can push the dot product of two nearly
// parallel unit vectors just past 1, where acos gives NaN.
float AngleBetween(const CVector3f& a, const CVector3f& b)
{
    return std::acos(std::clamp(CVector3f::Dot(a.Normalized(), b.Normalized()), -1.0f, 1.0f));
}

// --- arrows ------------------------------------------------------------------------------

// A world whose first ray meets the ground; nothing else is there.
class CArrowWorld final : public IProjectileWorld
{
public:
    bool CastRay(const SPfxRay&, float, SPfxRayResult& result, CRaycastFilter&) const override
    {
        // Clears the flag on the first hit, so one world serves one impact: later rays, from the
        // same arrow or another, meet nothing.
        if (!groundAhead)
            return false;
        groundAhead = false;
        // The hit lies halfway along whatever ray was cast. The object and body of the result stay
        // as the caller left them, which makes this a hit on bare ground.
        result.fraction = 0.5f;
        result.normal = CVector3f(0.0f, 1.0f, 0.0f);
        return true;
    }
    uint32_t GetMaterialWord(const SPfxRayResult&) const override { return 0; }
    bool IsTerrain(const SPfxRayResult&) const override { return true; }
    // No flight path ever crosses water here, whatever the water height says, so a test that needs
    // a water hit calls the arrow's handler directly.
    bool CrossesWaterLevel(const CVector3f&, const CVector3f&, CVector3f&) const override { return false; }
    float GetWaterHeight(float, float) const override { return 200.0f; }
    CVector3f GetWind() const override { return CVector3f(0.0f, 0.0f, 0.0f); }
    const SGameMaterial& GetMaterial(uint32_t) const override { return ground; }
    int32_t GetTerrainMaterialIndex(const CVector3f&) const override { return 0; }
    bool HasEffects() const override { return false; }
    void PlayEffect(int32_t, const SEffectInteractionKey*, const CMatrix4f&, const CVector3f*, TargetList,
                    const CVector3f*, DecalRecordList) override
    {
    }
    void SendEvent(const char* name) override { events.emplace_back(name); }
    void CreatureHitTest(const CVector3f&, int32_t, IProjectileSource*) override {}
    void ScoreImpact(const CVector3f&) override {}

    // Mutable because CastRay is const in the interface yet has to use up the hit.
    mutable bool groundAhead = true;
    SGameMaterial ground;
    std::vector<std::string> events;
};

// Holds the world and the ammunition type that launched arrows refer to. Arrows are made as locals
// of the test body, so they are gone before these members are destroyed.
class ArrowTest : public ::testing::Test
{
protected:
    ArrowTest()
    {
        // Every ground hit stops the arrow.
        m_world.ground.bulletCollideFactor = 1.0f;
        m_type.muzzleVelocity = 90.0f;
        m_type.gravity = 9.81f;
        m_type.projectileClass = 2;
    }

    // Launches from the default orientation at height 250 and does not update the arrow, so a test
    // sees the launch velocity before any time has passed.
    std::unique_ptr<CArrow> Launch()
    {
        CAmmunition::SConstruction values;
        values.type = &m_type;
        values.projectileClass = 2;
        auto arrow = std::make_unique<CArrow>(values, m_world);
        CMatrix4f muzzle;
        muzzle.SetTranslation(CVector3f(0.0f, 250.0f, 0.0f));
        arrow->Launch(muzzle);
        return arrow;
    }

    CArrowWorld m_world;
    SAmmunitionType m_type;
};

// Follows one arrow through impact, rest, fade and end. GetFade reads 0 while no fade runs and
// jumps to 1 on the first update past 60 s, so 0 alone does not mean faded out; IsAlive tells
// that.
TEST_F(ArrowTest, AGroundHitAtTenSecondsStaysThenFadesFromSixtyToSixtyOne)
{
    std::unique_ptr<CArrow> arrow = Launch();
    ASSERT_TRUE(arrow->Update(10.0f));
    EXPECT_FALSE(arrow->IsFlying()) << "stuck in the ground";
    EXPECT_TRUE(arrow->IsAlive());
    // The tolerance keeps a rounding error in the summed age from causing one extra step, which
    // would already start the fade. From an age of 10 s it takes 200 steps of 0.25 s.
    while (arrow->GetAge() < 60.0f - 1e-3f)
        ASSERT_TRUE(arrow->Update(0.25f));
    EXPECT_EQ(arrow->GetFade(), 0.0f) << "no fade before 60 s";
    EXPECT_TRUE(arrow->Update(0.25f));
    EXPECT_EQ(arrow->GetFade(), 1.0f) << "the fade starts past 60 s";
    EXPECT_TRUE(arrow->Update(0.5f));
    EXPECT_TRUE(arrow->IsAlive()) << "half faded";
    // The update that ends the arrow still returns true; only the following one returns false. An
    // owner that deletes on false therefore does so one update after IsAlive turns false.
    EXPECT_TRUE(arrow->Update(0.5f));
    EXPECT_FALSE(arrow->IsAlive()) << "faded out one second after it began";
    EXPECT_FALSE(arrow->Update(0.25f)) << "the manager may delete it";
}

// Speed and velocity are separate values in the arrow. No update runs between the readings, so
// gravity cannot change the velocity and the exact comparisons hold.
TEST_F(ArrowTest, WaterHalvesTheSpeedValueButNotTheVelocity)
{
    std::unique_ptr<CArrow> arrow = Launch();
    const CVector3f velocity = arrow->GetVelocity();
    const float speed = arrow->GetSpeed();
    arrow->OnWaterHit(SProjectileHit{CVector3f(0.0f, 200.0f, -3.0f), CVector3f(0.0f, 1.0f, 0.0f), false});
    EXPECT_FLOAT_EQ(arrow->GetSpeed(), speed * 0.5f);
    EXPECT_EQ(arrow->GetVelocity().x, velocity.x);
    EXPECT_EQ(arrow->GetVelocity().y, velocity.y);
    EXPECT_EQ(arrow->GetVelocity().z, velocity.z);
    EXPECT_TRUE(arrow->IsFlying());
}

// The limit is about 1.1 rad. Shafts at 0.5 and 1.0 rad (29 and 57 degrees) must stay as they are,
// while 1.4, a right angle and 3.0, which points almost opposite to the normal, must all end at
// the limit.
TEST(ArrowTiltTest, AShaftTooFlatAgainstTheSkinTurnsToTheLimitAndSteepOnesStay)
{
    const CVector3f normal(0.0f, 1.0f, 0.0f);
    const float limit = CArrow::kMaxTilt;
    struct SCase
    {
        float angle;
        float expected;
    };
    // About 63 degrees at most from the skin normal.
    for (const SCase& c : {SCase{0.5f, 0.5f}, SCase{1.0f, 1.0f}, SCase{1.4f, limit}, SCase{1.5707963f, limit},
                           SCase{3.0f, limit}})
    {
        // The shaft c.angle away from the normal, turned in the x-y plane.
        CMatrix4f shaft;
        // Row 2 is the shaft: its dot product with the normal (0, 1, 0) is cos(angle), so it lies
        // exactly that angle away. Rows 0 and 1 complete a right-handed basis, since row 0 cross
        // row 1 gives row 2.
        shaft.SetRow(0, CVector3f(std::cos(c.angle), -std::sin(c.angle), 0.0f), 0.0f);
        shaft.SetRow(1, CVector3f(0.0f, 0.0f, -1.0f), 0.0f);
        shaft.SetRow(2, CVector3f(std::sin(c.angle), std::cos(c.angle), 0.0f), 0.0f);
        shaft.SetTranslation(CVector3f(1.0f, 2.0f, 3.0f));
        CArrow::LimitTilt(shaft, normal);
        EXPECT_NEAR(AngleBetween(shaft.GetRow(2), normal), c.expected, 1e-4f) << c.angle;
        // Turning row 2 alone would pass the angle check but skew the matrix, so the right angle
        // between the axes is checked as well.
        EXPECT_NEAR(CVector3f::Dot(shaft.GetRow(0), shaft.GetRow(2)), 0.0f, 1e-5f) << "still a rotation";
        EXPECT_EQ(shaft.GetTranslation().y, 2.0f) << "the stick point stays";
    }
    EXPECT_NEAR(limit * 180.0f / 3.14159265f, 63.0f, 0.1f);
}

// A skinned deer of a population record, posed away from the origin.
class ArrowSkinTest : public ArrowTest
{
protected:
    ArrowSkinTest() : m_population(m_manager, 1, m_animalType, 1, 0, "", {}, {})
    {
        // The deer is handed its own shared pointer before it is linked to its population entry
        // and posed.
        m_deer->SetSelfPointer(m_deer);
        m_entry = m_population.GetAnimals()[0].get();
        m_entry->character = std::make_shared<NAnimalSkinTest::CIdleSkinCharacter>();
        m_deer->SetPopulationEntry(m_entry);
        m_deer->PoseBone(NAnimalSkinTest::kTrunkBone,
                         NAnimalSkinTest::TurnAboutY(1.5707963f, CVector3f(0.1f, 0.2f, 0.0f)));
        // Placing the deer away from the origin makes a mix-up of model space and world space show
        // in the positions.
        m_deer->world.SetTranslation(CVector3f(5.0f, 250.0f, -3.0f));
    }
    // Maps the trunk's bind pose to the world: the bone's palette matrix applies first, then the
    // deer's world matrix. It is computed at each call, so it follows later calls of PoseBone.
    CMatrix4f Trunk() const
    {
        return NAnimalSkin::PaletteMatrix(m_deer->palette[NAnimalSkinTest::kTrunkBone]) * m_deer->world;
    }
    // An arrow at the point of the trunk's bind pose, flying along the
    // direction given in that space.
    std::unique_ptr<CArrow> LaunchAt(const CVector3f& bindPoint, const CVector3f& bindDirection)
    {
        CAmmunition::SConstruction values;
        values.type = &m_type;
        values.projectileClass = 2;
        auto arrow = std::make_unique<CArrow>(values, m_world);
        const CVector3f position = CVector3f::TransformCoord(bindPoint, Trunk());
        // A direction must not take up the translation, hence TransformNormal here and
        // TransformCoord for the point.
        const CVector3f direction = CVector3f::TransformNormal(bindDirection, Trunk());
        CMatrix4f muzzle;
        // The up vector is fixed, so a direction straight up or down would leave the look-at
        // without a sideways axis. The pose turns only about y, so a nearly level bind direction
        // stays nearly level.
        CMatrix4f::SetLookAtWorld(position + direction, muzzle, position, CVector3f(0.0f, 1.0f, 0.0f));
        arrow->Launch(muzzle);
        return arrow;
    }

    // The order of declaration matters: m_population is constructed from m_manager and
    // m_animalType, so both must come before it.
    CAnimalPopulationManager m_manager;
    CAnimalType m_animalType;
    CAnimalPopulation m_population;
    // Borrowed from m_population, which owns the record. The constructor body fills it in once the
    // population exists.
    CPopulationAnimal* m_entry = nullptr;
    std::shared_ptr<NAnimalSkinTest::CSkinnedDeer> m_deer = std::make_shared<NAnimalSkinTest::CSkinnedDeer>();
    // Stands in for the body a ray would report. It stays at the default transform, not at the
    // deer, so a stick point on the skin cannot come from the body's own position.
    std::shared_ptr<NPlatform::CPhysicsBody> m_body =
        NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), 0.0f,
                                        NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed);
};

TEST_F(ArrowSkinTest, AnArrowAlongTheSkinStandsAtTheLimitOnItsVertexFollowsItsBoneAndFadesWithTheCorpse)
{
    // Five degrees down onto the trunk's back: the shaft lies 85 degrees
    // from the skin's normal.
    const float down = 5.0f * 3.14159265f / 180.0f;
    // The direction has length 1 and dips 5 degrees below level. Against the upward normal of the
    // back that leaves 90 - 5 = 85 degrees, well past the limit of about 63.
    std::unique_ptr<CArrow> arrow = LaunchAt({0.01f, 1.23f, 0.03f}, {0.0f, -std::sin(down), -std::cos(down)});
    SPfxRayResult result;
    result.object = m_deer.get();
    result.hitBody = m_body.get();
    // Deliberately not the skin's normal: it points sideways while the back faces up. The later
    // comparison with the vertex normal can pass only if Stick writes a new normal into the
    // result.
    result.normal = CVector3f(1.0f, 0.0f, 0.0f);
    arrow->Stick(m_deer.get(), result);
    ASSERT_TRUE(arrow->IsInAnimal());
    ASSERT_TRUE(arrow->IsOnSkin());
    CVector3f normal;
    // The returned index is negative when no drawn vertex lies within the given distance, so 0 is
    // a valid find. The call also fills in the normal used by the checks below.
    ASSERT_GE(m_deer->FirstDrawnVertexAt(arrow->GetPosition(), 1e-4f, normal), 0) << "on a vertex";
    EXPECT_GT(CVector3f::Dot(normal, CVector3f(0.0f, 1.0f, 0.0f)), 0.999f) << "of the trunk's back";
    EXPECT_GT(CVector3f::Dot(result.normal, normal), 0.9999f) << "the ray takes the vertex normal";
    EXPECT_NEAR(AngleBetween(arrow->GetTransform().GetRow(2), normal), CArrow::kMaxTilt, 1e-3f)
        << "turned to about 63 degrees";

    // The trunk moves a metre along x: the arrow with it.
    const CVector3f before = arrow->GetPosition();
    // The turn is the same as in the constructor and only the x offset grows, from 0.1 to 1.1, so
    // the arrow must shift by exactly 1 without turning.
    m_deer->PoseBone(NAnimalSkinTest::kTrunkBone,
                     NAnimalSkinTest::TurnAboutY(1.5707963f, CVector3f(1.1f, 0.2f, 0.0f)));
    arrow->FollowAttachment();
    const CVector3f moved = arrow->GetPosition() - before;
    EXPECT_NEAR(moved.x, 1.0f, 1e-4f);
    EXPECT_NEAR(moved.y, 0.0f, 1e-4f);
    EXPECT_NEAR(moved.z, 0.0f, 1e-4f);

    m_deer->SetAlpha(0.5f);
    arrow->FollowAttachment();
    // Alpha 0.5 squared is 0.25, about 64 on the 0 to 255 scale. The tolerance of 0.01 is wider
    // than one step of 1/255, so rounding to a whole number passes.
    EXPECT_NEAR(arrow->GetAlpha() / 255.0f, 0.25f, 0.01f) << "the square of the corpse's alpha";

    // The body gone and its record removed: the arrow ends.
    m_entry->character.reset();
    // The fixture still holds the deer itself, so what ends the arrow is the change in its
    // population entry, not a destroyed deer.
    m_entry->stateRecord.state = CArrow::kAnimalRemovedState;
    arrow->FollowAttachment();
    EXPECT_FALSE(arrow->IsAlive());
    EXPECT_FALSE(arrow->IsInAnimal());
}

// The blind is given arrows it does not own. One is destroyed before Disable, so a blind that
// still followed a bare pointer to it would read freed memory; the other must be ended, and the
// list must be empty afterwards.
TEST_F(ArrowTest, ADisabledBlindEndsItsArrowsAndNeverTouchesOneThatEndedFirst)
{
    auto blind = std::make_shared<CGroundBlindObject>();
    std::unique_ptr<CArrow> kept = Launch();
    std::unique_ptr<CArrow> gone = Launch();
    blind->AddArrow(*kept);
    blind->AddArrow(*gone);
    gone.reset();
    blind->Disable();
    EXPECT_FALSE(kept->IsAlive());
    EXPECT_EQ(blind->GetArrowCount(), 0u);
}

// The projectile's C++ class is chosen by the ammo_class setting. Type ids and classes use the
// same numbers here, 2 for the arrow and 1 for the bullet.
TEST(ArrowClassTest, TheManagerMakesArrowsForClassTwoAndBulletsForClassOne)
{
    CArrowWorld world;
    CAmmunitionManager manager(world);
    CPropertyContainer arrows, rounds;
    arrows.SetInt(Key("ammo_class"), 2);
    rounds.SetInt(Key("ammo_class"), 1);
    manager.AddAmmunitionType(2, arrows);
    manager.AddAmmunitionType(1, rounds);
    const std::unique_ptr<CAmmunition> arrow = manager.CreateProjectile(2, 0, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    const std::unique_ptr<CAmmunition> bullet = manager.CreateProjectile(1, 0, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NE(dynamic_cast<CArrow*>(arrow.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CArrow*>(bullet.get()), nullptr);
    // A dynamic_cast of a null pointer is null too, so the check above would also pass if no
    // bullet had been made. This one rules that out.
    ASSERT_NE(bullet, nullptr);
}

// --- the stands' world ---------------------------------------------------------------------

struct SThreatCall
{
    // One recorded RaiseThreatNear call, kept so that tests can check both how often animals were
    // alarmed and with which values.
    CVector3f position;
    float radius;
    float amount;
};

// Answers the stands' questions from public fields that tests change between calls, and records
// what the stands ask for. By default there is a trunk ahead, no branch, free space and flat
// ground.
class CStandWorld final : public IStandWorld
{
public:
    bool GetCamera(CMatrix4f& out) const override
    {
        out = camera;
        return true;
    }
    bool CastRay(const CVector3f& origin, const CVector3f& direction, float length,
                 SPfxRayResult& result) const override
    {
        // Tells the two kinds of ray apart by direction alone: steep upward rays test for
        // branches, all others look for the trunk.
        if (direction.y > 0.5f)
        {
            // A clearance ray straight up: a branch stops it when it reaches.
            if (!branchAt || branchAt->y < origin.y || branchAt->y > origin.y + length)
                return false;
            const float dx = branchAt->x - origin.x, dz = branchAt->z - origin.z;
            // A branch counts when it is within 0.1 m of the ray sideways, as 0.1 squared is 0.01.
            // Only the return value reports it; the result is left unfilled.
            return dx * dx + dz * dz < 0.01f;
        }
        if (!treeAhead)
            return false;
        // Dividing by the length puts the hit trunkDistance along the ray however long the caller
        // makes it. A ray shorter than trunkDistance would get a fraction above 1.
        result.fraction = trunkDistance / length;
        // Must match the key FindVegetation accepts; with another value the hit would lead to no
        // tree.
        result.shapeKey = 3;
        return true;
    }
    bool CollideSphere(const CVector3f&, float) const override { return occupied; }
    // An empty height function means flat ground at 200.5, so a test can go back to level ground
    // by assigning nullptr.
    float GetTerrainHeight(float x, float z) const override { return height ? height(x, z) : 200.5f; }
    // Stays upright even when the height function describes a step, so a slope can be detected
    // only from the heights.
    CVector3f GetTerrainNormal(float, float) const override { return CVector3f(0.0f, 1.0f, 0.0f); }
    CVegetationModel* FindVegetation(const CVector3f&, int32_t shapeKey) const override
    {
        return shapeKey == 3 ? &tree : nullptr;
    }
    int32_t GetVegetationKind(const CVegetationModel&) const override { return 3; }
    // The same name MakeStand uses for its climb height, which is how the stand finds a height for
    // this tree.
    uint32_t GetVegetationModelKey(const CVegetationModel&) const override { return Key("tree.rbm"); }
    CMatrix4f GetVegetationMatrix(const CVegetationModel&) const override { return treeMatrix; }
    float GetHitShapeRadius(const SPfxRayResult&) const override { return trunkRadius; }
    void RaiseThreatNear(const CVector3f& position, float radius, float amount) override
    {
        threats.push_back({position, radius, amount});
    }
    void SendUiEvent(const char* name) override { uiEvents.emplace_back(name); }
    // Records the direction but leaves fadeLevel alone, so a test must set the level itself for a
    // fade to progress. The rate is checked here for every fade a stand starts.
    void StartFade(bool toBlack, float rate) override
    {
        fades.push_back(toBlack);
        EXPECT_EQ(rate, 1.0f);
    }
    float GetFadeLevel() const override { return fadeLevel; }
    CCharacter* GetPlayerCharacter() const override { return player; }

    CMatrix4f camera;
    CMatrix4f treeMatrix;
    // Mutable so that the const lookup can return a non-const pointer. Tests compare its address
    // to see which tree a stand has taken.
    mutable CVegetationModel tree;
    bool treeAhead = true;
    float trunkDistance = 2.0f;
    float trunkRadius = 0.3f;
    // Borrowed, with null meaning no branch; the vector it points to must outlive the rays cast
    // while it is set.
    const CVector3f* branchAt = nullptr;
    bool occupied = false;
    std::function<float(float, float)> height;
    float fadeLevel = 0.0f;
    CCharacter* player = nullptr;
    std::vector<SThreatCall> threats;
    std::vector<std::string> uiEvents;
    std::vector<bool> fades;
};

std::shared_ptr<CCharacter> MakeCharacter()
{
    auto character = std::make_shared<CCharacter>();
    character->SetSelfPointer(character);
    return character;
}

// --- the tree stand --------------------------------------------------------------------

// The player stands 2 m south of a tree at the origin, looking north at it.
class TreeStandTest : public ::testing::Test
{
protected:
    // With the trunk's axis at z = 0 and a radius of 0.3, its near surface is at z = 0.3. That
    // matches the trunk ray, which starts at z = 2.3 and hits after 2.0.
    TreeStandTest()
    {
        m_world.camera.SetTranslation(CVector3f(0.0f, 201.7f, 2.3f));
        m_world.treeMatrix.SetTranslation(CVector3f(0.0f, 200.0f, 0.0f));
    }

    // A negative maxTreeAngle leaves the setting out, so the stand uses its own default. A climb
    // of 4 above the tree base at 200 puts the seat at 204.
    std::shared_ptr<CTreeStand> MakeStand(float maxTreeAngle = -1.0f, float climb = 4.0f)
    {
        CPropertyContainer settings;
        settings.CreateChild(Key("tree_climb_heights")).SetFloat(Key("tree.rbm"), climb);
        if (maxTreeAngle >= 0.0f)
            settings.SetFloat(Key("max_tree_angle"), maxTreeAngle);
        settings.SetString(Key("unmount_event_name"), "stand_unmounted");
        auto stand = std::make_shared<CTreeStand>(m_world);
        stand->SetSelfPointer(stand);
        stand->Setup(0, settings);
        return stand;
    }

    // Tilts the tree about the x axis by an angle in radians while its base stays at (0, 200, 0).
    void Lean(float angle)
    {
        CMatrix4f lean;
        lean.SetRotationX(angle);
        lean.SetTranslation(CVector3f(0.0f, 200.0f, 0.0f));
        m_world.treeMatrix = lean;
    }

    CStandWorld m_world;
};

TEST_F(TreeStandTest, TheSeatGoesOnTheTrunksNearSideAtItsSurfaceFacingTheTrunk)
{
    const std::shared_ptr<CTreeStand> stand = MakeStand();
    ASSERT_TRUE(stand->CanMount());
    const CMatrix4f& placement = stand->GetPlacement();
    EXPECT_NEAR(placement.GetTranslation().x, 0.0f, 1e-5f);
    EXPECT_NEAR(placement.GetTranslation().y, 204.0f, 1e-5f);
    EXPECT_NEAR(placement.GetTranslation().z, 0.3f, 1e-5f) << "the trunk's radius toward the player";
    EXPECT_NEAR(placement.GetRow(2).z, 1.0f, 1e-5f) << "its back toward the player, facing the trunk";
    // CanMount does more than answer: it also works out the placement and hands the tree to the
    // enterable, so it has to run before either is read.
    EXPECT_EQ(stand->GetEnterable()->GetTree(), &m_world.tree);
}

TEST_F(TreeStandTest, TheTrunksLeanRefusesOnlyBeyondTheSetAngle)
{
    struct SCase
    {
        float setting;
        float lean;
        bool mounts;
    };
    // 20.0 (the default) takes any tree standing upward; 0.35 about 20 degrees.
    for (const SCase& c : {SCase{-1.0f, 0.3f, true}, SCase{-1.0f, 1.2f, true}, SCase{0.35f, 0.3f, true},
                           SCase{0.35f, 0.4f, false}, SCase{-1.0f, 1.7f, false}})
    {
        Lean(c.lean);
        EXPECT_EQ(MakeStand(c.setting)->CanMount(), c.mounts) << c.setting << " " << c.lean;
    }
}

TEST_F(TreeStandTest, ABranchAboveAClearancePointOrAMissingClimbHeightRefuses)
{
    // Straight ahead, and 45 degrees to the side, 0.5 m out from the seat.
    const float side = 0.5f * std::sin(0.78539816f);
    // The seat is at (0, 204, 0.3). The points lie 0.5 from it, straight out at z = 0.8 and
    // diagonally at x = ±0.354, z = 0.654. The branches hang 1.5, 1.9 and 0.2 above it, all within
    // the 2 m of clearance.
    const CVector3f branches[] = {CVector3f(0.0f, 205.5f, 0.8f), CVector3f(side, 205.9f, 0.3f + side),
                                  CVector3f(-side, 204.2f, 0.3f + side)};
    for (const CVector3f& branch : branches)
    {
        m_world.branchAt = &branch;
        EXPECT_FALSE(MakeStand()->CanMount()) << branch.x << " " << branch.y;
    }
    const CVector3f high(0.0f, 206.5f, 0.8f);
    m_world.branchAt = &high;
    EXPECT_TRUE(MakeStand()->CanMount()) << "more than 2 m up";
    // From here each refusal has a single cause: the branch is removed before the climb height is
    // tested, and the tree is put back before the trunk radius is set to 0.
    m_world.branchAt = nullptr;
    EXPECT_FALSE(MakeStand(-1.0f, 0.0f)->CanMount()) << "climb height 0";
    m_world.treeAhead = false;
    EXPECT_FALSE(MakeStand()->CanMount());
    m_world.treeAhead = true;
    m_world.trunkRadius = 0.0f;
    EXPECT_FALSE(MakeStand()->CanMount());
}

// Five updates see the tree as yes, yes, no, no, yes. Only the first result and the two changes
// send an event, which gives three in all.
TEST_F(TreeStandTest, TheMountIconIsSentOnceWhenTheTestStartsPassingAndTheHideOnceWhenItStops)
{
    const std::shared_ptr<CTreeStand> stand = MakeStand();
    stand->Equip(43);
    for (bool ahead : {true, true, false, false, true})
    {
        m_world.treeAhead = ahead;
        stand->UpdateHeldItem(0.1f, false);
    }
    EXPECT_EQ(m_world.uiEvents, (std::vector<std::string>{"gui_show_icon_treestand_mount",
                                                          "gui_hide_all_treestand_icons",
                                                          "gui_show_icon_treestand_mount"}));
}

// Walks through a whole visit. At full black the place moves the character and starts the fade
// back, and when the level returns to 0 the fade is over. Entering ends with Update still true,
// leaving ends with it false.
TEST_F(TreeStandTest, ClimbingRunsTheFadeUpAndDownAlarmsTheAnimalsAndLandsInFront)
{
    const std::shared_ptr<CTreeStand> stand = MakeStand();
    ASSERT_TRUE(stand->CanMount());
    const std::shared_ptr<CCharacter> character = MakeCharacter();
    CTreeStandEnterable& place = *stand->GetEnterable();
    place.Place(stand->GetPlacement(), character);
    character->SetEnterable(stand->GetEnterable());
    std::vector<int32_t> states;
    // The level is set before the update because Update reacts to the level it finds; the state is
    // recorded afterwards, so each entry shows what that level led to.
    auto step = [&](float level) {
        m_world.fadeLevel = level;
        const bool holds = place.Update();
        states.push_back(place.GetFade().state);
        return holds;
    };

    EXPECT_TRUE(step(0.0f));
    EXPECT_TRUE(step(0.5f));
    // Asked for while the level is 0.5 and the character is still on the way in. The request must
    // be dropped, not saved for later, as the climb then finishes with the character on the stand.
    place.RequestExit();
    EXPECT_EQ(place.GetFade().direction, SStandFade::kEntering) << "no leaving in the middle of a fade";
    EXPECT_TRUE(step(1.0f));
    EXPECT_TRUE(step(0.0f));
    EXPECT_EQ(states, (std::vector<int32_t>{2, 2, 3, 0}));
    EXPECT_EQ(m_world.fades, (std::vector<bool>{true, false}));
    EXPECT_TRUE(place.IsOnStand());
    EXPECT_FALSE(place.KeepsNavigation());
    EXPECT_TRUE(character->IsInStand());
    EXPECT_EQ(m_world.uiEvents.back(), "gui_show_icon_treestand_unmount");

    const CMatrix4f seated = character->GetBase().GetWorldTransform();
    // The seat is offset from the placement at (0, 204, 0.3) by 0.25 up and 0.25 toward the
    // player, which gives 204.25 and z = 0.55.
    EXPECT_NEAR(seated.GetTranslation().y, 204.25f, 1e-4f);
    EXPECT_NEAR(seated.GetTranslation().z, 0.55f, 1e-4f);
    EXPECT_NEAR(seated.GetRow(2).z, -1.0f, 1e-4f) << "forward toward the trunk";
    ASSERT_EQ(m_world.threats.size(), 1u);
    EXPECT_NEAR(m_world.threats[0].position.y, 204.0f, 1e-4f);
    EXPECT_EQ(m_world.threats[0].radius, 50.0f);
    EXPECT_EQ(m_world.threats[0].amount, 0.5f);

    place.RequestExit();
    states.clear();
    EXPECT_TRUE(step(0.0f));
    EXPECT_TRUE(step(1.0f));
    EXPECT_FALSE(step(0.0f)) << "the character lets go";
    EXPECT_EQ(states, (std::vector<int32_t>{2, 3, 0}));
    // The list was not cleared after the climb, so 2 means one alarm on the way up and one on the
    // way down.
    EXPECT_EQ(m_world.threats.size(), 2u);
    const CVector3f landed = character->GetBase().GetWorldTransform().GetTranslation();
    // The landing point starts from the stand's z of 0.3 and adds 1. Its height comes from the
    // terrain there, 200.5 + 0.25, not from the seat.
    EXPECT_NEAR(landed.z, 1.3f, 1e-4f) << "one metre in front of the stand";
    EXPECT_NEAR(landed.y, 200.75f, 1e-4f) << "0.25 above the ground";
    // The test never takes the enterable away from the character, so the stay is ended by the
    // place's own updates.
    EXPECT_FALSE(character->IsInStand());
    EXPECT_EQ(place.GetTree(), nullptr);
}

// --- the ground blind --------------------------------------------------------------------

class GroundBlindTest : public ::testing::Test
{
protected:
    // Sets a footprint radius of 0.5 and a height tolerance of 0.1, the two limits that the
    // placement test's terrain shapes are built around.
    GroundBlindTest()
    {
        m_world.camera.SetTranslation(CVector3f(10.0f, 202.0f, 10.0f));
        CPropertyContainer settings;
        settings.SetFloat(Key("blind_radius"), 0.5f);
        settings.SetFloat(Key("max_elevation_diff"), 0.1f);
        m_blind = std::make_shared<CGroundBlind>(m_world);
        m_blind->SetSelfPointer(m_blind);
        m_blind->Setup(0, settings);
    }

    CStandWorld m_world;
    std::shared_ptr<CGroundBlind> m_blind;
};

TEST_F(GroundBlindTest, ThePlacementTestReadsTheFootprintThenTheSpace)
{
    // CheckPlacement judges the stored placement, so the placement must be brought up to date from
    // the camera first.
    m_blind->UpdatePlacement();
    const CVector3f at = m_blind->GetPlacement().GetTranslation();
    EXPECT_NEAR(at.z, 9.5f, 1e-5f) << "half a metre ahead of the camera";
    EXPECT_EQ(m_blind->CheckPlacement(), CGroundBlind::kPlacementValid);
    // One corner 0.11 higher.
    m_world.height = [at](float x, float z) { return x > at.x + 0.4f && z > at.z + 0.4f ? 200.61f : 200.5f; };
    // The raised corner is 200.61 - 200.5 = 0.11 above the rest, just over the tolerance of 0.1.
    EXPECT_EQ(m_blind->CheckPlacement(), CGroundBlind::kPlacementSlope);
    // This ground also differs by 1.1 between its sides, far past the slope tolerance, yet water
    // is reported: the water verdict takes precedence over the slope.
    m_world.height = [at](float x, float) { return x < at.x - 0.4f ? 199.9f : 201.0f; };
    EXPECT_EQ(m_blind->CheckPlacement(), CGroundBlind::kPlacementWater);
    // Level ground again, so that the occupied space is the only reason left to refuse.
    m_world.height = nullptr;
    m_world.occupied = true;
    EXPECT_EQ(m_blind->CheckPlacement(), CGroundBlind::kPlacementOccupied);
}

TEST_F(GroundBlindTest, TheIconFollowsOnlyTheChangesOfThePlacement)
{
    m_blind->Equip(43);
    for (bool occupied : {false, false, true, true, false})
    {
        m_world.occupied = occupied;
        m_blind->UpdateHeldItem(0.1f, false);
    }
    EXPECT_EQ(m_world.uiEvents, (std::vector<std::string>{"gui_show_icon_groundblind_mount",
                                                          "gui_hide_all_groundblind_icons",
                                                          "gui_show_icon_groundblind_mount"}));
}

// The animals' avoid object is off after Place, on once the character is inside and off again
// after leaving, while each direction raises exactly one threat.
TEST_F(GroundBlindTest, EnteringAndLeavingEachAlarmTheAnimalsOnce)
{
    const std::shared_ptr<CCharacter> character = MakeCharacter();
    CGroundBlindEnterable& place = *m_blind->GetEnterable();
    m_blind->UpdatePlacement();
    place.Place(m_blind->GetPlacement(), character);
    EXPECT_FALSE(place.GetAvoidObject()->IsAvoidEnabled());
    // Level 0 starts the fade to black, 1 moves the character inside and starts the fade back, and
    // the second 0 completes it.
    for (float level : {0.0f, 1.0f, 0.0f})
    {
        m_world.fadeLevel = level;
        EXPECT_TRUE(place.Update());
    }
    EXPECT_EQ(place.GetFade().state, SStandFade::kIdle);
    ASSERT_EQ(m_world.threats.size(), 1u);
    EXPECT_EQ(m_world.threats[0].radius, 50.0f);
    EXPECT_EQ(m_world.threats[0].amount, 0.5f);
    EXPECT_TRUE(place.GetAvoidObject()->IsAvoidEnabled());
    EXPECT_EQ(place.GetAvoidObject()->GetRadius(), 5.0f);
    EXPECT_NEAR(character->GetBase().GetWorldTransform().GetTranslation().z, 9.5f, 1e-5f);

    place.RequestExit();
    m_world.fadeLevel = 0.0f;
    EXPECT_TRUE(place.Update());
    // If this restarted the fade or turned it round, the two updates that follow would not finish
    // the exit with false.
    place.RequestExit();
    EXPECT_EQ(place.GetFade().state, SStandFade::kFadingOut) << "a second request while fading is ignored";
    m_world.fadeLevel = 1.0f;
    EXPECT_TRUE(place.Update());
    m_world.fadeLevel = 0.0f;
    EXPECT_FALSE(place.Update());
    EXPECT_EQ(m_world.threats.size(), 2u);
    EXPECT_FALSE(place.GetAvoidObject()->IsAvoidEnabled());
}

TEST(EnterableTest, TheCharacterDropsAPlaceWhoseUpdateSaysSoAndTellsOneDroppedForAnother)
{
    CStandWorld world;
    const std::shared_ptr<CCharacter> character = MakeCharacter();
    auto first = std::make_shared<CGroundBlindEnterable>(world);
    // The place is built without an item here, so it reads an empty container and has to manage on
    // default settings.
    first->ReadSettings(CPropertyContainer());
    first->Place(CMatrix4f(), character);
    character->SetEnterable(first);
    EXPECT_EQ(character->GetOccupiedPlaceable(), first);
    // Stops at full black, before the fade back has finished; the character already counts as
    // inside, which is what the avoid object shows.
    for (float level : {0.0f, 1.0f})
    {
        world.fadeLevel = level;
        first->Update();
    }
    // A precondition for the later check: without it, an avoid object that was never switched on
    // would look like one that was switched off properly.
    ASSERT_TRUE(first->GetAvoidObject()->IsAvoidEnabled()) << "inside";
    auto second = std::make_shared<CTreeStandEnterable>(world);
    // Replacing the place must notify the old one. The avoid object goes off although the first
    // place was given neither an exit request nor another update.
    character->SetEnterable(second);
    EXPECT_FALSE(first->GetAvoidObject()->IsAvoidEnabled());
    EXPECT_TRUE(second->IsKindOf(IEnterable::StaticClassId()));
    EXPECT_FALSE(second->IsKindOf(CGroundBlindEnterable::StaticClassId()));
}
} // namespace NStandsTest
