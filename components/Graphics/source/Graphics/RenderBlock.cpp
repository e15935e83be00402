/*
 * Implements the shared base of the render blocks: owning, locking, reading and replacing a vertex
 * and an index buffer, plus helpers that prepare state for drawing. When a block is loaded, its
 * parts come from the stream in order, and each read step returns false on a short or wrong read
 * so that the caller can stop. The drawing helpers work on a pass context and cover samplers,
 * shadow textures, camera-relative matrices and point lights. Lights are first selected into a
 * fixed array of 32 floats and then uploaded as eight shader registers.
 */
#include "Graphics/RenderBlock.h"

#include "Base/Debug.h"
#include "Base/Stream.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/Texture.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace NGraphicsEngine
{
bool IRenderBlock::IsOpaque() const
{
    // GetType can return null, as the 2D kinds do while no type object is registered; such a block
    // counts as opaque.
    IRenderBlockType* type = GetType();
    return !type || type->IsOpaque();
}

CRenderBlock::~CRenderBlock()
{
    ReleaseGpuResource(m_vertexBuffer);
    ReleaseGpuResource(m_indexBuffer);
    m_vertexBuffer = nullptr;
    m_indexBuffer = nullptr;
}

uint32_t CRenderBlock::GetVertexBytes() const
{
    // For example, four vertices with a stride of 16 give 64 bytes; without a buffer the size is
    // 0.
    return m_vertexBuffer ? uint32_t(m_vertexBuffer->vertexCount) * uint32_t(m_vertexBuffer->stride) : 0;
}

uint32_t CRenderBlock::GetVertexCount() const
{
    return m_vertexBuffer ? uint32_t(m_vertexBuffer->vertexCount) : 0;
}

uint32_t CRenderBlock::GetIndexCount() const
{
    return m_indexBuffer ? uint32_t(m_indexBuffer->indexCount) : 0;
}

namespace
{
void* LockWhole(NPlatform::CBuffer* buffer, int32_t usage)
{
    if (!buffer)
        return nullptr;
    void* data = nullptr;
    // A dynamic buffer is locked with discard, which leaves its old contents undefined, so the
    // caller must write everything it needs again. Other buffers are locked without flags and keep
    // their contents. Offset 0 and size 0 mean the whole buffer.
    const uint32_t flags = (usage & NPlatform::D3DUSAGE_DYNAMIC) ? uint32_t(NPlatform::D3DLOCK_DISCARD) : 0u;
    return buffer->Lock(0, 0, &data, flags) == NPlatform::D3D_OK ? data : nullptr;
}
} // namespace

void* CRenderBlock::LockVertexBuffer()
{
    return m_vertexBuffer ? LockWhole(m_vertexBuffer->Buffer(), m_vertexBuffer->usage) : nullptr;
}

void CRenderBlock::UnlockVertexBuffer()
{
    // Pair this with a lock that returned a pointer; nothing here records whether a lock is open.
    if (m_vertexBuffer && m_vertexBuffer->Buffer())
        m_vertexBuffer->Buffer()->Unlock();
}

void* CRenderBlock::LockIndexBuffer()
{
    return m_indexBuffer ? LockWhole(m_indexBuffer->Buffer(), m_indexBuffer->usage) : nullptr;
}

void CRenderBlock::UnlockIndexBuffer()
{
    if (m_indexBuffer && m_indexBuffer->Buffer())
        m_indexBuffer->Buffer()->Unlock();
}

void CRenderBlock::ReplaceBuffers(const void* vertices, uint32_t stride, uint32_t vertexCount,
                                  const uint16_t* indices, uint32_t indexCount)
{
    ReleaseGpuResource(m_vertexBuffer);
    m_vertexBuffer = nullptr;
    // The old buffer is already gone at this point, so the source array must not be memory that
    // belonged to it. Missing vertices leave the slot null.
    if (vertices && vertexCount)
        m_vertexBuffer = CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, int32_t(stride), int32_t(vertexCount),
                                            0, vertices);
    ReleaseGpuResource(m_indexBuffer);
    m_indexBuffer = nullptr;
    // A null list is passed on with count 0, which leaves the index slot null.
    BuildIndexBufferFromList(indices, indices ? indexCount : 0, m_indexBuffer);
}

bool CRenderBlock::ReadVersion(NLibrary::CStream& stream, const char* word)
{
    uint8_t version = 0xFF;
    size_t got = 0;
    stream.Read(&version, 1, 1, &got);
    IRenderBlockType* type = GetType();
    // The byte count is tested as well as the value, because the initial 0xFF would otherwise pass
    // for a type whose version is 255. Without a type, the expected version is 0.
    if (got == 1 && version == (type ? type->GetVersion() : 0))
        return true;
    DebugPrintf("Error: Wrong version number when reading an object of type %s.\n", word);
    return false;
}

