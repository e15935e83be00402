/*
 * Turns the screen's elements into render instances, frame by frame. BeginFrame empties the
 * element list and rewinds the pools, Append collects elements, and DrawElements lets each visible
 * one fill an entry of the first pool and hands its instance to the pass of its layer.
 * SetTransform has to come before DrawElements, because an entry copies the transform when it is
 * acquired. Elements and pools are held as plain pointers and are not owned here.
 */
#include "Game/Equipment/Item/TervokMate/GpsDisplay.h"

#include "Base/Scalar.h"
#include "Base/VertexPacking.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/RenderBlockTervokMateDisplay.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kLayerDepth = 0.0005f;
// A triangle clipped by four edges keeps at most seven vertices.
constexpr uint32_t kMaxClipped = 9;

NGraphicsEngine::CTextureManager::TexturePtr FindTexture(const char* name)
{
    NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance();
    return textures ? textures->GetTexture(name) : nullptr;
}
} // namespace

// The instance keeps the address of this entry's data and block, so an entry must stay where it
// was built; the pool therefore holds entries by pointer.
SDisplayPoolEntry::SDisplayPoolEntry()
    : block(std::make_unique<NGraphicsEngine::CRenderBlockTervokMateDisplay>())
{
    instance = NGraphicsEngine::CRenderBlockInstance::Create();
    if (instance)
    {
        instance->SetRenderData(&data);
        instance->SetRenderBlock(block.get());
    }
}

SDisplayPoolEntry::~SDisplayPoolEntry()
{
    // The data member dies with the entry, so the instance is detached from it before its release
    // is queued.
    if (instance)
    {
        // The frame end frees it once no draw list names it.
        instance->SetRenderData(nullptr);
        NGraphicsEngine::QueueInstanceRelease(instance);
    }
}

CRenderBlockPool::CRenderBlockPool() = default;

CRenderBlockPool::~CRenderBlockPool() = default;

// Builds all 512 entries up front, so that drawing only has to hand them out. A second call
// discards the old entries and starts again.
void CRenderBlockPool::Create(float d0, float d1, float d2, float d3)
{
    m_entries.clear();
    m_used = 0;
    m_entries.reserve(kCapacity);
    const auto white = FindTexture("white_dummy.dds");
    for (int32_t i = 0; i < kCapacity; ++i)
    {
        auto entry = std::make_unique<SDisplayPoolEntry>();
        entry->data.world[0] = CMatrix4f();
        entry->data.world[1] = CMatrix4f();
        entry->data.previousWorld = CMatrix4f();
        NGraphicsEngine::CRenderBlockTervokMateDisplay& block = *entry->block;
        block.ReserveVertices(kVerticesPerEntry);
        block.aspect = d0;
        block.offsetX = d1;
        block.offsetY = d2;
        block.scaleX = d3;
        block.scaleY = d3;
        if (white)
            block.GetMaterial().SetTexture(0, white);
        m_entries.push_back(std::move(entry));
    }
}

SDisplayPoolEntry* CRenderBlockPool::Acquire()
{
    // The second test covers a pool that Create has not filled yet.
    if (m_used >= kCapacity || size_t(m_used) >= m_entries.size())
        return nullptr;
    SDisplayPoolEntry* entry = m_entries[size_t(m_used++)].get();
    // The two world slots alternate by frame. In frame 7 the parity is 1: the transform goes to
    // world[1], and previousWorld takes world[0], which frame 6 wrote if the entry was in use
    // then.
    const uint32_t parity = NGraphicsEngine::GetGraphicsFrameCounter() & 1u;
    entry->data.previousWorld = entry->data.world[1 - parity];
    entry->data.world[parity] = m_transform;
    return entry;
}

CImageQuad::CImageQuad() { UpdateGeometry(); }

void CImageQuad::LoadTexture(const char* fileName, bool invert)
{
    if (!fileName)
        return;
    texture = FindTexture(fileName);
    textureSet = 1;
    invertTextureY = invert ? 1 : 0;
}

void CImageQuad::SetPosition(float x, float y)
{
    position = CVector2f(x, y);
    UpdateGeometry();
}

// Sine and cosine are stored, so moving or resizing a turned quad needs no new trigonometry. With
// y upward, a positive angle turns the quad clockwise.
void CImageQuad::SetRotation(float angle)
{
    sine = std::sin(angle);
    cosine = std::cos(angle);
    UpdateGeometry();
}

void CImageQuad::SetOffset(float x, float y)
{
    offset = CVector2f(x, y);
    UpdateGeometry();
}

void CImageQuad::SetSize(float w, float h)
{
    width = w;
    height = h;
    UpdateGeometry();
}

