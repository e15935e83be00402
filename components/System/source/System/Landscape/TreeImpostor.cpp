/*
 * Turns trees into flat cards: it reads card shapes from property data, packs the trees of a cell
 * into vertex and index buffers, and draws them as tops and trunks. Tops and trunks have a shared
 * kind object each, with shaders, declarations and one scratch area. To fill a block, call
 * ResetImpostorBlock, AddImpostorInstance for its trees, then BuildImpostorBuffers, before another
 * block of that kind is reset, as they share the scratch. Normal cards grow from the front of the
 * scratch and single cards from the back. Bind sets a kind's common state, then Draw adds the
 * cell's constants.
 */
#include "System/Landscape/TreeImpostor.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "System/Landscape/VegetationStreamPatch.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace NTreeImpostorDetail
{
using CImpostorUvFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t ImpKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// An integer key that a file may also hold as a float.
bool ImpReadInt(const CPropertyContainer& entry, const char* name, int32_t& out)
{
    if (entry.GetInt(ImpKey(name), out))
        return true;
    // A float is truncated, so 2.9 reads as 2. When neither form is there, out keeps the caller's
    // default.
    float value = 0.0f;
    if (!entry.GetFloat(ImpKey(name), value))
        return false;
    out = int32_t(value);
    return true;
}

// Truncated towards zero and kept inside int16: positions slightly outside
// the cell must not wrap to the far side.
int16_t ImpShort(float value)
{
    const float clamped = std::clamp(value, -32768.0f, 32767.0f);
    return int16_t(int32_t(clamped));
}

uint8_t ImpByte(float value) { return uint8_t(std::clamp(int32_t(value), 0, 255)); }

void ImpDefaultQuad(SImpostorEntry& entry, float cx, float cy)
{
    // cx and cy are half sizes, and the frame extent must already be in the entry. Texture rows
    // run downwards: the top corners at +cy take 0 and the bottom ones dv. The indices form two
    // triangles that share the edge from top left to bottom right.
    const float du = entry.frame[2], dv = entry.frame[3];
    entry.vertices = {{-cx, cy, 0.0f, 0.0f, 0.0f, 0.0f},
                      {cx, cy, du, 0.0f, -du, 0.0f},
                      {cx, -cy, du, dv, -du, dv},
                      {-cx, -cy, 0.0f, dv, 0.0f, dv}};
    entry.indices = {1, 2, 0, 0, 2, 3};
}

// The card from a uv file; false when the file cannot be had.
bool ImpReadUvCard(SImpostorEntry& entry, const std::string& uvFile, float cx, float cy)
{
    // Everything from the first dot is dropped and the name lowered, so Oak.tga loads
    // climate/common/oak.bin. A refused name or a failed load returns before the entry is touched,
    // and the caller then builds the plain quad.
    std::string base = uvFile.substr(0, uvFile.find('.'));
    // The name comes from data: it may only name a file of the common folder.
    if (base.find_first_of("\\/:") != std::string::npos || uvFile.find("..") != std::string::npos)
    {
        DebugPrintf("Impostor uv file '%s' is refused: it must name a file of climate/common\n", uvFile.c_str());
        return false;
    }
    std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::string relative = "climate/common/" + base + ".bin";
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(relative) : relative;
    CPropertyContainer shape;
    CImpostorUvFile file;
    if (!file.Load(path, shape, 1))
        return false;
    const CPropertyValue::FloatList* uvs = shape.GetValue(ImpKey("uv_values")).GetFloatList();
    const CPropertyValue::IntList* indices = shape.GetValue(ImpKey("indices")).GetIntList();
    const float fu = entry.frame[0], fv = entry.frame[1], du = entry.frame[2], dv = entry.frame[3];
    entry.vertices.clear();
    for (size_t k = 0; uvs && k + 1 < uvs->size(); k += 2)
    {
        const float u = (*uvs)[k], v = (*uvs)[k + 1];
        // Only the texture coordinates are clamped. With u = 1.1 the corner still moves out to
        // -1.2 cx while the texture stops at its edge; u = 0 is at +cx and 0.5 in the middle.
        const float su = std::clamp(u, 0.0f, 1.0f), sv = std::clamp(v, 0.0f, 1.0f);
        SImpostorCardVertex vertex;
        vertex.x = (1.0f - 2.0f * u) * cx;
        vertex.y = (1.0f - 2.0f * v) * cy;
        // A single card gets final coordinates inside the whole texture, with the frame origin
        // added, plus the unscaled pair. A normal card leaves the origin out, because
        // AddImpostorInstance writes the frame beside it in the vertex.
        if (entry.single)
        {
            vertex.s = su * du + fu;
            vertex.t = sv * dv + fv;
            vertex.s2 = su;
            vertex.t2 = sv;
        }
        else
        {
            vertex.s = su * du;
            vertex.t = sv * dv;
        }
        entry.vertices.push_back(vertex);
    }
    entry.indices.clear();
    if (indices)
        entry.indices.assign(indices->begin(), indices->end());
    return true;
}

// The entry of one child; false when the child names no usable id.
bool ImpReadEntry(const CPropertyContainer& child, SImpostorTable& table)
{
    int32_t id = -1;
    if (!ImpReadInt(child, "id", id) || id < 0)
        return false;
    // The cap matters because the table is indexed by id: one huge id would allocate entries for
    // the whole range below it.
    if (id > SImpostorTable::kMaxId)
    {
        DebugPrintf("Impostor id %d is past %d: the entry is skipped\n", id, SImpostorTable::kMaxId);
        return false;
    }
    if (table.entries.size() < size_t(id) + 1)
        table.entries.resize(size_t(id) + 1);
    // Taken after the resize, which may move the entries. An id seen twice starts again from
    // defaults, so the later child wins.
    SImpostorEntry& entry = table.entries[size_t(id)];
    entry = SImpostorEntry();
    entry.id = id;
    CVector2f centre(0.0f, 0.0f);
    child.GetVec2(ImpKey("center"), centre);
    entry.size[0] = 2.0f * centre.x;
    entry.size[1] = 2.0f * centre.y;
    int32_t single = 0;
    ImpReadInt(child, "use_single_impostor", single);
    entry.single = single != 0;
    ImpReadInt(child, "nof_horizontal_textures", entry.horizontalFrames);
    ImpReadInt(child, "nof_vertical_textures", entry.verticalFrames);
    CVector4f first(0.0f, 0.0f, 0.0f, 0.0f);
    child.GetVec4(ImpKey("first_impostor_frame"), first);
    entry.frame[0] = first.x;
    entry.frame[1] = first.y;
    // Two corners become origin and extent: (0.25, 0, 0.5, 0.25) gives an origin of (0.25, 0) and
    // an extent of (0.25, 0.25).
    entry.frame[2] = first.z - first.x;
    entry.frame[3] = first.w - first.y;
    CVector3f offset(0.0f, 0.0f, 0.0f);
    child.GetVec3(ImpKey("offset"), offset);
    entry.offset[0] = offset.x;
    entry.offset[1] = offset.y;
    entry.offset[2] = offset.z;
    std::string uvFile;
    child.GetString(ImpKey("uv_file"), uvFile);
    // Runs after the frame and the single flag are set, since both card builders read the frame
    // and the uv one also reads the flag.
    if (uvFile.empty() || !ImpReadUvCard(entry, uvFile, centre.x, centre.y))
        ImpDefaultQuad(entry, centre.x, centre.y);
    // AddImpostorInstance rebases the indices without checking them, so one past the card's end
    // would reach into another tree's vertices. A single bad index empties the whole card.
    const bool valid = std::all_of(entry.indices.begin(), entry.indices.end(), [&](int32_t index) {
        return index >= 0 && size_t(index) < entry.vertices.size();
    });
    if (!valid)
    {
        DebugPrintf("Impostor %d has indices past its %d vertices: it stays empty\n", id,
                    int(entry.vertices.size()));
        entry.vertices.clear();
        entry.indices.clear();
    }
    // Measured after the check, so a rejected card does not raise the limits. They do not shrink
    // when a repeated id replaces a larger card.
    table.maxVertices = std::max(table.maxVertices, int32_t(entry.vertices.size()));
    table.maxIndices = std::max(table.maxIndices, int32_t(entry.indices.size()));
    return true;
}
} // namespace NTreeImpostorDetail

