/*
 * Grows one cell of grass into packed vertices and draws it at one of four densities.
 * CVegetationGrassPatch::Create locks the cell's slot in a vertex buffer shared by the ring, and
 * Build fills it in four interleaved passes, storing a running triangle count after each. The
 * patch's Draw culls by box and distance and queues an instance; the block's Draw then picks one
 * of those counts by camera distance. Bind uploads the state cells share, with wind and the
 * benders gathered by AddGrassBender. The type's blade count must equal the detail setting the
 * patches use for their buffer offsets.
 */
#include "System/Landscape/VegetationGrassPatch.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/Lcg.h"
#include "Graphics/Camera.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "System/Landscape/ClimateZone.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Landscape/VegetationManager.h"
#include "System/Landscape/VegetationModel.h"
#include "System/Landscape/VegetationSet.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace NGrassDetail
{
// Two tables of up to five benders, indexed by the low bit of the graphics frame counter, so that
// consecutive frames write to different halves. Each entry holds x, z and radius; height is not
// kept.
struct SGrassBenders
{
    std::mutex lock;
    float entries[2][5][3] = {};
    int count[2] = {0, 0};
    // The graphics frame each parity's entries were written in: a frame whose
    // grass was never drawn leaves its entries behind, and they must not fill
    // the table two frames later.
    uint32_t frame[2] = {0, 0};
};

SGrassBenders& GrassBenders()
{
    static SGrassBenders benders;
    return benders;
}

// Set by the type's constructor and cleared by its destructor, and never an owner. The owner is
// the render engine when the type was registered there, otherwise g_ownGrassType.
NGraphicsEngine::CRenderBlockGrass::CRenderBlockGrassType* g_grassType = nullptr;
std::unique_ptr<NGraphicsEngine::IRenderBlockType> g_ownGrassType;

// The rand() rule on the cell's own state.
class CGrassRandom
{
public:
    explicit CGrassRandom(uint32_t seed) : m_state(seed) {}
    uint32_t Next()
    {
        ++draws;
        return LcgDraw(m_state);
    }
    // Counts the numbers taken, which Build publishes as generatorDraws.
    uint32_t draws = 0;

private:
    uint32_t m_state;
};

// Truncated towards zero, the low 8 bits kept.
uint8_t GrassByte(float value) { return uint8_t(int32_t(value) & 255); }

constexpr float kGrassSpan = CVegetationGrassPatch::kCellSize + 2.0f * CVegetationGrassPatch::kMargin;
// Packs a distance across the cell and both its margins into 0..255.
const float kGrassXzScale = 255.0f / kGrassSpan;
// Packs 16 m into 127 steps, about 0.126 m each. Build adds 127, so a height equal to the cell's
// centre height is stored as 127 and 8 m above it as 190.
const float kGrassYScale = 127.0f / 16.0f;

uint32_t GrassFrameParity() { return NGraphicsEngine::GetGraphicsFrameCounter() & 1u; }

// The parity's count, emptied first when its entries are of an earlier frame.
int& CurrentBenderCount(SGrassBenders& benders, uint32_t frame)
{
    const uint32_t parity = frame & 1u;
    if (benders.frame[parity] != frame)
    {
        benders.frame[parity] = frame;
        benders.count[parity] = 0;
    }
    return benders.count[parity];
}
} // namespace NGrassDetail

using namespace NGrassDetail;

bool AddGrassBender(const CVector3f& position, float radius)
{
    // A point that is not a number would bend the whole field, or none of it.
    if (!std::isfinite(position.x) || !std::isfinite(position.z) || !std::isfinite(radius))
        return false;
    SGrassBenders& benders = GrassBenders();
    std::lock_guard<std::mutex> guard(benders.lock);
    const uint32_t frame = NGraphicsEngine::GetGraphicsFrameCounter();
    const uint32_t parity = frame & 1u;
    int& count = CurrentBenderCount(benders, frame);
    // A sixth would write past the five entries.
    if (count >= 5)
        return false;
    benders.entries[parity][count][0] = position.x;
    benders.entries[parity][count][1] = position.z;
    benders.entries[parity][count][2] = radius;
    ++count;
    return true;
}

int GetGrassBenderCount()
{
    SGrassBenders& benders = GrassBenders();
    std::lock_guard<std::mutex> guard(benders.lock);
    return CurrentBenderCount(benders, NGraphicsEngine::GetGraphicsFrameCounter());
}

