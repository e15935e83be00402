/*
 * Wraps a Direct3D 9 style device in plain records: each create call builds a record, asks the
 * current device for the platform object and stores it there, and the set and draw calls unwrap it
 * again. Default-pool objects are also entered in the device's resource table, because they have
 * to be destroyed before a device reset. ReleaseDefaultPoolResources saves their descriptions and
 * drops them; RecreateDefaultPoolResources builds them again inside the same records, so pointers
 * held elsewhere stay usable but the contents do not return. SetDeviceRecords has to run first,
 * since creation, the table lookup and the vendor checks go through the device record it stores.
 */
#include "Graphics/Win32/DeviceLayer.h"

#include "Base/Debug.h"
#include "platform/Render/RenderDevice.h"
#include "platform/Render/RenderFormats.h"
#include "platform/System/Sync.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace NPlatform;

namespace NGraphicsEngine
{
namespace
{
// Both pointers are borrowed from SetDeviceRecords and are not freed here. While the device is
// null, creation calls return null or a record without an object.
SRenderDevice* g_renderDevice = nullptr;
SDeviceContext* g_deviceContext = nullptr;

// Each row serves one filter role and each column one quality from 0 to 9, so a column is read
// down all three rows. Column 7, for example, is anisotropic, linear, anisotropic. The first and
// third rows are equal.
constexpr SSamplerFilterTable kDefaultFilters = {
    {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT,
     D3DTEXF_POINT, D3DTEXF_ANISOTROPIC, D3DTEXF_NONE, D3DTEXF_GAUSSIANQUAD},
    {D3DTEXF_NONE, D3DTEXF_NONE, D3DTEXF_NONE, D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_POINT,
     D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTEXF_LINEAR},
    {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT,
     D3DTEXF_POINT, D3DTEXF_ANISOTROPIC, D3DTEXF_NONE, D3DTEXF_GAUSSIANQUAD},
};
// The working copy that SetSamplerFilter reads. Changes made through GetSamplerFilterTable last
// until ResetSamplerFilterTable copies the defaults back, and they reach a sampler only at its
// next SetSamplerFilter call.
SSamplerFilterTable g_filters = kDefaultFilters;

CRenderDevice* Device() { return g_renderDevice ? g_renderDevice->device : nullptr; }

// Hands out a raw owning pointer: the caller must end it with one of the release functions or
// FreeGpuResource. The kind is stored plus one, so kind 0 becomes code 1 and differs from a zeroed
// field.
template <class T> T* NewRecord(int32_t kind)
{
    auto record = std::make_unique<T>();
    record->kindCode = kind + 1;
    return record.release();
}

// Decides which textures get depth-stencil usage in CreateTexture. The last four cases are
// driver-specific formats for depth that shaders can sample.
bool IsDepthFormat(uint32_t format)
{
    switch (format)
    {
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D16:
    case D3DFMT_DF16:
    case D3DFMT_DF24:
    case D3DFMT_INTZ:
    case D3DFMT_RAWZ:
        return true;
    default:
        return false;
    }
}

// Copies initial bytes into a fresh buffer.
void FillBuffer(CBuffer* buffer, const void* data, uint32_t bytes, uint32_t flags)
{
    // A null data pointer is a normal call and leaves the buffer's contents undefined. A failed
    // lock is also silent, so the caller gets a buffer that was not filled.
    void* target = nullptr;
    if (!buffer || !data || buffer->Lock(0, bytes, &target, flags) != D3D_OK)
        return;
    std::memcpy(target, data, bytes);
    buffer->Unlock();
}

// Used for buffers rebuilt after a device loss, whose new memory has undefined contents.
void ZeroBuffer(CBuffer* buffer)
{
    void* target = nullptr;
    // Offset 0 with size 0 locks the whole buffer, which is why the size to clear has to come from
    // the description.
    if (!buffer || buffer->Lock(0, 0, &target, 0) != D3D_OK)
        return;
    std::memset(target, 0, buffer->GetDesc().size);
    buffer->Unlock();
}

// A system-memory copy of zeros pushed into a render-target level.
void ClearTargetSurface(CRenderDevice& device, CSurface& surface)
{
    // A default-pool render target cannot be locked directly, so the zeros are written to a
    // system-memory surface of the same size and format and uploaded from there.
    const SSurfaceDesc& desc = surface.GetDesc();
    std::unique_ptr<CSurface> zeros;
    if (device.CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, D3DPOOL_SYSTEMMEM, zeros) !=
        D3D_OK)
        return;
    void* bits = nullptr;
    int32_t pitch = 0;
    if (zeros->LockRect(&bits, pitch, 0) == D3D_OK)
    {
        std::memset(bits, 0, FormatLevelBytes(GetFormatInfo(desc.format), desc.width, desc.height));
        zeros->UnlockRect();
    }
    device.UpdateSurface(*zeros, surface);
}

// Maps a compact class and component count to a declaration type and reports its size in bytes. An
// unlisted pair gives -1 with bytes 0. The returns use the comma operator: bytes is assigned
// first, then the type is returned.
int32_t DeclTypeOf(int32_t componentClass, int32_t components, int32_t& bytes)
{
    bytes = 0;
    switch (componentClass)
    {
    case 1:
        if (components == 2 || components == 4)
            return bytes = components * 2, components == 2 ? D3DDECLTYPE_SHORT2N : D3DDECLTYPE_SHORT4N;
        break;
    // The four float types have consecutive values, so class 2 with 3 components gives bytes 12
    // and FLOAT1 + 2, which is FLOAT3.
    case 2:
        if (components >= 1 && components <= 4)
            return bytes = components * 4, D3DDECLTYPE_FLOAT1 + (components - 1);
        break;
    case 3:
        if (components == 2 || components == 4)
            return bytes = components * 2, components == 2 ? D3DDECLTYPE_FLOAT16_2 : D3DDECLTYPE_FLOAT16_4;
        break;
    case 4:
        if (components == 4)
            return bytes = 4, D3DDECLTYPE_UBYTE4N;
        break;
    case 5:
        if (components == 2 || components == 4)
            return bytes = components * 2, components == 2 ? D3DDECLTYPE_SHORT2 : D3DDECLTYPE_SHORT4;
        break;
    case 6:
        if (components == 1)
            return bytes = 4, D3DDECLTYPE_DEC3N;
        break;
    case 7:
        if (components == 4)
            return bytes = 4, D3DDECLTYPE_UBYTE4;
        break;
    default:
        break;
    }
    return -1;
}

// Accepts a null surface: the record is still made, so callers that ignore a failed creation get a
// record whose Surface() is null.
SSurfaceResource* WrapSurface(std::unique_ptr<CSurface> surface)
{
    auto* record = NewRecord<SSurfaceResource>(E_GPU_SURFACE);
    record->object = std::move(surface);
    return record;
}

void FreeSet(SRenderTargetSet*& set)
{
    FreeRenderTargetSet(set);
    set = nullptr;
}
} // namespace

// The accessors below cast without a check. They are right only while each record type holds the
// object kind it was created for, and they return null when creation failed or the object was
// dropped for a device loss.
SGpuResource::~SGpuResource() = default;
NPlatform::CTexture* STextureResource::Texture() const
{
    return static_cast<NPlatform::CTexture*>(object.get());
}
NPlatform::CSurface* SSurfaceResource::Surface() const { return static_cast<CSurface*>(object.get()); }
NPlatform::CBuffer* SIndexBufferResource::Buffer() const { return static_cast<CBuffer*>(object.get()); }
NPlatform::CBuffer* SVertexBufferResource::Buffer() const { return static_cast<CBuffer*>(object.get()); }
NPlatform::CShader* SShaderResource::Shader() const { return static_cast<CShader*>(object.get()); }
NPlatform::CVertexDeclaration* SVertexDeclarationResource::Declaration() const
{
    return static_cast<CVertexDeclaration*>(object.get());
}
NPlatform::CQuery* SQueryResource::Query() const { return static_cast<CQuery*>(object.get()); }

// Each table makes its own lock. Registering, unregistering, refreshing, releasing and recreating
// hold it while they walk or change the entries.
SGpuResourceTable::SGpuResourceTable() : lock(std::make_unique<CCriticalSection>(0xFF00)) {}
SGpuResourceTable::~SGpuResourceTable() = default;