// Corners are offset first, then rotated about the origin, then moved to the position. The offset
// thus chooses the pivot: minus half the size makes the quad turn about its centre. Each setter
// calls this; code that writes the fields directly has to call it too.
void CImageQuad::UpdateGeometry()
{
    const CVector2f local[4] = {{0.0f, 0.0f}, {width, 0.0f}, {width, height}, {0.0f, height}};
    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        const float x = local[i].x + offset.x;
        const float y = local[i].y + offset.y;
        corners[i] = CVector2f(x * cosine + y * sine + position.x, -x * sine + y * cosine + position.y);
        minX = i == 0 ? corners[i].x : std::min(minX, corners[i].x);
        maxX = i == 0 ? corners[i].x : std::max(maxX, corners[i].x);
        minY = i == 0 ? corners[i].y : std::min(minY, corners[i].y);
        maxY = i == 0 ? corners[i].y : std::max(maxY, corners[i].y);
    }
    // Tests the bounding box, so a rotated quad can count as on screen when only its box touches
    // the unit square.
    onScreen = minX <= 1.0f && maxX >= 0.0f && minY <= 1.0f && maxY >= 0.0f ? 1 : 0;
}

void CImageQuad::Animate(float dt)
{
    if (pulsing)
    {
        // The absolute sine has a period of pi, so a pulse speed of 1 gives one full pulse a
        // second.
        pulsePhase += dt * pulseSpeed * kPiF;
        colour[3] = std::fabs(std::sin(pulsePhase));
    }
    // With no fade under way the pulse's alpha stands; during a fade the last line overwrites it.
    if (fadeValue == fadeTarget)
        return;
    if (fadeTarget > fadeValue)
        fadeValue += fadeRate * dt;
    if (fadeTarget < fadeValue)
        fadeValue -= fadeRate * dt;
    // Steps rarely land exactly on the target, so a remainder below twice dt, 0.04 at a dt of
    // 0.02, snaps to it and lets the equality test above end the fade.
    if (std::fabs(fadeValue - fadeTarget) < 2.0f * dt)
        fadeValue = fadeTarget;
    colour[3] = fadeValue;
}

// Walks the edges p to q, keeping each p on the inner side and adding a vertex wherever an edge
// crosses the line. Input and output must be separate arrays, since p and q are still read after
// output has been written.
uint32_t CImageQuad::ClipPolygonToPlane(const SVertex* in, uint32_t count, float a, float b, float d,
                                        SVertex* out)
{
    uint32_t written = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SVertex& p = in[i];
        const SVertex& q = in[(i + 1) % count];
        const float dp = a * p.x + b * p.y + d;
        const float dq = a * q.x + b * q.y + d;
        if (dp >= 0.0f)
            out[written++] = p;
        if ((dp >= 0.0f) != (dq >= 0.0f))
        {
            // The signs differ here, so the divisor cannot be zero. Distances 0.25 and -0.75 give
            // t = 0.25, a quarter of the way from p to q.
            const float t = dp / (dp - dq);
            // Depth and colour are copied from p without interpolation, which is enough because
            // Draw gives all corners the same values.
            SVertex crossing = p;
            crossing.x = p.x + (q.x - p.x) * t;
            crossing.y = p.y + (q.y - p.y) * t;
            crossing.u = p.u + (q.u - p.u) * t;
            crossing.v = p.v + (q.v - p.v) * t;
            out[written++] = crossing;
        }
    }
    return written;
}

uint32_t CImageQuad::EmitClippedTriangle(const SVertex triangle[3], SVertex* out) const
{
    SVertex polygon[kMaxClipped];
    SVertex scratch[kMaxClipped];
    uint32_t count = 3;
    std::memcpy(polygon, triangle, sizeof(SVertex) * 3);
    if (clip)
    {
        // x >= 0, y <= 1, x <= 1, y >= 0.
        static constexpr float kEdges[4][3] = {{1, 0, 0}, {0, -1, 1}, {-1, 0, 1}, {0, 1, 0}};
        for (const auto& edge : kEdges)
        {
            count = ClipPolygonToPlane(polygon, count, edge[0], edge[1], edge[2], scratch);
            std::memcpy(polygon, scratch, sizeof(SVertex) * count);
            if (count == 0)
                break;
        }
    }
    // Fewer than three vertices enclose no area.
    if (count < 3)
        return 0;
    uint32_t written = 0;
    // Five vertices 0 to 4 become the triangles 0-1-2, 0-2-3 and 0-3-4, nine vertices written. The
    // fan relies on the polygon being convex, which clipping a triangle preserves.
    for (uint32_t i = 1; i + 1 < count; ++i)
    {
        out[written++] = polygon[0];
        out[written++] = polygon[i];
        out[written++] = polygon[i + 1];
    }
    return written;
}