bool CRenderBlock::ReadMaterialAndSortKey(NLibrary::CStream& stream)
{
    if (!m_material.Read(stream))
        return false;
    // SetMaterial is virtual, so the freshly read material goes through it to reach any kind that
    // overrides it.
    SetMaterial(m_material);
    uint32_t key = 0;
    if (NLibrary::ReadInt32(stream, key) != 4)
        return false;
    SetSortKey(key);
    return true;
}

// Stops at the first bad index. With 4 vertices, index 3 passes and index 4 fails.
bool CRenderBlock::CheckIndices(const uint16_t* indices, uint32_t count, uint32_t vertexCount) const
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (indices[i] < vertexCount)
            continue;
        DebugPrintf("Render block index %u names vertex %u of %u\n", i, unsigned(indices[i]), vertexCount);
        return false;
    }
    return true;
}

bool CRenderBlock::ReadIndexBuffer(NLibrary::CStream& stream, uint32_t vertexCount)
{
    // The old buffer is dropped before anything is read, so every failure below leaves the slot
    // null and not holding stale indices.
    ReleaseGpuResource(m_indexBuffer);
    m_indexBuffer = nullptr;
    uint32_t count = 0;
    if (NLibrary::ReadInt32(stream, count) != 4)
        return false;
    // An empty list is a valid result: the read succeeds and the block has no index buffer.
    if (count == 0)
        return true;
    // Refuse a count the stream cannot hold before allocating for it.
    if (!FitsInStream(stream, uint64_t(count) * 2))
        return false;
    std::vector<uint16_t> indices;
    // Padded to at least two entries: a single index would take only 2 bytes, while the upload
    // source is kept at 4 or more. The buffer itself is still created with the real count.
    indices.resize(std::max<uint32_t>(count, 2));
    if (NLibrary::ReadUInt16Array(stream, indices.data(), count) != size_t(count) * 2)
        return false;
    // Checked before the buffer is created, so indices that are out of range never reach the
    // device. With the default limit of UINT32_MAX, every 16-bit index passes.
    if (!CheckIndices(indices.data(), count, vertexCount))
        return false;
    m_indexBuffer = CreateIndexBuffer(int32_t(count), indices.data());
    return true;
}

void BuildIndexBufferFromList(const uint16_t* indices, uint32_t count, SIndexBufferResource*& slot)
{
    ReleaseGpuResource(slot);
    slot = nullptr;
    if (count == 0 || !indices)
        return;
    // The list is copied because padding it in place would go past the end of the caller's array.
    std::vector<uint16_t> copy(indices, indices + count);
    copy.resize(std::max<size_t>(copy.size(), 2)); // at least 4 bytes
    slot = CreateIndexBuffer(int32_t(count), copy.data());
}

void SetupSampler(SDeviceContext* context, int32_t stage, uint32_t address, int32_t srgb, uint32_t anisotropy,
                  float bias, int32_t quality, int32_t magnification)
{
    // The same address mode is used for u, v and w.
    SetSamplerAddress(context, stage, address, address, address, srgb);
    SetupSamplerFilter(context, stage, anisotropy, bias, quality, magnification);
}

void SetupSamplerFilter(SDeviceContext* context, int32_t stage, uint32_t anisotropy, float bias,
                        int32_t quality, int32_t magnification)
{
    SetSamplerMaxAnisotropy(context, stage, anisotropy);
    SetSamplerFilter(context, stage, bias, quality, magnification);
}

// Never below 1, so a setting of 0 turns into plain, non-anisotropic sampling.
uint32_t AnisotropyLevel(const SPassContext& context) { return std::max<uint32_t>(context.anisotropy, 1); }

NPlatform::CRenderDevice* PassDevice(const SPassContext& context)
{
    return context.deviceContext ? context.deviceContext->device : nullptr;
}

void BindOrClearTexture(SDeviceContext* context, int32_t stage, const ITextureBase* texture)
{
    if (texture)
        texture->Bind(context, stage);
    else
        SetTexture(context, stage, nullptr);
}

// Maps 0 to 0.0, 51 to 0.2 and 255 to 1.0, keeping the byte order.
void ColourBytesToFloats(const uint8_t colour[4], float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = float(colour[i]) / 255.0f;
}

