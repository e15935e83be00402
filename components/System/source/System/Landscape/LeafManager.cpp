/*
 * Sheds leaves from vegetation models, carries them on the wind and draws them as textured quads.
 * The manager holds a fixed pool of leaf records whose first m_activeCount entries are live. Spawn
 * fills the next free record; Update moves the live ones, removes the finished ones, writes four
 * vertices per leaf into the render block's next buffer and adds the block's instance to the
 * opaque vegetation pass. When the pass is drawn, the block type's Bind sets the shared state and
 * the block's Draw issues the quads.
 */
#include "System/Landscape/LeafManager.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/Geometry.h"
#include "Base/Lcg.h"
#include "Graphics/LightManager.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/VegetationModel.h"
#include "System/Landscape/VegetationSet.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace NGraphicsEngine
{
namespace NLeafBlockDetail
{
// The first type constructed sets this pointer and its own destructor clears it; blocks find their
// type and shaders through it.
CRenderBlockLeaves::CRenderBlockLeavesType* g_leavesType = nullptr;
// Shared by all leaf blocks and filled by the first one made while a render device exists.
SIndexBufferResource* g_leafIndices = nullptr;
} // namespace NLeafBlockDetail

using namespace NLeafBlockDetail;

CRenderBlockLeaves::CRenderBlockLeavesType* GetLeavesRenderBlockType() { return g_leavesType; }

CRenderBlockLeaves::CRenderBlockLeavesType::CRenderBlockLeavesType() : CRenderBlockType("Leaves")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("Landscape\\Leaves");
        pixelShader = shaders->GetFragmentShader("Landscape\\Leaves");
    }
    using namespace NPlatform;
    // Position, colour and texture coordinate must match what WriteVertices lays down at bytes 0,
    // 12 and 16 of each vertex.
    const SVertexElementCompact elements[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 4, D3DDECLUSAGE_COLOR, 0},
                                              {0, 2, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    if (GetRenderDevice())
        declaration = CreateVertexDeclaration(elements, 3);
    if (CTextureManager* textures = CTextureManager::GetInstance())
        texture = textures->GetTexture("leaves_dif.dds");
    if (!g_leavesType)
        g_leavesType = this;
}

CRenderBlockLeaves::CRenderBlockLeavesType::~CRenderBlockLeavesType()
{
    FreeGpuResource(declaration);
    // A second type may exist without being the shared one; its end must not clear the pointer.
    if (g_leavesType == this)
        g_leavesType = nullptr;
}

IRenderBlock* CRenderBlockLeaves::CRenderBlockLeavesType::CreateRenderBlock() { return new CRenderBlockLeaves(); }

void CRenderBlockLeaves::CRenderBlockLeavesType::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device)
        return;
    using namespace NPlatform;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetBlendFactors(dc, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE);
    // NVIDIA adapters with alpha to coverage leave the test to that path.
    if (!(GetAdapterVendor() == kVendorNvidia && dc->alphaToCoverage))
    {
        SetAlphaTestEnable(dc, true);
        // Texels with an alpha of 16 or more out of 255 pass, 15 and below are dropped.
        SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 16);
    }
    // A tumbling leaf is a single flat quad, so both of its sides have to be drawn.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetSamplerAddress(dc, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
                      texture && texture->IsGammaCorrected() ? 1 : 0);
    SetSamplerFilter(dc, 0, 0.0f, 3, 2);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    SetVertexDeclaration(dc, declaration);
    if (texture)
        texture->Bind(dc, 0);
    // The matrix fills vertex constants 0 to 3 and the three sun rows follow at 4 to 6; the vertex
    // shader depends on these places.
    device->SetVertexShaderConstantF(0, &context.viewProjection.m[0][0], 4);
    const CLightManager* lights = CLightManager::GetInstance();
    const SLight sun = lights ? lights->GetSun() : SLight();
    // Fades the sun's light as the sun gets low. A direction with y of -0.85 or less gives the
    // full 1, a level one gives 0.15, and from y = 0.15 upwards the light is gone.
    const float f = std::clamp(0.15f - sun.direction.y, 0.0f, 1.0f);
    const float constants[3][4] = {{sun.colour0[0], sun.colour0[1], sun.colour0[2], 1.0f},
                                   {sun.lightColour[0] * f, sun.lightColour[1] * f, sun.lightColour[2] * f, 1.0f},
                                   {-sun.direction.x, -sun.direction.y, -sun.direction.z, 0.0f}};
    device->SetVertexShaderConstantF(4, &constants[0][0], 3);
}

