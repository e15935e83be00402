#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}

// Layers of bits; bit n of layer L is bit n % 8 (least significant first) of
// byte L * bytesPerLayer + n / 8.
class CBinaryMap
{
public:
    virtual ~CBinaryMap() = default;

    // Reads width, height and the bit data. False, with a diagnostic, when the
    // header or the data is short or the sizes do not fit; the map is then empty.
    bool Read(NLibrary::CStream& stream, const std::string& name);
    // The bit columns * a + b of the layer; 0 outside the data.
    int32_t TestBit(uint32_t a, uint32_t b, uint32_t layer) const;
    void Clear();

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetBytesPerLayer() const { return m_bytesPerLayer; }
    const std::vector<uint8_t>& GetBits() const { return m_bits; }

protected:
    int32_t TestIndex(uint64_t bit, uint32_t layer) const;
    // Called with the columns read before the layers: the row length.
    uint32_t m_columns = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_bytesPerLayer = 0;
    std::vector<uint8_t> m_bits;
};

// A grid of columns x rows cells per layer. Row r covers v in
// [r / rows, (r + 1) / rows), column c covers u likewise. Layer 0: forbidden,
// layer 1: attract area.
class CBinaryMap2D : public CBinaryMap
{
public:
    // False, with a diagnostic, when the file does not open or is refused; the
    // map is then empty, and every position counts as blocked.
    bool Load(const std::string& path);
    bool Read(NLibrary::CStream& stream, const std::string& name);
    // Outside the map is blocked.
    bool IsBlocked(float u, float v, uint32_t layer) const;
    bool IsCellBlocked(int64_t row, int64_t column, uint32_t layer) const;
    // The first clear cell of layer 0 in the square rings of half width 1 to 20
    // around (row, column).
    bool FindFreeCell(int32_t row, int32_t column, int32_t& foundRow, int32_t& foundColumn) const;

    uint32_t GetColumns() const { return m_columns; }
    uint32_t GetRows() const { return m_rows; }

private:
    uint32_t m_rows = 0;
};
