#pragma once
#include <string>

namespace NEquipmentTool
{
// Plays one run of minigame gameId from a control file; 0 when the file
// was read, 1 with a diagnostic when it was not.
int PlayMiniGame(int gameId, const std::string& inputs, double limitSeconds);
} // namespace NEquipmentTool
