/*
 * Checks that the stance in the online client's player report follows the state of the character's
 * full-body animation layer. The test builds the path manager, animation manager and character
 * manager on its stack, sets each as the global instance, and asks the client host for a report
 * before and after crouching. The globals point at locals, so they are reset before those go out
 * of scope.
 */
#include "Main/QuilmClientHost.h"
#include "Base/PathManager.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachineRegistry.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Player/Player.h"
#include "Online/QuilmClientHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
std::string HostSampleDataFolder()
{
#ifdef TERVOK_SAMPLE_DATA_DIR
    return TERVOK_SAMPLE_DATA_DIR;
#else
    return {};
#endif
}
} // namespace

// The heartbeat's stance is the player's, from its character's full body:
// 1 while crouched.
TEST(QuilmClientHost, TheHeartbeatCarriesThePlayersStance)
{
    CPathManager* oldPaths = CPathManager::GetInstance();
    CPathManager paths;
    // The state machine below is loaded from the sample data, so its root has to be set before the
    // character is made.
    paths.SetMasterRoot(HostSampleDataFolder() + "/");
    CPathManager::SetInstance(&paths);
    NAnimationSystem::IAnimationManager animations;
    NAnimationSystem::IAnimationManager::SetInstance(&animations);
    NAnimationSystem::RegisterStateClass<NAnimationSystem::CAnimationState>();
    CCharacterManager manager;
    CCharacterManager::SetInstance(&manager);
    {
        SQuilmPlayerReport report;
        EXPECT_FALSE(GetQuilmClientHost().GetPlayer(report)) << "no player";

        CCharacterInfo description;
        description.baseStateMachine = "Animations\\Player\\player_full_body.afsm";
        auto character = std::make_shared<CCharacter>(description);
        // The character is given its own shared pointer, which can exist only after construction.
        character->SetSelfPointer(character);
        ASSERT_TRUE(character->GetLayer(0));
        auto player = std::make_shared<CPlayer>();
        player->SetHumanCharacter(character);
        manager.SetPlayer(player);

        ASSERT_TRUE(GetQuilmClientHost().GetPlayer(report));
        EXPECT_EQ(report.stance, 0);
        character->GetLayer(0)->SetState(NAnimationSystem::StateIdString("S_CROUCH_IDLE"));
        ASSERT_TRUE(GetQuilmClientHost().GetPlayer(report));
        EXPECT_EQ(report.stance, 1);
        // Lets go of the player while the managers still exist.
        manager.SetPlayer(nullptr);
    }
    CCharacterManager::SetInstance(nullptr);
    NAnimationSystem::IAnimationManager::SetInstance(nullptr);
    CPathManager::SetInstance(oldPaths);
}
