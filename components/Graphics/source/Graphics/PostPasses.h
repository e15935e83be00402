#pragma once
#include <cstddef>
#include <cstdint>

// Small steps the post effects share; only their sources include this.
namespace NGraphicsEngine
{
struct SDeviceContext;
struct STextureResource;
struct SSurfaceResource;
struct SVertexBufferResource;
struct SVertexDeclarationResource;
struct SShaderResource;
struct SRenderTargetSet;
class CCamera;

namespace NPostPasses
{
SShaderResource* VertexProgram(const char* name);
SShaderResource* PixelProgram(const char* name);
SVertexDeclarationResource* PositionDeclaration(int32_t components);
SRenderTargetSet* TargetSetOf(SSurfaceResource* surface);
bool LevelSize(const STextureResource* texture, float& width, float& height);
// Writes floats into a buffer; false when the lock yields nothing.
bool FillVertices(SVertexBufferResource* buffer, const float* data, size_t count);
void BindStream(SDeviceContext* context, SVertexBufferResource* buffer, uint32_t stride);
void DrawStrip(SDeviceContext* context);
void SetPixelConstants(SDeviceContext* context, uint32_t start, const float* data, uint32_t count);
// CLAMP on U, V, W without sRGB decoding, by raw sampler states.
void ClampRaw(SDeviceContext* context, uint32_t sampler);
void NoDepthNoBlend(SDeviceContext* context);
const CCamera* RenderCamera();
} // namespace NPostPasses
} // namespace NGraphicsEngine
