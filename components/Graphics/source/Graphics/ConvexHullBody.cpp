/*
 * Builds a dynamic physics body from the vertices of a render model. The points of the blocks in
 * slot 0 are gathered into one list, read straight from their vertex buffers, and the physics
 * layer makes a convex hull of that list. A failure at one step ends the whole build with a null
 * result, so a body is never made from part of a model.
 */
#include "Graphics/ConvexHullBody.h"

#include "Base/Debug.h"
#include "Base/Matrix.h"
#include "Graphics/Model.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Render/RenderDevice.h"

#include <cstring>

namespace NModelSystem
{
namespace
{
constexpr float kHullMargin = 0.05f;
constexpr float kHullRestitution = 0.3f;
constexpr float kHullFriction = 0.5f;
// The hull's allowed penetration depth of 0.09 has no per-body setting in
// Bullet (its contact breaking threshold is world-wide), so it is not set.

// Reads the block's positions from its locked buffer, within its size.
bool ReadBlockPoints(NGraphicsEngine::CRenderBlock& block, const CMatrix4f* transform,
                     std::vector<NPlatform::SPhysicsVector>& points)
{
    NGraphicsEngine::SVertexBufferResource* resource = nullptr;
    uint32_t stride = 0;
    uint32_t offset = 0;
    if (!block.GetStream(0, resource, stride, offset) || !resource || !resource->Buffer())
    {
        DebugPrintf("CreateConvexHullBody: a block has no position stream\n");
        return false;
    }
    NPlatform::CBuffer* buffer = resource->Buffer();
    const uint32_t count = block.GetVertexCount();
    const uint64_t size = buffer->GetDesc().size;
    // The last vertex needs just its 12 position bytes, not a full stride: with offset 0, stride
    // 16 and 3 vertices the buffer must hold 2 * 16 + 12 = 44 bytes. The sum is done in 64 bits so
    // that large counts cannot wrap, and a count of 0 skips the test because count - 1 would.
    if (count > 0 && uint64_t(offset) + uint64_t(count - 1) * stride + 3 * sizeof(float) > size)
    {
        DebugPrintf("CreateConvexHullBody: a block's vertices run past its buffer\n");
        return false;
    }
    void* data = nullptr;
    if (buffer->Lock(0, 0, &data, NPlatform::D3DLOCK_READONLY) != NPlatform::D3D_OK || !data)
    {
        DebugPrintf("CreateConvexHullBody: a block's buffer cannot be locked\n");
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data) + offset;
    for (uint32_t i = 0; i < count; ++i)
    {
        float p[3];
        std::memcpy(p, bytes + uint64_t(i) * stride, sizeof(p));
        if (transform)
        {
            const auto& m = transform->m;
            // Row-vector product: each result component takes one column of the matrix. The
            // results go to x, y and z first because all three need the old p.
            const float x = p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0];
            const float y = p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1];
            const float z = p[0] * m[0][2] + p[1] * m[1][2] + p[2] * m[2][2];
            p[0] = x;
            p[1] = y;
            p[2] = z;
        }
        points.push_back({p[0], p[1], p[2]});
    }
    buffer->Unlock();
    return true;
}
} // namespace

// Points are appended to what the list already holds. After a false return the points of earlier
// blocks are still in it, so the caller must discard the list.
bool CollectHullPoints(const CModel& model, const CMatrix4f* transform,
                       std::vector<NPlatform::SPhysicsVector>& points)
{
    NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
    const int blockCount = model.GetRenderBlocksInSlot(0, blocks);
    size_t total = 0;
    // The first pass only counts, so that the list grows once; blocks of another class are skipped
    // here but make the second pass fail.
    for (int i = 0; i < blockCount; ++i)
        if (auto* block = dynamic_cast<NGraphicsEngine::CRenderBlock*>(blocks[i]))
            total += block->GetVertexCount();
    points.reserve(points.size() + total);
    for (int i = 0; i < blockCount; ++i)
    {
        auto* block = dynamic_cast<NGraphicsEngine::CRenderBlock*>(blocks[i]);
        if (!block || !ReadBlockPoints(*block, transform, points))
            return false;
    }
    return true;
}

std::shared_ptr<NPlatform::CPhysicsBody> CreateConvexHullBody(const CModel& model, float mass,
                                                              const CMatrix4f* transform)
{
    std::vector<NPlatform::SPhysicsVector> points;
    if (!CollectHullPoints(model, transform, points))
        return nullptr;
    // A model without blocks in slot 0, or whose blocks have no vertices, collects successfully
    // and ends up here.
    if (points.empty())
    {
        DebugPrintf("CreateConvexHullBody: the model's first level of detail has no points\n");
        return nullptr;
    }
    std::shared_ptr<NPlatform::CPhysicsShape> hull =
        NPlatform::CPhysicsShape::CreateConvexHull(points, kHullMargin);
    if (!hull)
        return nullptr;
    // The body's inertia comes from the hull's box for the mass.
    std::shared_ptr<NPlatform::CPhysicsBody> body = NPlatform::CPhysicsBody::Create(
        std::move(hull), mass, NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Dynamic);
    if (!body)
        return nullptr;
    // Without damping the body loses no speed of its own accord; contacts and outside forces alone
    // slow it.
    body->SetDamping(0.0f, 0.0f);
    body->SetRestitution(kHullRestitution);
    body->SetFriction(kHullFriction);
    return body;
}
} // namespace NModelSystem
