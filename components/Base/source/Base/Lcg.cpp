/*
 * Builds the shared effect generator on first call, thread-safely, with seed 0.
 */
#include "Base/Lcg.h"

CAtomicLcg& SharedEffectRandom()
{
    static CAtomicLcg random;
    return random;
}
