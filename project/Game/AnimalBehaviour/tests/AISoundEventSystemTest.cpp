/*
 * Runs the sound event system on six small events that the fixture writes as binary property files
 * to a temporary folder and then loads. The tests send requests through the system, advance it
 * with Update and look at the ids, the cooldowns and the sounds still due. The fixture sets
 * process-wide state, namely the AI memory, the path manager instance and the random seed, and
 * resets it after each test.
 */
#include "Game/AnimalBehaviour/AISoundEventSystem.h"
#include "AI/AIMemory.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Game/Character/Character.h"
#include "TestSupport/MemoryStream.h"
#include "TestSupport/TempFolder.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace NGameSoundEventTest
{
uint32_t GameSoundKey(const char* name) { return CPropertyContainer::MakeKey(name); }

std::string GameSoundBytes(const CPropertyContainer& root)
{
    NTest::CMemoryWriteStream stream;
    TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>::WriteBinaryContainer(stream,
                                                                                                      root);
    return std::string(stream.bytes.begin(), stream.bytes.end());
}

class CGameSoundObject : public CRtti
{
    RTTI_CLASS_IDENTITY("CGameSoundObject", CRtti)
};

// Every event with one variant the requester speaks; no cooldowns.
class GameSoundEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NVumAI::MemStartup();
        // Initialize finds both files through this path manager, so the root is set and the files
        // are written before it is called.
        paths.SetMasterRoot(folder / "");
        CPathManager::SetInstance(&paths);
        CPropertyContainer root;
        CPropertyContainer& events = root.CreateChild(GameSoundKey("Events"));
        for (const char* name :
             {"ENGAGE_ENEMY", "NO_ENGAGE_AO_FAR", "ENEMY_DOWN", "HIT_ENEMY", "ALLIED_DEAD", "HIT_BY_BULLET"})
        {
            CPropertyContainer& sound =
                events.CreateChild(GameSoundKey(name)).CreateChild(GameSoundKey("Sounds")).CreateChild(1);
            sound.SetString(GameSoundKey("SoundId"), name);
            sound.SetFloat(GameSoundKey("Probability"), 1.0f);
            sound.SetInt(GameSoundKey("Type"), 0);
        }
        folder.Write("AI/sound/aisoundevents.bin", GameSoundBytes(root));
        CPropertyContainer map;
        map.CreateChild(GameSoundKey("Groups")).CreateChild(1).SetString(GameSoundKey("GroupName"), "Prey");
        folder.Write("AI/sound/soundeventmap.bin", GameSoundBytes(map));
        system = std::make_unique<CAISoundEventSystem>([this]() -> const CRtti* { return player.get(); });
        system->Initialize();
    }
    void TearDown() override
    {
        // Goes first, while the path manager and the AI memory it was built on still exist.
        system.reset();
        CPathManager::SetInstance(nullptr);
        NPlatform::SRand(1);
        NVumAI::MemShutdown();
    }

    NTest::CTempFolder folder;
    CPathManager paths;
    std::shared_ptr<CCharacter> player = std::make_shared<CCharacter>();
    std::unique_ptr<CAISoundEventSystem> system;
    NVumAI::TAITeamStructures noTeams;
};

TEST_F(GameSoundEvents, SixEventsAndTheFactionGroups)
{
    ASSERT_TRUE(system->IsLoaded());
    // Ids count from 1 in the order the events were written: ALLIED_DEAD is fifth, HIT_BY_BULLET
    // sixth.
    EXPECT_EQ(system->GetAlliedDeadId(), 5);
    EXPECT_EQ(system->GetHitByBulletId(), 6);
    EXPECT_EQ(system->GetEventCount(), 6);
    ASSERT_NE(system->GetFactionGroups(), nullptr);
    EXPECT_EQ((*system->GetFactionGroups())[0].GetText(), "Predators");
    EXPECT_EQ((*system->GetFactionGroups())[1].GetId(), 1); // "Prey", named by the map first
    EXPECT_EQ((*system->GetFactionGroups())[2].GetText(), "NPCFaction");
    EXPECT_TRUE(system->IsKindOf(NVumAI::CAISoundEventBaseSystem::StaticClassId()));
}

TEST_F(GameSoundEvents, OnlyCharactersOtherThanThePlayerSpeak)
{
    auto other = std::make_shared<CCharacter>();
    auto notCharacter = std::make_shared<CGameSoundObject>();
    // The only owner is a temporary, so the weak pointer has expired by the next statement.
    const std::weak_ptr<CRtti> gone = std::shared_ptr<CRtti>(std::make_shared<CCharacter>());
    struct SCase
    {
        std::weak_ptr<CRtti> speaker;
        bool excluded;
    };
    const SCase cases[] = {{other, false}, {player, true}, {notCharacter, true}, {gone, true}};
    for (const SCase& test : cases)
        EXPECT_EQ(system->IsSpeakerExcluded({test.speaker, 1}), test.excluded);

    // Both speakers are excluded, so neither request may leave a cooldown behind.
    system->RequestSoundEvent(player, 1);
    system->RequestSoundEvent(notCharacter, 2);
    system->Update(noTeams, 0.0f);
    EXPECT_TRUE(system->GetGlobalCooldowns().empty());
}

TEST_F(GameSoundEvents, AnAllyAnswersADeathAfterItsDelayAndOtherCallsGoAtOnce)
{
    const unsigned seed = 7;
    auto speaker = std::make_shared<CCharacter>();
    NPlatform::SRand(seed);
    // The variant draw comes first, then the delay's.
    NPlatform::Rand();
    // Over draws of 0 to 32767 this spans 0.5 to 1.5 seconds; a draw of 16384 gives about 1.0.
    const float expected = 0.5f + float(NPlatform::Rand()) / 32767.0f;
    // The same seed makes the system repeat the two draws above, provided the death request is the
    // first to draw.
    NPlatform::SRand(seed);
    system->RequestSoundEvent(speaker, system->GetAlliedDeadId());
    system->RequestSoundEvent(speaker, 1);
    system->Update(noTeams, 0.0f);
    // Event 1 has already left the queue, so the one sound still due is the answer to the death.
    ASSERT_EQ(system->GetDueCount(), 1);
    EXPECT_FLOAT_EQ(system->GetDueSound(0).delay, expected);
    EXPECT_GT(expected, 0.5f);
    EXPECT_LE(expected, 1.5f);

    // A delay of 1.1 falls to -0.15 in five steps of 0.25 and is removed by the sixth, as
    // ceil(4.4) + 1 gives. The limit of 100 ends the loop if the sound never leaves.
    int updates = 0;
    while (system->GetDueCount() > 0 && updates < 100)
    {
        system->Update(noTeams, 0.25f);
        ++updates;
    }
    // Counted down while above 0, removed once it no longer is.
    EXPECT_EQ(updates, int(std::ceil(expected / 0.25f)) + 1);
}
} // namespace NGameSoundEventTest