CRenderBlockLeaves::CRenderBlockLeaves()
{
    // Without a device the block has no buffers, and both LockNextBuffer and Draw then do nothing.
    if (!GetRenderDevice())
        return;
    for (SVertexBufferResource*& buffer : m_buffers)
    {
        buffer = CreateVertexBuffer(NPlatform::D3DPOOL_DEFAULT, int32_t(kStride), int32_t(kMaxLeaves * 4),
                                    NPlatform::D3DUSAGE_DYNAMIC | NPlatform::D3DUSAGE_WRITEONLY, nullptr);
        if (buffer)
            buffer->usage = NPlatform::D3DUSAGE_DYNAMIC;
    }
    if (!g_leafIndices)
    {
        std::vector<uint16_t> indices(size_t(kMaxLeaves) * 6);
        static constexpr uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
        // Each quad becomes two triangles over its own four vertices: quad 2 gets 8, 9, 10 and 8,
        // 10, 11. The indices are 16 bits wide, so kMaxLeaves must not exceed 16384.
        for (uint32_t q = 0; q < kMaxLeaves; ++q)
            for (int k = 0; k < 6; ++k)
                indices[size_t(q) * 6 + size_t(k)] = uint16_t(4 * q + kQuad[k]);
        g_leafIndices = CreateIndexBuffer(int32_t(indices.size()), indices.data());
    }
}

CRenderBlockLeaves::~CRenderBlockLeaves()
{
    // The index buffer is left alone because other leaf blocks share it.
    for (SVertexBufferResource*& buffer : m_buffers)
        ReleaseGpuResource(buffer);
}

IRenderBlockType* CRenderBlockLeaves::GetType() const { return g_leavesType; }

// Steps through three buffers in turn, and discards the old contents so that the lock need not
// wait for the graphics card to finish with them. Null means there is no buffer or the lock
// failed; Update then draws no leaves that frame. A non-null result must be followed by
// UnlockBuffer before the next lock, because both use m_current.
void* CRenderBlockLeaves::LockNextBuffer()
{
    m_current = (m_current + 1) % 3;
    SVertexBufferResource* buffer = m_buffers[m_current];
    if (!buffer || !buffer->Buffer())
        return nullptr;
    void* data = nullptr;
    return buffer->Buffer()->Lock(0, 0, &data, NPlatform::D3DLOCK_DISCARD) == NPlatform::D3D_OK ? data : nullptr;
}

void CRenderBlockLeaves::UnlockBuffer()
{
    if (SVertexBufferResource* buffer = m_buffers[m_current]; buffer && buffer->Buffer())
        buffer->Buffer()->Unlock();
}

void CRenderBlockLeaves::Draw(SPassContext& context, CRenderBlockInstance&)
{
    SDeviceContext* dc = context.deviceContext;
    SVertexBufferResource* buffer = m_buffers[m_current];
    if (!dc || !dc->device || !buffer || !g_leafIndices || vertexCount < 4 || !g_leavesType ||
        !g_leavesType->vertexShader || !g_leavesType->pixelShader)
        return;
    // The frame's own buffer: stream 0 still holds whatever drew last.
    dc->device->SetStreamSource(0, buffer->Buffer(), 0, kStride);
    // The stream was set on the device directly, so the context's record of it is brought into
    // line by hand.
    dc->stream0BaseVertex = 0;
    // Two triangles for every four vertices: 12 vertices are 3 leaves and 6 triangles.
    DrawIndexed(dc, g_leafIndices, NPlatform::D3DPT_TRIANGLELIST, 0, int32_t(vertexCount / 4 * 2), buffer);
}
} // namespace NGraphicsEngine

