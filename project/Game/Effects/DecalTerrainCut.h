#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CBitArray;
class IDecalTerrain;
struct SDecalRecord;

// The triangulation world decals are cut from: the terrain mesh's, over an
// 8 x 8 square at 1/64 of its size. Read-only once built.
class CDecalTerrainTables
{
public:
    static constexpr int kGridUnits = 64;
    static constexpr int kSide = kGridUnits + 1;
    static constexpr uint32_t kMaxListIndices = 6144;
    static constexpr float kSpacing = 0.125f;

    struct SGridVertex
    {
        uint8_t x = 0;
        uint8_t z = 0;
        uint16_t index = 0;
    };

    // From split bits in depth-first order, the tree of corners (1, 0, 3)
    // first, then (2, 3, 0). False when the bits run out inside a tree or a
    // split falls below one grid unit; the tables then hold what was read.
    bool Build(const CBitArray& bits);
    // The terrain mesh's own bits: both trees split down to single grid cells.
    bool BuildFromTerrainMesh();

    const std::vector<SGridVertex>& GetVertices() const { return m_vertices; }
    const std::vector<uint16_t>& GetList(int quadrant) const { return m_lists[std::size_t(quadrant)]; }
    // -1: no vertex there.
    int IndexAt(int x, int z) const { return m_indexMap[std::size_t(x + kSide * z)]; }

private:
    struct SWalk;
    bool Refine(SWalk& walk, int apex, int left, int right);
    int VertexAt(int x, int z);

    std::array<int16_t, kSide * kSide> m_indexMap{};
    std::vector<SGridVertex> m_vertices;
    std::array<std::vector<uint16_t>, 4> m_lists;
};

// Cuts the record's world decal out of the terrain around it and appends the
// vertices to the record: never past 255 in all. Answers the count appended.
uint32_t CutWorldDecal(SDecalRecord& record, const CDecalTerrainTables& tables, const IDecalTerrain& terrain);
