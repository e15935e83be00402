#pragma once
#include <cstdint>
#include <vector>

class CMatrix4f;
namespace NGraphicsEngine
{
class CDeformTable;
class CRenderBlock;
class CRenderBlockSkinnedGeneral;
struct SRenderInstanceData;
} // namespace NGraphicsEngine

// An object a decal may be cut out of. Held weakly: a target that goes takes
// its decals with it. Main thread only.
class IDecalTarget
{
public:
    static constexpr uint32_t kDecalTargetVisible = 1u << 0;
    // Its model is released: its decals go at the next update.
    static constexpr uint32_t kDecalTargetGone = 1u << 4;

    virtual ~IDecalTarget() = default;
    virtual uint32_t GetDecalTargetFlags() const = 0;
    bool IsDecalTargetVisible() const
    {
        return (GetDecalTargetFlags() & (kDecalTargetVisible | kDecalTargetGone)) == kDecalTargetVisible;
    }
    bool IsDecalTargetGone() const { return (GetDecalTargetFlags() & kDecalTargetGone) != 0; }
    virtual CMatrix4f GetDecalTargetWorld() const = 0;
    // The blocks marked for decals: those that give their vertex streams.
    virtual void CollectDecalBlocks(std::vector<NGraphicsEngine::CRenderBlock*>& out) const = 0;
    // Skinned targets: the block whose skin batches draw the decal. Both this
    // and the instance data (world, bone palette, deformation weights) live
    // as long as the target.
    virtual NGraphicsEngine::CRenderBlockSkinnedGeneral* GetDecalSkinnedBlock() const { return nullptr; }
    virtual const NGraphicsEngine::SRenderInstanceData* GetDecalRenderData() const { return nullptr; }
    // The table that maps the target's deformation weights onto its decals;
    // a target without one shows no deformable decal.
    virtual const NGraphicsEngine::CDeformTable* GetDecalDeformTable() const { return nullptr; }
};