// Copies under the lock and fills the unused rows with zeros, so the caller can upload all five
// rows whatever the count is.
int GetGrassBenders(uint32_t parity, float out[5][3])
{
    SGrassBenders& benders = GrassBenders();
    std::lock_guard<std::mutex> guard(benders.lock);
    const int count = benders.count[parity & 1u];
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 3; ++k)
            out[i][k] = i < count ? benders.entries[parity & 1u][i][k] : 0.0f;
    return count;
}

void ClearGrassBenders(uint32_t parity)
{
    SGrassBenders& benders = GrassBenders();
    std::lock_guard<std::mutex> guard(benders.lock);
    benders.count[parity & 1u] = 0;
}

namespace NGraphicsEngine
{
CRenderBlockGrass::CRenderBlockGrassType* GetGrassRenderBlockType() { return g_grassType; }

void CreateGrassRenderBlockType(int32_t ringSide, int32_t blades)
{
    // A second call keeps the existing type, even when its ring side or blade count differs from
    // the new arguments.
    if (g_grassType)
        return;
    // The constructor publishes itself in g_grassType, so neither branch below has to; they only
    // decide who owns the type.
    auto kind = std::make_unique<CRenderBlockGrass::CRenderBlockGrassType>(ringSide, blades);
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (engine && CRenderBlockFactory::GetInstance())
        engine->RegisterRenderBlockType(std::move(kind));
    else
        g_ownGrassType = std::move(kind);
}

void DestroyGrassRenderBlockType()
{
    // A type owned here is destroyed directly, and its destructor clears g_grassType. Otherwise
    // the engine owns it and has to be asked to let it go.
    if (g_ownGrassType)
    {
        g_ownGrassType.reset();
        return;
    }
    if (!g_grassType)
        return;
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
        engine->UnregisterRenderBlockType(g_grassType);
}

CRenderBlockGrass::CRenderBlockGrassType::CRenderBlockGrassType(int32_t ringSide, int32_t blades)
    : CRenderBlockType("NewGrass"), m_ringSide(ringSide), m_blades(blades)
{
    if (!g_grassType)
        g_grassType = this;
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("grass");
        pixelShader = shaders->GetFragmentShader("grass");
    }
    // Without a device the type still exists but has no declaration or buffers. Draw checks for
    // that, and Create falls back to growing into plain memory.
    if (!GetRenderDevice())
        return;
    using namespace NPlatform;
    // Position and alpha, uv, pass and sway bytes, ground normal and height.
    const SVertexElementCompact elements[] = {{0, 4, 4, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 7, D3DDECLUSAGE_TEXCOORD, 0},
                                              {0, 4, 7, D3DDECLUSAGE_TEXCOORD, 1}};
    declaration = CreateVertexDeclaration(elements, 3);
    const int32_t cells = ringSide * ringSide;
    const int32_t spots = blades * blades;
    // Room for each cell of the ring at full density: 12 vertices per spot, which is three quads.
    // A cell's slot must be below ringSide * ringSide to stay inside the buffer.
    m_vertices = CreateVertexBuffer(D3DPOOL_MANAGED, int32_t(kStride), 12 * cells * spots, D3DUSAGE_WRITEONLY, nullptr);
    // Indices for a single cell, shared by all of them because Draw moves the vertex stream to the
    // cell's slot instead. Quad 1, for example, becomes 4, 5, 6, 4, 6, 7. Being 16 bits wide, they
    // reach 65536 vertices, which limits blades to 73 per side (12 * 73 * 73 = 63948).
    std::vector<uint16_t> indices(size_t(18 * spots));
    static constexpr uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
    for (size_t q = 0; q < indices.size() / 6; ++q)
        for (size_t k = 0; k < 6; ++k)
            indices[q * 6 + k] = uint16_t(4 * q + kQuad[k]);
    m_indices = CreateIndexBuffer(int32_t(indices.size()), indices.data());
}

CRenderBlockGrass::CRenderBlockGrassType::~CRenderBlockGrassType()
{
    FreeGpuResource(declaration);
    ReleaseGpuResource(m_vertices);
    ReleaseGpuResource(m_indices);
    if (g_grassType == this)
        g_grassType = nullptr;
}

