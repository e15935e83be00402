/*
 * Reads and writes SARC archives. On the reading side Read checks the header, has ReadRecords
 * parse the table into a map and lets CheckLayout test the finished map; a failure in either step
 * leaves the table empty. On the writing side Add collects entries, Build lays them out in name
 * order, and BuildCompressed passes the result on to Deflate. Both sides keep their entries in a
 * std::map, so the name order that the reader checks is the one in which the writer places the
 * data.
 */
#include "GameSystem/Resources/SarcFile.h"

#include "Base/Debug.h"
#include "Base/Stream.h"

#include <cstring>
#include <zlib.h>

namespace
{
constexpr char kSarcMagic[4] = {'S', 'A', 'R', 'C'};
constexpr uint32_t kSarcVersionWord = 4;
// Length, offset and size words of one table record.
constexpr uint32_t kSarcRecordWords = 12;

uint32_t LoadSarcWord(const uint8_t* at)
{
    uint32_t value = 0;
    // Copied rather than read through a cast pointer: a record starts wherever the name before it
    // ended, so the address need not be a multiple of 4.
    std::memcpy(&value, at, 4);
    return value;
}

// Record fields follow the file layer's byte-order switch; header fields do not.
uint32_t LoadSarcRecordWord(const uint8_t* at)
{
    const uint32_t value = LoadSarcWord(at);
    return NLibrary::g_readBigEndian ? __builtin_bswap32(value) : value;
}

// Writes the low byte first whatever the host's order, so 0x300000 is stored as 00 00 30 00.
void AppendSarcWord(std::string& out, uint32_t value)
{
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    out.append(bytes, 4);
}

// Offset 0x2FFFFF still lies in block 0, offset 0x300000 is the first byte of block 1.
uint64_t SarcBlockOf(uint64_t offset) { return offset / kSarcBlockSize; }
} // namespace

bool CSarcTable::Read(const uint8_t* data, size_t size, const std::string& fileName)
{
    // Emptied before any check, so that a failed call does not leave the entries of an earlier
    // archive behind.
    m_entries.clear();
    m_tableEnd = 0;
    if (!data || size < kSarcHeaderSize)
    {
        DebugPrintf("SARC %s: %zu bytes, too short for the header\n", fileName.c_str(), size);
        return false;
    }
    if (LoadSarcWord(data) != kSarcVersionWord || std::memcmp(data + 4, kSarcMagic, 4) != 0)
    {
        DebugPrintf("SARC %s: not a SARC archive\n", fileName.c_str());
        return false;
    }
    const uint32_t length = LoadSarcWord(data + 12);
    // Summed in 64 bits: a length of 0xFFFFFFFF would wrap to 15 in 32 bits and pass the test
    // below.
    const uint64_t end = uint64_t(kSarcHeaderSize) + length;
    if (end > size || end > kSarcBlockSize)
    {
        DebugPrintf("SARC %s: table of %u bytes runs past the first block\n", fileName.c_str(), length);
        return false;
    }
    if (!ReadRecords(data + kSarcHeaderSize, length, fileName) || !CheckLayout(fileName))
    {
        // Records ahead of a faulty one are already in the map; dropping them means the caller
        // sees a whole table or none.
        m_entries.clear();
        return false;
    }
    m_tableEnd = static_cast<uint32_t>(end);
    return true;
}

bool CSarcTable::ReadRecords(const uint8_t* data, uint32_t length, const std::string& fileName)
{
    // A record is accepted only when it fits, so at never passes length and the unsigned
    // difference length - at cannot wrap.
    uint32_t at = 0;
    // Up to 15 trailing bytes are padding, not a record.
    while (length - at > 15)
    {
        const uint32_t nameLength = LoadSarcRecordWord(data + at);
        if (nameLength == 0 || nameLength > kSarcMaxNameLength)
        {
            DebugPrintf("SARC %s: bad name length %u at table byte %u\n", fileName.c_str(), nameLength, at);
            return false;
        }
        if (uint64_t(nameLength) + kSarcRecordWords > length - at)
        {
            DebugPrintf("SARC %s: record at table byte %u runs past the table\n", fileName.c_str(), at);
            return false;
        }
        std::string name(reinterpret_cast<const char*>(data + at + 4), nameLength);
        SSarcEntry entry;
        // The two words follow the name directly, without alignment. With a 5-byte name, offset is
        // at byte 9 of the record, size at byte 13, and the next record starts at byte 17.
        entry.offset = LoadSarcRecordWord(data + at + 4 + nameLength);
        entry.size = LoadSarcRecordWord(data + at + 8 + nameLength);
        at += nameLength + kSarcRecordWords;
        if (!m_entries.emplace(std::move(name), entry).second)
        {
            DebugPrintf("SARC %s: entry named twice\n", fileName.c_str());
            return false;
        }
    }
    return true;
}

