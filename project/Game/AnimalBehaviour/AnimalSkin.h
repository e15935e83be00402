#pragma once
// Where a projectile meets an animal's skin: the nearest vertex of the
// body's skinned meshes to a point in a bone's space, and the skinning that
// takes a frame at that vertex back to the world the way the renderer draws
// it. Read from the CPU copies of the vertex buffers, on the main thread.
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace NGraphicsEngine
{
class CRenderBlockSkinnedGeneral;
class CSkinBatch;
struct SBoneMatrix;
} // namespace NGraphicsEngine

namespace NAnimalSkin
{
// One skinned mesh as its buffers' copies hold it.
struct SSkinMesh
{
    // Stream 0: position (3 floats), four weight bytes, four bone slots.
    const uint8_t* vertices = nullptr;
    uint32_t vertexStride = 0;
    // Stream 1: the packed normal first.
    const uint8_t* normals = nullptr;
    uint32_t normalStride = 0;
    // The vertices whose bytes both streams really hold.
    uint32_t vertexCount = 0;
    // A vertex's slots name entries of the bone list of the last batch that
    // starts at or before it.
    std::span<const NGraphicsEngine::CSkinBatch> batches;
};

struct SSkinVertex
{
    CVector3f position;
    CVector3f normal;
    // Skeleton (palette) bones, -1 where a slot names none.
    int32_t bones[4] = {-1, -1, -1, -1};
    float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// A body's skinning for the frame being built: the palette (model space)
// and the world matrix that goes with it.
struct SSkinPose
{
    const NGraphicsEngine::SBoneMatrix* palette = nullptr;
    int32_t boneCount = 0;
    CMatrix4f world;
};

// What a hit on a body reads: its pose, its meshes and the skeleton bone of
// the struck part.
struct SStruckSkin
{
    SSkinPose pose;
    std::vector<SSkinMesh> meshes;
    int32_t bone = -1;
    std::string boneName;
};

// Where a hit lies on the skin.
struct SSkinPlacement
{
    bool found = false;
    SSkinVertex vertex;
    // The hit's frame in the struck bone's space, moved onto the vertex
    // when one was found.
    CMatrix4f local;
};

// The block's stream copies; false when it lacks either stream.
bool LockMeshBuffers(const NGraphicsEngine::CRenderBlockSkinnedGeneral& block, SSkinMesh& out);
// Smallest squared distance over every mesh, the first found wins ties.
// Bone slots are mapped through their batch's bone list. False when no
// mesh has a vertex.
bool FindNearestSkinVertex(std::span<const SSkinMesh> meshes, const CVector3f& point, SSkinVertex& out);
// The 4 x 4 form of a palette entry.
CMatrix4f PaletteMatrix(const NGraphicsEngine::SBoneMatrix& entry);
// The bones' palette matrices blended by their weights, times the pose's
// world. A bone outside the palette is skipped and the others' weights are
// normalised; false when no weight is left.
bool SkinToWorld(const SSkinPose& pose, const int32_t bones[4], const float weights[4], CMatrix4f& out);
// A bind-pose normal carried by the skinning into the world, unit length.
CVector3f SkinNormal(const CVector3f& normal, const CMatrix4f& skinned);
// The frame in the struck bone's space, the nearest vertex to its point and
// the frame moved there. False when the bone is not in the palette (nothing
// can be placed); true with found false when no mesh has a vertex.
bool PlaceOnSkin(const SStruckSkin& skin, const CMatrix4f& frame, SSkinPlacement& out);
} // namespace NAnimalSkin
