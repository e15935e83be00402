#include "Game/Gui/GuiCallback.h"

// No game script module exists yet; each opens here as it arrives.
void CGuiCallback::OnPresentationCreated(lua_State*, CGuiPresentation*) {}