IRenderBlock* CRenderBlockGrass::CRenderBlockGrassType::CreateRenderBlock() { return new CRenderBlockGrass(); }

void CRenderBlockGrass::CRenderBlockGrassType::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    using namespace NPlatform;
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    SetVertexDeclaration(dc, declaration);
    // Blades are flat cards that must show from both sides. With blending off and an alpha test
    // cutting their outline, they need no sorting by depth.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetAlphaTestEnable(dc, true);
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 64);
    const SRenderDevice* owner = GetRenderDevice();
    SetAlphaToCoverage(dc, owner && owner->multisample > 0);
    SetSamplerAddress(dc, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 1);
    SetSamplerFilter(dc, 0, 0.0f, 3, 2);
    device->SetVertexShaderConstantF(4, &context.viewProjection.m[0][0], 4);
    // Half the ring's width in metres, at 8 m per cell. A ring side of 16 gives an extent of 64
    // and a second value of 1 / 12.8, the reciprocal of its outer fifth.
    const float extent = float(m_ringSide) * 8.0f * 0.5f;
    const float ring[4] = {extent, 1.0f / (0.2f * extent), 0.0f, 0.0f};
    device->SetVertexShaderConstantF(8, ring, 1);
    const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
    const float wind = landscape ? landscape->GetWindStrength() : 0.0f;
    const CVector3f direction = landscape ? landscape->GetWindDirection() : CVector3f(1.0f, 0.0f, 0.0f);
    const Base::CClock* clock = Base::CClock::GetInstance();
    // A paused or missing clock, or a negative frame time, holds the sway where it is.
    const float dt = clock && !clock->IsPaused() ? std::max(clock->GetFrameTime(), 0.0f) : 0.0f;
    // The phase is accumulated step by step, not computed as time times speed, so a change of wind
    // alters the pace without making the blades jump. A wind of 5 advances it by (1 + 0.1) * 3 =
    // 3.3 per second; from a wind of 10 the pace stops growing.
    m_phase += (std::min(wind * 0.2f, 2.0f) + 0.1f) * 3.0f * dt;
    const float w = std::min(wind * 0.05f, 5.0f);
    // The first value stays at 0.3 in still air, and a wind of 5 raises it to 1.25 * 0.3 = 0.375.
    const float sway[4] = {(w + 1.0f) * 0.3f, m_phase, w, 0.0f};
    device->SetVertexShaderConstantF(12, sway, 1);
    const float windDirection[4] = {direction.x, direction.y, direction.z, 0.0f};
    device->SetVertexShaderConstantF(14, windDirection, 1);
    // The counterpart of Build's packing: the cell's span in x and z, and a 32 m height range
    // whose floor Build places 16 m below the centre height through the world matrix. Change these
    // together with the pack scales.
    const float decode[4] = {kGrassSpan, 32.0f, kGrassSpan, 1.0f};
    device->SetVertexShaderConstantF(15, decode, 1);
    float benders[5][3];
    const uint32_t parity = GrassFrameParity();
    const int benderCount = GetGrassBenders(parity, benders);
    if (benderCount > 1 && !m_bendersReported)
    {
        m_bendersReported = true;
        char text[256];
        int length = std::snprintf(text, sizeof(text), "%d benders in registers 16..20:", benderCount);
        // snprintf returns the length it wanted, which can exceed the buffer. The test on length
        // stops the loop before the remaining size would wrap round.
        for (int i = 0; i < benderCount && length > 0 && size_t(length) < sizeof(text); ++i)
            length += std::snprintf(text + length, sizeof(text) - size_t(length), " (%.1f, %.1f) radius %.2f",
                                    double(benders[i][0]), double(benders[i][1]), double(benders[i][2]));
        DebugPrintf("CRenderBlockGrass: %s\n", text);
    }
    // Shader constants are four floats wide while a bender has three, so the rows are widened with
    // a zero before the upload.
    float registers[5][4] = {};
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 3; ++k)
            registers[i][k] = benders[i][k];
    device->SetVertexShaderConstantF(16, &registers[0][0], 5);
    // The entries are used up by this upload, so a later Bind in the same frame gets only benders
    // added since.
    ClearGrassBenders(parity);
}

IRenderBlockType* CRenderBlockGrass::GetType() const { return g_grassType; }

