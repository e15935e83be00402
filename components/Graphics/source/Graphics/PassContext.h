#pragma once
#include "Base/Matrix.h"

#include <cstdint>

namespace NGraphicsEngine
{
struct SDeviceContext;
struct SRenderTargetSet;
struct STextureResource;
class CCamera;
class IRenderPass;

// Context flag bits.
constexpr uint32_t kContextShadow = 1u << 1;
constexpr uint32_t kContextReflection = 1u << 2;
constexpr uint32_t kContextEngineBit = 1u << 3;
constexpr uint32_t kContextFirstPerson = 1u << 4;

// What every block receives in its set-up and draw.
struct SPassContext
{
    CMatrix4f view;
    CMatrix4f projection;
    CMatrix4f viewProjection;
    CMatrix4f cameraRelativeViewProjection;
    CMatrix4f previousView;
    CMatrix4f previousProjection;
    CMatrix4f previousViewProjection;
    float cameraPosition[3] = {};
    float previousCameraPosition[3] = {};
    CMatrix4f cameraWorld;
    float fieldOfView = 0.0f;
    SDeviceContext* deviceContext = nullptr;
    STextureResource* engineTextures[2] = {};
    STextureResource* frameCopyTexture = nullptr;
    int32_t qualityBit = 1;
    float hourlyLightValue = 0.0f;
    float shaderTime = 0.0f;
    float* vertexConstants = nullptr;
    STextureResource* lightTextures[3] = {};
    int32_t lightValues[2] = {};
    float sunVector[3] = {};
    int32_t passId = 75;
    int32_t frameNumber = 0;
    uint32_t flags = 0;
    SRenderTargetSet* currentRenderTargets = nullptr;
    float vegetation[8] = {};
    // The settings' anisotropic filtering level, within what the device
    // filters; the kinds read it through AnisotropyLevel.
    uint32_t anisotropy = 1;
};

// The frame-wide values of a context; pass is null outside a pass.
void PrepareContext(SPassContext& context, const IRenderPass* pass);
// The camera's matrices (in shadow rendering the shadow buffer's matrix).
void SetCameraData(SPassContext& context, const CCamera* camera);
} // namespace NGraphicsEngine
