/*
 * Finds the place on an animal's skin that belongs to a point in the world, and carries skin
 * points back into the world. LockMeshBuffers gives a view of a block's vertex data,
 * FindNearestSkinVertex searches such views, and PlaceOnSkin takes a world frame back through one
 * bone and moves it onto the nearest vertex. SkinToWorld and SkinNormal go the other way, from
 * bones and weights to the current pose. The views hold bare pointers into the buffers' copies and
 * are good only as long as those are.
 */
#include "Game/AnimalBehaviour/AnimalSkin.h"

#include "Graphics/GenericRenderBlock.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockSkinnedGeneral.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cstring>

namespace NAnimalSkin
{
namespace
{
// 12 bytes of position, then 4 weights and 4 slots of one byte each.
constexpr uint32_t kSkinBytes = 20; // position, weights, slots
constexpr uint32_t kNormalBytes = 4;

// Whole elements of `need` bytes each from the start of a stream.
uint32_t StreamElements(const NPlatform::CBuffer& buffer, uint32_t stride, uint32_t need)
{
    const uint32_t size = buffer.GetDesc().size;
    // Also keeps out a stride of 0, which would divide by zero, and a size below need, which would
    // wrap around.
    if (stride < need || size < need)
        return 0;
    // The last element needs only its own bytes, not a whole stride. Size 92, stride 32 and need
    // 20 give 72 / 32 + 1 = 3, where 92 / 32 would lose one.
    return (size - need) / stride + 1;
}

CVector3f ReadPosition(const SSkinMesh& mesh, uint32_t index)
{
    float p[3];
    std::memcpy(p, mesh.vertices + size_t(index) * mesh.vertexStride, sizeof(p));
    return CVector3f(p[0], p[1], p[2]);
}

// The batch whose range the vertex lies in: the last one starting at or before it.
const NGraphicsEngine::CSkinBatch* BatchOf(const SSkinMesh& mesh, uint32_t index)
{
    // The batches need not be sorted. With starts 0, 250 and 100, vertex 120 gets the one at 100;
    // a vertex before all of them gets null.
    const NGraphicsEngine::CSkinBatch* found = nullptr;
    for (const NGraphicsEngine::CSkinBatch& batch : mesh.batches)
        if (batch.firstVertex <= index && (!found || batch.firstVertex >= found->firstVertex))
            found = &batch;
    return found;
}

void ReadVertex(const SSkinMesh& mesh, uint32_t index, SSkinVertex& out)
{
    const uint8_t* skin = mesh.vertices + size_t(index) * mesh.vertexStride;
    const uint8_t* packed = mesh.normals + size_t(index) * mesh.normalStride;
    out = SSkinVertex();
    out.position = ReadPosition(mesh, index);
    // Unpacks bytes to -1 to 1: 0 gives -1 and 255 gives 1.
    out.normal = CVector3f(packed[0] / 127.5f - 1.0f, packed[1] / 127.5f - 1.0f, packed[2] / 127.5f - 1.0f);
    if (out.normal.LengthSquared() > 0.0f)
        out.normal.Normalize();
    const NGraphicsEngine::CSkinBatch* batch = BatchOf(mesh, index);
    for (int k = 0; k < 4; ++k)
    {
        out.weights[k] = skin[12 + k] / 255.0f;
        const uint8_t slot = skin[16 + k];
        // A slot is an index into the batch's own bone list, not a bone number. A slot that leads
        // nowhere leaves the default from SSkinVertex in place.
        if (batch && slot < batch->bones.size() &&
            batch->bones[slot] != NGraphicsEngine::CSkinBatch::kEmptyBone)
            out.bones[k] = batch->bones[slot];
    }
}
} // namespace

bool LockMeshBuffers(const NGraphicsEngine::CRenderBlockSkinnedGeneral& block, SSkinMesh& out)
{
    out = SSkinMesh();
    NGraphicsEngine::SVertexBufferResource* skin = nullptr;
    NGraphicsEngine::SVertexBufferResource* normals = nullptr;
    uint32_t skinStride = 0, skinOffset = 0, normalStride = 0, normalOffset = 0;
    if (!block.GetStream(0, skin, skinStride, skinOffset) ||
        !block.GetStream(1, normals, normalStride, normalOffset))
        return false;
    const NPlatform::CBuffer* skinCopy = skin ? skin->Buffer() : nullptr;
    const NPlatform::CBuffer* normalCopy = normals ? normals->Buffer() : nullptr;
    // Elements are read from the start of each copy, so a stream with an offset is refused.
    if (!skinCopy || !normalCopy || skinOffset != 0 || normalOffset != 0)
        return false;
    // Only what both copies really hold: a short buffer is never read past.
    out.vertexCount =
        std::min({uint32_t(std::max(skin->vertexCount, 0)), StreamElements(*skinCopy, skinStride, kSkinBytes),
                  uint32_t(std::max(normals->vertexCount, 0)),
                  StreamElements(*normalCopy, normalStride, kNormalBytes)});
    out.vertices = skinCopy->GetCopy();
    out.vertexStride = skinStride;
    out.normals = normalCopy->GetCopy();
    out.normalStride = normalStride;
    out.batches = block.skinBatches;
    return true;
}

bool FindNearestSkinVertex(std::span<const SSkinMesh> meshes, const CVector3f& point, SSkinVertex& out)
{
    const SSkinMesh* nearestMesh = nullptr;
    uint32_t nearest = 0;
    float best = 0.0f;
    for (const SSkinMesh& mesh : meshes)
    {
        // A view can have a vertex count but no data, as its pointers are not tested when it is
        // made.
        if (!mesh.vertices || !mesh.normals)
            continue;
        for (uint32_t i = 0; i < mesh.vertexCount; ++i)
        {
            const float d = CVector3f::DistanceSquared(ReadPosition(mesh, i), point);
            if (!nearestMesh || d < best)
            {
                nearestMesh = &mesh;
                nearest = i;
                best = d;
            }
        }
    }
    if (!nearestMesh)
        return false;
    // Only the winner is fully decoded; the search reads nothing but positions.
    ReadVertex(*nearestMesh, nearest, out);
    return true;
}

// Swaps rows and columns and adds the last column 0, 0, 0, 1. The translation, in entry.m[0][3] to
// entry.m[2][3], ends up in the bottom row.
CMatrix4f PaletteMatrix(const NGraphicsEngine::SBoneMatrix& entry)
{
    // The entry holds the first three columns of the row-vector matrix.
    CMatrix4f m;
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 3; ++column)
            m.m[row][column] = entry.m[column][row];
        m.m[row][3] = row == 3 ? 1.0f : 0.0f;
    }
    return m;
}

