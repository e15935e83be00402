// The animals' view of the running game: the render camera, the player's
// character, his areas and what he carries.
#include "AnimalBodyTestSupport.h"

#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalBehaviour/ThreatWorld.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Player/Player.h"
#include "Graphics/CameraManager.h"
#include "System/Weather.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>

namespace NAnimalGameServicesTest
{
// What the player's character may carry.
class CCarried final : public NCharacterSystem::ICharacterAttachment
{
};

// The game's threat world over a reserve whose every place is the tall
// grass animals hide in (game zone 7).
class CHidingGrass final : public IThreatWorld
{
public:
    bool GetPlayer(SThreatPlayer& out) const override { return m_game.GetPlayer(out); }
    CVector3f GetWind() const override { return m_game.GetWind(); }
    void GetRain(float& intensity, float& zoneFactor) const override { m_game.GetRain(intensity, zoneFactor); }
    bool GetCameraPosition(CVector3f& out) const override { return m_game.GetCameraPosition(out); }
    bool IsRayBlocked(const CVector3f& from, const CVector3f& direction, float length) const override
    {
        return m_game.IsRayBlocked(from, direction, length);
    }
    uint32_t GetClockMilliseconds() const override { return m_game.GetClockMilliseconds(); }
    bool GetLastHitMilliseconds(const NVumAI::CAgent& agent, uint32_t& out) const override
    {
        return m_game.GetLastHitMilliseconds(agent, out);
    }
    // The zone number sits above the two lowest bits, so zone 7 is returned as 7 << 2, which is
    // 28. The position is ignored, which makes every place tall grass.
    uint8_t GetGameZone(const CVector3f&) const override { return 7 << 2; }
    void OnAnimalDefensive(const CAnimalCharacter& body) const override { m_game.OnAnimalDefensive(body); }

private:
    // Bound once to the game's own threat world. Everything but the zone is forwarded there, so
    // these tests still read the real player.
    const IThreatWorld& m_game = GetGameThreatWorld();
};

// Installs an event system and a player for each test. The destructor's body takes both out of
// their global slots before the members are destroyed, so no global is left pointing at a dead
// object.
class AnimalGameServices : public testing::Test
{
protected:
    AnimalGameServices()
    {
        CEventSystem::SetInstance(&m_events);
        CPlayer::SetInstance(&m_player);
        m_player.LoadSettings(CPropertyContainer());
    }
    ~AnimalGameServices() override
    {
        CPlayer::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    NTest::CDiagnostics m_diagnostics;
    CEventSystem m_events;
    CPlayer m_player;
};
} // namespace NAnimalGameServicesTest
using namespace NAnimalGameServicesTest;

TEST(AnimalGameWorld, TheBodiesSeeThroughTheCameraTheFrameIsDrawnWith)
{
    NGraphicsEngine::CCameraManager cameras;
    NGraphicsEngine::CCameraManager::SetInstance(&cameras);
    const IAnimalWorld& world = GetGameAnimalWorld();
    CVector3f position;
    // The manager exists but has no render camera yet, so the position must be refused and not
    // answered with a default.
    EXPECT_FALSE(world.GetCameraPosition(position)) << "nothing drawn yet";
    NGraphicsEngine::CCamera camera;
    camera.fov = std::numbers::pi_v<float> / 3.0f;
    const CVector3f eye(0.0f, 210.0f, 0.0f);
    CMatrix4f view;
    CMatrix4f::SetLookAtWorld(eye + CVector3f(0.0f, 0.0f, 1.0f), view, eye, CVector3f(0.0f, 1.0f, 0.0f));
    camera.SetWorld(view);
    camera.Update();
    cameras.SetRenderCamera(&camera);
    ASSERT_TRUE(world.GetCameraPosition(position));
    EXPECT_LT((position - eye).Length(), 1e-4f);
    // The camera looks along the negative third row of its world matrix, so subtracting that row
    // goes forward. Both boxes are 2 units wide and centred 20 units from the eye, one on each
    // side.
    const CVector3f ahead = eye - view.GetRow(2) * 20.0f;
    const CVector3f behind = eye + view.GetRow(2) * 20.0f;
    const CVector3f half(1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(world.IsBoxVisible(ahead - half, ahead + half));
    EXPECT_FALSE(world.IsBoxVisible(behind - half, behind + half));
    EXPECT_FALSE(world.IsModelOccluded(nullptr)) << "nothing asked, nothing hidden";
    // Withdrawn before the local manager goes out of scope. It also sets up the last check:
    // without a manager, even the box seen a moment ago counts as not visible.
    NGraphicsEngine::CCameraManager::SetInstance(nullptr);
    EXPECT_FALSE(world.IsBoxVisible(ahead - half, ahead + half));
}

TEST_F(AnimalGameServices, TheThreatWorldReadsThePlayersCharacterAndFiringFlag)
{
    CCharacter* character = m_player.GetHumanCharacter();
    ASSERT_NE(character, nullptr);
    CMatrix4f at;
    at.SetTranslation(CVector3f(5.0f, 212.0f, -3.0f));
    character->GetBase().SetWorldTransform(at);
    const IThreatWorld& world = GetGameThreatWorld();
    SThreatPlayer seen;
    ASSERT_TRUE(world.GetPlayer(seen));
    EXPECT_LT((seen.position - CVector3f(5.0f, 212.0f, -3.0f)).Length(), 1e-4f);
    EXPECT_EQ(seen.stance, character->GetStance(true));
    EXPECT_FALSE(seen.firing);
    EXPECT_FALSE(seen.onTower);
    EXPECT_FLOAT_EQ(seen.fireThreatValue, 1.0f) << "no weapon in hand";

    EXPECT_FALSE(seen.shot);
    // Two separate flags: the first comes back as firing, the second as shot. Both were read as
    // false above, so the change is seen to come from here.
    character->SetFiring(true);
    character->SetJustFired(true);
    SSenseScale scale;
    scale.kind = 1;
    scale.value = 0.5f;
    scale.remaining = 10.0f;
    // The player's one sense scale must come back as exactly one modifier, with the kind kept and
    // the value 0.5 as its factor.
    m_player.SetSenseScale(scale);
    ASSERT_TRUE(world.GetPlayer(seen));
    EXPECT_TRUE(seen.firing);
    EXPECT_TRUE(seen.shot) << "the player has just fired";
    ASSERT_EQ(seen.senseModifiers.size(), 1u);
    EXPECT_EQ(seen.senseModifiers[0].kind, 1);
    EXPECT_FLOAT_EQ(seen.senseModifiers[0].factor, 0.5f);

    // A filled result from the earlier calls is passed in again, so only the return value tells
    // that there is no player.
    CPlayer::SetInstance(nullptr);
    EXPECT_FALSE(world.GetPlayer(seen)) << "no player, nobody to fear";
}

// A deer hidden in the grass 30 m from the player stays down until he
// fires: then it flushes (within "FleeFromHideOnShotDistance").
TEST_F(AnimalGameServices, AHiddenDeerFlushesRightAfterThePlayerFires)
{
    NAnimalBodyTest::CAnimalAgentRig rig;
    rig.type.canHide = true;
    rig.world.materials[-1] = "Grass";
    rig.MakeAnimal(CVector3f(0.0f, 210.0f, 0.0f));
    CCharacter* character = m_player.GetHumanCharacter();
    ASSERT_NE(character, nullptr);
    CMatrix4f at;
    at.SetTranslation(CVector3f(0.0f, 210.0f, 30.0f));
    character->GetBase().SetWorldTransform(at);
    // The defensive state is written straight into the agent's world state, so the action finds it
    // already set when it is activated.
    NVumAI::CWorldStateKey& defensive = NVumAI::GetWorldStateEntryForWrite(
        rig.agent->GetWorldState(), int32_t(NAnimalAIKeys::WorldState_Defensive().GetId()));
    defensive.dataType = NVumAI::CWorldStateKey::kBool;
    defensive.SetBool(true);
    CPropertyContainer properties;
    properties.SetFloat(CPropertyContainer::MakeKey("HideThreshold"), 2.0f);
    const CHidingGrass grass;
    // The same deer goes through both passes with a fresh action each time, so no hiding state
    // carries over. After one update of 0.1 s it must still hide when fired is false and have
    // stopped when it is true.
    for (const bool fired : {false, true})
    {
        character->SetJustFired(fired);
        CAction_AnimalAvoid action;
        action.LoadProperties(properties, rig.ai->GetFactory());
        action.BindToAgent(*rig.agent);
        // Set before activation, because the deer must already be hiding when Activate returns,
        // and that is checked before the update.
        action.SetThreatWorld(grass);
        action.Activate(*rig.agent, nullptr);
        ASSERT_TRUE(action.GetState().hiding);
        action.Update(*rig.agent, 0.1f, nullptr);
        EXPECT_EQ(action.GetState().hiding, !fired) << fired;
        action.Deactivate(*rig.agent, nullptr);
    }
}

// A player carrying something is never charged.
TEST_F(AnimalGameServices, ThePlayersBurdenReachesTheAnimals)
{
    const IAnimalWorld& world = GetGameAnimalWorld();
    EXPECT_FALSE(world.IsPlayerInShootingArea());
    EXPECT_TRUE(world.IsPlayerChargeable());
    auto carried = std::make_shared<CCarried>();
    m_player.GetHumanCharacter()->GetBase().SetAttachedObject(carried);
    EXPECT_FALSE(world.IsPlayerChargeable());
    // This drops the test's own reference, the only one if the character does not share ownership.
    // The player being chargeable again shows that the attachment is not kept alive by its
    // carrier.
    carried.reset();
    EXPECT_TRUE(world.IsPlayerChargeable());
}

// Rain damps the senses by the weather's precipitation, clamped to full rain;
// without a weather it is dry.
TEST(AnimalGameThreatWorld, TheWeathersPrecipitationIsTheRain)
{
    const IThreatWorld& world = GetGameThreatWorld();
    // Both start at -1, a value no check below accepts, so a passing check shows that GetRain
    // wrote its result.
    float intensity = -1.0f;
    float zone = -1.0f;
    world.GetRain(intensity, zone);
    EXPECT_EQ(intensity, 0.0f);
    CWeather weather;
    CWeather::SetInstance(&weather);
    // 0.4 passes through unchanged, while 3.0 is cut to 1.0. The zone factor stays 0 in both
    // cases.
    for (const auto& [precipitation, expected] : {std::pair{0.4f, 0.4f}, std::pair{3.0f, 1.0f}})
    {
        weather.precipitation = precipitation;
        world.GetRain(intensity, zone);
        EXPECT_FLOAT_EQ(intensity, expected);
        EXPECT_EQ(zone, 0.0f);
    }
    CWeather::SetInstance(nullptr);
}