using namespace NTreeImpostorDetail;

SImpostorTable& GetTopImpostorTable()
{
    static SImpostorTable table;
    return table;
}

SImpostorTable& GetTrunkImpostorTable()
{
    static SImpostorTable table;
    return table;
}

// Adds to what the table holds, since nothing is cleared first. The result of ImpReadEntry is
// ignored, so a child without a usable id is skipped and the rest are still read.
void ReadImpostorTable(const CPropertyContainer& list, SImpostorTable& table)
{
    for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at))
        ImpReadEntry(list.ChildAt(at), table);
}

const SImpostorEntry& GetImpostorEntry(const SImpostorTable& table, int32_t index)
{
    // A negative index and one past the end both give the table's empty entry, so the caller gets
    // a reference in either case. Do not keep that reference across a later read, which may resize
    // the table and move its entries.
    return index >= 0 && size_t(index) < table.entries.size() ? table.entries[size_t(index)] : table.empty;
}

namespace NGraphicsEngine
{
namespace NTreeImpostorKinds
{
CTreeImpostorTopRB::CTreeImpostorTopRBType* g_topType = nullptr;
CTreeImpostorTrunkRB::CTreeImpostorTrunkRBType* g_trunkType = nullptr;
std::unique_ptr<IRenderBlockType> g_ownTop;
std::unique_ptr<IRenderBlockType> g_ownTrunk;

// Position, cell x z and card corner, frame rectangle, texture bytes.
void ImpCreateDeclarations(SVertexDeclarationResource* out[2])
{
    if (!GetRenderDevice())
        return;
    using namespace NPlatform;
    const SVertexElementCompact elements[] = {{0, 1, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 1, D3DDECLUSAGE_TEXCOORD, 0},
                                              {0, 4, 1, D3DDECLUSAGE_TEXCOORD, 1},
                                              {0, 4, 4, D3DDECLUSAGE_TEXCOORD, 2}};
    // The fourth element, the texture bytes at the end of the vertex, is for normal cards. Single
    // cards carry their coordinates in the earlier shorts and stop at three elements over the same
    // stride.
    out[0] = CreateVertexDeclaration(elements, 4);
    out[1] = CreateVertexDeclaration(elements, 3);
}

// Only where the adapter's own codes switch coverage on: elsewhere the
// always-passing alpha test of that path would draw whole cards, their clear
// corners too.
bool ImpAlphaToCoverage()
{
    const SRenderDevice* device = GetRenderDevice();
    const uint32_t vendor = GetAdapterVendor();
    return device && device->multisample > 0 && (vendor == kVendorAti || vendor == kVendorNvidia);
}

template <typename TKind> void ImpRegister(std::unique_ptr<TKind> kind, std::unique_ptr<IRenderBlockType>& own)
{
    // The kind has set its global pointer by now, so callers find it the same way whether the
    // engine or own holds it.
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (engine && CRenderBlockFactory::GetInstance())
        engine->RegisterRenderBlockType(std::move(kind));
    else
        own = std::move(kind);
}

bool ImpIsShadowOrDepth(const SPassContext& context)
{
    return (context.flags & kContextShadow) != 0 || context.passId < 9;
}

// The camera's right axis d and its horizontal normal r; in a shadow pass
// the sun stands in for the camera.
void ImpViewAxes(const SPassContext& context, float d[3], float r[3])
{
    if (context.flags & kContextShadow)
        std::copy(context.sunVector, context.sunVector + 3, d);
    else
        for (int k = 0; k < 3; ++k)
            d[k] = context.cameraWorld.m[0][k];
    // r is d turned a quarter in the ground plane and normalised: d = (1, 0, 0) gives (0, 0, 1). A
    // d that points straight up or down has no ground direction, so r falls back to (1, 0, 0) and
    // the division by zero is avoided.
    const float length = std::sqrt(d[2] * d[2] + d[0] * d[0]);
    r[0] = length > 0.0f ? -d[2] / length : 1.0f;
    r[1] = 0.0f;
    r[2] = length > 0.0f ? d[0] / length : 0.0f;
}

void ImpSampler(SDeviceContext* dc, int32_t stage, float mipBias, bool srgb)
{
    using namespace NPlatform;
    SetSamplerAddress(dc, stage, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, srgb ? 1 : 0);
    SetSamplerMaxAnisotropy(dc, stage, 1);
    SetSamplerFilter(dc, stage, mipBias, 4, 2);
}

void ImpBindTexture(SDeviceContext* dc, int32_t stage, int which)
{
    if (const std::shared_ptr<ITextureBase>& texture = GetTreeImpostorTexture(which))
        texture->Bind(dc, stage);
}

float ImpViewScale(const SPassContext&) { return 1.0f; }

// The cell's frame translation for the frame being drawn.
CVector3f ImpCellOrigin(const CRenderBlockInstance& instance)
{
    const SRenderInstanceData* data = instance.GetRenderData();
    if (!data)
        return CVector3f(0.0f, 0.0f, 0.0f);
    // Two transforms alternate by frame, and the counter is one ahead of the frame being drawn: a
    // count of 6 picks world[1], 7 picks world[0].
    return data->world[(GetGraphicsFrameCounter() - 1u) & 1u].GetTranslation();
}
} // namespace NTreeImpostorKinds

using namespace NTreeImpostorKinds;

CTreeImpostorTopRB::CTreeImpostorTopRBType* GetTreeImpostorTopType() { return g_topType; }
CTreeImpostorTrunkRB::CTreeImpostorTrunkRBType* GetTreeImpostorTrunkType() { return g_trunkType; }

void CreateTreeImpostorTypes(bool lowDetail)
{
    // Kinds made while there was no engine to register them with have no
    // type index: with an engine now, registered ones take their place.
    if (IRenderEngine::GetInstance() && CRenderBlockFactory::GetInstance())
    {
        // The destructors clear the global pointers, which is what lets the two checks below make
        // new kinds. When the engine already holds the kinds these are empty and nothing happens.
        g_ownTop.reset();
        g_ownTrunk.reset();
    }
    if (!g_topType)
        ImpRegister(std::make_unique<CTreeImpostorTopRB::CTreeImpostorTopRBType>(), g_ownTop);
    if (!g_trunkType)
        ImpRegister(std::make_unique<CTreeImpostorTrunkRB::CTreeImpostorTrunkRBType>(lowDetail), g_ownTrunk);
    // A kind that already existed gets the new setting too, so a repeated call can switch the
    // detail.
    if (g_trunkType)
        g_trunkType->lowDetail = lowDetail ? 1 : 0;
}

SImpostorScratch::SImpostorScratch()
    : vertices(size_t(kMaxVertices) * size_t(kStride)), indices(size_t(kMaxIndices))
{
}

void SImpostorScratch::Reset()
{
    // The normal range starts empty at the front and the single range empty at the back.
    // singleVertexCursor stays one above lastFreeVertex. The old bytes are left in place, since
    // BuildImpostorBuffers copies just the two ranges in use.
    normalVertexCursor = 0;
    singleVertexCursor = kMaxVertices;
    normalIndexCursor = 0;
    singleIndexCursor = kMaxIndices;
    normalVertexBase = 0;
    lastFreeVertex = kMaxVertices - 1;
    overflowReported = false;
}

bool SImpostorScratch::Fits(int32_t vertexCount, int32_t indexCount) const
{
    // Both ranges eat into the same gap in the middle, so one test serves either sort of card.
    // Meeting exactly is allowed.
    return normalVertexCursor + vertexCount <= singleVertexCursor &&
           normalIndexCursor + indexCount <= singleIndexCursor;
}

CTreeImpostorRB::~CTreeImpostorRB() = default;

bool CTreeImpostorRB::HasKind() const { return m_top ? g_topType != nullptr : g_trunkType != nullptr; }

void CTreeImpostorRB::EnsureBuffers()
{
    // Buffers take the full scratch capacity, so a refill with more trees needs no new vertex
    // buffer. They start unfilled and are written under a lock in BuildImpostorBuffers.
    if (!m_vertexBuffer)
        m_vertexBuffer = CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, SImpostorScratch::kStride,
                                            SImpostorScratch::kMaxVertices, NPlatform::D3DUSAGE_WRITEONLY, nullptr);
    if (!m_indexBuffer)
        m_indexBuffer = CreateIndexBuffer(SImpostorScratch::kMaxIndices, nullptr);
}