void BindShadowTextures(SPassContext& context, uint32_t a, uint32_t b, uint32_t c)
{
    SDeviceContext* device = context.deviceContext;
    if (!device || !device->device)
        return;
    using namespace NPlatform;
    // The three arrays run in parallel: entry i gives the stage, border colour and v addressing of
    // light texture i. Only the first texture uses the border in v, while all three use it in u.
    const uint32_t stages[3] = {a, b, c};
    const uint32_t borders[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0u};
    const uint32_t addressV[3] = {D3DTADDRESS_BORDER, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP};
    for (int i = 0; i < 3; ++i)
    {
        SetTexture(device, int32_t(stages[i]), context.lightTextures[i]);
        CRenderDevice* d = device->device;
        d->SetSamplerState(stages[i], D3DSAMP_BORDERCOLOR, borders[i]);
        d->SetSamplerState(stages[i], D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
        d->SetSamplerState(stages[i], D3DSAMP_ADDRESSV, addressV[i]);
        d->SetSamplerState(stages[i], D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
        d->SetSamplerState(stages[i], D3DSAMP_SRGBTEXTURE, 0);
        SetSamplerMaxAnisotropy(device, int32_t(stages[i]), 1);
        SetSamplerFilter(device, int32_t(stages[i]), 0.0f, 1, 1);
    }
}

CMatrix4f MakeCameraRelativeClipMatrix(const CMatrix4f& world, const float cameraPosition[3],
                                       const CMatrix4f& view, const CMatrix4f& projection)
{
    CMatrix4f w = world;
    for (int i = 0; i < 3; ++i)
        w.m[3][i] -= cameraPosition[i];
    CMatrix4f v = view;
    // The camera position has already been taken out of the world matrix, so keeping the view
    // translation would apply it twice.
    v.m[3][0] = v.m[3][1] = v.m[3][2] = 0.0f;
    return w * v * projection;
}

CMatrix4f MakeRotationOnlyProduct(const CMatrix4f& a, const CMatrix4f& m)
{
    CMatrix4f r = a;
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
    return r * m;
}

namespace
{
// Takes the first four lights that pass the chosen test, in list order and not by distance, so
// later matches are dropped. A null list gives no lights.
int FillLightRecords(const SPointLight* lights, int count, float out[32], auto chosen)
{
    // Clearing everything first gives the unused records, and the eighth float of the used ones,
    // their zeros.
    std::fill(out, out + 32, 0.0f);
    int used = 0;
    for (int i = 0; i < count && lights && used < 4; ++i)
    {
        const SPointLight& light = lights[i];
        if (!chosen(light))
            continue;
        float* record = out + used * 8;
        record[0] = light.position[0];
        record[1] = light.position[1];
        record[2] = light.position[2];
        // A radius of 2 stores 0.25; a radius of 0 stores 0 to avoid dividing by zero.
        record[3] = light.radius != 0.0f ? 1.0f / (light.radius * light.radius) : 0.0f;
        record[4] = light.colour[0];
        record[5] = light.colour[1];
        record[6] = light.colour[2];
        ++used;
    }
    return used;
}

// Compares the squared distance from the light to the nearest point of the box with the squared
// radius. For a box at the origin with half extents of 1 and a light at (3, 0, 0), the distance is
// 2: a radius of 2.5 touches (6.25 > 4), a radius of 2 does not.
bool LightTouchesBox(const SPointLight& light, const float centre[3], const float half[3])
{
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float q = std::abs(light.position[axis] - centre[axis]) - half[axis];
        // A negative q means the light lies within the box's span on this axis, which adds no
        // distance.
        if (q > 0.0f)
            sum += q * q;
    }
    return light.radius * light.radius > sum;
}
} // namespace

int SelectLightsForSphere(const SPointLight* lights, int count, const float centre[3], float radius,
                          float out[32])
{
    return FillLightRecords(lights, count, out, [&](const SPointLight& light) {
        const float dx = light.position[0] - centre[0];
        const float dy = light.position[1] - centre[1];
        const float dz = light.position[2] - centre[2];
        const float reach = radius + light.radius;
        // Squared values avoid a square root. Spheres that merely touch are left out, because the
        // comparison is strict.
        return dx * dx + dy * dy + dz * dz < reach * reach;
    });
}

int SelectLightsForBox(const SPointLight* lights, int count, const float centre[3],
                       const float halfExtents[3], float out[32])
{
    return FillLightRecords(lights, count, out, [&](const SPointLight& light) {
        return LightTouchesBox(light, centre, halfExtents);
    });
}

void UploadLightsForSphere(SPassContext& context, const SPointLight* lights, int count, const float centre[3],
                           float radius)
{
    float records[32];
    SelectLightsForSphere(lights, count, centre, radius, records);
    // The records are uploaded even when no light was chosen, since the zeros replace the lights
    // left in the registers by an earlier draw.
    if (NPlatform::CRenderDevice* device = PassDevice(context))
        device->SetVertexShaderConstantF(kPointLightVertexRegister, records, 8);
}

void UploadLightsForBox(SPassContext& context, const SPointLight* lights, int count, const float centre[3],
                        const float halfExtents[3])
{
    float records[32];
    SelectLightsForBox(lights, count, centre, halfExtents, records);
    if (NPlatform::CRenderDevice* device = PassDevice(context))
        device->SetVertexShaderConstantF(kPointLightVertexRegister, records, 8);
}

void UploadLightsForBoxPixel(SPassContext& context, const SPointLight* lights, int count,
                             const float centre[3], const float halfExtents[3])
{
    float records[32];
    SelectLightsForBox(lights, count, centre, halfExtents, records);
    // Same selection as the vertex version, but sent to pixel shader registers 3 to 10.
    if (NPlatform::CRenderDevice* device = PassDevice(context))
        device->SetPixelShaderConstantF(kPointLightPixelRegister, records, 8);
}
} // namespace NGraphicsEngine
