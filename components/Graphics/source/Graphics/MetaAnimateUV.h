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
    static constexpr uint32_t kType = 0x20;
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

    float scaleU = 1.0f;
    float scaleV = 1.0f;
    float offsetU = 0.0f;
    float offsetV = 0.0f;
    float rotation = 0.0f; // radians about (0.5, 0.5)
    float timer = 0.0f;
    std::array<std::shared_ptr<NGraphicsEngine::ITextureBase>, E_SLOT_COUNT> textures;
};
} // namespace NModelSystem