void CTreeImpostorRB::ReleaseIndexBuffer()
{
    ReleaseGpuResource(m_indexBuffer);
    m_indexBuffer = nullptr;
}

// Shared by the blocks of a kind, so fill and build one block before starting the next. HasKind
// must be true, as the pointer is not tested here.
SImpostorScratch& CTreeImpostorRB::GetScratch() const
{
    // Blocks are made by their kind, so the kind exists while they do.
    if (m_top)
        return g_topType->scratch;
    return g_trunkType->scratch;
}

void CTreeImpostorRB::DrawTriangles(SPassContext& context, bool single, SShaderResource* vertexShader,
                                    SShaderResource* pixelShader)
{
    SDeviceContext* dc = context.deviceContext;
    SVertexDeclarationResource* const* declarations =
        m_top ? g_topType->declarations : g_trunkType->declarations;
    SetVertexDeclaration(dc, declarations[single ? 1 : 0]);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    dc->device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, SImpostorScratch::kStride);
    const int32_t start = single ? singleStartIndex : 0;
    const int32_t triangles = single ? singleTriangles : normalTriangles;
    DrawIndexed(dc, m_indexBuffer, NPlatform::D3DPT_TRIANGLELIST, start, triangles, m_vertexBuffer);
}

CTreeImpostorTopRB::CTreeImpostorTopRBType::CTreeImpostorTopRBType() : CRenderBlockType("TreeTopImpostor")
{
    if (!g_topType)
        g_topType = this;
    if (CShaderFactory* shaders = CShaderFactory::GetInstance(); shaders && GetRenderDevice())
    {
        // Draw picks by position: 0 normal, 1 single, then the shadow pair in the same order. Both
        // shadow draws share the third pixel shader.
        const char* vertexNames[4] = {"TreeImpostorTop", "TreeSingleImpostorTop", "TreeImpostorTopShadow",
                                      "TreeSingleImpostorTopShadow"};
        const char* pixelNames[3] = {"TreeImpostorTop", "TreeSingleImpostorTop", "TreeSingleImpostorTopShadow"};
        for (int k = 0; k < 4; ++k)
            vertexShaders[k] = shaders->GetVertexShader(vertexNames[k]);
        for (int k = 0; k < 3; ++k)
            pixelShaders[k] = shaders->GetFragmentShader(pixelNames[k]);
    }
    ImpCreateDeclarations(declarations);
    alphaToCoverage = ImpAlphaToCoverage();
}

