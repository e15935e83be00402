#pragma once
#include "platform/Render/RenderTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NPlatform
{
class CRenderDevice;
class CGpuObject;
class CTexture;
class CSurface;
class CBuffer;
class CShader;
class CVertexDeclaration;
class CQuery;
class CCriticalSection;
} // namespace NPlatform

// The thin layer between the engine and the render device. Every device
// object lives in a small record that keeps a stable address while the object
// inside is released and recreated across a device reset.
namespace NGraphicsEngine
{
enum EGpuResourceKind : int32_t
{
    E_GPU_TEXTURE = 0,
    E_GPU_NONE = 1,
    E_GPU_SURFACE = 2,
    E_GPU_INDEX_BUFFER = 3,
    E_GPU_VERTEX_BUFFER = 4,
    E_GPU_VERTEX_SHADER = 5,
    E_GPU_PIXEL_SHADER = 6,
    E_GPU_UNUSED = 7,
    E_GPU_VERTEX_DECLARATION = 8,
    E_GPU_DEVICE_CONTEXT = 9,
    E_GPU_RENDER_DEVICE = 10,
    E_GPU_TARGET_SET = 11,
    E_GPU_QUERY = 12,
};

struct SGpuResource
{
    SGpuResource() = default;
    SGpuResource(const SGpuResource&) = delete;
    SGpuResource& operator=(const SGpuResource&) = delete;
    virtual ~SGpuResource();
    int32_t Kind() const { return kindCode - 1; }

