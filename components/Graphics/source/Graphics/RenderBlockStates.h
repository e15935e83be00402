#pragma once
// State steps the render-block kinds share beside the block base: the pass's
// device, a texture stage bound or cleared, a sampler stage set up in one
// call, and instance colour bytes as shader floats.
#include <cstdint>

namespace NPlatform
{
class CRenderDevice;
}

namespace NGraphicsEngine
{
struct SDeviceContext;
struct SPassContext;
class ITextureBase;

// The device the pass draws with, or null when it has no device context.
NPlatform::CRenderDevice* PassDevice(const SPassContext& context);
// Binds the texture to the stage, or clears the stage when there is none.
void BindOrClearTexture(SDeviceContext* context, int32_t stage, const ITextureBase* texture);

// One sampler stage as the kinds set it up: one addressing mode for U, V and
// W, sRGB reading, maximum anisotropy, LOD bias and filter presets.
void SetupSampler(SDeviceContext* context, int32_t stage, uint32_t address, int32_t srgb, uint32_t anisotropy,
                  float bias, int32_t quality, int32_t magnification);
// Anisotropy and filter only, the addressing left as it is.
void SetupSamplerFilter(SDeviceContext* context, int32_t stage, uint32_t anisotropy, float bias,
                        int32_t quality, int32_t magnification);
// The context's anisotropy level for the stages that filter anisotropically
// by the settings: at least 1.
uint32_t AnisotropyLevel(const SPassContext& context);
// An instance colour record as four floats, each byte / 255.
void ColourBytesToFloats(const uint8_t colour[4], float out[4]);
} // namespace NGraphicsEngine