CTreeImpostorTopRB::CTreeImpostorTopRBType::~CTreeImpostorTopRBType()
{
    for (SVertexDeclarationResource* declaration : declarations)
        FreeGpuResource(declaration);
    if (g_topType == this)
        g_topType = nullptr;
}

IRenderBlock* CTreeImpostorTopRB::CTreeImpostorTopRBType::CreateRenderBlock() { return new CTreeImpostorTopRB(); }

void CTreeImpostorTopRB::CTreeImpostorTopRBType::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    using namespace NPlatform;
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    ImpSampler(dc, 0, -0.0f, true);
    // Cards are cut by the alpha test; blending stays off so that far cards
    // do not brighten what stands behind them.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetAlphaTestEnable(dc, true);
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 254);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ImpBindTexture(dc, 0, 0);
    // Must follow the ordinary alpha test, which it overrides: with coverage on, the test lets
    // everything pass and the alpha decides which samples are written. Shadow and depth passes
    // keep the cut at 254.
    if (!ImpIsShadowOrDepth(context) && alphaToCoverage)
    {
        SetAlphaToCoverage(dc, true);
        SetAlphaTest(dc, D3DCMP_ALWAYS, 1);
    }
    float d[3], r[3];
    ImpViewAxes(context, d, r);
    // The cross product of r and d, which completes the card's axes: d = (1, 0, 0) and r = (0, 0,
    // 1) give (0, 1, 0).
    const float up[4] = {r[1] * d[2] - r[2] * d[1], r[2] * d[0] - r[0] * d[2], r[0] * d[1] - r[1] * d[0], 0.0f};
    device->SetVertexShaderConstantF(4, up, 1);
    const float right[4] = {d[0], d[1], d[2], 0.0f};
    device->SetVertexShaderConstantF(5, right, 1);
    const float sharpness[4] = {alphaToCoverage ? 1.5f : 5.0f, alphaToCoverage ? 3.0f : 1.0f, 0.0f, 0.0f};
    device->SetVertexShaderConstantF(14, sharpness, 1);
    const float camera[4] = {context.cameraPosition[0], context.cameraPosition[1], context.cameraPosition[2], 1.0f};
    device->SetVertexShaderConstantF(15, camera, 1);
    device->SetVertexShaderConstantF(20, &context.viewProjection.m[0][0], 4);
}