SDeviceContext* GetDeviceContext() { return g_deviceContext; }
SRenderDevice* GetRenderDevice() { return g_renderDevice; }
// Replaces both pointers without releasing the old records, which remain the caller's to free.
void SetDeviceRecords(SRenderDevice* device, SDeviceContext* context)
{
    g_renderDevice = device;
    g_deviceContext = context;
}
// Returns 0 without a device, so the vendor branches in the alpha-to-coverage code are then
// skipped.
uint32_t GetAdapterVendor() { return Device() ? Device()->GetAdapterIdentifier().vendorId : 0; }

SSamplerFilterTable& GetSamplerFilterTable() { return g_filters; }
void ResetSamplerFilterTable() { g_filters = kDefaultFilters; }

// ---------------------------------------------------------------- records

SGpuResource* CreateGpuResource(int32_t kind)
{
    // Vertex and pixel shaders share one record type and differ only in the stored kind. The
    // record comes back without an object and is not registered, whatever its kind.
    switch (kind)
    {
    case E_GPU_TEXTURE:
        return NewRecord<STextureResource>(kind);
    case E_GPU_SURFACE:
        return NewRecord<SSurfaceResource>(kind);
    case E_GPU_INDEX_BUFFER:
        return NewRecord<SIndexBufferResource>(kind);
    case E_GPU_VERTEX_BUFFER:
        return NewRecord<SVertexBufferResource>(kind);
    case E_GPU_VERTEX_SHADER:
    case E_GPU_PIXEL_SHADER:
        return NewRecord<SShaderResource>(kind);
    case E_GPU_VERTEX_DECLARATION:
        return NewRecord<SVertexDeclarationResource>(kind);
    case E_GPU_DEVICE_CONTEXT:
        return NewRecord<SDeviceContext>(kind);
    case E_GPU_RENDER_DEVICE:
        return NewRecord<SRenderDevice>(kind);
    case E_GPU_TARGET_SET:
        return NewRecord<SRenderTargetSet>(kind);
    case E_GPU_QUERY:
        return NewRecord<SQueryResource>(kind);
    default:
        return nullptr;
    }
}

// Deletes the record and nothing more. A record that is still registered would leave its pointer
// behind in the table, so the release functions unregister first.
void FreeGpuResource(SGpuResource* record) { std::unique_ptr<SGpuResource> owned(record); }

// Enters a record so that it takes part in device loss. A parent marks a surface taken from a
// texture, to be fetched again from that level; flag is the extra option RecreateSurface passes
// on. A record has a single tableSlot, so it may be registered only once.
void RegisterGpuResource(SGpuResourceTable& table, SGpuResource* record, STextureResource* parent,
                         int32_t level, int32_t flag)
{
    if (!record)
        return;
    CScopedLock guard(*table.lock);
    // Grows in steps of 256 entries: a full table of 256 gets room for 512, and one of 512 for
    // 768.
    if (table.entries.size() == table.entries.capacity())
        table.entries.reserve(table.entries.size() + 256);
    record->tableSlot = int32_t(table.entries.size());
    table.entries.push_back(SGpuResourceTableEntry{record, parent, level, flag});
}

// Removes an entry in constant time by moving the last one into its place, so table order is not
// stable. With A, B, C, D, removing B leaves A, D, C and gives D slot 1.
void UnregisterGpuResource(SGpuResourceTable& table, SGpuResource* record)
{
    if (!record)
        return;
    CScopedLock guard(*table.lock);
    const int32_t slot = record->tableSlot;
    // Filters out records that were never registered, were already removed, or belong to another
    // table. The pointer comparison matters because a slot number alone could name someone else's
    // entry.
    if (slot < 0 || size_t(slot) >= table.entries.size() || table.entries[size_t(slot)].record != record)
        return;
    // The last entry, and its saved description while released, move into
    // the freed slot.
    const size_t last = table.entries.size() - 1;
    table.entries[size_t(slot)] = table.entries[last];
    table.entries.pop_back();
    // The saved list is filled only between release and recreation and runs parallel to the
    // entries. It has to make the same move, or a record would be rebuilt from another one's
    // description.
    if (table.saved.size() > last)
    {
        table.saved[size_t(slot)] = table.saved[last];
        table.saved.pop_back();
    }
    // When the removed entry was itself the last, the slot no longer exists after pop_back and
    // must not be read.
    if (size_t(slot) != last)
        table.entries[size_t(slot)].record->tableSlot = slot;
    record->tableSlot = -1;
}

namespace
{
// Finds the table through the current device record; it is null before SetDeviceRecords and after
// the device record is cleared.
SGpuResourceTable* Table() { return g_renderDevice ? g_renderDevice->table.get() : nullptr; }

void UnregisterFromDevice(SGpuResource* record)
{
    if (SGpuResourceTable* table = Table())
        UnregisterGpuResource(*table, record);
}
} // namespace

// Releases buffers and records that are not in the table. The pool is read for vertex and index
// buffers only, and other kinds count as managed and are not unregistered. Default-pool textures
// therefore go through ReleaseGpuResourceAlt and surfaces through ReleaseSurface.
void ReleaseGpuResource(SGpuResource* record)
{
    if (!record)
        return;
    int32_t pool = D3DPOOL_MANAGED;
    if (record->Kind() == E_GPU_VERTEX_BUFFER)
        pool = static_cast<SVertexBufferResource*>(record)->pool;
    else if (record->Kind() == E_GPU_INDEX_BUFFER)
        pool = static_cast<SIndexBufferResource*>(record)->pool;
    // The platform object goes first and the record last, because unregistering still reads the
    // record's slot.
    record->object.reset();
    if (pool == D3DPOOL_DEFAULT)
        UnregisterFromDevice(record);
    FreeGpuResource(record);
}

// The texture counterpart of ReleaseGpuResource: it takes the pool from the texture record to
// decide whether there is a table entry to remove.
void ReleaseGpuResourceAlt(STextureResource* record)
{
    if (!record)
        return;
    record->object.reset();
    if (record->pool == D3DPOOL_DEFAULT)
        UnregisterFromDevice(record);
    FreeGpuResource(record);
}

// Surfaces carry no pool here, so it tries to unregister each one. For a surface of a managed
// texture, which was not registered, the slot check in UnregisterGpuResource is meant to end the
// attempt.
void ReleaseSurface(SSurfaceResource* record)
{
    if (!record)
        return;
    record->object.reset();
    UnregisterFromDevice(record);
    FreeGpuResource(record);
}

// ---------------------------------------------------------------- buffers

SVertexBufferResource* CreateVertexBuffer(uint32_t pool, int32_t stride, int32_t count, uint32_t usage,
                                          const void* data)
{
    // Direct3D 9 refuses dynamic resources in the managed pool, so such a request moves to the
    // default pool. The usage is replaced as a whole and other bits the caller passed are dropped.
    // The buffer then needs refilling after a device loss.
    if (pool == D3DPOOL_MANAGED && (usage & D3DUSAGE_DYNAMIC))
    {
        pool = D3DPOOL_DEFAULT;
        usage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
    }
    auto* record = NewRecord<SVertexBufferResource>(E_GPU_VERTEX_BUFFER);
    record->vertexCount = count;
    record->stride = stride;
    record->usage = int32_t(usage);
    record->pool = int32_t(pool);
    // A negative count or stride counts as 0, so 100 vertices of 24 bytes give 2400 bytes and -1
    // vertices give none. The product is 32 bits wide and the record keeps the count as passed.
    const uint32_t bytes = uint32_t(std::max(0, count)) * uint32_t(std::max(0, stride));
    std::unique_ptr<CBuffer> buffer;
    // A failed creation still yields a record, with Buffer() null. Callers have to test that, not
    // just the returned pointer.
    if (Device() && Device()->CreateVertexBuffer(bytes, usage, pool, buffer) == D3D_OK)
        record->object = std::move(buffer);
    // Registered even when creation failed, so the release by pool in ReleaseGpuResource finds its
    // entry.
    if (pool == D3DPOOL_DEFAULT && Table())
        RegisterGpuResource(*Table(), record, nullptr, 0, 0);
    // Discard is passed only when usage is exactly D3DUSAGE_DYNAMIC. The usage set by the move to
    // the default pool also has WRITEONLY, so that buffer is locked with flags 0.
    FillBuffer(record->Buffer(), data, bytes, usage == D3DUSAGE_DYNAMIC ? uint32_t(D3DLOCK_DISCARD) : 0u);
    return record;
}

