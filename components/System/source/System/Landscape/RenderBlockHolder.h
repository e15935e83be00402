#pragma once
// Fixed pools of render-block holders: a holder keeps one render block and
// the instance that places it, for owners that come and go every frame.
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"

#include <array>
#include <cstdint>
#include <memory>

struct SRenderBlockHolder
{
    NGraphicsEngine::SRenderInstanceData data;
    void* owner = nullptr;
    // Made with the holder's first block and kept: the instance pool takes
    // records back only through its release queue.
    NGraphicsEngine::CRenderBlockInstance* instance = nullptr;
    NGraphicsEngine::IRenderBlock* block = nullptr;
};

// 768 holders and a stack of free holder numbers, filled 0..767 with the
// top at 767.
class CRenderBlockHolderPool
{
public:
    static constexpr uint16_t kHolderCount = 768;
    static constexpr uint16_t kNone = 0xFFFF;

    CRenderBlockHolderPool();
    ~CRenderBlockHolderPool();
    CRenderBlockHolderPool(const CRenderBlockHolderPool&) = delete;
    CRenderBlockHolderPool& operator=(const CRenderBlockHolderPool&) = delete;

    // kNone when every holder is taken.
    uint16_t Pop();
    void Push(uint16_t number);
    int GetFreeCount() const { return m_top + 1; }
    SRenderBlockHolder& Get(uint16_t number) { return m_holders[number]; }

    // The holder's old block goes to the deferred release; a new T takes its
    // place.
    template <class T> T* CreateRenderBlockInstance(uint16_t number)
    {
        SRenderBlockHolder& holder = m_holders[number];
        ReleaseBlock(holder);
        auto block = std::make_unique<T>();
        T* raw = block.get();
        Adopt(holder, block.release());
        return raw;
    }
    // Hands the block to the deferred release and forgets it.
    static void ReleaseBlock(SRenderBlockHolder& holder);

private:
    static void Adopt(SRenderBlockHolder& holder, NGraphicsEngine::IRenderBlock* block);

    std::array<SRenderBlockHolder, kHolderCount> m_holders;
    std::array<uint16_t, kHolderCount> m_free;
    int m_top = kHolderCount - 1;
};

// The terrain's pool.
CRenderBlockHolderPool& GetTerrainHolderPool();
