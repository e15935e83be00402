#pragma once
#include "Graphics/MetaData.h"

#include <array>
#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
class ITextureBase;
}

namespace NModelSystem
{
// The texture-coordinate transform a UV animation writes each frame, and the
// textures that replace the model's own while it plays.
class CMetaAnimateUV : public IMetaData
{
public:
    static constexpr uint32_t kType = kMetaAnimateUV;
    enum ETextureSlot
    {
        E_DIFFUSE,
        E_NORMAL_MAP,
        E_MPM,
        E_AO_MAP,
        E_SLOT_COUNT
    };

    uint32_t GetMetaDataType() const override { return kType; }
    // Back to the untransformed coordinates.
    void Reset();

    // Row-vector 3 x 3 transform: m[0][0] and m[1][1] scale u and v, m[2][0]
    // and m[2][1] offset them.
    using TTransform = std::array<std::array<float, 3>, 3>;
    static constexpr TTransform kIdentity = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    TTransform transform = kIdentity;
    float time = 0.0f;
    std::array<std::shared_ptr<NGraphicsEngine::ITextureBase>, E_SLOT_COUNT> textures;
};
} // namespace NModelSystem