IRenderBlockType* CTreeImpostorTopRB::GetType() const { return g_topType; }

void CTreeImpostorTopRB::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device || !g_topType || !m_vertexBuffer || !m_indexBuffer ||
        (singleTriangles == 0 && normalTriangles == 0))
        return;
    const float* D = context.vegetation;
    const float z = ImpViewScale(context);
    const float g = std::max(z * z, 0.38f);
    // Two pairs of a quotient and a reciprocal: D[0] = 300 and D[1] = 50 give 6 and 0.02 when g is
    // 1. D[1] and D[5] are divisors and must not be zero. The floor on g limits how far a small
    // view scale can raise the first and third terms.
    const float fades[4] = {D[4] / (D[5] * g), 1.0f / D[5], D[0] / (g * D[1]), 1.0f / D[1]};
    dc->device->SetVertexShaderConstantF(11, fades, 1);
    const CVector3f origin = ImpCellOrigin(instance);
    const float frame[4] = {origin.x, origin.y, origin.z, 1.0f};
    dc->device->SetVertexShaderConstantF(12, frame, 1);
    const float cell[4] = {cellSize, 1.0f, cellSize, 0.0f};
    dc->device->SetVertexShaderConstantF(13, cell, 1);
    const bool shadow = (context.flags & kContextShadow) != 0;
    if (singleTriangles > 0)
        DrawTriangles(context, true, g_topType->vertexShaders[shadow ? 3 : 1], g_topType->pixelShaders[shadow ? 2 : 1]);
    if (normalTriangles > 0)
        DrawTriangles(context, false, g_topType->vertexShaders[shadow ? 2 : 0], g_topType->pixelShaders[shadow ? 2 : 0]);
}

CTreeImpostorTrunkRB::CTreeImpostorTrunkRBType::CTreeImpostorTrunkRBType(bool low)
    : CRenderBlockType("TreeTrunkBillboard"), lowDetail(low ? 1 : 0)
{
    if (!g_trunkType)
        g_trunkType = this;
    if (CShaderFactory* shaders = CShaderFactory::GetInstance(); shaders && GetRenderDevice())
    {
        // Draw and DrawDepth use fixed positions: 0 and 1 are the normal card by detail, 2 its
        // shadow, 3 and 4 the single card and its shadow, 5 and 6 the depth draw by detail. A name
        // added in the middle would shift them.
        const char* vertexNames[7] = {"TreeImpostorTrunk",       "TreeImpostorTrunk_lod2",
                                      "TreeImpostorTrunkShadow", "TreeSingleImpostorTrunk",
                                      "TreeSingleImpostorTrunkShadow", "TreeImpostorTrunkZ",
                                      "TreeImpostorTrunkZ_lod2"};
        const char* pixelNames[5] = {"TreeImpostorTrunk", "TreeImpostorTrunk_lod2", "TreeSingleImpostorTrunk",
                                     "TreeSingleImpostorTrunkShadow", "TreeImpostorTrunkZ"};
        for (int k = 0; k < 7; ++k)
            vertexShaders[k] = shaders->GetVertexShader(vertexNames[k]);
        for (int k = 0; k < 5; ++k)
            pixelShaders[k] = shaders->GetFragmentShader(pixelNames[k]);
    }
    ImpCreateDeclarations(declarations);
    alphaToCoverage = ImpAlphaToCoverage();
}