// Indices are 16 bits wide, so 300 indices take 600 bytes and can address vertices 0 to 65535. The
// buffer is managed, survives a device reset and is not registered.
SIndexBufferResource* CreateIndexBuffer(int32_t count, const void* data)
{
    auto* record = NewRecord<SIndexBufferResource>(E_GPU_INDEX_BUFFER);
    record->indexCount = count;
    record->indexSize = 2;
    record->usage = 0;
    record->pool = D3DPOOL_MANAGED;
    const uint32_t bytes = uint32_t(std::max(0, count)) * 2;
    std::unique_ptr<CBuffer> buffer;
    if (Device() && Device()->CreateIndexBuffer(bytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, buffer) == D3D_OK)
        record->object = std::move(buffer);
    FillBuffer(record->Buffer(), data, bytes, 0);
    return record;
}

namespace
{
// Unlike the buffer functions, this returns null when the device is absent or refuses the code, so
// no shader record without an object leaves it.
SShaderResource* MakeShader(bool vertex, const void* code, size_t length)
{
    if (!Device())
        return nullptr;
    std::unique_ptr<CShader> shader;
    std::string log;
    const HRESULT result = vertex ? Device()->CreateVertexShader(code, length, shader, &log)
                                  : Device()->CreatePixelShader(code, length, shader, &log);
    if (result != D3D_OK)
    {
        // The log is passed as an argument and not as the format string, because it may contain
        // percent signs.
        DebugPrintf("%s", log.c_str());
        return nullptr;
    }
    auto* record = NewRecord<SShaderResource>(vertex ? E_GPU_VERTEX_SHADER : E_GPU_PIXEL_SHADER);
    record->object = std::move(shader);
    return record;
}
} // namespace

SShaderResource* CreateVertexShader(const void* code, size_t length)
{
    return MakeShader(true, code, length);
}
SShaderResource* CreatePixelShader(const void* code, size_t length)
{
    return MakeShader(false, code, length);
}

// Builds a declaration from elements listed in memory order. Offsets are not given by the caller:
// each stream packs its elements without gaps.
SVertexDeclarationResource* CreateVertexDeclaration(const SVertexElementCompact* elements, int32_t count)
{
    // One running byte offset per stream. Three floats, four class-4 bytes and two class-3 halves
    // in stream 0 land at offsets 0, 12 and 16 and leave a stride of 20.
    int32_t offsets[4] = {};
    std::vector<SVertexElement> list;
    for (int32_t i = 0; i < count; ++i)
    {
        const SVertexElementCompact& element = elements[i];
        int32_t bytes = 0;
        const int32_t type = DeclTypeOf(element.componentClass, element.components, bytes);
        // The stream bound protects the four-entry offsets array. One bad element rejects the
        // whole declaration, before any record exists to clean up.
        if (type < 0 || element.stream < 0 || element.stream > 3)
        {
            DebugPrintf(
                "CreateVertexDeclaration: element %d (stream %d, class %d, %d components) is not in the "
                "element table\n",
                i, element.stream, element.componentClass, element.components);
            return nullptr;
        }
        SVertexElement out;
        out.stream = uint16_t(element.stream);
        out.offset = uint16_t(offsets[element.stream]);
        out.type = uint8_t(type);
        out.usage = uint8_t(element.usage);
        out.usageIndex = uint8_t(element.usageIndex);
        list.push_back(out);
        offsets[element.stream] += bytes;
    }
    // Direct3D finds the end of the element list by this terminator, since no count is passed.
    list.push_back(kDeclEnd);
    auto* record = NewRecord<SVertexDeclarationResource>(E_GPU_VERTEX_DECLARATION);
    // After the loop the offsets equal the bytes used per stream, which are the strides; a stream
    // without elements gets 0.
    std::copy(offsets, offsets + 4, record->strides);
    std::unique_ptr<CVertexDeclaration> declaration;
    if (Device() && Device()->CreateVertexDeclaration(list.data(), declaration) == D3D_OK)
        record->object = std::move(declaration);
    return record;
}

// As in the three setters after it, a null record unbinds the slot, and so does a record whose
// object is missing.
void SetVertexDeclaration(SDeviceContext* context, SVertexDeclarationResource* record)
{
    context->device->SetVertexDeclaration(record ? record->Declaration() : nullptr);
}

void SetVertexShader(SDeviceContext* context, SShaderResource* record)
{
    context->device->SetVertexShader(record ? record->Shader() : nullptr);
}

void SetPixelShader(SDeviceContext* context, SShaderResource* record)
{
    context->device->SetPixelShader(record ? record->Shader() : nullptr);
}

void SetTexture(SDeviceContext* context, int32_t stage, STextureResource* record)
{
    context->device->SetTexture(uint32_t(stage), record ? record->Texture() : nullptr);
}

// Unbinds streams 0 to 3, the same four that CreateVertexDeclaration accepts.
void ClearStreams(SDeviceContext* context)
{
    for (uint32_t stream = 0; stream < 4; ++stream)
        context->device->SetStreamSource(stream, nullptr, 0, 0);
}

void DrawIndexed(SDeviceContext* context, SIndexBufferResource* indices, uint32_t primitiveType,
                 int32_t startIndex, int32_t primitiveCount, SVertexBufferResource* vertices)
{
    // Skips the call when the same record is already bound. Code that sets indices on the device
    // directly must update currentIndexBuffer too, or the next draw may use the wrong buffer.
    if (indices != context->currentIndexBuffer)
    {
        context->device->SetIndices(indices ? indices->Buffer() : nullptr);
        context->currentIndexBuffer = indices;
    }
    // The vertex range is what remains of the buffer after the base vertex already applied to
    // stream 0: 500 vertices with a base of 120 leave 380. Without a vertex record, or with a base
    // beyond the end, it is 0.
    const int32_t vertexCount = vertices ? vertices->vertexCount - context->stream0BaseVertex : 0;
    context->device->DrawIndexedPrimitive(primitiveType, 0, 0, uint32_t(std::max(0, vertexCount)),
                                          uint32_t(startIndex), uint32_t(primitiveCount));
}

// ---------------------------------------------------------------- textures

STextureResource* CreateTexture(int32_t width, int32_t height, uint32_t format, uint32_t usage, uint32_t pool,
                                int32_t levels, const void* data)
{
    // Direct3D 9 allows render targets and dynamic textures only in the default pool, so the
    // caller's choice is overridden.
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC))
        pool = D3DPOOL_DEFAULT;
    // Replaces the caller's usage entirely. A depth format does not change the pool by itself, so
    // the caller passes D3DPOOL_DEFAULT, which Direct3D 9 requires for depth-stencil usage.
    if (IsDepthFormat(format))
        usage = D3DUSAGE_DEPTHSTENCIL;
    auto* record = NewRecord<STextureResource>(E_GPU_TEXTURE);
    record->textureType = 0;
    record->pool = int32_t(pool);
    std::unique_ptr<NPlatform::CTexture> texture;
    if (Device() && Device()->CreateTexture(uint32_t(width), uint32_t(height), uint32_t(levels), usage,
                                            format, pool, texture) == D3D_OK)
        record->object = std::move(texture);
    // As with vertex buffers, the record is registered and returned even without an object, and
    // without its initial data.
    if (pool == D3DPOOL_DEFAULT && Table())
        RegisterGpuResource(*Table(), record, nullptr, 0, 0);
    if (!data || !record->Texture())
        return record;
    const uint8_t* source = static_cast<const uint8_t*>(data);
    int32_t w = width, h = height;
    // Loops over the levels the texture really has, because a request for 0 levels creates a full
    // chain. The data must then hold all of them, largest first and without gaps.
    for (uint32_t level = 0; level < record->Texture()->GetLevelCount(); ++level)
    {
        const uint32_t bytes = TextureLevelSize(w, h, format, 1);
        void* bits = nullptr;
        int32_t pitch = 0;
        if (record->Texture()->LockRect(0, level, &bits, pitch, 0) == D3D_OK)
        {
            // The level's own bytes bound the copy: TextureLevelSize rounds
            // small compressed levels up.
            const uint32_t room = FormatLevelBytes(GetFormatInfo(format), uint32_t(w), uint32_t(h));
            std::memcpy(bits, source, std::min(bytes, room));
            record->Texture()->UnlockRect(0, level);
        }
        // Advances by the full stored size even when less was copied or the lock failed, so the
        // following levels still start at the right byte.
        source += bytes;
        // Each side halves separately and stops at 1: 8 by 2 is followed by 4 by 1, 2 by 1 and 1
        // by 1.
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    return record;
}