SDisplayPoolEntry* CImageQuad::Draw(CRenderBlockPool& pool)
{
    if (!visible)
        return nullptr;
    // The entry is used up even if clipping then leaves nothing; it is returned with a primitive
    // count of zero.
    SDisplayPoolEntry* entry = pool.Acquire();
    if (!entry)
        return nullptr;
    NGraphicsEngine::CRenderBlockTervokMateDisplay& block = *entry->block;
    if (textureSet)
        block.GetMaterial().SetTexture(0, texture);
    block.offsetZ = float(layer) * kLayerDepth;
    const float packed = PackUnitFloatsTo6Bit(SaturateF(colour[0]), SaturateF(colour[1]),
                                              SaturateF(colour[2]), SaturateF(colour[3]));
    static constexpr float kU[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    static constexpr float kV[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    SVertex quad[4];
    for (int i = 0; i < 4; ++i)
        quad[i] = {corners[i].x, corners[i].y, 0.0f, packed, kU[i], invertTextureY ? 1.0f - kV[i] : kV[i]};
    const SVertex first[3] = {quad[0], quad[1], quad[2]};
    const SVertex second[3] = {quad[0], quad[2], quad[3]};
    // Each clipped triangle has at most seven vertices, hence five fan triangles or 15 vertices;
    // both together need 30 of the 48.
    SVertex vertices[CRenderBlockPool::kVerticesPerEntry];
    uint32_t count = EmitClippedTriangle(first, vertices);
    count += EmitClippedTriangle(second, vertices + count);
    // Cleared before the lock, so a failed lock draws nothing instead of the triangles left from
    // an earlier use.
    block.primitiveCount = 0;
    if (void* locked = block.LockVertexBuffer())
    {
        std::memcpy(locked, vertices, sizeof(SVertex) * count);
        block.UnlockVertexBuffer();
        block.primitiveCount = count / 3;
    }
    return entry;
}

void SGpsDisplay::Init()
{
    elements.clear();
    pools.clear();
    elements.reserve(kMaxElements);
    pools.reserve(10);
    mapSize = 128.0f;
    mapSize4 = 512.0f;
}

void SGpsDisplay::CreateLayerPasses(NGraphicsEngine::IRenderEngine& engine,
                                    NGraphicsEngine::IRenderPass* parent)
{
    parentPass = parent;
    for (NGraphicsEngine::CRenderPass*& pass : layerPasses)
    {
        pass = engine.CreateRenderPass(kPassId, false);
        pass->SetState(0, 1);
        pass->SetEnabled(true);
        if (parent)
            parent->AddChildPass(pass);
    }
}

void SGpsDisplay::DestroyLayerPasses(NGraphicsEngine::IRenderEngine& engine)
{
    // At shutdown the hand-held pass may have gone before the device.
    const bool parentAlive = engine.HasPass(parentPass);
    for (NGraphicsEngine::CRenderPass*& pass : layerPasses)
    {
        // A pass the engine no longer holds is only forgotten, not destroyed a second time.
        if (!engine.HasPass(pass))
        {
            pass = nullptr;
            continue;
        }
        // Unhooked first, so that the parent does not keep a child that is about to be destroyed.
        if (parentAlive)
            parentPass->RemoveChildPass(pass);
        engine.DestroyRenderPass(pass);
        pass = nullptr;
    }
    parentPass = nullptr;
}

void SGpsDisplay::BeginFrame()
{
    elements.clear();
    for (CRenderBlockPool* pool : pools)
        pool->Reset();
}

void SGpsDisplay::SetTransform(const CMatrix4f& transform)
{
    for (CRenderBlockPool* pool : pools)
        pool->SetTransform(transform);
}

// The pointer is borrowed and has to stay valid until DrawElements has run.
bool SGpsDisplay::Append(IDisplayElement* element)
{
    if (!element || elements.size() >= kMaxElements)
        return false;
    elements.push_back(element);
    return true;
}

void SGpsDisplay::DrawElements()
{
    if (pools.empty())
        return;
    CRenderBlockPool& pool = *pools.front();
    for (IDisplayElement* element : elements)
    {
        // Skipping here saves a pool entry for elements that would show nothing.
        if (!element->IsVisible())
            continue;
        SDisplayPoolEntry* entry = element->Draw(pool);
        const uint16_t layer = element->GetLayer();
        // An element with a layer of 7 or more takes an entry but reaches no pass.
        if (entry && entry->instance && layer < kLayerCount && layerPasses[layer])
            layerPasses[layer]->AddInstanceToPass(entry->instance);
    }
}

CVector2f SGpsDisplay::WorldToScreen(float x, float z) const
{
    // World coordinates from -16384 to 16384 map to 0 to 8191, so x = 0 gives 4095.5. With mapLeft
    // 4031.5 and mapSize 128 that is 0.5 on the screen.
    const float mapX = (x + 16384.0f) / 32768.0f * 8191.0f;
    const float mapZ = (z + 16384.0f) / 32768.0f * 8191.0f;
    // Written as a negation so that a NaN size is caught along with zero and negative ones.
    if (!(mapSize > 0.0f))
        return CVector2f(0.0f, 0.0f);
    // The vertical axis is flipped: mapTop itself lands at 1 and mapTop + mapSize at 0. Nothing is
    // clamped, so positions outside the window fall outside 0 to 1.
    return CVector2f((mapX - mapLeft) / mapSize, 1.0f - (mapZ - mapTop) / mapSize);
}