CTreeImpostorTrunkRB::CTreeImpostorTrunkRBType::~CTreeImpostorTrunkRBType()
{
    for (SVertexDeclarationResource* declaration : declarations)
        FreeGpuResource(declaration);
    if (g_trunkType == this)
        g_trunkType = nullptr;
}

IRenderBlock* CTreeImpostorTrunkRB::CTreeImpostorTrunkRBType::CreateRenderBlock()
{
    return new CTreeImpostorTrunkRB();
}

void CTreeImpostorTrunkRB::CTreeImpostorTrunkRBType::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    if (context.flags & kContextShadow)
    {
        BindShadow(context);
        return;
    }
    using namespace NPlatform;
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    ImpSampler(dc, 0, -0.5f, true);
    ImpBindTexture(dc, 0, 1);
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 254);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetAlphaTestEnable(dc, true);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    if (!ImpIsShadowOrDepth(context))
    {
        ImpSampler(dc, 1, -0.5f, false);
        ImpBindTexture(dc, 1, 2);
        // Trunks are cut by their own alpha test in every pass: they are not
        // in the depth pass, so an equal-depth draw would leave them unseen
        // (and the depth and test states would leak to the next kind).
    }
    float d[3], r[3];
    ImpViewAxes(context, d, r);
    // Unlike tops, trunks are given no tilted up axis: r lies in the ground plane whatever the
    // camera's pitch.
    const float axis[4] = {r[0], r[1], r[2], 1.0f};
    device->SetVertexShaderConstantF(0, axis, 1);
    const float sharpness[4] = {alphaToCoverage ? 1.5f : 5.0f, alphaToCoverage ? 3.0f : 1.0f, 0.0f, 0.0f};
    device->SetVertexShaderConstantF(1, sharpness, 1);
    const float camera[4] = {context.cameraPosition[0], context.cameraPosition[1], context.cameraPosition[2], 1.0f};
    device->SetVertexShaderConstantF(5, camera, 1);
    device->SetVertexShaderConstantF(20, &context.viewProjection.m[0][0], 4);
}

void CTreeImpostorTrunkRB::CTreeImpostorTrunkRBType::BindShadow(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc->device;
    using namespace NPlatform;
    ImpSampler(dc, 0, -0.5f, false);
    SetAlphaTestEnable(dc, true);
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 254);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ImpBindTexture(dc, 0, 1);
    if (alphaToCoverage)
    {
        SetAlphaToCoverage(dc, true);
        SetAlphaTest(dc, D3DCMP_ALWAYS, 1);
    }
    float d[3], r[3];
    ImpViewAxes(context, d, r);
    const float axis[4] = {r[0], r[1], r[2], 1.0f};
    device->SetVertexShaderConstantF(0, axis, 1);
    const float sharpness[4] = {alphaToCoverage ? 1.5f : 5.0f, alphaToCoverage ? 3.0f : 1.0f, 0.0f, 0.0f};
    device->SetVertexShaderConstantF(1, sharpness, 1);
    const float camera[4] = {context.cameraPosition[0], context.cameraPosition[1], context.cameraPosition[2], 1.0f};
    device->SetVertexShaderConstantF(5, camera, 1);
    device->SetVertexShaderConstantF(20, &context.viewProjection.m[0][0], 4);
}

IRenderBlockType* CTreeImpostorTrunkRB::GetType() const { return g_trunkType; }

namespace NTreeImpostorKinds
{
// The trunk's constants of both draws.
bool ImpTrunkConstants(SPassContext& context, CRenderBlockInstance& instance, float cellSize)
{
    SDeviceContext* dc = context.deviceContext;
    // Returns before setting a constant, and the callers rely on false to know that g_trunkType
    // must not be followed.
    if (!dc || !dc->device || !g_trunkType)
        return false;
    const float* D = context.vegetation;
    const float z = ImpViewScale(context);
    const float g = std::max(z * z, 0.38f);
    const CVector3f origin = ImpCellOrigin(instance);
    const float frame[4] = {origin.x, origin.y, origin.z, 1.0f};
    dc->device->SetVertexShaderConstantF(2, frame, 1);
    const float cell[4] = {cellSize, 1.0f, cellSize, 0.0f};
    dc->device->SetVertexShaderConstantF(3, cell, 1);
    // With D[6] = 60, D[7] = 30 and g = 1 the first two terms are (10 + 60) / 30 = 2.33 and 3 / 60
    // = 0.05. A D[7] of zero makes both zero. D[3] is a plain divisor and must not be zero.
    const float h = D[7] * g;
    const float fades[4] = {h > 0.0f ? (h / 3.0f + D[6]) / h : 0.0f, D[7] > 0.0f ? 3.0f / (2.0f * D[7]) : 0.0f,
                            D[2] / (g * D[3]), 1.0f / D[3]};
    dc->device->SetVertexShaderConstantF(4, fades, 1);
    return true;
}
} // namespace NTreeImpostorKinds

