/*
 * Brings the game's own content into the general AI system and decides how much of it runs in each
 * game state. The constructor prepares the shared blackboard keys, installs a time-limited raycast
 * scheduler, then registers the sound events and the game's factory objects. World-state keys come
 * from a table of names, types and starting values, which registration walks before it adds the
 * factories. After that, UpdateForGameState drives the system.
 */
#include "Game/AI/AISystemXk3.h"

#include "Game/Character/AgentAvatar.h"

#include "AI/Goal.h"
#include "AI/TeamStructure.h"
#include "AI/WorldStateKey.h"
#include "Game/AI/AIGameAdditions.h"
#include "Game/AI/AIRaycastScheduler.h"
#include "Game/AI/AISmartObjectAction.h"
#include "GameSystem/Game.h"

namespace
{
using NVumAI::CWorldStateKey;

// The last column is an integer for both types; for a kBool row, non-zero means true, so
// Vehicle_Moving starts true and Idle_Done false. The size 12 is repeated in GetGameCodedKeys and
// must change with it.
constexpr SGameCodedKey kGameCodedKeys[12] = {
    {"TargetIsHidden", CWorldStateKey::kBool, 0},
    {"Idle_Done", CWorldStateKey::kBool, 0},
    {"Area_Guarded", CWorldStateKey::kBool, 0},
    {"In_Retreat_Range", CWorldStateKey::kBool, 0},
    {"In_Maximum_Range", CWorldStateKey::kBool, 0},
    {"Followed_Point_Sequence", CWorldStateKey::kBool, 0},
    {"Is_Panicking", CWorldStateKey::kBool, 0},
    {"Combat_State", CWorldStateKey::kInt, 0},
    {"Area_Threatened", CWorldStateKey::kBool, 1},
    {"Target_Inside_Disengage_Range", CWorldStateKey::kBool, 1},
    {"Vehicle_Moving", CWorldStateKey::kBool, 1},
    {"TargetOnRoof", CWorldStateKey::kBool, 0},
};
} // namespace

const SGameCodedKey (&GetGameCodedKeys())[12] { return kGameCodedKeys; }

const SGameBlackboardKeys& GetGameBlackboardKeys()
{
    using NVumAI::TFactoryKey;
    // Built once, on the first call. Names fill the members by position, so two swapped lines
    // would still compile but exchange their keys.
    static const SGameBlackboardKeys keys{
        TFactoryKey("Desired_AtPosition"),
        TFactoryKey("Replanning_Requested"),
        TFactoryKey("AnimalPointOfInterest"),
        TFactoryKey("AnimalThreatType"),
        TFactoryKey("AnimalThreatCertaintyLevel"),
        TFactoryKey("AnimalScaleOfAttentive"),
        TFactoryKey("AnimalHungry"),
        TFactoryKey("AnimalWalking"),
        TFactoryKey("AnimalGoToLeaderPos"),
        TFactoryKey("AnimalHearCall"),
        TFactoryKey("NamedPointsString"),
        TFactoryKey("Preferred_HostileTarget"),
        TFactoryKey("IsHeatAgent"),
    };
    return keys;
}

// The avatar's input names come with the game's avatar.
CAISystemXk3::CAISystemXk3()
{
    // The results are dropped; the calls matter for building the keys now.
    NVumAI::GetTeamCommunicationKeys();
    GetGameBlackboardKeys();
    auto rays = std::make_unique<CAIRaycastScheduler>();
    // Must precede the move, which leaves rays null.
    rays->SetTimeBudget(kRaycastBudgetUs);
    SetRaycastScheduler(std::move(rays));
    RegisterAutoUpdate(MakeGameAISoundEvents());
    RegisterGameAIFactoryObjects(GetFactory());
}

void CAISystemXk3::RegisterGameAIFactoryObjects(NVumAI::CAIFactory& factory)
{
    using namespace NVumAI;
    for (const SGameCodedKey& coded : kGameCodedKeys)
    {
        CWorldStateKey* key = RegisterCodedWorldStateKey(factory, coded.name);
        // A null key skips just this row; later rows are still registered.
        if (!key)
            continue;
        key->dataType = coded.dataType;
        if (coded.dataType == CWorldStateKey::kBool)
            key->SetBool(coded.value != 0);
        else
            key->SetInt(coded.value);
    }
    RegisterFactoryObject(factory, new CContentWorldStateKeyFactoryFactory);
    RegisterFactoryObject(factory, new CContentGoalFactory);
    RegisterFactoryObject(factory, new CAITeamCommunicationEntryFactory);
    RegisterFactoryObject(factory, new CAISmartObjectPrototypeFactory);
    // The smart-object factory and the animal senses take their places here
    // as they arrive; the goals and actions follow them.
    RegisterGameAnimalAIFactoryObjects(factory);
    InternAgentInputNames();
}

// In E_GAME_PDA only local pathfinding advances, without dt; in other states besides E_GAME_RUN
// nothing does.
void CAISystemXk3::UpdateForGameState(float dt)
{
    if (g_gameState == E_GAME_RUN)
        Update(dt);
    else if (g_gameState == E_GAME_PDA)
        UpdateLocalPathfinding();
}
