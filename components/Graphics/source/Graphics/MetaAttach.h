#pragma once
// An attached item's placement: the matrix its blocks are drawn with, by
// frame parity, in place of the instance's own camera-relative world.
#include "Base/Matrix.h"
#include "Graphics/MetaData.h"

namespace NModelSystem
{
class CMetaAttach : public IMetaData
{
public:
    uint32_t GetMetaDataType() const override { return kMetaAttach; }
    // Writers fill [frame & 1]; the draw reads [(frame - 1) & 1].
    CMatrix4f matrices[2];
};
} // namespace NModelSystem