void CTreeImpostorTrunkRB::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    if (!m_vertexBuffer || !m_indexBuffer || (singleTriangles == 0 && normalTriangles == 0) ||
        !ImpTrunkConstants(context, instance, cellSize))
        return;
    CTreeImpostorTrunkRBType& kind = *g_trunkType;
    const bool shadow = (context.flags & kContextShadow) != 0;
    if (singleTriangles > 0)
        DrawTriangles(context, true, kind.vertexShaders[shadow ? 4 : 3], kind.pixelShaders[shadow ? 3 : 2]);
    if (normalTriangles > 0)
    {
        // Low detail selects the second vertex and pixel shader of the normal card; shadows use
        // the same ones at either setting.
        const int normal = kind.lowDetail ? 1 : 0;
        DrawTriangles(context, false, kind.vertexShaders[shadow ? 2 : normal], kind.pixelShaders[shadow ? 3 : normal]);
    }
}

void CTreeImpostorTrunkRB::DrawDepth(SPassContext& context, CRenderBlockInstance& instance)
{
    if (!m_vertexBuffer || !m_indexBuffer || (singleTriangles == 0 && normalTriangles == 0) ||
        !ImpTrunkConstants(context, instance, cellSize))
        return;
    CTreeImpostorTrunkRBType& kind = *g_trunkType;
    // Single cards use their colour shaders in this draw too; the depth shaders below are for
    // normal cards.
    if (singleTriangles > 0)
        DrawTriangles(context, true, kind.vertexShaders[3], kind.pixelShaders[2]);
    if (normalTriangles > 0)
        DrawTriangles(context, false, kind.vertexShaders[kind.lowDetail ? 6 : 5], kind.pixelShaders[4]);
}
} // namespace NGraphicsEngine

void ResetImpostorBlock(NGraphicsEngine::CTreeImpostorRB& block)
{
    // Zero counts make the draws skip the block until it is filled again. The kind's scratch is
    // emptied too, so finish building the previous block of that kind first.
    block.singleTriangles = 0;
    block.normalTriangles = 0;
    block.singleStartIndex = 0;
    if (block.HasKind())
        block.GetScratch().Reset();
    // Trunks give back their index buffer and get a new one at the next build; tops keep theirs
    // for reuse.
    if (!block.IsTop())
        block.ReleaseIndexBuffer();
}

namespace NTreeImpostorDetail
{
// The 12 bytes both card kinds share: base height, cell x z, card corner.
void ImpWriteHead(uint8_t* out, const float position[3], const SImpostorCardVertex& card)
{
    // Height is stored as a raw float. A cell fraction of 0.5 becomes 16383, and 65.534 is 32767 /
    // 500, so card corners fit up to 500 units from the centre before they are clamped.
    std::memcpy(out, &position[1], 4);
    const int16_t shorts[4] = {ImpShort(position[0] * 32767.0f), ImpShort(position[2] * 32767.0f),
                               ImpShort(card.x * 65.534f), ImpShort(card.y * 65.534f)};
    std::memcpy(out + 4, shorts, sizeof(shorts));
}
} // namespace NTreeImpostorDetail