// Makes an empty managed cube texture, marked by textureType 1. The faces are filled through
// LockCubeTextureLevel, and no table entry is needed because managed textures survive a reset.
STextureResource* CreateCubeTexture(int32_t edge, uint32_t format, int32_t levels)
{
    auto* record = NewRecord<STextureResource>(E_GPU_TEXTURE);
    record->textureType = 1;
    record->pool = D3DPOOL_MANAGED;
    std::unique_ptr<NPlatform::CTexture> texture;
    if (Device() && Device()->CreateCubeTexture(uint32_t(edge), uint32_t(levels), 0, format, D3DPOOL_MANAGED,
                                                texture) == D3D_OK)
        record->object = std::move(texture);
    return record;
}

SSurfaceResource* CreateRenderTargetSurface(int32_t width, int32_t height, uint32_t format,
                                            int32_t multisample)
{
    std::unique_ptr<CSurface> surface;
    // 0 and 1 both mean no multisampling, so 1 becomes 0 before it reaches the device.
    const uint32_t samples = multisample > 1 ? uint32_t(multisample) : 0;
    int32_t flag = 0;
    if (Device())
    {
        if (format == D3DFMT_D24S8)
        {
            Device()->CreateDepthStencilSurface(uint32_t(width), uint32_t(height), format, samples, true,
                                                surface);
            // Remembers that the depth surface was created with the discard option on.
            // RecreateSurface passes the flag on in the same argument position; for colour targets
            // that argument is the lockable option, which stays 0.
            flag = 1;
        }
        else
        {
            Device()->CreateRenderTarget(uint32_t(width), uint32_t(height), format, samples, false, surface);
        }
    }
    SSurfaceResource* record = WrapSurface(std::move(surface));
    if (Table())
        RegisterGpuResource(*Table(), record, nullptr, 0, flag);
    return record;
}

// Gives a new record for one level of the first face; the caller releases it with ReleaseSurface.
// For a default-pool texture the table entry keeps the texture pointer, so the surface has to be
// released before its texture.
SSurfaceResource* GetTextureSurface(STextureResource* texture, int32_t level)
{
    if (!texture || !texture->Texture() || !Device())
        return nullptr;
    std::unique_ptr<CSurface> surface;
    if (Device()->GetSurfaceLevel(*texture->Texture(), 0, uint32_t(level), surface) != D3D_OK)
        return nullptr;
    SSurfaceResource* record = WrapSurface(std::move(surface));
    // With its parent and level stored, the surface can be fetched again after ResizeTexture or a
    // device loss. Surfaces of managed textures get no entry and are not refreshed.
    if (texture->pool == D3DPOOL_DEFAULT && Table())
        RegisterGpuResource(*Table(), record, texture, level, 0);
    return record;
}

// A plain texture is treated as a cube with face 0 only, so both kinds share one set of lock
// rules.
void* LockTextureLevel(STextureResource* texture, int32_t level, int32_t& pitch)
{
    return LockCubeTextureLevel(texture, 0, level, pitch);
}

void* LockCubeTextureLevel(STextureResource* texture, int32_t face, int32_t level, int32_t& pitch)
{
    if (!texture || !texture->Texture())
        return nullptr;
    SSurfaceDesc desc;
    texture->Texture()->GetLevelDesc(uint32_t(level), desc);
    const bool dynamic = desc.usage & D3DUSAGE_DYNAMIC;
    // Static default-pool textures cannot be locked in Direct3D 9, so this is answered with null
    // before the device is asked. The pitch is not written on this path.
    if (texture->pool == D3DPOOL_DEFAULT && !dynamic)
        return nullptr;
    void* bits = nullptr;
    // Dynamic textures are locked with discard: the old contents are lost, and the caller has to
    // write everything it needs. Other textures keep their contents and can be changed in part.
    if (texture->Texture()->LockRect(uint32_t(face), uint32_t(level), &bits, pitch,
                                     dynamic ? uint32_t(D3DLOCK_DISCARD) : 0u) != D3D_OK)
        return nullptr;
    return bits;
}

void UnlockTextureLevel(STextureResource* texture, int32_t level)
{
    UnlockCubeTextureLevel(texture, 0, level);
}

void UnlockCubeTextureLevel(STextureResource* texture, int32_t face, int32_t level)
{
    if (texture && texture->Texture())
        texture->Texture()->UnlockRect(uint32_t(face), uint32_t(level));
}

// Describes level 0. On false, info is left as it was, so callers must check the result before
// reading it.
bool GetTextureInfo(const STextureResource* texture, STextureInfo& info)
{
    if (!texture || !texture->Texture())
        return false;
    SSurfaceDesc desc;
    texture->Texture()->GetLevelDesc(0, desc);
    info.width = uint16_t(desc.width);
    info.height = uint16_t(desc.height);
    info.format = desc.format;
    info.levels = uint8_t(texture->Texture()->GetLevelCount());
    return true;
}

// Counts the bytes of a chain of levels stored without padding. Formats that are not listed count
// as 4 bytes per pixel, which covers the usual 32-bit colour and depth formats.
uint32_t TextureLevelSize(int32_t width, int32_t height, uint32_t format, int32_t levels)
{
    const uint32_t pixels = uint32_t(std::max(0, width)) * uint32_t(std::max(0, height));
    uint32_t bytes = pixels * 4;
    uint32_t minimum = 0;
    switch (format)
    {
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_D16:
        bytes = pixels * 2;
        break;
    case D3DFMT_A8:
    case D3DFMT_L8:
        bytes = pixels;
        break;
    case D3DFMT_A16B16G16R16F:
        bytes = pixels * 8;
        break;
    case D3DFMT_A32B32G32R32F:
        bytes = pixels * 16;
        break;
    case D3DFMT_DXT1:
        bytes = pixels / 2;
        // A compressed level is never smaller than one 4 by 4 block: 8 bytes for DXT1, 16 for the
        // other DXT formats.
        minimum = 8;
        break;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        bytes = pixels;
        minimum = 16;
        break;
    default:
        break;
    }
    uint32_t total = 0;
    // Each level has a quarter of the bytes of the one before. DXT1 at 16 by 16 with 4 levels
    // gives 128 + 32 + 8 + 8 = 176, the last raised from 2 to the minimum. The test on 2 * i
    // avoids shifting a 32-bit value by 32 or more, which is undefined.
    for (int32_t i = 0; i < levels; ++i)
        total += std::max(minimum, 2 * i < 32 ? bytes >> (2 * i) : 0u);
    return total;
}

bool IsTextureFormatSupported(uint32_t format) { return Device() && Device()->CheckTextureFormat(format); }

