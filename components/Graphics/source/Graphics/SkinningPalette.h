#pragma once
#include <cstdint>

namespace NModelSystem
{
// The job bodies that build the skinning palettes of the model instances
// queued for them. Each returns how many instances it handled.
uintptr_t MakeSkinningPalette(uintptr_t argument);
uintptr_t MakeScaledSkinningPalette(uintptr_t argument);
} // namespace NModelSystem
