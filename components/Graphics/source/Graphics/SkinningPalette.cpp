#include "Graphics/SkinningPalette.h"

namespace NModelSystem
{
// No model instance queues a palette yet: nothing to build.
uintptr_t MakeSkinningPalette(uintptr_t argument)
{
    (void)argument;
    return 0;
}

uintptr_t MakeScaledSkinningPalette(uintptr_t argument)
{
    (void)argument;
    return 0;
}
} // namespace NModelSystem
