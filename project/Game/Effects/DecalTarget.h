#pragma once
#include "Base/Matrix.h"

#include <vector>

namespace NGraphicsEngine
{
class CRenderBlock;
class CRenderBlockSkinnedGeneral;
struct SRenderInstanceData;
} // namespace NGraphicsEngine

// An object a decal may be cut out of. Held weakly: a target that goes takes
// its decals with it. Main thread only.
class IDecalTarget
{
public:
    virtual ~IDecalTarget() = default;
    virtual bool IsDecalTargetVisible() const = 0;
    virtual CMatrix4f GetDecalTargetWorld() const = 0;
    // The blocks marked for decals.
    virtual void CollectDecalBlocks(std::vector<NGraphicsEngine::CRenderBlock*>& out) const = 0;
    // Skinned targets: the block whose skin batches draw the decal and the
    // instance data (world and bone palette) it follows. Both live as long as
    // the target; rigid targets have neither.
    virtual NGraphicsEngine::CRenderBlockSkinnedGeneral* GetDecalSkinnedBlock() const { return nullptr; }
    virtual const NGraphicsEngine::SRenderInstanceData* GetDecalRenderData() const { return nullptr; }
};
