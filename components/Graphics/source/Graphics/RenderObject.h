#pragma once
// The shape shared by drawables that own one render block and draw it
// through one instance: the instance's data is the object itself.
#include "Graphics/RenderBlockInstance.h"

namespace NGraphicsEngine
{
class IRenderBlock;

struct SRenderObject
{
    SRenderInstanceData data; // first, so that the instance can point at the object
    CRenderBlockInstance* instance = nullptr;
    IRenderBlock* block = nullptr; // owned
};

// Fresh instance data, an instance from the pool and a new Open block (a
// block already held goes to the deferred release first). Without a free
// instance or block the object keeps null there and is not drawn.
SRenderObject& InitRenderObject(SRenderObject& object);
// The same with a block of the caller's kind, which the object takes over.
SRenderObject& InitRenderObject(SRenderObject& object, IRenderBlock* block);
// Hands block and instance back for release after the frames that may still
// draw them. Without a render engine nothing can draw the block, so it goes
// at once.
void ReleaseRenderBlockInstance(SRenderObject& object);
} // namespace NGraphicsEngine
