#pragma once
#include "AI/AIContainerAllocator.h"
#include "AI/AStar.h"
#include "AI/MemoryPool.h"

#include <algorithm>
#include <new>
#include <vector>

namespace NVumAI
{
// Open and closed sets as vectors: the open vector stays sorted ascending by
// f, a pushed node going behind those of equal f, so among equal f the one
// pushed first is expanded first. No duplicate detection: a state reached
// twice is two path nodes. Path nodes come from a fixed-size pool in the AI
// memory and all go back on Clear.
template <class Node> class CAStarVectorStorage
{
public:
    using TPathNode = CAStarPathNode<Node>;
    using TNodes = std::vector<TPathNode*, TAIContainerAllocator<TPathNode*>>;

    CAStarVectorStorage() = default;
    CAStarVectorStorage(const CAStarVectorStorage&) = delete;
    CAStarVectorStorage& operator=(const CAStarVectorStorage&) = delete;
    ~CAStarVectorStorage() { Clear(); }

    // Bookkeeping zeroed; null when the pool cannot grow.
    TPathNode* MakeNode(const Node& value)
    {
        void* memory = m_pool.Allocate();
        if (!memory)
            return nullptr;
        auto* node = ::new (memory) TPathNode(value);
        m_all.push_back(node);
        return node;
    }

    void PushOpen(TPathNode* node)
    {
        auto position = std::upper_bound(m_open.begin(), m_open.end(), node->f,
                                         [](int f, const TPathNode* other) { return f < other->f; });
        m_open.insert(position, node);
    }
    // The first node of lowest f; null when the open set is empty.
    TPathNode* PopOpen()
    {
        if (m_open.empty())
            return nullptr;
        TPathNode* best = m_open.front();
        m_open.erase(m_open.begin());
        return best;
    }
    bool IsOpenEmpty() const { return m_open.empty(); }
    void Close(TPathNode* node) { m_closed.push_back(node); }

    void Clear()
    {
        m_open.clear();
        m_closed.clear();
        for (TPathNode* node : m_all)
        {
            node->~TPathNode();
            m_pool.Release(node);
        }
        m_all.clear();
    }

    const TNodes& GetOpen() const { return m_open; }
    const TNodes& GetClosed() const { return m_closed; }
    size_t GetNodeCount() const { return m_all.size(); }

private:
    zvk::CMemoryPool<sizeof(TPathNode), CAIAllocator> m_pool;
    TNodes m_open;
    TNodes m_closed;
    TNodes m_all;
};
} // namespace NVumAI