// The squared half diagonal of the box, from its centre to its highest corner.
float CRenderBlockGrass::BoxRadiusSquared() const
{
    float centre[3];
    BoxCentre(centre);
    const float dx = box[3] - centre[0], dy = box[4] - centre[1], dz = box[5] - centre[2];
    return dx * dx + dy * dy + dz * dz;
}

void CRenderBlockGrass::BoxCentre(float centre[3]) const
{
    for (int axis = 0; axis < 3; ++axis)
        centre[axis] = (box[axis] + box[axis + 3]) * 0.5f;
}

// Returns the index into passCounts, from 0 for the sparsest to 3 for full density. The limits are
// added to the squared box radius, so no square root is needed. With a squared radius of 50, a
// camera 45 m away gives 2025, which lies between 1513 and 2475, so level 1 draws the first two
// passes.
int CRenderBlockGrass::ChooseLevel(float distanceSquared) const
{
    const float r2 = BoxRadiusSquared();
    if (distanceSquared > r2 + 2425.5625f) // 49.25 m
        return 0;
    if (distanceSquared > r2 + 1463.0625f) // 38.25 m
        return 1;
    if (distanceSquared > r2 + 372.645f)
        return 2;
    return 3;
}

void CRenderBlockGrass::Draw(SPassContext& context, CRenderBlockInstance&)
{
    SDeviceContext* dc = context.deviceContext;
    CRenderBlockGrassType* type = g_grassType;
    if (!dc || !dc->device || !type || !type->GetVertices() || !type->GetIndices() || !type->vertexShader ||
        !type->pixelShader)
        return;
    float centre[3];
    BoxCentre(centre);
    const float dx = context.cameraPosition[0] - centre[0], dy = context.cameraPosition[1] - centre[1],
                dz = context.cameraPosition[2] - centre[2];
    // The counts are running totals and the passes lie one after another in the buffer, so a
    // shorter prefix of the same triangles is a thinner but still evenly spread cell.
    const int triangles = passCounts[ChooseLevel(dx * dx + dy * dy + dz * dz)];
    if (triangles <= 0)
        return;
    m_material.BindTexture(dc, 0, 0);
    dc->device->SetVertexShaderConstantF(0, &world.m[0][0], 4);
    const CVector3f origin = world.GetTranslation();
    // The camera relative to the block's origin, the same space the unpacked vertices are in.
    const float camera[4] = {context.cameraPosition[0] - origin.x, context.cameraPosition[1] - origin.y,
                             context.cameraPosition[2] - origin.z, 1.0f};
    dc->device->SetVertexShaderConstantF(13, camera, 1);
    // The stream starts at this cell's slot, which is why the shared indices can begin at 0 for
    // each cell.
    dc->device->SetStreamSource(0, type->GetVertices()->Buffer(), uint32_t(firstVertex) * kStride, kStride);
    dc->stream0BaseVertex = firstVertex;
    DrawIndexed(dc, type->GetIndices(), NPlatform::D3DPT_TRIANGLELIST, 0, triangles, type->GetVertices());
    // Put back so that a later draw on this context does not inherit this cell's base.
    dc->stream0BaseVertex = 0;
}
} // namespace NGraphicsEngine

CVegetationGrassPatch::CVegetationGrassPatch(size_t slot) : m_block(std::make_unique<NGraphicsEngine::CRenderBlockGrass>())
{
    const int32_t blades = GetVegetationDetail().grassBlades;
    // The slot fixes the patch's place in the shared buffer for its whole life: with 16 blades per
    // side, slot 2 starts at vertex 12 * 256 * 2 = 6144.
    m_block->firstVertex = 12 * blades * blades * int32_t(slot);
    m_block->firstIndex = 18 * blades * blades * int32_t(slot);
    m_instanceData = std::make_shared<NGraphicsEngine::SRenderInstanceData>();
    m_instance = NGraphicsEngine::CRenderBlockInstance::Create();
    if (m_instance)
    {
        // The instance is given raw pointers to the block and its data, so both must outlive its
        // use by the renderer.
        m_instance->SetRenderBlock(m_block.get());
        m_instance->SetRenderData(m_instanceData.get());
    }
}

CVegetationGrassPatch::~CVegetationGrassPatch()
{
    // The instance goes first because it points at the block and the data. Those two are then
    // handed to the engine's release queues instead of being destroyed here; without an engine the
    // members free them at once.
    if (m_instance)
        NGraphicsEngine::QueueInstanceRelease(m_instance);
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
    {
        engine->QueueRenderBlockRelease(m_block.release());
        std::shared_ptr<void> held = std::move(m_instanceData);
        engine->QueueSharedRelease(held);
    }
}

