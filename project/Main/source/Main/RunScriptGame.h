#pragma once
#include "Main/RunScript.h"

// The run script's game steps: the inventory's placing, the item slot the
// player selects and the player's shot at the nearest animal.
void AddRunScriptGameHooks(CRunScript::SHooks& hooks);
