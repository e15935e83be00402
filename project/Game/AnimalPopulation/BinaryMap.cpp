/*
 * Loads layered bit grids from a stream and answers whether a cell is blocked. The 2D map reads
 * its columns and rows first, then lets the base class read the bits per layer, the layer count
 * and the packed bits. A refused read leaves the map empty. The raw bit tests return 0 outside the
 * data, while the 2D queries report positions outside the grid as blocked.
 */
#include "Game/AnimalPopulation/BinaryMap.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/Stream.h"

#include <algorithm>
#include <cmath>

bool CBinaryMap::Read(NLibrary::CStream& stream, const std::string& name)
{
    Clear();
    uint32_t width = 0;
    uint32_t height = 0;
    if (NLibrary::ReadInt32(stream, width) != 4 || NLibrary::ReadInt32(stream, height) != 4)
    {
        DebugPrintf("CBinaryMap: '%s' is cut short in its header.\n", name.c_str());
        return false;
    }
    // Each layer starts on a byte boundary, so its width must fill whole bytes.
    if (width % 8 != 0)
    {
        DebugPrintf("CBinaryMap: '%s' has %u bits in %u layers, refused.\n", name.c_str(), width, height);
        return false;
    }
    // Computed in 64 bits so that two large header values cannot overflow. 16 bits in 3 layers
    // make 6 bytes.
    const uint64_t size = uint64_t(width / 8) * height;
    // Read in pieces so that a header claiming more than the file holds
    // allocates no more than the bytes actually there.
    std::vector<uint8_t> bits;
    uint64_t got = 0;
    while (got < size)
    {
        const size_t piece = size_t(std::min<uint64_t>(size - got, 65536));
        bits.resize(size_t(got) + piece);
        size_t read = 0;
        stream.Read(bits.data() + got, 1, piece, &read);
        got += read;
        if (read != piece)
            break;
    }
    if (got != size)
    {
        DebugPrintf("CBinaryMap: '%s' holds %llu of %llu bytes of bits, refused.\n", name.c_str(),
                    static_cast<unsigned long long>(got), static_cast<unsigned long long>(size));
        return false;
    }
    // The buffer has at least four bytes, even for an empty map. TestIndex checks width and layer
    // count, so it never reads the padding.
    bits.resize(std::max<size_t>(bits.size(), 4), 0);
    m_width = width;
    m_height = height;
    m_bytesPerLayer = width / 8;
    m_bits = std::move(bits);
    return true;
}

void CBinaryMap::Clear()
{
    m_columns = 0;
    m_width = 0;
    m_height = 0;
    m_bytesPerLayer = 0;
    m_bits.clear();
}

int32_t CBinaryMap::TestIndex(uint64_t bit, uint32_t layer) const
{
    if (bit >= m_width || layer >= m_height)
        return 0;
    // The lowest bit of a byte comes first. With 2 bytes per layer, bit 10 of layer 1 is bit 2 of
    // byte 3.
    const uint64_t byte = uint64_t(layer) * m_bytesPerLayer + bit / 8;
    return (m_bits[size_t(byte)] >> (bit % 8)) & 1;
}

int32_t CBinaryMap::TestBit(uint32_t a, uint32_t b, uint32_t layer) const
{
    // Cells are stored row by row: with 10 columns, row 2 and column 3 give bit 23.
    return TestIndex(uint64_t(m_columns) * a + b, layer);
}

bool CBinaryMap2D::Load(const std::string& path)
{
    Clear();
    m_rows = 0;
    NLibrary::CFile file;
    if (!file.Open(path))
    {
        DebugPrintf("CBinaryMap2D: cannot open '%s'.\n", path.c_str());
        return false;
    }
    return Read(file, path);
}

bool CBinaryMap2D::Read(NLibrary::CStream& stream, const std::string& name)
{
    Clear();
    // Clear does not reset the row count, so it is done here.
    m_rows = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
    if (NLibrary::ReadInt32(stream, columns) != 4 || NLibrary::ReadInt32(stream, rows) != 4)
    {
        DebugPrintf("CBinaryMap2D: '%s' is cut short in its header.\n", name.c_str());
        return false;
    }
    // The base Read clears m_columns, so the grid size may only be stored after it.
    if (!CBinaryMap::Read(stream, name))
        return false;
    if (uint64_t(columns) * rows != m_width)
    {
        DebugPrintf("CBinaryMap2D: '%s' has %u x %u cells but %u bits a layer, refused.\n", name.c_str(),
                    columns, rows, m_width);
        Clear();
        return false;
    }
    m_columns = columns;
    m_rows = rows;
    return true;
}

bool CBinaryMap2D::IsCellBlocked(int64_t row, int64_t column, uint32_t layer) const
{
    // The signed 64-bit comparison catches negative cells before the casts to unsigned.
    if (row < 0 || column < 0 || row >= int64_t(m_rows) || column >= int64_t(m_columns))
        return true;
    return TestBit(uint32_t(row), uint32_t(column), layer) != 0;
}

bool CBinaryMap2D::IsBlocked(float u, float v, uint32_t layer) const
{
    // Negative and NaN positions lie outside as well.
    if (!(u >= 0.0f) || !(v >= 0.0f))
        return true;
    // v selects the row and u the column. With 100 columns, u = 0.25 gives column 25, and u = 1
    // gives column 100, which is already outside.
    const double row = std::floor(double(m_rows) * double(v));
    const double column = std::floor(double(m_columns) * double(u));
    if (row >= double(m_rows) || column >= double(m_columns))
        return true;
    return TestBit(uint32_t(row), uint32_t(column), layer) != 0;
}

// Searches square rings of growing size around the start, up to 20 cells away, on layer 0 only.
// The start cell itself is not tested, and the outputs stay untouched when nothing is free.
bool CBinaryMap2D::FindFreeCell(int32_t row, int32_t column, int32_t& foundRow, int32_t& foundColumn) const
{
    auto tryCell = [&](int64_t r, int64_t c) {
        if (r < 0 || c < 0 || r >= int64_t(m_rows) || c >= int64_t(m_columns))
            return false;
        if (TestBit(uint32_t(r), uint32_t(c), 0) != 0)
            return false;
        foundRow = int32_t(r);
        foundColumn = int32_t(c);
        return true;
    };
    for (int64_t k = 1; k <= 20; ++k)
    {
        // The two side columns include the corners, so the loop over the top and bottom rows
        // leaves them out. Ring 1 tests 6 + 2 = 8 cells.
        for (int64_t r = row - k; r <= row + k; ++r)
            if (tryCell(r, column - k) || tryCell(r, column + k))
                return true;
        for (int64_t c = column - k + 1; c <= column + k - 1; ++c)
            if (tryCell(row - k, c) || tryCell(row + k, c))
                return true;
    }
    return false;
}
