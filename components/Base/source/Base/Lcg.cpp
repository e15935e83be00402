#include "Base/Lcg.h"

CRandom& SharedRandom()
{
    static CRandom random;
    return random;
}
