#include "Graphics/MetaAnimateUV.h"

namespace NModelSystem
{
void CMetaAnimateUV::Reset()
{
    scaleU = 1.0f;
    scaleV = 1.0f;
    offsetU = 0.0f;
    offsetV = 0.0f;
    rotation = 0.0f;
    timer = 0.0f;
}

CMetaAnimateUV* IMetaDataBase::CreateMetaAnimateUV()
{
    // Freed through the instances' deferred metadata lists once the last
    // reference goes.
    return std::make_unique<CMetaAnimateUV>().release();
}
} // namespace NModelSystem
