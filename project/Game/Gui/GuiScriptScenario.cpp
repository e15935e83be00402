/*
 * Gives scripts the scenario's state and the online client's mission texts, and sends their
 * scenario commands. Reads go straight to the manager or client and have a fallback for each being
 * absent; commands are only posted as game events, so their effect is not visible when the call
 * returns.
 */
#include "Game/Gui/GuiScriptInterface.h"

#include "Game/World/Scenario/ScenarioManager.h"
#include "GameSystem/Text/Locator.h"
#include "Online/QuilmClient.h"


namespace NGuiScript
{
namespace
{
const NScenario::CScenarioManager* Scenarios() { return NScenario::CScenarioManager::GetInstance(); }
} // namespace

std::string GetScenarioObjective()
{
    const NScenario::CScenarioManager* scenarios = Scenarios();
    if (!scenarios)
        return {};
    // Without a locator the objective's own string is used as the text.
    const CLocator* locator = CLocator::GetInstance();
    const std::string objective = scenarios->GetObjective();
    // A key's display name may itself hold a placeholder.
    return ReplaceActionPlaceholders(ReplaceActionPlaceholders(locator ? locator->GetText(objective) : objective));
}

void RestartScenario()
{
    // Posted before the resume event, so the game is told to restart before it is told to run
    // again.
    PostGameEvent("scenario.restart");
    PostGameEvent("resume_game");
}

void NextScenario() { PostGameEvent("scenario.next"); }

int32_t GetNumScenariosLeft()
{
    const NScenario::CScenarioManager* scenarios = Scenarios();
    // Here -1 means there is no manager, which a script can tell from 0 scenarios left.
    return scenarios ? scenarios->GetNumScenariosLeft() : -1;
}

bool GetCanResumeScenario()
{
    const NScenario::CScenarioManager* scenarios = Scenarios();
    return scenarios && scenarios->CanResumeScenario();
}

SLuaMissionInfo GetMission()
{
    const CQuilmClient* client = CQuilmClient::GetInstance();
    return {client ? client->GetMissionText() : std::string()};
}

SLuaObjectiveInfo GetObjective()
{
    const CQuilmClient* client = CQuilmClient::GetInstance();
    return {client ? client->GetObjectiveText() : std::string()};
}

SLuaNoticeInfo GetNotice() { return {"DO NOT USE ANYMORE. CODE WILL BE REMOVED."}; }
} // namespace NGuiScript