// Builds a texture of the new size, copies the contents over and swaps it into the same record, so
// holders of the record see the new texture. Until the swap the old texture is untouched, and
// false means nothing changed.
bool ResizeTexture(STextureResource* texture, int32_t width, int32_t height, int32_t levels,
                   const SRectI* sourceRect, const SRectI* destRect)
{
    if (!texture || !texture->Texture() || !Device())
        return false;
    NPlatform::CTexture& old = *texture->Texture();
    SSurfaceDesc desc;
    old.GetLevelDesc(0, desc);
    const bool cube = old.IsCube();
    // A cube has one edge length, so its height argument is ignored. Passing 0 levels does not
    // equal a real level count and leads to a rebuild.
    if (int32_t(desc.width) == width && (cube || int32_t(desc.height) == height) &&
        int32_t(old.GetLevelCount()) == levels)
        return true;
    std::unique_ptr<NPlatform::CTexture> fresh;
    const HRESULT made = cube ? Device()->CreateCubeTexture(uint32_t(width), uint32_t(levels), desc.usage,
                                                            desc.format, desc.pool, fresh)
                              : Device()->CreateTexture(uint32_t(width), uint32_t(height), uint32_t(levels),
                                                        desc.usage, desc.format, desc.pool, fresh);
    if (made != D3D_OK)
        return false;
    // Only levels that both textures have are copied; extra levels in a longer new chain keep
    // whatever they were created with.
    const uint32_t shared = std::min(old.GetLevelCount(), fresh->GetLevelCount());
    const bool target = desc.pool == D3DPOOL_DEFAULT && (desc.usage & D3DUSAGE_RENDERTARGET);
    for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face)
        for (uint32_t level = 0; level < shared; ++level)
        {
            std::unique_ptr<CSurface> from, to;
            Device()->GetSurfaceLevel(old, face, level, from);
            Device()->GetSurfaceLevel(*fresh, face, level, to);
            // The rectangles apply to plain textures only. Cube faces are copied whole.
            const SRectI* source = cube ? nullptr : sourceRect;
            const SRectI* dest = cube ? nullptr : destRect;
            bool copied = false;
            // Direct3D 9 can stretch between default-pool render targets on the device. Other
            // textures, and a stretch that failed, go through LoadSurfaceFromSurface.
            if (from && to && target)
                copied = Device()->StretchRect(*from, source, *to, dest, D3DTEXF_LINEAR) == D3D_OK;
            if (!copied && from && to)
                copied = LoadSurfaceFromSurface(*to, dest, *from, source, true);
            if (!copied)
                return false; // the new texture goes, the old one stays
        }
    // Destroys the old texture, so the reference named old must not be used from here on. The
    // surfaces held by other records still belong to the old one, which is why they are fetched
    // again next.
    texture->object = std::move(fresh);
    if (Table())
        RefreshTextureSurfaces(*Table(), texture);
    return true;
}

// ---------------------------------------------------------------- targets

SRenderTargetSet* CreateRenderTargetSet(SSurfaceResource* depth, SSurfaceResource* colour0,
                                        SSurfaceResource* colour1, SSurfaceResource* colour2,
                                        SSurfaceResource* colour3, int32_t writeMask)
{
    // The set borrows the surfaces. One surface may sit in several sets, as the back buffer does,
    // so freeing a set leaves them alive and they have to outlive it.
    auto* set = NewRecord<SRenderTargetSet>(E_GPU_TARGET_SET);
    set->depth = depth;
    set->colour[0] = colour0;
    set->colour[1] = colour1;
    set->colour[2] = colour2;
    set->colour[3] = colour3;
    set->writeMask = writeMask;
    // The size comes from the depth surface when it has one and otherwise from the first colour
    // target. It is read once, so a set must be built again when its surfaces change size; with
    // neither surface it is not set here.
    const SSurfaceResource* sized = depth && depth->Surface() ? depth : colour0;
    if (sized && sized->Surface())
    {
        set->width = int32_t(sized->Surface()->GetDesc().width);
        set->height = int32_t(sized->Surface()->GetDesc().height);
    }
    return set;
}

void FreeRenderTargetSet(SRenderTargetSet* set) { FreeGpuResource(set); }

SRenderTargetSet* GetStandardTargetSet(int32_t id)
{
    if (!g_renderDevice)
        return nullptr;
    // Ids 3 and 4 share the depth-only set, and an unlisted id falls back to the back buffer with
    // depth.
    switch (id)
    {
    case 2:
        return g_renderDevice->backBufferNoDepthSet;
    case 3:
    case 4:
        return g_renderDevice->depthOnlySet;
    case 5:
        return g_renderDevice->sceneSet;
    default:
        return g_renderDevice->backBufferSet;
    }
}

void SetRenderTargets(SDeviceContext* context, SRenderTargetSet* set)
{
    // Binding the current set again costs nothing. It also means that code which changes targets,
    // write mask or viewport directly has to restore them itself, as this call would not.
    if (!set || !g_renderDevice || set == g_renderDevice->currentSet)
        return;
    CRenderDevice& device = *context->device;
    // All four slots are written, so targets left over from a larger earlier set are unbound.
    for (uint32_t i = 0; i < 4; ++i)
        device.SetRenderTarget(i, set->colour[i] ? set->colour[i]->Surface() : nullptr);
    device.SetDepthStencilSurface(set->depth ? set->depth->Surface() : nullptr);
    device.SetRenderState(D3DRS_COLORWRITEENABLE, uint32_t(set->writeMask));
    // Comes after the targets because setting target 0 in Direct3D 9 resets the viewport to that
    // target's size.
    if (set->depth || set->colour[0])
        device.SetViewport(SViewport{0, 0, uint32_t(set->width), uint32_t(set->height), 0.0f, 1.0f});
    g_renderDevice->currentSet = set;
}

// Copies a bound colour target into the back buffer or level 0 of a texture. A null source
// rectangle takes the whole source, and the result is scaled to fill the destination.
void CopyRenderTarget(SDeviceContext* context, int32_t index, const SRectI* sourceRect, SGpuResource* dest)
{
    CRenderDevice& device = *context->device;
    CSurface* source = device.GetRenderTarget(uint32_t(index));
    if (!source || !dest || !dest->object)
        return;
    // The back buffer is recognised by its record, since it is a surface and would be turned away
    // by the texture check below.
    if (g_renderDevice && dest == g_renderDevice->backBuffer)
    {
        device.StretchRect(*source, sourceRect, *g_renderDevice->backBuffer->Surface(), nullptr,
                           D3DTEXF_LINEAR);
        return;
    }
    if (dest->Kind() != E_GPU_TEXTURE)
        return;
    std::unique_ptr<CSurface> level;
    if (device.GetSurfaceLevel(*static_cast<STextureResource*>(dest)->Texture(), 0, 0, level) != D3D_OK)
        return;
    device.StretchRect(*source, sourceRect, *level, nullptr, D3DTEXF_LINEAR);
}

bool CopyDepthTarget(SDeviceContext* context, STextureResource* dest)
{
    CRenderDevice& device = *context->device;
    CSurface* source = device.GetDepthStencilSurface();
    if (!source || !dest || !dest->Texture())
        return false;
    std::unique_ptr<CSurface> level;
    if (device.GetSurfaceLevel(*dest->Texture(), 0, 0, level) != D3D_OK)
        return false;
    // Point filtering keeps depth values as they are; Direct3D 9 also requires whole surfaces and
    // no linear filter when it stretches depth.
    return device.StretchRect(*source, nullptr, *level, nullptr, D3DTEXF_POINT) == D3D_OK;
}

// ---------------------------------------------------------------- states

void SetBlendFactors(SDeviceContext* context, uint32_t src, uint32_t dest, uint32_t srcAlpha,
                     uint32_t destAlpha)
{
    CRenderDevice& device = *context->device;
    device.SetRenderState(D3DRS_SRCBLEND, src);
    device.SetRenderState(D3DRS_DESTBLEND, dest);
    device.SetRenderState(D3DRS_SRCBLENDALPHA, srcAlpha);
    device.SetRenderState(D3DRS_DESTBLENDALPHA, destAlpha);
}

namespace
{
// While NVIDIA's alpha-to-coverage is on it owns the alpha-test states.
bool AlphaTestHeldByCoverage(const SDeviceContext* context)
{
    return context->alphaToCoverage && GetAdapterVendor() == kVendorNvidia;
}
} // namespace

void SetAlphaTestEnable(SDeviceContext* context, bool enable)
{
    // The wish is stored even when the device state is held back, so that SetAlphaToCoverage can
    // apply it when coverage is turned off.
    context->alphaTestEnable = enable ? 1 : 0;
    if (!AlphaTestHeldByCoverage(context))
        context->device->SetRenderState(D3DRS_ALPHATESTENABLE, enable ? 1 : 0);
}

void SetAlphaTest(SDeviceContext* context, uint32_t function, uint32_t reference)
{
    context->alphaFunction = int32_t(function);
    if (!AlphaTestHeldByCoverage(context))
        context->device->SetRenderState(D3DRS_ALPHAFUNC, function);
    // The reference value goes to the device in both cases, because coverage overrides only the
    // enable and function states. It is therefore not stored either.
    context->device->SetRenderState(D3DRS_ALPHAREF, reference);
}