// Writes at most capacity vertices to out and returns how many were written. The box, world
// matrix, pass counts and texture are rebuilt along the way.
uint32_t CVegetationGrassPatch::Build(int32_t cellX, int32_t cellZ, const CVector3f& corner, uint8_t* out,
                                      uint32_t capacity)
{
    NGraphicsEngine::CRenderBlockGrass& block = *m_block;
    const CClimateZone* climate = CClimateZone::GetInstance();
    zone = climate ? climate->GetClimateZone(corner.x, corner.z) : 0;
    const CVegetationSet& set = GetVegetationSet(zone);
    generatorDraws = 0;
    // Until the set's models are ready only zone and generatorDraws change; the cell coordinates
    // and the block keep their earlier values.
    if (!set.AreModelsReady())
        return 0;
    x = cellX;
    z = cellZ;
    const float centreHeight = GetTerrainHeight(CVector3f(corner.x + 4.0f, 0.0f, corner.z + 4.0f));
    const float low[3] = {corner.x - kMargin, centreHeight - 4.0f, corner.z - kMargin};
    const float high[3] = {corner.x + kCellSize + kMargin, centreHeight + 4.0f, corner.z + kCellSize + kMargin};
    std::copy(low, low + 3, block.box);
    std::copy(high, high + 3, block.box + 3);
    std::fill(block.passCounts, block.passCounts + 4, int16_t(0));
    block.world = CMatrix4f();
    // The origin is the low corner of the margin, 16 m under the centre height, so the packed
    // bytes unpack to offsets that are not negative.
    block.world.SetTranslation(CVector3f(low[0], centreHeight - 16.0f, low[2]));
    block.GetMaterial().SetTexture(0, nullptr);

    const std::vector<SGrassType>& types = set.GetGrassTypes();
    const int32_t blades = std::max<int32_t>(1, GetVegetationDetail().grassBlades);
    const float spacing = kCellSize / float(blades);
    // Seeding from the corner makes the same cell grow the same grass each time it is built from
    // the same data. A corner at x 8, z 16 gives 6960 + 1848 = 8808.
    CGrassRandom random(uint32_t(int32_t(435.0f * corner.z + 231.0f * corner.x)));
    uint32_t written = 0;
    int32_t triangles = 0;
    for (int pass = 0; pass < 4; ++pass)
    {
        for (int32_t row = 0; row < blades; ++row)
        {
            const float rowZ = corner.z + float(row) * spacing;
            // Each pass takes every fourth column, starting at a shifted one: pass 0 starts at 0,
            // 2, 1, 3 in rows 0 to 3. The next pass moves each start by one, so the four passes
            // together visit each spot exactly once and each alone is spread over the whole cell.
            const int32_t first = (pass + 2 * row + ((row % 4) > 1 ? 1 : 0)) % 4;
            for (int32_t column = first; column < blades; column += 4)
            {
                // Maps a draw to -1..1, which moves the spot by up to a quarter of the spacing.
                // Both draws come before the tests below, so rejected spots use them too.
                const float jx = 2.0f * float(random.Next()) / 32767.0f - 1.0f;
                const float jz = 2.0f * float(random.Next()) / 32767.0f - 1.0f;
                CVector3f spot(corner.x + float(column) * spacing + jx * spacing / 4.0f, 0.0f,
                               rowZ + jz * spacing / 4.0f);
                if (types.empty())
                    continue;
                const CVector3f normal = GetTerrainNormal(spot);
                const float sx = std::fabs(std::sin(normal.x)), sz = std::fabs(std::sin(normal.z));
                // The larger and smaller tilt of the ground along x and z. A type grows only where
                // the larger is within its maximum and the smaller reaches its minimum.
                const float steep = std::max(sx, sz), gentle = std::min(sx, sz);
                const STerrainMaterial* material = GetTerrainMaterial(spot);
                const SVegetationGroup* group = material ? set.FindGroup(material->vegetationSet) : nullptr;
                const int32_t typeCount = int32_t(types.size());
                int32_t chosen = -1;
                if (typeCount == 1)
                {
                    // With a single type the slope limits are not tested and no number is drawn;
                    // ground without a group gets nothing.
                    chosen = group ? group->grassSelector[0] : -1;
                }
                else
                {
                    // Starts at a random selector slot and steps on from it, so the first suitable
                    // type wins and typeCount tries go once round. Without a group the number is
                    // still drawn but nothing is chosen.
                    int32_t k = int32_t(random.Next() % uint32_t(typeCount));
                    for (int32_t tries = 0; group && tries < typeCount; ++tries)
                    {
                        k = (k + 1) % typeCount;
                        const int32_t entry = group->grassSelector[size_t(k % SVegetationGroup::kSelectorSize)];
                        if (entry < 0 || entry >= typeCount || types[size_t(entry)].maxGrowthAngle < steep ||
                            types[size_t(entry)].minGrowthAngle > gentle)
                            continue;
                        chosen = entry;
                        break;
                    }
                }
                if (chosen < 0 || chosen >= typeCount)
                    continue;
                const SGrassType& type = types[size_t(chosen)];
                if (GetTerrainHeight(spot) <= kWaterLevel || type.vertexCount < 3)
                    continue;
                // The atlas is set only once a spot really grows, so a bare cell keeps its null
                // texture.
                if (!block.GetMaterial().GetTexture(0) && climate)
                    block.GetMaterial().SetTexture(0, climate->GetGrassAtlas());
                const float scale = type.scaleRangeBegin +
                                    (type.scaleRangeEnd - type.scaleRangeBegin) * float(random.Next()) / 32767.0f;
                const float width = type.width * scale;
                const float height = type.height * scale;
                // Each pass has its own band of values: 200..255 for the first, then 144..199,
                // 88..143 and 32..87, with a random place inside it per spot.
                const uint8_t passByte = uint8_t(200 - 56 * pass + int32_t(random.Next() % 56u));
                const float f = type.terrainSlopeInfluence;
                // Blends straight up with the ground normal: an influence of 0 keeps the blade
                // upright, 1 tilts it along the normal. Only the sideways parts are used; the
                // height is added in full further down.
                const CVector3f lean(f * normal.x, (1.0f - f) + f * normal.y, f * normal.z);
                const float leanLength = std::sqrt(lean.LengthSquared());
                const float lx = leanLength > 0.0f ? lean.x / leanLength : 0.0f;
                const float lz = leanLength > 0.0f ? lean.z / leanLength : 0.0f;
                for (int blade = 0; blade < NGraphicsEngine::CRenderBlockGrass::kBladesPerSpot; ++blade)
                {
                    // A random turn plus a third of a circle per blade. It is drawn before the
                    // capacity test, so a full buffer does not change the sequence of numbers.
                    const float t = 6.2831855f * (2.0f * float(random.Next()) / 32767.0f - 1.0f) +
                                    float(blade) * (6.2831855f / 3.0f);
                    if (written + NGraphicsEngine::CRenderBlockGrass::kVerticesPerBlade > capacity)
                        continue;
                    triangles += NGraphicsEngine::CRenderBlockGrass::kTrianglesPerBlade;
                    const float ct = std::cos(t), st = std::sin(t);
                    for (int v = 0; v < NGraphicsEngine::CRenderBlockGrass::kVerticesPerBlade; ++v)
                    {
                        // A three-vertex shape repeats its last vertex: the
                        // quad's second triangle folds away.
                        const SGrassVertex& shape = type.vertices[size_t(std::min<int>(v, type.vertexCount - 1))];
                        const float h = shape.heightFactor, d = shape.side;
                        // The side offset runs along the blade's direction and the spread at right
                        // angles to it, growing with height. The terrain is then sampled under
                        // each vertex, so a wide blade follows a slope instead of floating at one
                        // edge.
                        const float footX = spot.x + d * width * ct + h * height * type.spreadFactor * st;
                        const float footZ = spot.z - d * width * st + h * height * type.spreadFactor * ct;
                        const float ground = GetTerrainHeight(CVector3f(footX, 0.0f, footZ)) + 0.05f;
                        // Keeps the packed position inside 0..255. A vertex beyond the margin
                        // would otherwise wrap to the opposite side of the cell.
                        const float vx = std::clamp(footX + h * height * lx, low[0], high[0]);
                        const float vz = std::clamp(footZ + h * height * lz, low[2], high[2]);
                        const float vy =
                            std::clamp(ground + h * height, centreHeight - 8.0f, centreHeight + 8.0f);
                        uint8_t* p = out + size_t(written) * NGraphicsEngine::CRenderBlockGrass::kStride;
                        p[0] = GrassByte((vx - low[0]) * kGrassXzScale);
                        p[1] = GrassByte((vy - centreHeight) * kGrassYScale + 127.0f);
                        p[2] = GrassByte((vz - low[2]) * kGrassXzScale);
                        p[3] = 255;
                        p[4] = uint8_t(shape.u);
                        p[5] = uint8_t(shape.v);
                        p[6] = passByte;
                        p[7] = GrassByte(type.sway * h);
                        // Scaled by the height factor, so a vertex with factor 0 gets no sway and
                        // the foot stays planted.
                        p[8] = GrassByte(128.0f - float(int32_t(-127.0f * normal.x)));
                        // Maps a component from -1..1 to 1..255 with 0 at 128: for example 0.5
                        // gives 128 + 63 = 191.
                        p[9] = GrassByte(128.0f - float(int32_t(-127.0f * normal.y)));
                        p[10] = GrassByte(128.0f - float(int32_t(-127.0f * normal.z)));
                        p[11] = GrassByte((ground - centreHeight) * kGrassYScale + 127.0f);
                        ++written;
                    }
                }
            }
        }
        // A running total, so the last entry is the whole cell. It must fit 16 signed bits, which
        // six triangles per spot do up to 73 blades per side.
        block.passCounts[pass] = int16_t(triangles);
    }
    generatorDraws = random.draws;
    return written;
}

