#include "Graphics/MetaAnimateUV.h"

namespace NModelSystem
{
void CMetaAnimateUV::Reset()
{
    transform = kIdentity;
    time = 0.0f;
}

CMetaAnimateUV* IMetaDataBase::CreateMetaAnimateUV()
{
    // Freed through the instances' deferred metadata lists once the last
    // reference goes.
    return std::make_unique<CMetaAnimateUV>().release();
}
} // namespace NModelSystem