// Direct3D 9 has no state for this, so each driver listens for special codes written to an
// unrelated render state. For other vendors only the context field changes.
void SetAlphaToCoverage(SDeviceContext* context, bool on)
{
    CRenderDevice& device = *context->device;
    const uint32_t vendor = GetAdapterVendor();
    if (vendor == kVendorAti)
    {
        device.SetRenderState(D3DRS_POINTSIZE,
                              on ? MakeFourCC('A', '2', 'M', '1') : MakeFourCC('A', '2', 'M', '0'));
    }
    else if (vendor == kVendorNvidia)
    {
        if (on)
        {
            device.SetRenderState(D3DRS_ADAPTIVETESS_Y, MakeFourCC('A', 'T', 'O', 'C'));
            // This driver needs the alpha test running while coverage is on, so both states are
            // forced here whatever the caller last asked for.
            device.SetRenderState(D3DRS_ALPHATESTENABLE, 1);
            device.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        }
        else
        {
            device.SetRenderState(D3DRS_ADAPTIVETESS_Y, 0);
            // Puts back the last values given to SetAlphaTestEnable and SetAlphaTest, including
            // those that arrived while coverage held the states.
            device.SetRenderState(D3DRS_ALPHATESTENABLE, uint32_t(context->alphaTestEnable));
            device.SetRenderState(D3DRS_ALPHAFUNC, uint32_t(context->alphaFunction));
        }
    }
    // Set on every path, as AlphaTestHeldByCoverage reads it to decide whether later alpha-test
    // calls may reach the device.
    context->alphaToCoverage = on ? 1 : 0;
}

void SetStencilFunc(SDeviceContext* context, uint32_t function, uint32_t reference, uint32_t mask)
{
    CRenderDevice& device = *context->device;
    device.SetRenderState(D3DRS_STENCILFUNC, function);
    device.SetRenderState(D3DRS_STENCILREF, reference);
    // This mask is applied to both the reference and the stored value before they are compared.
    // The write mask is a separate state and keeps its value.
    device.SetRenderState(D3DRS_STENCILMASK, mask);
}

void SetStencilOps(SDeviceContext* context, uint32_t fail, uint32_t zFail, uint32_t pass)
{
    CRenderDevice& device = *context->device;
    device.SetRenderState(D3DRS_STENCILFAIL, fail);
    device.SetRenderState(D3DRS_STENCILZFAIL, zFail);
    device.SetRenderState(D3DRS_STENCILPASS, pass);
}

void SetSamplerAddress(SDeviceContext* context, int32_t sampler, uint32_t u, uint32_t v, uint32_t w,
                       int32_t srgb)
{
    CRenderDevice& device = *context->device;
    device.SetSamplerState(uint32_t(sampler), D3DSAMP_ADDRESSU, u);
    device.SetSamplerState(uint32_t(sampler), D3DSAMP_ADDRESSV, v);
    device.SetSamplerState(uint32_t(sampler), D3DSAMP_ADDRESSW, w);
    device.SetSamplerState(uint32_t(sampler), D3DSAMP_SRGBTEXTURE, srgb != 0 ? 1 : 0);
}

void SetSamplerFilter(SDeviceContext* context, int32_t sampler, float mipLodBias, int32_t quality,
                      int32_t magnificationQuality)
{
    // Both values index the filter arrays, so they are checked before any state is set; a bad call
    // leaves the sampler exactly as it was.
    if (quality < 0 || quality >= kFilterQualityCount || magnificationQuality < 0 ||
        magnificationQuality >= kFilterQualityCount)
    {
        DebugPrintf("SetSamplerFilter: quality %d / %d is outside 0..9\n", quality, magnificationQuality);
        return;
    }
    CRenderDevice& device = *context->device;
    const uint32_t s = uint32_t(sampler);
    device.SetSamplerState(s, D3DSAMP_MINFILTER, g_filters.minification[quality]);
    device.SetSamplerState(s, D3DSAMP_MIPFILTER, g_filters.mip[quality]);
    device.SetSamplerState(s, D3DSAMP_MAGFILTER, g_filters.magnification[magnificationQuality]);
    uint32_t bits = 0;
    // The device takes the bias as the raw bits of a float in an integer argument. A bias of -1.0
    // has to arrive as 0xBF800000, which a numeric conversion would not produce.
    std::memcpy(&bits, &mipLodBias, sizeof bits);
    device.SetSamplerState(s, D3DSAMP_MIPMAPLODBIAS, bits);
}

void SetSamplerMaxAnisotropy(SDeviceContext* context, int32_t sampler, uint32_t value)
{
    // 1 is the lowest anisotropy Direct3D accepts, so 0 is raised to it.
    context->device->SetSamplerState(uint32_t(sampler), D3DSAMP_MAXANISOTROPY, std::max(value, 1u));
}

namespace
{
// Sends a constant mirror to the device in as few calls as its runs allow. A run is described at
// its first slot and covers the following slots, which must lie one after another in the data.
// With length 4 at slot 0 and 2 at slot 4, slots 0 to 3 and 4 to 5 go up in two calls, and slot 6
// is looked at next.
template <class TMirror, class TUpload> void UploadRuns(const TMirror& mirror, TUpload upload)
{
    int slot = 0;
    while (slot < TMirror::kSlots)
    {
        const SConstantRun& run = mirror.runs[slot];
        // A slot without a run ends the mirror: nothing past it is set up.
        if (run.length <= 0 || slot + run.length > TMirror::kSlots)
            return;
        // Each slot is one register of four floats, so the length counts registers and not floats.
        upload(uint32_t(run.reg), mirror.data[slot], uint32_t(run.length));
        slot += run.length;
    }
}
} // namespace

void UploadVertexConstants(SDeviceContext* context, const SVertexConstantMirror& mirror)
{
    UploadRuns(mirror, [context](uint32_t reg, const float* data, uint32_t count) {
        context->device->SetVertexShaderConstantF(reg, data, count);
    });
}

void UploadPixelConstants(SDeviceContext* context, const SPixelConstantMirror& mirror)
{
    UploadRuns(mirror, [context](uint32_t reg, const float* data, uint32_t count) {
        context->device->SetPixelShaderConstantF(reg, data, count);
    });
}

// ---------------------------------------------------------------- loss

void CreateEventQueries(SRenderDevice& device)
{
    // The pointers are overwritten without being freed, so ReleaseEventQueries has to come first
    // when queries exist. A refused query leaves a record with no object.
    for (SQueryResource*& query : device.queries)
    {
        query = NewRecord<SQueryResource>(E_GPU_QUERY);
        std::unique_ptr<CQuery> object;
        if (device.device && device.device->CreateQuery(D3DQUERYTYPE_EVENT, object) == D3D_OK)
            query->object = std::move(object);
    }
    // Both positions start again at 0, because no query has been issued on the new objects.
    device.queryIssue = device.queryRetire = 0;
}

void ReleaseEventQueries(SRenderDevice& device)
{
    for (SQueryResource*& query : device.queries)
    {
        FreeGpuResource(query);
        query = nullptr;
    }
    device.queryIssue = device.queryRetire = 0;
}

// Frees the sets before their surfaces go. Clearing currentSet matters because a new set could get
// the address of an old one and SetRenderTargets would then skip binding it.
void ReleaseStandardTargetSets(SRenderDevice& device)
{
    FreeSet(device.sceneSet);
    FreeSet(device.backBufferSet);
    FreeSet(device.backBufferNoDepthSet);
    FreeSet(device.depthOnlySet);
    device.currentSet = nullptr;
}

// Each pointer is cleared after release, so the function can be called twice or after a creation
// that stopped half way; ReleaseSurface accepts null.
void ReleaseDeviceSurfaces(SRenderDevice& device)
{
    ReleaseSurface(device.backBuffer);
    device.backBuffer = nullptr;
    for (SSurfaceResource*& target : device.colourTargets)
    {
        ReleaseSurface(target);
        target = nullptr;
    }
    ReleaseSurface(device.multisampledDepth);
    device.multisampledDepth = nullptr;
    ReleaseSurface(device.plainDepth);
    device.plainDepth = nullptr;
}

