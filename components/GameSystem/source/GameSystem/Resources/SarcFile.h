#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A streamed resource file is one zlib stream whose inflated content is a SARC
// archive: a 16-byte header (the value 4, "SARC", an unused word, the table
// length T), T bytes of table, then the entries' data. The content is consumed
// in blocks of kSarcBlockSize; the header and table lie in block 0, no entry
// crosses a block boundary, and entries taken in name order never go back to
// an earlier block.
constexpr uint32_t kSarcBlockSize = 0x300000;
constexpr uint32_t kSarcHeaderSize = 16;
constexpr uint32_t kSarcMaxNameLength = 1024;

struct SSarcEntry
{
    uint32_t offset = 0; // from the start of the inflated content
    uint32_t size = 0;
};

// Entries by name, in byte-wise name order: the order in which they are created.
using SarcTable = std::map<std::string, SSarcEntry>;

// The table of contents read from the start of the inflated content.
class CSarcTable
{
public:
    // data/size: what is known of block 0. Every field is checked against the
    // bytes there and the layout rules are checked; on any fault a diagnostic
    // naming fileName and false.
    bool Read(const uint8_t* data, size_t size, const std::string& fileName);

    const SarcTable& GetEntries() const { return m_entries; }
    // 16 + T once read.
    uint32_t GetTableEnd() const { return m_tableEnd; }

private:
    bool ReadRecords(const uint8_t* data, uint32_t length, const std::string& fileName);
    bool CheckLayout(const std::string& fileName) const;

    SarcTable m_entries;
    uint32_t m_tableEnd = 0;
};

// Packs entries into a SARC archive laid out as the loader needs it.
class CSarcWriter
{
public:
    // False (with the reason) for an empty or over-long name, a name given
    // twice, or data larger than a block.
    bool Add(const std::string& name, std::string data, std::string& error);

    // The inflated content. False when the table does not fit in block 0.
    bool Build(std::string& content, std::string& error) const;
    // The content as one zlib stream; level 0 stores it uncompressed.
    bool BuildCompressed(std::string& file, int level, std::string& error) const;

    static bool Deflate(const std::string& content, int level, std::string& out, std::string& error);

private:
    std::map<std::string, std::string> m_entries;
};
