/*
 * Exercises the assembled AI system through a shared fixture that builds a fresh system for each
 * test. The tests check which game states let registered updates run, that keys declared in code
 * survive content with the same name, and that the ray cast scheduler and sound event system are
 * installed and behave without physics or a player. The game state is a global, so the fixture
 * saves it before a test and puts it back afterwards.
 */
#include "AI/AIMemory.h"
#include "AI/AutoUpdate.h"
#include "AI/WorldStateKey.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Game/AI/AIRaycastScheduler.h"
#include "Game/AI/AISystemXk3.h"
#include "Game/AnimalBehaviour/AISoundEventSystem.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Player/Player.h"
#include "GameSystem/Game.h"

#include <gtest/gtest.h>

#include <memory>

namespace NGameAISystemTest
{
// The count lives outside the object because the system takes ownership of it on registration. The
// referenced integer must therefore still exist whenever Update runs.
class CCountingUpdate final : public NVumAI::IAIAutoUpdate
{
public:
    explicit CCountingUpdate(int& count) : m_count(count) {}
    void Update(const NVumAI::TAITeamStructures&, float) override { ++m_count; }

private:
    int& m_count;
};

// An unknown name, or a factory of another class, yields a shared default key instead of a null
// dereference. A missing key then shows up as a failed comparison in the calling test.
const NVumAI::CWorldStateKey& CodedKeyOf(const NVumAI::CAISystem& system, const char* name)
{
    static const NVumAI::CWorldStateKey none;
    auto object = system.GetFactory().Find(NVumAI::TFactoryKey(name));
    if (!object || !object->IsKindOf(NVumAI::CWorldStateKeyFactory::StaticClassId()))
        return none;
    return static_cast<const NVumAI::CWorldStateKeyFactory&>(*object).GetKey();
}

class GameAISystem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Memory start-up comes before the system is built, and TearDown mirrors it by destroying
        // the system before memory shuts down.
        NVumAI::MemStartup();
        system = std::make_unique<CAISystemXk3>();
        previousState = g_gameState;
    }
    void TearDown() override
    {
        g_gameState = previousState;
        system.reset();
        NVumAI::MemShutdown();
    }

    std::unique_ptr<CAISystemXk3> system;
    int32_t previousState = 0;
};
} // namespace NGameAISystemTest
using namespace NGameAISystemTest;

TEST_F(GameAISystem, OnlyTheRunStateRunsTheWholeUpdate)
{
    int updates = 0;
    system->RegisterAutoUpdate(std::make_unique<CCountingUpdate>(updates));
    struct SCase
    {
        int32_t state;
        int expected;
    };
    // One system passes through all four states. The run state comes last and shows that the
    // update was still registered, so the zeros before it come from the state and not from a lost
    // registration.
    for (const SCase& c :
         {SCase{E_GAME_PAUSE, 0}, SCase{E_GAME_PDA, 0}, SCase{E_GAME_LOAD, 0}, SCase{E_GAME_RUN, 1}})
    {
        updates = 0;
        g_gameState = c.state;
        system->UpdateForGameState(0.1f);
        EXPECT_EQ(updates, c.expected) << c.state;
    }
}

TEST_F(GameAISystem, CodedKeysKeepTheirTypesAndContentCannotReplaceThem)
{
    // The content redeclares Strolling as an int with default 1, while the checks below expect the
    // coded bool with value false. Type and value both differ, so a replacement would be noticed
    // either way.
    CPropertyContainer content;
    CPropertyContainer& node = content.CreateChild(CPropertyContainer::MakeKey("stroll"));
    node.SetString(CPropertyContainer::MakeKey("_factory_key"), "CContentWorldStateKeyFactory");
    node.SetString(CPropertyContainer::MakeKey("KeyString"), "Strolling");
    node.SetString(CPropertyContainer::MakeKey("DataType"), "int");
    node.SetInt(CPropertyContainer::MakeKey("DefaultValue"), 1);
    system->CreateFactoryObjectsFromProperties(content);

    const NVumAI::CWorldStateKey& strolling = CodedKeyOf(*system, "Strolling");
    EXPECT_EQ(strolling.dataType, NVumAI::CWorldStateKey::kBool);
    EXPECT_FALSE(strolling.GetBool());
    for (const SGameCodedKey& coded : GetGameCodedKeys())
    {
        const NVumAI::CWorldStateKey& key = CodedKeyOf(*system, coded.name);
        EXPECT_EQ(key.dataType, coded.dataType) << coded.name;
        // A bool is widened to 0 or 1 so that both key types can be compared with the same integer
        // field of the table.
        EXPECT_EQ(key.dataType == NVumAI::CWorldStateKey::kBool ? int32_t(key.GetBool()) : key.GetInt(),
                  coded.value)
            << coded.name;
    }
    EXPECT_TRUE(CodedKeyOf(*system, "Area_Threatened").GetBool());
    EXPECT_EQ(CodedKeyOf(*system, "Combat_State").dataType, NVumAI::CWorldStateKey::kInt);
}

TEST_F(GameAISystem, TheCreatorInstallsTheRayCastsAndTheSoundEvents)
{
    auto* rays = dynamic_cast<CAIRaycastScheduler*>(system->GetRaycastScheduler());
    // The fatal form stops the test here, because the pointer is dereferenced just below.
    ASSERT_NE(rays, nullptr);
    EXPECT_EQ(rays->GetTimeBudget(), CAISystemXk3::kRaycastBudgetUs);
    EXPECT_NE(dynamic_cast<CAISoundEventSystem*>(system->FindSoundEventSystem()), nullptr);

    // No physics system: the request waits.
    SCastRayInfo request;
    request.to = CVector3f(0.0f, 0.0f, 1.0f);
    rays->Queue(request);
    rays->Update(0.0f);
    EXPECT_EQ(request.status, SCastRayInfo::kPending);
    EXPECT_EQ(rays->GetQueueSize(), 1);
}

TEST_F(GameAISystem, ThePlayersCharacterIsNoSpeaker)
{
    auto* sounds = dynamic_cast<CAISoundEventSystem*>(system->FindSoundEventSystem());
    ASSERT_NE(sounds, nullptr);
    auto mine = std::make_shared<CCharacter>();
    auto other = std::make_shared<CCharacter>();
    // No player yet: every character speaks.
    EXPECT_FALSE(sounds->IsSpeakerExcluded({mine, 1}));

    CEventSystem events;
    CEventSystem::SetInstance(&events);
    CCharacterManager characters;
    CCharacterManager::SetInstance(&characters);
    auto player = std::make_shared<CPlayer>();
    player->SetCharacter(mine);
    characters.SetPlayer(player);
    EXPECT_TRUE(sounds->IsSpeakerExcluded({mine, 1}));
    EXPECT_FALSE(sounds->IsSpeakerExcluded({other, 1}));
    // The manager's reference and the local one are dropped while the event system is still
    // installed; only then is its instance cleared.
    characters.SetPlayer(nullptr);
    player.reset();
    CEventSystem::SetInstance(nullptr);
}
