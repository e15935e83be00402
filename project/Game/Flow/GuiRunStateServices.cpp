/*
 * Gives the screen scripts one shared, stateless object that reads the startup phase and writes
 * the modal input flag and release timer into the game state data.
 */
#include "Game/Flow/GameStates.h"
#include "Game/Gui/GuiScriptInterface.h"

namespace
{
class CGameGuiRunState final : public NGuiScript::IGuiRunState
{
public:
    int32_t GetStartupPhase() const override { return CGameStateRun::GetStartupPhase(); }
    void SetModalInput(bool on) override { GetGameStateData().modalInput = on; }
    void SetModalReleaseTimer(float seconds) override { GetGameStateData().modalReleaseTimer = seconds; }
};
} // namespace

NGuiScript::IGuiRunState* NGuiScript::GetGameGuiRunState()
{
    static CGameGuiRunState state;
    return &state;
}