bool SkinToWorld(const SSkinPose& pose, const int32_t bones[4], const float weights[4], CMatrix4f& out)
{
    if (!pose.palette)
        return false;
    // Sums only the weights that can be used, so the shares add up to 1 again. With weights 0.5,
    // 0.3 and 0.2 and the last bone out of range, the total is 0.8 and the shares are 0.625 and
    // 0.375.
    float total = 0.0f;
    for (int k = 0; k < 4; ++k)
        if (bones[k] >= 0 && bones[k] < pose.boneCount && weights[k] > 0.0f)
            total += weights[k];
    if (!(total > 0.0f))
        return false;
    CMatrix4f blend;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            blend.m[row][column] = 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        // Must skip just what the sum above skipped, or the shares would no longer add up to 1.
        if (bones[k] < 0 || bones[k] >= pose.boneCount || !(weights[k] > 0.0f))
            continue;
        const CMatrix4f bone = PaletteMatrix(pose.palette[bones[k]]);
        const float w = weights[k] / total;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                blend.m[row][column] += bone.m[row][column] * w;
    }
    // Row vectors: the bones act first, then the world matrix.
    out = blend * pose.world;
    return true;
}

CVector3f SkinNormal(const CVector3f& normal, const CMatrix4f& skinned)
{
    CVector3f n = CVector3f::TransformNormal(normal, skinned);
    // The blend may change the length, so it is set to 1 again; a zero normal is returned as it
    // is.
    if (n.LengthSquared() > 0.0f)
        n.Normalize();
    return n;
}

// Returns false only for a missing palette or a bone out of range. If no vertex is found it still
// returns true, with out.found false and the frame not moved onto the skin.
bool PlaceOnSkin(const SStruckSkin& skin, const CMatrix4f& frame, SSkinPlacement& out)
{
    out = SSkinPlacement();
    if (!skin.pose.palette || skin.bone < 0 || skin.bone >= skin.pose.boneCount)
        return false;
    // Palette times world leads from the mesh's own space to the world, so its inverse brings the
    // frame back to where the stored vertices lie.
    CMatrix4f boneInverse = PaletteMatrix(skin.pose.palette[skin.bone]) * skin.pose.world;
    boneInverse.Invert();
    out.local = frame * boneInverse;
    out.found = FindNearestSkinVertex(skin.meshes, out.local.GetTranslation(), out.vertex);
    // Only the position moves to the vertex; the frame's orientation is kept.
    if (out.found)
        out.local.SetTranslation(out.vertex.position);
    return true;
}
} // namespace NAnimalSkin
