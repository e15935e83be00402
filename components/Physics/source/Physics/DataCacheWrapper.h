#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// The loaded data blocks that back an instance's shapes. Instances that
// share shapes share the wrapper; blocks are released with the last holder.
class CDataCacheWrapper
{
public:
    using CBlock = std::shared_ptr<const std::vector<uint8_t>>;

    CDataCacheWrapper() = default;
    explicit CDataCacheWrapper(std::vector<CBlock> blocks) : m_blocks(std::move(blocks)) {}

    void AddBlock(CBlock block) { m_blocks.push_back(std::move(block)); }
    void Append(const CDataCacheWrapper& other)
    {
        m_blocks.insert(m_blocks.end(), other.m_blocks.begin(), other.m_blocks.end());
    }
    const std::vector<CBlock>& GetBlocks() const { return m_blocks; }

private:
    std::vector<CBlock> m_blocks;
};