// The loader walks the blocks forward once and reads each entry from one
// block; a table that breaks that would stall the load or read past a block.
bool CSarcTable::CheckLayout(const std::string& fileName) const
{
    // The block of the entry visited last; the map hands entries out in name order, so this value
    // may only stay or grow.
    uint64_t block = 0;
    for (const auto& [name, entry] : m_entries)
    {
        const uint64_t first = SarcBlockOf(entry.offset);
        const uint64_t end = uint64_t(entry.offset) + entry.size;
        // end is one past the last byte, hence end - 1: 0x100000 bytes at 0x200000 end exactly at
        // 0x300000 and still lie in block 0. An empty entry has no last byte, and at offset 0 the
        // subtraction would wrap, so it is exempt.
        if (entry.size > 0 && SarcBlockOf(end - 1) != first)
        {
            DebugPrintf("SARC %s: entry %s crosses a block boundary\n", fileName.c_str(), name.c_str());
            return false;
        }
        if (first < block)
        {
            DebugPrintf("SARC %s: entry %s lies in a block before that of the entry named before it\n",
                        fileName.c_str(), name.c_str());
            return false;
        }
        block = first;
    }
    return true;
}

bool CSarcWriter::Add(const std::string& name, std::string data, std::string& error)
{
    if (name.empty() || name.size() > kSarcMaxNameLength)
    {
        error = "entry name must be 1 to 1024 bytes: '" + name + "'";
        return false;
    }
    if (data.size() > kSarcBlockSize)
    {
        error = "entry " + name + " is larger than a block (" + std::to_string(kSarcBlockSize) + " bytes)";
        return false;
    }
    // emplace leaves an existing entry alone, so after a duplicate the data given first is still
    // the one packed.
    if (!m_entries.emplace(name, std::move(data)).second)
    {
        error = "entry " + name + " given twice";
        return false;
    }
    return true;
}

bool CSarcWriter::Build(std::string& content, std::string& error) const
{
    // Offsets count from the start of the content, so the table's full length must be known before
    // the first entry can be placed.
    uint64_t tableLength = 0;
    for (const auto& [name, data] : m_entries)
        tableLength += name.size() + kSarcRecordWords;
    if (kSarcHeaderSize + tableLength > kSarcBlockSize)
    {
        error = "the table of contents does not fit in the first block";
        return false;
    }

    // Entries in name order, each moved to the next block when it would cross one.
    std::string body;
    std::string table;
    const uint64_t dataStart = kSarcHeaderSize + tableLength;
    for (const auto& [name, data] : m_entries)
    {
        uint64_t offset = dataStart + body.size();
        // Bytes left in the block that offset falls in, a whole block when it sits on a boundary.
        // At offset 0x2FFFF0 room is 16, so a 20-byte entry is preceded by 16 zero bytes and
        // starts at 0x300000. One such step is enough because Add refuses data larger than a
        // block.
        const uint64_t room = kSarcBlockSize - offset % kSarcBlockSize;
        if (data.size() > room)
        {
            body.append(room, '\0');
            offset += room;
        }
        // Table records hold offset and size as 32-bit words, so the end of the data is checked
        // before the casts below could cut anything off.
        if (offset + data.size() > 0xffffffffull)
        {
            error = "the archive grows beyond 4 GiB";
            return false;
        }
        body += data;
        AppendSarcWord(table, static_cast<uint32_t>(name.size()));
        table += name;
        AppendSarcWord(table, static_cast<uint32_t>(offset));
        AppendSarcWord(table, static_cast<uint32_t>(data.size()));
    }

    // Touched only after every entry has been placed, so a failed Build leaves the caller's string
    // as it was.
    content.clear();
    AppendSarcWord(content, kSarcVersionWord);
    content.append(kSarcMagic, 4);
    AppendSarcWord(content, 0);
    AppendSarcWord(content, static_cast<uint32_t>(tableLength));
    content += table;
    content += body;
    return true;
}

bool CSarcWriter::BuildCompressed(std::string& file, int level, std::string& error) const
{
    std::string content;
    return Build(content, error) && Deflate(content, level, file, error);
}

bool CSarcWriter::Deflate(const std::string& content, int level, std::string& out, std::string& error)
{
    if (level < 0 || level > 9)
    {
        error = "compression level must be 0 to 9";
        return false;
    }
    // compressBound gives the worst case for a single compress2 call. size goes in as the capacity
    // of out and comes back as the length really written, to which out is then cut.
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    out.assign(size, '\0');
    const int result =
        compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
                  static_cast<uLong>(content.size()), level);
    if (result != Z_OK)
    {
        error = "zlib compress2 failed (" + std::to_string(result) + ")";
        out.clear();
        return false;
    }
    out.resize(size);
    return true;
}