// Makes the back buffer record, the colour targets and two depth surfaces, all at back buffer
// size. On false, the surfaces made so far stay in the device record for ReleaseDeviceSurfaces to
// free.
bool CreateDeviceSurfaces(SRenderDevice& device)
{
    if (!device.device)
        return false;
    std::unique_ptr<CSurface> backBuffer;
    device.device->GetBackBuffer(backBuffer);
    if (!backBuffer)
        return false;
    // The size is read now because the back buffer is moved into its record just below.
    const uint32_t width = backBuffer->GetDesc().width;
    const uint32_t height = backBuffer->GetDesc().height;
    device.backBuffer = WrapSurface(std::move(backBuffer));
    RegisterGpuResource(*device.table, device.backBuffer, nullptr, 0, 0);
    const uint32_t samples = device.multisample > 1 ? uint32_t(device.multisample) : 0;
    for (int32_t i = 0; i < device.colourTargetCount && i < 4; ++i)
    {
        std::unique_ptr<CSurface> target;
        device.device->CreateRenderTarget(width, height, D3DFMT_A8R8G8B8, samples, false, target);
        device.colourTargets[i] = WrapSurface(std::move(target));
        RegisterGpuResource(*device.table, device.colourTargets[i], nullptr, 0, 0);
    }
    std::unique_ptr<CSurface> depth;
    // Uses the same sample count as the colour targets, as Direct3D requires of surfaces bound
    // together. The second depth surface has no multisampling and is the one paired with the back
    // buffer.
    if (device.device->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, samples, false, depth) !=
        D3D_OK)
        return false;
    device.multisampledDepth = WrapSurface(std::move(depth));
    RegisterGpuResource(*device.table, device.multisampledDepth, nullptr, 0, 0);
    std::unique_ptr<CSurface> plain;
    device.device->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, 0, true, plain);
    device.plainDepth = WrapSurface(std::move(plain));
    RegisterGpuResource(*device.table, device.plainDepth, nullptr, 0, 1);
    return true;
}

// Must follow CreateDeviceSurfaces, since the sets copy its surface pointers and sizes. The mask
// 0xF enables writes to all four channels, 1 + 2 + 4 + 8.
bool CreateStandardTargetSets(SRenderDevice& device)
{
    device.sceneSet =
        CreateRenderTargetSet(device.multisampledDepth, device.colourTargets[0], device.colourTargets[1],
                              device.colourTargets[2], device.colourTargets[3], 0xF);
    device.backBufferSet =
        CreateRenderTargetSet(device.plainDepth, device.backBuffer, nullptr, nullptr, nullptr, 0xF);
    device.backBufferNoDepthSet =
        CreateRenderTargetSet(nullptr, device.backBuffer, nullptr, nullptr, nullptr, 0xF);
    device.depthOnlySet =
        CreateRenderTargetSet(device.multisampledDepth, nullptr, nullptr, nullptr, nullptr, 0xF);
    return device.depthOnlySet != nullptr;
}

// Points the registered surface records of a texture at its new object, as needed after
// ResizeTexture. The records stay the same, so target sets that hold them remain valid.
void RefreshTextureSurfaces(SGpuResourceTable& table, STextureResource* texture)
{
    if (!texture || !texture->Texture() || !Device())
        return;
    CScopedLock guard(*table.lock);
    for (SGpuResourceTableEntry& entry : table.entries)
    {
        if (entry.parent != texture || entry.record->Kind() != E_GPU_SURFACE)
            continue;
        // The old surface is dropped before the new one is requested. If the level no longer
        // exists, the record ends up without an object.
        entry.record->object.reset();
        std::unique_ptr<CSurface> surface;
        Device()->GetSurfaceLevel(*texture->Texture(), 0, uint32_t(entry.level), surface);
        entry.record->object = std::move(surface);
    }
}

// First half of a device reset: Direct3D 9 refuses to reset while default-pool objects are alive.
// The records stay in the table and lose only their objects. The released flag makes a second call
// do nothing, which would otherwise overwrite the saved descriptions with empty ones.
void ReleaseDefaultPoolResources(SGpuResourceTable& table)
{
    if (table.released)
        return;
    table.released = true;
    CScopedLock guard(*table.lock);
    if (table.owner)
    {
        // The owner's own sets, surfaces and queries are freed completely and not saved. This
        // comes before the saved list is sized, as releasing surfaces shortens the table. It also
        // takes the table lock again on this thread, so the lock has to be re-entrant.
        ReleaseStandardTargetSets(*table.owner);
        ReleaseDeviceSurfaces(*table.owner);
        ReleaseEventQueries(*table.owner);
    }
    // One description per entry at the same index; UnregisterGpuResource keeps the two lists in
    // step while the device is lost.
    table.saved.assign(table.entries.size(), SSavedDescription());
    for (size_t i = 0; i < table.entries.size(); ++i)
    {
        SGpuResource* record = table.entries[i].record;
        SSavedDescription& saved = table.saved[i];
        if (!record->object)
            continue;
        switch (record->Kind())
        {
        case E_GPU_TEXTURE:
        {
            const NPlatform::CTexture* texture = static_cast<STextureResource*>(record)->Texture();
            saved.levels = texture->GetLevelCount();
            saved.cube = texture->IsCube();
            // The description has to be copied out now, because the object that holds it is
            // destroyed at the end of this pass.
            texture->GetLevelDesc(0, saved.surface);
            break;
        }
        case E_GPU_SURFACE:
            saved.surface = static_cast<SSurfaceResource*>(record)->Surface()->GetDesc();
            break;
        case E_GPU_INDEX_BUFFER:
        case E_GPU_VERTEX_BUFFER:
            saved.buffer = static_cast<CBuffer*>(record->object.get())->GetDesc();
            break;
        case E_GPU_QUERY:
            saved.queryType = static_cast<SQueryResource*>(record)->Query()->GetType();
            break;
        default:
            // Kinds without a saved description keep their object, since nothing could rebuild it.
            continue;
        }
        record->object.reset();
    }
}

namespace
{
// Rebuilds a texture with its old size, format, usage and level count, but with cleared contents.
// If the device refuses, the record stays without an object.
void RecreateTexture(CRenderDevice& device, STextureResource& record, const SSavedDescription& saved)
{
    const SSurfaceDesc& desc = saved.surface;
    std::unique_ptr<NPlatform::CTexture> texture;
    // The width serves as the edge length of a cube.
    const HRESULT made = saved.cube ? device.CreateCubeTexture(desc.width, saved.levels, desc.usage,
                                                               desc.format, desc.pool, texture)
                                    : device.CreateTexture(desc.width, desc.height, saved.levels, desc.usage,
                                                           desc.format, desc.pool, texture);
    if (made != D3D_OK)
        return;
    const SFormatInfo info = GetFormatInfo(desc.format);
    for (uint32_t face = 0; face < (saved.cube ? 6u : 1u); ++face)
        for (uint32_t level = 0; level < texture->GetLevelCount(); ++level)
        {
            SSurfaceDesc levelDesc;
            texture->GetLevelDesc(level, levelDesc);
            // Dynamic textures can be cleared through a lock; render targets cannot and take the
            // upload path. Multisampled targets are left alone because UpdateSurface does not
            // accept them, and depth textures are not cleared either.
            if (desc.usage & D3DUSAGE_DYNAMIC)
            {
                void* bits = nullptr;
                int32_t pitch = 0;
                if (texture->LockRect(face, level, &bits, pitch, 0) != D3D_OK)
                    continue;
                // The level's real size: compressed levels count block rows.
                std::memset(bits, 0, FormatLevelBytes(info, levelDesc.width, levelDesc.height));
                texture->UnlockRect(face, level);
            }
            else if ((desc.usage & D3DUSAGE_RENDERTARGET) && desc.multisample == 0)
            {
                std::unique_ptr<CSurface> surface;
                if (device.GetSurfaceLevel(*texture, face, level, surface) == D3D_OK)
                    ClearTargetSurface(device, *surface);
            }
        }
    record.object = std::move(texture);
}

void RecreateSurface(CRenderDevice& device, SSurfaceResource& record, const SSavedDescription& saved,
                     int32_t flag)
{
    const SSurfaceDesc& desc = saved.surface;
    std::unique_ptr<CSurface> surface;
    // The saved usage tells which creation call made the surface. The flag means discard for depth
    // surfaces and lockable for colour targets; a surface with neither usage gets no object.
    if (desc.usage & D3DUSAGE_DEPTHSTENCIL)
    {
        device.CreateDepthStencilSurface(desc.width, desc.height, desc.format, desc.multisample, flag != 0,
                                         surface);
    }
    else if (desc.usage & D3DUSAGE_RENDERTARGET)
    {
        device.CreateRenderTarget(desc.width, desc.height, desc.format, desc.multisample, flag != 0, surface);
        if (surface && desc.multisample == 0)
            ClearTargetSurface(device, *surface);
    }
    record.object = std::move(surface);
}

void RecreateBuffer(CRenderDevice& device, SGpuResource& record, const SSavedDescription& saved)
{
    const SBufferDesc& desc = saved.buffer;
    std::unique_ptr<CBuffer> buffer;
    const HRESULT made = record.Kind() == E_GPU_INDEX_BUFFER
                             ? device.CreateIndexBuffer(desc.size, desc.usage, desc.format, desc.pool, buffer)
                             : device.CreateVertexBuffer(desc.size, desc.usage, desc.pool, buffer);
    if (made != D3D_OK)
        return;
    // Old vertices or indices are gone, so the owner has to fill the buffer again. Until then,
    // zeros keep the contents defined.
    ZeroBuffer(buffer.get());
    record.object = std::move(buffer);
}
} // namespace