namespace NLeafManagerDetail
{
CVector3f LeafRow(const CMatrix4f& m, int row) { return CVector3f(m.m[row][0], m.m[row][1], m.m[row][2]); }

float LeafDistanceSquared(const CVector3f& a, const CVector3f& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
} // namespace NLeafManagerDetail

using namespace NLeafManagerDetail;

CLeafManager::CLeafManager()
{
    // The records are allocated once; spawning reuses them and removal swaps pointers, so neither
    // allocates during play.
    for (std::unique_ptr<SLeaf>& leaf : m_leaves)
        leaf = std::make_unique<SLeaf>();
    using namespace NGraphicsEngine;
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (!GetLeavesRenderBlockType())
    {
        auto kind = std::make_unique<CRenderBlockLeaves::CRenderBlockLeavesType>();
        // The type's constructor has already set the shared pointer, so someone must own the
        // object: the engine when it can register it, otherwise this manager.
        if (engine && CRenderBlockFactory::GetInstance())
            engine->RegisterRenderBlockType(std::move(kind));
        else
            m_ownKind = std::move(kind);
    }
    m_block = std::make_unique<CRenderBlockLeaves>();
    m_instanceData = std::make_shared<SRenderInstanceData>();
    m_instance = CRenderBlockInstance::Create();
    if (m_instance)
    {
        // The instance is given plain pointers, so the block and the data must outlive its use.
        // That is why the destructor queues the instance's release first and then hands both to
        // the engine's release queues. Without an engine the members free them.
        m_instance->SetRenderBlock(m_block.get());
        m_instance->SetRenderData(m_instanceData.get());
    }
}

CLeafManager::~CLeafManager()
{
    using namespace NGraphicsEngine;
    if (m_instance)
        QueueInstanceRelease(m_instance);
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
    {
        engine->QueueRenderBlockRelease(m_block.release());
        std::shared_ptr<void> held = std::move(m_instanceData);
        engine->QueueSharedRelease(held);
    }
}

int32_t CLeafManager::NextValue()
{
    return int32_t(LcgDraw(m_seed));
}

// Maps a draw of 0 to -1 and one of 32767 to 1.
float CLeafManager::NextSignedFloat() { return float(NextValue()) / 32767.0f * 2.0f - 1.0f; }

// One call adds at most one leaf, and the spawn rate works out as leaves per second for a tree
// that calls this once a frame. The leaf keeps a pointer to the tree's leaf type, which must stay
// valid as long as the leaf is live.
void CLeafManager::Spawn(const CVegetationModel& tree, const CVector3f& camera)
{
    const SLeafType* type = tree.GetLeafType();
    if (!type || m_activeCount >= kMaxLeaves)
        return;
    const Base::CClock* clock = Base::CClock::GetInstance();
    // At a wind strength of 10 Update sets m_spawnRate to 2, so at 60 frames a second about one
    // call in 30 passes. The huge rate while paused all but stops new leaves, and in still air the
    // test below lets none through.
    const float rate = !clock ? 60.0f : clock->IsPaused() ? 100000.0f : clock->GetFps();
    // So the rate counts leaves per second of game time, whatever the frame rate.
    if (rate * (float(NextValue()) / 32767.0f) >= m_spawnRate)
        return;
    CAABB box;
    tree.GetWorldBounds(box);
    const float hx = (box.max.x - box.min.x) * 0.5f;
    const float hz = (box.max.z - box.min.z) * 0.5f;
    const float a = NextSignedFloat();
    const float b = NextSignedFloat();
    const float c = NextSignedFloat();
    // The leaf starts in the middle half of the box sideways and in its upper half vertically. For
    // a tree 8 wide and 10 high that is up to 2 from the centre on each axis and up to 5 below the
    // top.
    const CVector3f position((box.min.x + box.max.x) * 0.5f + 0.5f * b * hx,
                             box.max.y - 0.5f * std::fabs(a) * (box.max.y - box.min.y),
                             (box.min.z + box.max.z) * 0.5f + 0.5f * c * hz);
    // Smaller leaves are given up nearer to the camera: a size of 0.1 reaches 30 units. Simulate
    // uses the same reach, so a leaf is not created where its first step would remove it.
    const float reach = 300.0f * type->size;
    if (!(LeafDistanceSquared(position, camera) < reach * reach))
        return;
    SLeaf& leaf = *m_leaves[size_t(m_activeCount)];
    leaf.type = type;
    leaf.lifetime = kLifetime;
    // Zero makes the first Simulate call check distance and floor.
    leaf.checkCountdown = 0;
    // The signed draws let leaves swing either way from any starting angle, and the fall speed
    // varies by a fifth around the type's weight, so leaves from one tree do not move in step.
    leaf.swingAngle = 2.0f * 3.1415927f * NextSignedFloat();
    leaf.swingRate = 1.5f * 3.1415927f * NextSignedFloat();
    leaf.spin = 1.0f + 8.0f * (float(NextValue()) / 32767.0f);
    leaf.fallSpeed = (1.0f + 0.2f * NextSignedFloat()) * type->weight;
    leaf.frame = CMatrix4f();
    leaf.frame.SetTranslation(position);
    // The floor is 3 below the tree's origin, not the real ground height, so a leaf may sink out
    // of sight before it is removed.
    leaf.floorHeight = tree.GetTransform().GetTranslation().y - 3.0f;
    ++m_activeCount;
}

// Moves one leaf by dt and returns false when it is finished: too far away, below its floor, or
// out of lifetime. The caller must then remove it.
bool CLeafManager::Simulate(SLeaf& leaf, const CVector3f& camera, float windStrength,
                            const CVector3f& windDirection, float dt) const
{
    const float size = leaf.type ? leaf.type->size : 0.0f;
    const CVector3f position = leaf.frame.GetTranslation();
    if (leaf.checkCountdown <= 0)
    {
        const float reach = 300.0f * size;
        if (LeafDistanceSquared(position, camera) > reach * reach || position.y < leaf.floorHeight)
            return false;
    }
    // Half the wind strength, capped at 10: a strength of 6 pushes at 3, one of 30 at 10. Only the
    // horizontal part of the wind direction is applied below.
    const float push = std::min(windStrength * 0.5f, 10.0f);
    const float s = leaf.swingAngle;
    const float k = leaf.spin;
    CMatrix4f turn;
    turn.SetRotationEuler(k * std::cos(1.2f * s + 0.2f) * dt, 0.4f * k * std::cos(0.6f * s) * dt,
                          0.3f * k * std::sin(-s) * dt);
    CMatrix4f turned;
    CMatrix4f::Multiply(turned, turn, leaf.frame);
    // Putting the old position back keeps the turn from shifting the leaf; all movement is added
    // in the next step.
    turned.SetTranslation(position);
    leaf.frame = turned;
    // The leaf slides along its own third axis, so its tumbling bends the path. A size of 0.1
    // glides at 0.8 units a second.
    const CVector3f glide = LeafRow(leaf.frame, 2);
    const float g = 8.0f * size * dt;
    leaf.frame.SetTranslation(CVector3f(position.x + g * glide.x + push * windDirection.x * dt,
                                        position.y + g * glide.y - leaf.fallSpeed * dt,
                                        position.z + g * glide.z + push * windDirection.z * dt));
    leaf.swingAngle += leaf.swingRate * dt;
    leaf.lifetime -= dt;
    if (leaf.lifetime <= 0.0f)
        return false;
    // Distance and floor are tested on every sixth step: the count goes from 0 to 5 after a test,
    // then falls by one a step until it is 0 again.
    if (--leaf.checkCountdown < 0)
        leaf.checkCountdown = 5;
    return true;
}

// Takes the index of a live leaf. The count is lowered first, so it then names the last live slot:
// removing 0 of 3 swaps slots 0 and 2 and leaves 2 live.
void CLeafManager::Remove(int32_t i)
{
    // The last one moves into the freed slot; the others keep theirs.
    --m_activeCount;
    if (i != m_activeCount)
        std::swap(m_leaves[size_t(i)], m_leaves[size_t(m_activeCount)]);
}

// Writes four vertices, so out needs room for four strides. The corners run around the quad in the
// order the index pattern expects. A leaf without a type has size 0 and collapses to a point.
void CLeafManager::WriteVertices(const SLeaf& leaf, uint8_t* out)
{
    const float half = 0.5f * (leaf.type ? leaf.type->size : 0.0f);
    const CVector3f a = LeafRow(leaf.frame, 0) * half;
    const CVector3f b = LeafRow(leaf.frame, 2) * half;
    const CVector3f p = leaf.frame.GetTranslation();
    static const float kNone[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float* rect = leaf.type ? leaf.type->texRect : kNone;
    const struct
    {
        float sa, sb;
        float u, v;
    } corners[4] = {{-1, -1, rect[0], rect[1]}, {1, -1, rect[2], rect[1]}, {1, 1, rect[2], rect[3]},
                    {-1, 1, rect[0], rect[3]}};
    for (const auto& corner : corners)
    {
        const float vertex[3] = {p.x + corner.sa * a.x + corner.sb * b.x, p.y + corner.sa * a.y + corner.sb * b.y,
                                 p.z + corner.sa * a.z + corner.sb * b.z};
        std::memcpy(out, vertex, 12);
        // All four colour bytes at 255 give opaque white.
        std::memset(out + 12, 255, 4);
        const float uv[2] = {corner.u, corner.v};
        std::memcpy(out + 16, uv, 8);
        out += NGraphicsEngine::CRenderBlockLeaves::kStride;
    }
}

void CLeafManager::Update(const CVector3f& camera)
{
    const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
    const float wind = landscape ? landscape->GetWindStrength() : 0.0f;
    const CVector3f direction = landscape ? landscape->GetWindDirection() : CVector3f(0.0f, 0.0f, 0.0f);
    // Stored for the Spawn calls that follow, so new leaves come at the rate of the wind last seen
    // here.
    m_spawnRate = wind * 0.2f;
    const float dt = Base::StepFrameTime(0.0f);
    for (int32_t i = 0; i < m_activeCount;)
    {
        if (!Simulate(*m_leaves[size_t(i)], camera, wind, direction, dt))
            Remove(i); // the swapped-in leaf waits for the next frame
        ++i;
    }
    // Tested after the simulation, so hidden leaves go on falling and expiring.
    if (m_activeCount == 0 || !m_block || !m_visible)
        return;
    auto* out = static_cast<uint8_t*>(m_block->LockNextBuffer());
    if (!out)
        return;
    // The buffer holds kMaxLeaves quads, and Spawn keeps the live count within that.
    for (int32_t i = 0; i < m_activeCount; ++i)
        WriteVertices(*m_leaves[size_t(i)], out + size_t(i) * 4 * NGraphicsEngine::CRenderBlockLeaves::kStride);
    m_block->UnlockBuffer();
    m_block->vertexCount = uint32_t(4 * m_activeCount);
    if (NGraphicsEngine::CRenderPass* pass = GetVegetationPasses().opaque; pass && m_instance)
    {
        pass->AddInstanceToPass(m_instance);
        if (drawnFrames++ == 0)
            DebugPrintf("CLeafManager: first leaves falling, %d drawn, wind strength %.1f\n", m_activeCount, wind);
    }
}