    int32_t kindCode = 0; // kind + 1
    int32_t tableSlot = -1;
    std::unique_ptr<NPlatform::CGpuObject> object; // null while released for a reset
};

struct STextureResource : SGpuResource
{
    NPlatform::CTexture* Texture() const;
    int32_t textureType = 0; // 0 two-dimensional, 1 cube
    int32_t pool = 0;
};

struct SSurfaceResource : SGpuResource
{
    NPlatform::CSurface* Surface() const;
};

struct SIndexBufferResource : SGpuResource
{
    NPlatform::CBuffer* Buffer() const;
    int32_t indexCount = 0;
    int32_t indexSize = 2;
    int32_t usage = 0;
    int32_t pool = 0;
};

struct SVertexBufferResource : SGpuResource
{
    NPlatform::CBuffer* Buffer() const;
    int32_t vertexCount = 0;
    int32_t stride = 0;
    int32_t usage = 0;
    int32_t pool = 0;
};

struct SShaderResource : SGpuResource
{
    NPlatform::CShader* Shader() const;
};

struct SVertexDeclarationResource : SGpuResource
{
    NPlatform::CVertexDeclaration* Declaration() const;
    int32_t strides[4] = {};
};

struct SQueryResource : SGpuResource
{
    NPlatform::CQuery* Query() const;
};

struct SDeviceContext : SGpuResource
{
    NPlatform::CRenderDevice* device = nullptr;
    SIndexBufferResource* currentIndexBuffer = nullptr;
    int32_t alphaTestEnable = 0;
    int32_t alphaFunction = NPlatform::D3DCMP_ALWAYS;
    int32_t alphaToCoverage = 0;
    int32_t stream0BaseVertex = 0;
};

struct SRenderTargetSet : SGpuResource
{
    SSurfaceResource* depth = nullptr;
    SSurfaceResource* colour[4] = {};
    int32_t writeMask = 0xF;
    int32_t width = 0;
    int32_t height = 0;
};

// What a released default-pool object needs to be made again.
struct SSavedDescription
{
    NPlatform::SSurfaceDesc surface;
    NPlatform::SBufferDesc buffer;
    uint32_t levels = 0;
    uint32_t queryType = 0;
    bool cube = false;
};

struct SRenderDevice;

struct SGpuResourceTableEntry
{
    SGpuResource* record = nullptr;
    STextureResource* parent = nullptr;
    int32_t level = 0;
    int32_t flag = 0; // discard (depth) or lockable (colour)
};

struct SGpuResourceTable
{
    SGpuResourceTable();
    ~SGpuResourceTable();
    std::unique_ptr<NPlatform::CCriticalSection> lock;
    std::vector<SSavedDescription> saved;
    std::vector<SGpuResourceTableEntry> entries;
    bool released = false;
    SRenderDevice* owner = nullptr;
};

struct SRenderDevice : SGpuResource
{
    NPlatform::CRenderDevice* device = nullptr;
    int32_t colourTargetCount = 1;
    int32_t multisample = 0;
    SSurfaceResource* backBuffer = nullptr;
    SSurfaceResource* plainDepth = nullptr;
    SSurfaceResource* colourTargets[4] = {};
    SSurfaceResource* multisampledDepth = nullptr;
    SRenderTargetSet* sceneSet = nullptr;
    SRenderTargetSet* backBufferSet = nullptr;
    SRenderTargetSet* backBufferNoDepthSet = nullptr;
    SRenderTargetSet* depthOnlySet = nullptr;
    SRenderTargetSet* currentSet = nullptr;
    bool valid = false;
    std::unique_ptr<SGpuResourceTable> table;
    // The event queries that keep the command stream flushed at Present.
    SQueryResource* queries[4] = {};
    uint32_t queryIssue = 0;
    uint32_t queryRetire = 0;
};

// The one device context and render device, set by the graphics engine.
SDeviceContext* GetDeviceContext();
SRenderDevice* GetRenderDevice();
void SetDeviceRecords(SRenderDevice* device, SDeviceContext* context);
// PCI vendor of the adapter: 0x1002 and 0x10DE switch alpha-to-coverage by
// their own render-state codes.
constexpr uint32_t kVendorAti = 0x1002;
constexpr uint32_t kVendorNvidia = 0x10DE;
uint32_t GetAdapterVendor();

// Records and the table.
SGpuResource* CreateGpuResource(int32_t kind);
void FreeGpuResource(SGpuResource* record);
void RegisterGpuResource(SGpuResourceTable& table, SGpuResource* record, STextureResource* parent,
                         int32_t level, int32_t flag);
void UnregisterGpuResource(SGpuResourceTable& table, SGpuResource* record);
void ReleaseGpuResource(SGpuResource* record);
void ReleaseGpuResourceAlt(STextureResource* record);
void ReleaseSurface(SSurfaceResource* record);

// Buffers, shaders, declarations.
SVertexBufferResource* CreateVertexBuffer(uint32_t pool, int32_t stride, int32_t count, uint32_t usage,
                                          const void* data);
SIndexBufferResource* CreateIndexBuffer(int32_t count, const void* data);
// The program text of a shader file; null (and a diagnostic with the
// compiler's log) when the device refuses it.
SShaderResource* CreateVertexShader(const void* code, size_t length);
SShaderResource* CreatePixelShader(const void* code, size_t length);

// The compact element list of the render-block types.
struct SVertexElementCompact
{
    int32_t stream;
    int32_t components;
    int32_t componentClass;
    int32_t usage;
    int32_t usageIndex;
};
// Null (with a diagnostic) when an element is outside the class table.
SVertexDeclarationResource* CreateVertexDeclaration(const SVertexElementCompact* elements, int32_t count);
void SetVertexDeclaration(SDeviceContext* context, SVertexDeclarationResource* record);
void SetVertexShader(SDeviceContext* context, SShaderResource* record);
void SetPixelShader(SDeviceContext* context, SShaderResource* record);
void SetTexture(SDeviceContext* context, int32_t stage, STextureResource* record);
void ClearStreams(SDeviceContext* context);
void DrawIndexed(SDeviceContext* context, SIndexBufferResource* indices, uint32_t primitiveType,
                 int32_t startIndex, int32_t primitiveCount, SVertexBufferResource* vertices);

// Textures and surfaces.
STextureResource* CreateTexture(int32_t width, int32_t height, uint32_t format, uint32_t usage, uint32_t pool,
                                int32_t levels, const void* data);
STextureResource* CreateCubeTexture(int32_t edge, uint32_t format, int32_t levels);
SSurfaceResource* CreateRenderTargetSurface(int32_t width, int32_t height, uint32_t format,
                                            int32_t multisample);
SSurfaceResource* GetTextureSurface(STextureResource* texture, int32_t level);
void* LockTextureLevel(STextureResource* texture, int32_t level, int32_t& pitch);
void* LockCubeTextureLevel(STextureResource* texture, int32_t face, int32_t level, int32_t& pitch);
void UnlockTextureLevel(STextureResource* texture, int32_t level);
void UnlockCubeTextureLevel(STextureResource* texture, int32_t face, int32_t level);
struct STextureInfo
{
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t format = 0;
    uint8_t levels = 0;
};
bool GetTextureInfo(const STextureResource* texture, STextureInfo& info);
uint32_t TextureLevelSize(int32_t width, int32_t height, uint32_t format, int32_t levels);
bool ResizeTexture(STextureResource* texture, int32_t width, int32_t height, int32_t levels,
                   const NPlatform::SRectI* sourceRect, const NPlatform::SRectI* destRect);
bool IsTextureFormatSupported(uint32_t format);

// Render targets.
SRenderTargetSet* CreateRenderTargetSet(SSurfaceResource* depth, SSurfaceResource* colour0,
                                        SSurfaceResource* colour1, SSurfaceResource* colour2,
                                        SSurfaceResource* colour3, int32_t writeMask);
void FreeRenderTargetSet(SRenderTargetSet* set);
SRenderTargetSet* GetStandardTargetSet(int32_t id);
void SetRenderTargets(SDeviceContext* context, SRenderTargetSet* set);
void CopyRenderTarget(SDeviceContext* context, int32_t index, const NPlatform::SRectI* sourceRect,
                      SGpuResource* dest);
// The bound depth-stencil surface into level 0 of a depth texture of its
// size and format; false when there is nothing to copy or the copy failed.
bool CopyDepthTarget(SDeviceContext* context, STextureResource* dest);

// States.
void SetBlendFactors(SDeviceContext* context, uint32_t src, uint32_t dest, uint32_t srcAlpha,
                     uint32_t destAlpha);
void SetAlphaTestEnable(SDeviceContext* context, bool enable);
void SetAlphaTest(SDeviceContext* context, uint32_t function, uint32_t reference);
void SetAlphaToCoverage(SDeviceContext* context, bool on);
void SetStencilFunc(SDeviceContext* context, uint32_t function, uint32_t reference, uint32_t mask);
void SetStencilOps(SDeviceContext* context, uint32_t fail, uint32_t zFail, uint32_t pass);
void SetSamplerAddress(SDeviceContext* context, int32_t sampler, uint32_t u, uint32_t v, uint32_t w,
                       int32_t srgb);
// Qualities outside 0..9 are refused with a diagnostic.
void SetSamplerFilter(SDeviceContext* context, int32_t sampler, float mipLodBias, int32_t quality,
                      int32_t magnificationQuality);
void SetSamplerMaxAnisotropy(SDeviceContext* context, int32_t sampler, uint32_t value);

// The sampler filter table by quality 0..9.
constexpr int kFilterQualityCount = 10;
struct SSamplerFilterTable
{
    uint32_t minification[kFilterQualityCount];
    uint32_t mip[kFilterQualityCount];
    uint32_t magnification[kFilterQualityCount];
};
SSamplerFilterTable& GetSamplerFilterTable();
void ResetSamplerFilterTable();

// Shader-constant mirrors: for the first slot of each run of consecutive
// registers, the run's first device register and its length.
struct SConstantRun
{
    int16_t reg = 0;
    int16_t length = 0;
};
template <int N> struct TShaderConstantMirror
{
    static constexpr int kSlots = N;
    float data[N][4] = {};
    SConstantRun runs[N] = {};
};
using SVertexConstantMirror = TShaderConstantMirror<44>;
using SPixelConstantMirror = TShaderConstantMirror<34>;
void UploadVertexConstants(SDeviceContext* context, const SVertexConstantMirror& mirror);
void UploadPixelConstants(SDeviceContext* context, const SPixelConstantMirror& mirror);

// Device loss.
void ReleaseDefaultPoolResources(SGpuResourceTable& table);
void RecreateDefaultPoolResources(SGpuResourceTable& table, SRenderDevice& device);
bool CreateDeviceSurfaces(SRenderDevice& device);
bool CreateStandardTargetSets(SRenderDevice& device);
void ReleaseDeviceSurfaces(SRenderDevice& device);
void ReleaseStandardTargetSets(SRenderDevice& device);
void RefreshTextureSurfaces(SGpuResourceTable& table, STextureResource* texture);
void CreateEventQueries(SRenderDevice& device);
void ReleaseEventQueries(SRenderDevice& device);

// Of D3DX, what the frame capture needs: a scaled surface copy and a BMP file.
bool LoadSurfaceFromSurface(NPlatform::CSurface& dest, const NPlatform::SRectI* destRect,
                            NPlatform::CSurface& source, const NPlatform::SRectI* sourceRect, bool linear);
bool SaveTextureToBmp(const char* path, STextureResource* texture);
} // namespace NGraphicsEngine
