/*
 * Seeds the AI factory during construction: first the world-state keys of a fixed table, then the
 * factories for content, then whatever the animals callback brings. Per-update work is passed on
 * to the base class according to the global g_gameState.
 */
#include "AI/AISystemXk3.h"

#include "AI/Goal.h"
#include "AI/TeamStructure.h"
#include "AI/WorldStateKey.h"
#include "GameSystem/Game.h"

namespace
{
// One table row. The value is held as an integer for both types, and the registration loop
// converts it by dataType.
struct SCodedKey
{
    const char* name;
    int32_t dataType;
    int32_t value;
};

constexpr SCodedKey kCodedKeys[] = {
    {"TargetIsHidden", NVumAI::CWorldStateKey::kBool, 0},
    {"Idle_Done", NVumAI::CWorldStateKey::kBool, 0},
    {"Area_Guarded", NVumAI::CWorldStateKey::kBool, 0},
    {"In_Retreat_Range", NVumAI::CWorldStateKey::kBool, 0},
    {"In_Maximum_Range", NVumAI::CWorldStateKey::kBool, 0},
    {"Followed_Point_Sequence", NVumAI::CWorldStateKey::kBool, 0},
    {"Is_Panicking", NVumAI::CWorldStateKey::kBool, 0},
    {"Combat_State", NVumAI::CWorldStateKey::kInt, 0},
    {"Area_Threatened", NVumAI::CWorldStateKey::kBool, 1},
    {"Target_Inside_Disengage_Range", NVumAI::CWorldStateKey::kBool, 1},
    {"Vehicle_Moving", NVumAI::CWorldStateKey::kBool, 1},
    {"TargetOnRoof", NVumAI::CWorldStateKey::kBool, 0},
};
} // namespace

CAISystemXk3::CAISystemXk3(TAnimalRegistration animals)
{
    NVumAI::GetTeamCommunicationKeys();
    RegisterGameAIFactoryObjects(GetFactory(), animals);
}

void CAISystemXk3::RegisterGameAIFactoryObjects(NVumAI::CAIFactory& factory, TAnimalRegistration animals)
{
    using namespace NVumAI;
    for (const SCodedKey& coded : kCodedKeys)
    {
        // A null result skips this row only; the remaining keys are still registered.
        CWorldStateKey* key = RegisterCodedWorldStateKey(factory, coded.name);
        if (!key)
            continue;
        key->dataType = coded.dataType;
        // Area_Threatened, with 1, starts as true; Combat_State, with 0, starts as the int 0.
        if (coded.dataType == CWorldStateKey::kBool)
            key->SetBool(coded.value != 0);
        else
            key->SetInt(coded.value);
    }
    RegisterFactoryObject(factory, new CContentWorldStateKeyFactoryFactory);
    RegisterFactoryObject(factory, new CContentGoalFactory);
    RegisterFactoryObject(factory, new CAITeamCommunicationEntryFactory);
    // Runs last, so the keys and factories above are already registered when the callback adds its
    // own.
    if (animals)
        animals(factory);
}

void CAISystemXk3::UpdateForGameState(float dt)
{
    if (g_gameState == E_GAME_RUN)
        Update(dt);
    else if (g_gameState == E_GAME_PDA)
        UpdateLocalPathfinding();
}