bool AddImpostorInstance(const SImpostorEntry& entry, NGraphicsEngine::CTreeImpostorRB& block, const float position[3],
                         float angle)
{
    using NGraphicsEngine::SImpostorScratch;
    if (entry.IsEmpty() || !block.HasKind())
        return false;
    SImpostorScratch& scratch = block.GetScratch();
    const int32_t vertexCount = int32_t(entry.vertices.size());
    const int32_t indexCount = int32_t(entry.indices.size());
    // Checked before anything is written, so a tree goes in whole or not at all. The message
    // appears once per reset.
    if (!scratch.Fits(vertexCount, indexCount))
    {
        if (!scratch.overflowReported)
            DebugPrintf("Impostor cell is full (%d vertices, %d indices): further trees get no impostor\n",
                        SImpostorScratch::kMaxVertices, SImpostorScratch::kMaxIndices);
        scratch.overflowReported = true;
        return false;
    }
    // Index counts have to be multiples of three: BuildImpostorBuffers derives its index copy
    // sizes and start from triangle counts.
    const int32_t triangles = indexCount / 3;
    if (!entry.single)
    {
        // Moves the card's own indices to where its vertices land: with one four-vertex tree
        // already stored, index 2 becomes 6.
        for (int32_t index : entry.indices)
            scratch.indices[size_t(scratch.normalIndexCursor++)] = uint16_t(index + scratch.normalVertexBase);
        scratch.normalVertexBase += vertexCount;
        // A full turn of 2 pi spans the byte, so pi gives 127. Angles outside 0 to 2 pi are
        // clamped, not wrapped.
        const uint8_t angleByte = ImpByte(angle * 255.0f / 6.2831855f);
        for (const SImpostorCardVertex& card : entry.vertices)
        {
            uint8_t* out = &scratch.vertices[size_t(scratch.normalVertexCursor++) * SImpostorScratch::kStride];
            ImpWriteHead(out, position, card);
            const int16_t frame[4] = {ImpShort(entry.frame[0] * 32767.0f), ImpShort(entry.frame[1] * 32767.0f),
                                      ImpShort(entry.frame[2] * 32767.0f), ImpShort(entry.frame[3] * 32767.0f)};
            std::memcpy(out + 12, frame, sizeof(frame));
            out[20] = ImpByte(card.s * 255.0f);
            out[21] = ImpByte(card.t * 255.0f);
            out[22] = angleByte;
            out[23] = 255;
        }
        block.normalTriangles = uint16_t(block.normalTriangles + triangles);
        return true;
    }
    // Vertex k goes to lastFreeVertex - k, so the indices are mirrored the same way. If
    // lastFreeVertex is 999, four vertices take 999 down to 996 and index 2 becomes 997. Filling
    // backwards also reverses the winding, which does not matter while both kinds draw with
    // culling off.
    for (int32_t index : entry.indices)
        scratch.indices[size_t(--scratch.singleIndexCursor)] = uint16_t(scratch.lastFreeVertex - index);
    const bool trunk = !block.IsTop();
    for (int32_t k = 0; k < vertexCount; ++k)
    {
        const SImpostorCardVertex& card = entry.vertices[size_t(k)];
        // Bytes 20 to 23 are not written, as the single declaration has no element for them.
        uint8_t* out = &scratch.vertices[size_t(scratch.lastFreeVertex - k) * SImpostorScratch::kStride];
        ImpWriteHead(out, position, card);
        const int16_t coordinates[4] = {ImpShort(card.s * 32767.0f), ImpShort(card.t * 32767.0f),
                                        trunk ? int16_t(0) : ImpShort(card.s2 * 32767.0f),
                                        trunk ? int16_t(0) : ImpShort(card.t2 * 32767.0f)};
        std::memcpy(out + 12, coordinates, sizeof(coordinates));
    }
    // Both move together, keeping the cursor one above the last free vertex for the next card and
    // for Fits.
    scratch.lastFreeVertex -= vertexCount;
    scratch.singleVertexCursor -= vertexCount;
    block.singleTriangles = uint16_t(block.singleTriangles + triangles);
    return true;
}

void BuildImpostorBuffers(NGraphicsEngine::CTreeImpostorRB& block)
{
    using namespace NGraphicsEngine;
    if (block.singleTriangles == 0 && block.normalTriangles == 0)
        return;
    // Single indices were filled down from the end, so they start three per triangle below it: 10
    // triangles start 30 indices before kMaxIndices. This is set even without a device.
    block.singleStartIndex = SImpostorScratch::kMaxIndices - 3 * int32_t(block.singleTriangles);
    if (!GetRenderDevice())
        return;
    const SImpostorScratch& scratch = block.GetScratch();
    block.EnsureBuffers();
    uint8_t* vertices = static_cast<uint8_t*>(block.LockVertexBuffer());
    if (vertices)
    {
        const size_t stride = SImpostorScratch::kStride;
        // Two copies, front and back. The gap between is left as it was, since no index of this
        // cell points there; with no single cards the second copy is zero bytes long.
        std::memcpy(vertices, scratch.vertices.data(), size_t(scratch.normalVertexCursor) * stride);
        const size_t single = size_t(scratch.singleVertexCursor) * stride;
        std::memcpy(vertices + single, scratch.vertices.data() + single, scratch.vertices.size() - single);
        block.UnlockVertexBuffer();
    }
    uint16_t* indices = static_cast<uint16_t*>(block.LockIndexBuffer());
    if (indices)
    {
        std::memcpy(indices, scratch.indices.data(), size_t(block.normalTriangles) * 3 * sizeof(uint16_t));
        const size_t start = size_t(block.singleStartIndex);
        std::memcpy(indices + start, scratch.indices.data() + start,
                    (scratch.indices.size() - start) * sizeof(uint16_t));
        block.UnlockIndexBuffer();
    }
}
