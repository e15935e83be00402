/*
 * Reads, writes and selects terrain meshes, each kept as a bit array that describes a tree plus
 * four quadrant counts. Patch files fill the nodes of levels 7 to 9 in the ring records,
 * ReadGlobal fills the global levels from the world file, and the constructor builds three full
 * meshes. GetMeshData chooses among all of these. ReadTree, WriteTree and Measure each spell out
 * the same node layout, so a change of format has to be made in all three.
 */
#include "System/Landscape/TerrainData.h"

#include "Base/Debug.h"
#include "Base/Stream.h"

#include <cstring>

namespace
{
// Node fields are little-endian and read raw, whatever the byte-order flag.
bool ReadRaw32(NLibrary::CStream& stream, uint32_t& value)
{
    uint8_t bytes[4];
    if (!NPatchFile::ReadExactly(stream, bytes, 4))
        return false;
    value =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

bool WriteBytes(NLibrary::CStream& stream, const void* data, size_t size)
{
    size_t put = 0;
    // An empty write succeeds without touching the stream, so the data() of an empty vector, which
    // may be null, is not passed on.
    return size == 0 || (stream.Write(data, 1, size, &put) == 0 && put == size);
}

bool WriteRaw32(NLibrary::CStream& stream, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    return WriteBytes(stream, bytes, 4);
}

bool WriteRaw16Array(NLibrary::CStream& stream, const uint16_t* values, size_t count)
{
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; ++i)
    {
        // Low byte first: 0x0180 is written as 80 01.
        bytes[2 * i] = uint8_t(values[i]);
        bytes[2 * i + 1] = uint8_t(values[i] >> 8);
    }
    return WriteBytes(stream, bytes.data(), bytes.size());
}

uint32_t PeekLittle32(const uint8_t* data)
{
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

// Levels 9, 8, 7: where each level's nodes start among the 21.
int FirstNodeOfLevel(int level) { return level == 9 ? 0 : level == 8 ? 1 : 5; }

// Writes the tree in pre-order, 1 for a node that splits and 0 for a leaf; depth 1 gives 1, 0, 0.
// As next is shared by reference, each subtree continues where the one before it ended, and a call
// uses 2^(depth + 1) - 1 bits.
void FillTree(CBitArray& bits, uint32_t& next, int depth)
{
    bits.Set(next++, depth > 0 ? 1 : 0);
    if (depth == 0)
        return;
    FillTree(bits, next, depth - 1);
    FillTree(bits, next, depth - 1);
}
} // namespace

// --- nodes ------------------------------------------------------------------

void STerrainMeshData::Set(const CBitArray& bits, const uint16_t counts[4])
{
    m_bits = bits;
    std::memcpy(m_quadrantCounts.data(), counts, sizeof(m_quadrantCounts));
}

void STerrainMeshData::Clear()
{
    m_bits.Resize(0);
    m_quadrantCounts.fill(0);
}

bool STerrainMeshData::ReadTree(NLibrary::CStream& stream)
{
    const int64_t start = stream.Tell();
    uint32_t count = 0;
    // The count is read ahead so that a damaged one is refused before Load meets it. The stream
    // then goes back, because Load starts from the count itself.
    if (!ReadRaw32(stream, count) || count > kMaxBitCount)
        return false;
    stream.Seek(start);
    if (!m_bits.Load(stream))
        return false;
    uint8_t counts[8];
    if (!NPatchFile::ReadExactly(stream, counts, sizeof(counts)))
        return false;
    // Little-endian pairs: the bytes 80 01 give 384.
    for (int q = 0; q < 4; ++q)
        m_quadrantCounts[q] = static_cast<uint16_t>(counts[2 * q] | counts[2 * q + 1] << 8);
    return true;
}

bool STerrainMeshData::Read(NLibrary::CStream& stream)
{
    if (ReadTree(stream))
        return true;
    // ReadTree can fail after the bits were already replaced, so the node is emptied rather than
    // left half new.
    Clear();
    return false;
}

bool STerrainMeshData::WriteTree(NLibrary::CStream& stream) const
{
    const uint32_t count = m_bits.GetCount();
    if (!WriteRaw32(stream, count))
        return false;
    // A count of 0 is followed by no words at all, and Measure counts on that.
    if (count > 0)
        for (uint32_t w = 0; w < m_bits.GetWordCount(); ++w)
            if (!WriteRaw32(stream, m_bits.GetWords()[w]))
                return false;
    return WriteRaw16Array(stream, m_quadrantCounts.data(), m_quadrantCounts.size());
}

bool STerrainMeshData::Write(NLibrary::CStream& stream) const { return WriteTree(stream); }

// Finds the end of a node without building it and moves offset there. The offset must not exceed
// size on entry, or the unsigned differences wrap. After false it may have moved part of the way,
// so the caller has to give up on the data.
bool STerrainMeshData::Measure(const uint8_t* data, uint32_t size, uint32_t& offset, bool low)
{
    auto take = [&](uint64_t bytes) {
        if (bytes > size - offset)
            return false;
        offset += static_cast<uint32_t>(bytes);
        return true;
    };
    if (size - offset < 4)
        return false;
    const uint32_t count = PeekLittle32(data + offset);
    if (count > kMaxBitCount || !take(4))
        return false;
    // The word count is count / 32 rounded down, plus one: 1022 bits take 32 words, and exactly 32
    // bits take 2. The product is formed in 64 bits so that it cannot wrap.
    if (count > 0 && !take(4ull * ((count >> 5) + 1)))
        return false;
    if (!take(8))
        return false;
    if (!low)
        return true;
    if (size - offset < 4)
        return false;
    const int32_t values = static_cast<int32_t>(PeekLittle32(data + offset));
    // The tests run from left to right, so the value count is known to be in range before it is
    // doubled into a byte length.
    return values >= 0 && values <= STerrainMeshDataLow::kMaxValueCount && take(4) && take(2ull * values);
}

// Depth 2 gives 2 * 7 = 14 bits and 6 * 4 = 24 indices, three for each of the 8 leaves, hence 6
// per quadrant. The depth should be at least 1, as 6 indices do not divide by four, and at most 15
// for the quadrant count to fit 16 bits.
void STerrainMeshData::BuildFull(int depth)
{
    // Two full trees: 2^(N+1) - 1 nodes and 2^N leaves each.
    const uint32_t bitCount = 2u * ((2u << depth) - 1u);
    const uint32_t indexCount = 6u << depth;
    m_bits.Resize(0);
    m_bits.Resize(bitCount);
    uint32_t next = 0;
    FillTree(m_bits, next, depth);
    FillTree(m_bits, next, depth);
    m_quadrantCounts.fill(static_cast<uint16_t>(indexCount / 4));
}

bool STerrainMeshDataLow::Read(NLibrary::CStream& stream)
{
    m_values.clear();
    int32_t count = 0;
    // The count is bounded before the resize, so a damaged one cannot demand a huge array.
    if (ReadTree(stream) && NLibrary::ReadInt32(stream, count) == 4 && count >= 0 && count <= kMaxValueCount)
    {
        m_values.resize(static_cast<size_t>(count));
        if (NLibrary::ReadUInt16Array(stream, m_values.data(), m_values.size()) == m_values.size() * 2)
            return true;
    }
    Clear();
    m_values.clear();
    return false;
}

bool STerrainMeshDataLow::Write(NLibrary::CStream& stream) const
{
    return WriteTree(stream) && WriteRaw32(stream, static_cast<uint32_t>(m_values.size())) &&
           WriteRaw16Array(stream, m_values.data(), m_values.size());
}

// --- patch records ----------------------------------------------------------

bool CTerrainDataStreamPatch::Read(NLibrary::CStream& stream)
{
    bool whole = true;
    // Goes on after a failure on purpose: each node is read or cleared, so nothing of the slot's
    // previous patch stays behind.
    for (STerrainMeshDataHi& node : m_nodes)
        whole = node.Read(stream) && whole;
    return whole;
}

bool CTerrainDataStreamPatch::Write(NLibrary::CStream& stream) const
{
    for (const STerrainMeshDataHi& node : m_nodes)
        if (!node.Write(stream))
            return false;
    return true;
}

// The index runs over 1, 4 or 16 nodes for levels 9, 8 and 7 and is not checked. Level 7 with
// index 15 gives 5 + 15 = 20, the last node.
STerrainMeshDataHi& CTerrainDataStreamPatch::GetNode(int level, int index)
{
    return m_nodes[FirstNodeOfLevel(level) + index];
}

const STerrainMeshDataHi& CTerrainDataStreamPatch::GetNode(int level, int index) const
{
    return m_nodes[FirstNodeOfLevel(level) + index];
}

// --- the handler --------------------------------------------------------------

CTerrainData::CTerrainData(CStreamPatchManagerBase* manager)
    : CStreamPatchHandler<CTerrainDataStreamPatch>(manager, E_SECTION_TERRAIN_DATA)
{
    SetInstance(this);
    m_meshA.BuildFull(6);
    m_meshB.BuildFull(8);
    m_meshC.BuildFull(2);
    // The sizes set here also decide how many nodes ReadGlobal takes from the file for each level.
    for (int level = kFirstGlobalLevel; level <= kLastGlobalLevel; ++level)
        m_global[level - kFirstGlobalLevel].resize(
            static_cast<size_t>(NodesPerSide(level) * NodesPerSide(level)));
}

CTerrainData::~CTerrainData() = default;

const STerrainMeshData* CTerrainData::GetNode(int level, int x, int z) const
{
    if (level < 7 || level > kLastGlobalLevel || x < 0 || z < 0 || x >= NodesPerSide(level) ||
        z >= NodesPerSide(level))
        return nullptr;
    if (level >= kFirstGlobalLevel)
        return &m_global[level - kFirstGlobalLevel][static_cast<size_t>(x + NodesPerSide(level) * z)];
    // A patch has 2^s nodes per side at this level. For level 7 and node (13, 6), s is 2, the
    // patch is (3, 1) and local is 1 + 4 * 2 = 9. The ring slot's record is returned without
    // comparing its x and z, so it belongs to that patch only while the patch is resident.
    const int s = 9 - level;
    const int px = x >> s;
    const int pz = z >> s;
    const int local = (x - (px << s)) + (1 << s) * (z - (pz << s));
    return &GetPatchAt(px, pz).GetNode(level, local);
}

const STerrainMeshData& CTerrainData::GetMeshData(int level, int x, int z) const
{
    if (level > kLastGlobalLevel)
        return m_meshC;
    if (level == 3)
        return m_meshA;
    // The flag gates patch nodes as well as global ones. Levels below 7 other than 3 get null from
    // GetNode and so end at m_meshB, as empty nodes do.
    if (m_globalLoaded)
        if (const STerrainMeshData* node = GetNode(level, x, z); node && !node->IsEmpty())
            return *node;
    return m_meshB;
}

bool CTerrainData::ReadGlobal(NLibrary::CStream& stream)
{
    // Lowered first and raised only after the last node, so a read that breaks off leaves
    // GetMeshData on the full meshes, even though some global nodes were already replaced.
    m_globalLoaded = false;
    if (NLibrary::ReadInt32Array(stream, m_levelValues.data(), m_levelValues.size()) !=
        m_levelValues.size() * 4)
        return false;
    // The file stores the highest level first, so the loop has to run downwards.
    for (int level = kLastGlobalLevel; level >= kFirstGlobalLevel; --level)
        for (STerrainMeshDataLow& node : m_global[level - kFirstGlobalLevel])
            if (!node.Read(stream))
            {
                DebugPrintf("CTerrainData: global mesh of level %d is damaged or cut short\n", level);
                return false;
            }
    m_globalLoaded = true;
    return true;
}
