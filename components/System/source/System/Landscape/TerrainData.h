#pragma once
#include "Base/AppSystem.h"
#include "Base/BitArray.h"
#include "System/Landscape/StreamPatch.h"

#include <array>
#include <cstdint>
#include <vector>

namespace NLibrary
{
class CStream;
}

// A square's triangulation: two binary triangle trees in one bit array,
// pre-order, 1 = split, 0 = leaf, the first tree first.
class STerrainMeshData
{
public:
    // Two full trees of 65 x 65 vertices: 2 (2^13 - 1) bits.
    static constexpr uint32_t kMaxBitCount = 16382;

    virtual ~STerrainMeshData() = default;

    void Set(const CBitArray& bits, const uint16_t counts[4]);
    // False, with the node emptied, when the node is damaged or cut short.
    virtual bool Read(NLibrary::CStream& stream);
    virtual bool Write(NLibrary::CStream& stream) const;
    virtual uint16_t Value(uint32_t index) const
    {
        (void)index;
        return 0;
    }
    bool IsEmpty() const { return m_bits.GetCount() == 0 || m_bits.GetWordCount() == 0; }

    const CBitArray& GetBits() const { return m_bits; }
    uint16_t GetQuadrantCount(int quadrant) const { return m_quadrantCounts[quadrant]; }

    // The bytes one node takes in a file, checked against what is there.
    static bool Measure(const uint8_t* data, uint32_t size, uint32_t& offset, bool low);
    // Both trees split to the same depth everywhere.
    void BuildFull(int depth);

protected:
    bool ReadTree(NLibrary::CStream& stream);
    bool WriteTree(NLibrary::CStream& stream) const;
    void Clear();

    CBitArray m_bits;
    std::array<uint16_t, 4> m_quadrantCounts{};
};

// A node of the levels streamed with the patch; its vertices are the
// patch's resident samples.
class STerrainMeshDataHi final : public STerrainMeshData
{
};

// A node of the global levels: it carries its own vertex heights.
class STerrainMeshDataLow final : public STerrainMeshData
{
public:
    static constexpr int32_t kMaxValueCount = 65 * 65;

    bool Read(NLibrary::CStream& stream) override;
    bool Write(NLibrary::CStream& stream) const override;
    uint16_t Value(uint32_t index) const override { return index < m_values.size() ? m_values[index] : 0; }
    void SetValues(std::vector<uint16_t> values) { m_values = std::move(values); }
    const std::vector<uint16_t>& GetValues() const { return m_values; }

private:
    std::vector<uint16_t> m_values;
};

// Levels 9, 8 and 7 of one patch: 1 + 4 + 16 nodes.
class CTerrainDataStreamPatch final : public CStreamPatchBase
{
public:
    bool Read(NLibrary::CStream& stream) override;
    bool Write(NLibrary::CStream& stream) const;

    // Node n of level 9, 8 or 7, index x + (nodes per side) z.
    STerrainMeshDataHi& GetNode(int level, int index);
    const STerrainMeshDataHi& GetNode(int level, int index) const;

private:
    std::array<STerrainMeshDataHi, NPatchFile::kMeshNodesPerPatch> m_nodes;
};

// The terrain's triangulations: built-in uniform meshes, the global levels
// 14..10 from the world file and the levels 9..7 of the resident patches.
class CTerrainData final : public CSingle<CTerrainData>, public CStreamPatchHandler<CTerrainDataStreamPatch>
{
public:
    static constexpr int kFirstGlobalLevel = 10;
    static constexpr int kLastGlobalLevel = 14;
    static constexpr int kLevelValueCount = 16;

    explicit CTerrainData(CStreamPatchManagerBase* manager);
    ~CTerrainData() override;

    // Never null: a built-in mesh stands in where no node has data.
    const STerrainMeshData& GetMeshData(int level, int x, int z) const;
    // The node of a level 7..14 cell; null outside the level or the levels kept.
    const STerrainMeshData* GetNode(int level, int x, int z) const;
    // The world file's 16 level values and levels 14..10. A short file keeps
    // what arrived and leaves the global data counted as not loaded.
    bool ReadGlobal(NLibrary::CStream& stream);
    bool IsGlobalDataLoaded() const { return m_globalLoaded; }

    const STerrainMeshData& GetMeshA() const { return m_meshA; }
    const STerrainMeshData& GetMeshB() const { return m_meshB; }
    const STerrainMeshData& GetMeshC() const { return m_meshC; }
    int32_t GetLevelValue(int level) const { return m_levelValues[level]; }
    static int NodesPerSide(int level) { return 32768 >> level; }

private:
    STerrainMeshData m_meshA;
    STerrainMeshData m_meshB;
    STerrainMeshData m_meshC;
    std::array<std::vector<STerrainMeshDataLow>, kLastGlobalLevel - kFirstGlobalLevel + 1> m_global;
    std::array<int32_t, kLevelValueCount> m_levelValues{};
    bool m_globalLoaded = false;
};