void CVegetationGrassPatch::Create(int32_t cellX, int32_t cellZ, const CVector3f& corner)
{
    const int32_t blades = GetVegetationDetail().grassBlades;
    const uint32_t capacity = uint32_t(12 * blades * blades);
    NGraphicsEngine::CRenderBlockGrass::CRenderBlockGrassType* type = NGraphicsEngine::GetGrassRenderBlockType();
    NGraphicsEngine::SVertexBufferResource* vertices = type ? type->GetVertices() : nullptr;
    void* data = nullptr;
    // Locks only this cell's slot, leaving the other cells' vertices alone.
    if (vertices && vertices->Buffer() &&
        vertices->Buffer()->Lock(uint32_t(m_block->firstVertex) * NGraphicsEngine::CRenderBlockGrass::kStride,
                                 capacity * NGraphicsEngine::CRenderBlockGrass::kStride, &data,
                                 0) != NPlatform::D3D_OK)
        data = nullptr;
    if (data)
    {
        Build(cellX, cellZ, corner, static_cast<uint8_t*>(data), capacity);
        vertices->Buffer()->Unlock();
        return;
    }
    // Without a buffer the blades are still grown, so the cell's counts
    // stand; they just have nowhere to be drawn from.
    static std::vector<uint8_t> scratch;
    scratch.resize(size_t(capacity) * NGraphicsEngine::CRenderBlockGrass::kStride);
    Build(cellX, cellZ, corner, scratch.data(), capacity);
    // The buffer exists but could not be locked, so the slot does not hold what was just grown.
    // Zero counts keep it from being drawn.
    if (vertices && vertices->Buffer())
        std::fill(m_block->passCounts, m_block->passCounts + 4, int16_t(0));
}

// Returns true only when the instance was queued. The last count is the cell's total, so an empty
// cell is dropped before the visibility test.
bool CVegetationGrassPatch::Draw(const NGraphicsEngine::CCamera& camera)
{
    const NGraphicsEngine::CRenderBlockGrass& block = *m_block;
    if (block.passCounts[3] <= 0 || !m_instance || !camera.IsAABBVisible(block.box))
        return false;
    float centre[3];
    block.BoxCentre(centre);
    const CVector3f eye = camera.world.GetTranslation();
    const float dx = eye.x - centre[0], dy = eye.y - centre[1], dz = eye.z - centre[2];
    // Cells more than about 60 m away are skipped, with the box radius added in squares as in
    // ChooseLevel.
    if (dx * dx + dy * dy + dz * dz > block.BoxRadiusSquared() + 3600.0f)
        return false;
    NGraphicsEngine::CRenderPass* pass = GetVegetationPasses().grass;
    if (!pass)
        return false;
    pass->AddInstanceToPass(m_instance);
    return true;
}
