/*
 * Lends out holders by number: Pop takes a number from a stack of free ones, Push puts it back,
 * and the create template swaps a fresh block into the numbered holder. Neither Pop nor Push
 * touches the block, so an owner that wants it gone calls ReleaseBlock before returning the
 * number.
 */
#include "System/Landscape/RenderBlockHolder.h"

#include "Graphics/RenderBlock.h"

CRenderBlockHolderPool::CRenderBlockHolderPool()
{
    for (uint16_t i = 0; i < kHolderCount; ++i)
        m_free[i] = i;
}

CRenderBlockHolderPool::~CRenderBlockHolderPool()
{
    for (SRenderBlockHolder& holder : m_holders)
        ReleaseBlock(holder);
}

uint16_t CRenderBlockHolderPool::Pop()
{
    if (m_top < 0)
        return kNone;
    return m_free[size_t(m_top--)];
}

void CRenderBlockHolderPool::Push(uint16_t number)
{
    // This also drops kNone, so the result of a failed Pop changes nothing here.
    if (number >= kHolderCount || m_top + 1 >= kHolderCount)
        return;
    m_free[size_t(++m_top)] = number;
}

void CRenderBlockHolderPool::ReleaseBlock(SRenderBlockHolder& holder)
{
    if (!holder.block)
        return;
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        engine->QueueRenderBlockRelease(holder.block);
    else
        delete holder.block;
    holder.block = nullptr;
    // The instance outlives the block, so its pointer is cleared here.
    if (holder.instance)
        holder.instance->SetRenderBlock(nullptr);
}

void CRenderBlockHolderPool::Adopt(SRenderBlockHolder& holder, NGraphicsEngine::IRenderBlock* block)
{
    if (!holder.instance)
        holder.instance = NGraphicsEngine::CRenderBlockInstance::Create();
    holder.block = block;
    if (holder.instance)
    {
        holder.instance->SetRenderBlock(block);
        holder.instance->SetRenderData(&holder.data);
    }
}

CRenderBlockHolderPool& GetTerrainHolderPool()
{
    static CRenderBlockHolderPool pool;
    return pool;
}
