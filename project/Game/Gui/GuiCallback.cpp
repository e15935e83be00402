/*
 * Opens the game's two script modules in a presentation's Lua state, ignoring a null state.
 */
#include "Game/Gui/GuiCallback.h"

#include "Game/Gui/LuaSoundInterface.h"
#include "Game/Gui/TervokLuaBind.h"

void CGuiCallback::OnPresentationCreated(lua_State* lua, CGuiPresentation*)
{
    if (!lua)
        return;
    tolua_LuaSoundInterface_open(lua);
    tolua_Tervok_open(lua);
}
