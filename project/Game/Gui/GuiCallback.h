#pragma once
#include "Gui/QZGui.h"

// The game's side of each presentation the UI host loads: the game's script
// modules are opened in the presentation's Lua state (after its "reset").
class CGuiCallback final : public CQZGui::IGuiCallback
{
public:
    void OnPresentationCreated(lua_State* lua, CGuiPresentation* presentation) override;
};
