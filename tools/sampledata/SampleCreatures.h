#pragma once
#include <string>

namespace NSampleData
{
// The ambient creatures' drawing: the atlas
// "Textures\Creatures\creatures_dif.dds" (eight rows: a crow, a swallow and a midge, each with
// its wing at the left of its half and its body at the right) and the fish,
// rat and rat-leg models the creature settings name.
bool WriteCreatureAssets(const std::string& folder, std::string& error);
} // namespace NSampleData