// Second half of a device reset, to be called once the device works again. It does nothing unless
// ReleaseDefaultPoolResources ran before, and it clears the flag so the pair can run again at the
// next loss.
void RecreateDefaultPoolResources(SGpuResourceTable& table, SRenderDevice& device)
{
    if (!table.released || !device.device)
        return;
    table.released = false;
    CScopedLock guard(*table.lock);
    CRenderDevice& gpu = *device.device;
    // The second bound leaves out records added while the device was lost, which have no saved
    // description.
    for (size_t i = 0; i < table.entries.size() && i < table.saved.size(); ++i)
    {
        SGpuResourceTableEntry& entry = table.entries[i];
        const SSavedDescription& saved = table.saved[i];
        // Surfaces that belong to a texture wait for the second loop: their texture may come later
        // in the table, and it must exist before a level can be taken from it.
        if (entry.parent)
            continue;
        switch (entry.record->Kind())
        {
        case E_GPU_TEXTURE:
            RecreateTexture(gpu, *static_cast<STextureResource*>(entry.record), saved);
            break;
        case E_GPU_SURFACE:
            RecreateSurface(gpu, *static_cast<SSurfaceResource*>(entry.record), saved, entry.flag);
            break;
        case E_GPU_INDEX_BUFFER:
        case E_GPU_VERTEX_BUFFER:
            RecreateBuffer(gpu, *entry.record, saved);
            break;
        case E_GPU_QUERY:
        {
            std::unique_ptr<CQuery> query;
            if (gpu.CreateQuery(saved.queryType, query) == D3D_OK)
                entry.record->object = std::move(query);
            break;
        }
        default:
            break;
        }
    }
    for (SGpuResourceTableEntry& entry : table.entries)
    {
        if (!entry.parent || entry.record->Kind() != E_GPU_SURFACE || !entry.parent->Texture())
            continue;
        std::unique_ptr<CSurface> surface;
        gpu.GetSurfaceLevel(*entry.parent->Texture(), 0, uint32_t(entry.level), surface);
        entry.record->object = std::move(surface);
    }
    // Cleared before the device surfaces register themselves, so later removals no longer try to
    // keep a saved list in step.
    table.saved.clear();
    CreateEventQueries(device);
    // The sets are built last because they copy pointers to the surfaces made here. Without those
    // surfaces no sets are made.
    if (CreateDeviceSurfaces(device))
        CreateStandardTargetSets(device);
}

// ---------------------------------------------------------------- D3DX

bool LoadSurfaceFromSurface(CSurface& dest, const SRectI* destRect, CSurface& source,
                            const SRectI* sourceRect, bool linear)
{
    if (!Device())
        return false;
    CRenderDevice& device = *Device();
    const SSurfaceDesc& to = dest.GetDesc();
    void* bits = nullptr;
    int32_t pitch = 0;
    const bool cpuTarget = (to.format == D3DFMT_A8R8G8B8 || to.format == D3DFMT_X8R8G8B8) &&
                           dest.LockRect(&bits, pitch, 0) == D3D_OK;
    if (!cpuTarget)
        return device.StretchRect(source, sourceRect, dest, destRect,
                                  linear ? D3DTEXF_LINEAR : D3DTEXF_POINT) == D3D_OK;
    std::vector<uint8_t> rgba;
    if (!device.ReadSurface(source, rgba))
    {
        // The destination was locked by the format test above, so each way out from here has to
        // unlock it.
        dest.UnlockRect();
        return false;
    }
    const SSurfaceDesc& from = source.GetDesc();
    const SRectI src = sourceRect ? *sourceRect : SRectI{0, 0, int32_t(from.width), int32_t(from.height)};
    const SRectI dst = destRect ? *destRect : SRectI{0, 0, int32_t(to.width), int32_t(to.height)};
    // Source pixels per destination pixel, taken from the unclipped rectangles. The lower bound of
    // 1 avoids a division by zero for an empty destination, whose loops then do not run.
    const float scaleX = float(src.right - src.left) / float(std::max(1, dst.right - dst.left));
    const float scaleY = float(src.bottom - src.top) / float(std::max(1, dst.bottom - dst.top));
    auto texel = [&](int32_t x, int32_t y, int channel) {
        // Coordinates outside the source repeat its edge pixels, which lets the filter below ask
        // for neighbours at -1 or one past the end.
        x = std::clamp(x, 0, int32_t(from.width) - 1);
        y = std::clamp(y, 0, int32_t(from.height) - 1);
        return float(rgba[(size_t(y) * from.width + size_t(x)) * 4 + size_t(channel)]);
    };
    // The loops clip to the surface while the scale still belongs to the whole rectangle, so a
    // destination partly outside is cut off and not squeezed.
    for (int32_t y = std::max(0, dst.top); y < std::min(int32_t(to.height), dst.bottom); ++y)
        for (int32_t x = std::max(0, dst.left); x < std::min(int32_t(to.width), dst.right); ++x)
        {
            // Maps pixel centres to pixel centres. Shrinking 4 pixels to 2 gives a scale of 2, so
            // x = 0 maps to 0.5 and mixes pixels 0 and 1 equally, while x = 1 maps to 2.5 and
            // mixes 2 and 3. At equal size sx is x itself and the copy is exact.
            const float sx = float(src.left) + (float(x - dst.left) + 0.5f) * scaleX - 0.5f;
            const float sy = float(src.top) + (float(y - dst.top) + 0.5f) * scaleY - 0.5f;
            uint8_t* out = static_cast<uint8_t*>(bits) + size_t(y) * size_t(pitch) + size_t(x) * 4;
            const int order[4] = {2, 1, 0, 3}; // B, G, R, A from R, G, B, A
            for (int c = 0; c < 4; ++c)
            {
                float value = 0.0f;
                if (linear)
                {
                    // Floor and not a cast, because the position can be negative: enlarging 2
                    // pixels to 4 puts x = 0 at -0.25, so x0 is -1 and fx 0.75. The filter reads
                    // four neighbours only, so shrinking by more than 2 leaves some source pixels
                    // out.
                    const int32_t x0 = int32_t(std::floor(sx)), y0 = int32_t(std::floor(sy));
                    const float fx = sx - float(x0), fy = sy - float(y0);
                    value =
                        (texel(x0, y0, order[c]) * (1 - fx) + texel(x0 + 1, y0, order[c]) * fx) * (1 - fy) +
                        (texel(x0, y0 + 1, order[c]) * (1 - fx) + texel(x0 + 1, y0 + 1, order[c]) * fx) * fy;
                }
                else
                {
                    value = texel(int32_t(std::lround(sx)), int32_t(std::lround(sy)), order[c]);
                }
                out[c] = uint8_t(std::clamp(std::lround(value), 0L, 255L));
            }
        }
    dest.UnlockRect();
    return true;
}

// Writes level 0, and for a cube only its first face. ReadSurface delivers the pixels as R, G, B,
// A bytes, so the texture format does not matter to the writer.
bool SaveTextureToBmp(const char* path, STextureResource* texture)
{
    if (!path || !texture || !texture->Texture() || !Device())
        return false;
    std::unique_ptr<CSurface> level;
    if (Device()->GetSurfaceLevel(*texture->Texture(), 0, 0, level) != D3D_OK)
        return false;
    std::vector<uint8_t> rgba;
    if (!Device()->ReadSurface(*level, rgba))
        return false;
    return WriteImageBmp(path, rgba.data(), level->GetDesc().width, level->GetDesc().height);
}
} // namespace NGraphicsEngine
