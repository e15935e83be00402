/*
 * Sets up and tears down drawables that hold a render block and a pooled instance. Initialising
 * points the instance at the data inside the object, so the object must keep its address while it
 * can be drawn. Both directions pass the old block through one helper.
 */
#include "Graphics/RenderObject.h"

#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockOpen.h"
#include "Graphics/RenderEngine.h"

namespace NGraphicsEngine
{
namespace
{
// Null is accepted, since a fresh object has no block yet. With an engine the release is queued;
// otherwise the factory destroys the block, and plain delete remains for when neither exists.
void LetGoOfBlock(IRenderBlock* block)
{
    if (!block)
        return;
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
        engine->QueueRenderBlockRelease(block);
    else if (CRenderBlockFactory* factory = CRenderBlockFactory::GetInstance())
        factory->DestroyRenderBlock(block);
    else
        delete block;
}
} // namespace

SRenderObject& InitRenderObject(SRenderObject& object)
{
    return InitRenderObject(object, new CRenderBlockOpen());
}

SRenderObject& InitRenderObject(SRenderObject& object, IRenderBlock* block)
{
    object.data = SRenderInstanceData();
    object.instance = CRenderBlockInstance::Create();
    if (object.instance)
    {
        object.instance->SetRenderData(nullptr);
        object.instance->SetRenderBlock(nullptr);
    }
    LetGoOfBlock(object.block);
    object.block = block;
    if (object.instance)
    {
        object.instance->SetRenderData(&object.data);
        object.instance->SetRenderBlock(object.block);
    }
    return object;
}

void ReleaseRenderBlockInstance(SRenderObject& object)
{
    LetGoOfBlock(object.block);
    object.block = nullptr;
    if (object.instance)
    {
        object.instance->SetRenderBlock(nullptr);
        object.instance->SetRenderData(&object.data);
        QueueInstanceRelease(object.instance);
        object.instance = nullptr;
    }
    object.data = SRenderInstanceData();
}
} // namespace NGraphicsEngine
