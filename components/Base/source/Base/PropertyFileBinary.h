#pragma once
#include "Base/Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CPropertyValue;

// The parts of the binary property form that do not depend on the container
// type: field readers that never read past the bytes the stream holds, the
// value records, and the window through which an extender reads its block.
namespace NPropertyBinary
{
// Section types.
enum ESection : uint16_t
{
    kSectionNamedChildren = 1,
    kSectionNamedValues = 2,
    kSectionExtenderBlock = 3,
    kSectionKeyedChildren = 4,
    kSectionKeyedValues = 5,
};

constexpr uint32_t kMaxNameLength = 1024;
// Deeper files are refused: each level costs the reader stack.
constexpr int kMaxNesting = 128;
// Smallest item of a children or values section: a name length or a key, and
// one byte of record.
constexpr uint64_t kMinItemBytes = 5;

// Reads fields of a stream, counting the bytes left so that no length or
// count read from the file can ask for more than the file still holds.
class CFieldReader
{
public:
    static constexpr uint64_t kUnknown = UINT64_MAX;

    // Measures the rest of the stream when it can seek; otherwise the bytes
    // left stay unknown and reads are checked as they come.
    explicit CFieldReader(NLibrary::CStream& stream);

    NLibrary::CStream& GetStream() { return m_stream; }
    uint64_t GetBytesLeft() const { return m_bytesLeft; }
    bool HasAtLeast(uint64_t bytes) const { return m_bytesLeft == kUnknown || bytes <= m_bytesLeft; }

    // False when fewer bytes arrived than asked for.
    bool ReadBytes(void* out, size_t bytes);
    bool Skip(uint64_t bytes);
    // Accounts for bytes that went through another reader (a block).
    void Consumed(uint64_t bytes);

    bool ReadU8(uint8_t& value) { return ReadBytes(&value, 1); }
    bool ReadU16(uint16_t& value, bool swap);
    bool ReadU32(uint32_t& value, bool swap);

    // A u32 length and that many bytes; refuses lengths over kMaxNameLength
    // with a diagnostic.
    bool ReadName(std::string& name);
    // One value record into value (initially empty). False when the record
    // is cut short or its list is longer than the file.
    bool ReadValue(CPropertyValue& value);

private:
    template <class T> bool ReadList(CPropertyValue& value, uint32_t count);

    NLibrary::CStream& m_stream;
    uint64_t m_bytesLeft = kUnknown;
};

// Writes one value record; false for a string longer than the u16 length
// field can carry.
bool WriteValue(NLibrary::CStream& stream, const CPropertyValue& value);
bool WriteU8(NLibrary::CStream& stream, uint8_t value);
bool WriteU16(NLibrary::CStream& stream, uint16_t value, bool swap);
bool WriteU32(NLibrary::CStream& stream, uint32_t value, bool swap);

// A window of length bytes of a parent stream, starting at its position:
// reads stop at the window's end, and Finish moves the parent to that end
// whatever the reader of the window consumed.
class CSubStream final : public NLibrary::CStream
{
public:
    CSubStream(NLibrary::CStream& parent, uint64_t length);

    int Read(void* buffer, size_t elementSize, size_t count, size_t* bytesOut) override;
    // Read-only.
    int Write(const void* data, size_t elementSize, size_t count, size_t* bytesOut) override;
    void Flush() override {}
    int64_t Tell() override { return static_cast<int64_t>(m_position); }
    void Seek(int64_t position) override;
    void Skip(int64_t offset) override;
    // Counts back from the end (either sign).
    void SeekFromEnd(int64_t offset) override;
    bool IsOpen() const override { return m_parent.IsOpen(); }
    bool IsEof() override { return m_position >= m_length; }

    // Skips what is left of the window in the parent.
    void Finish();

private:
    NLibrary::CStream& m_parent;
    uint64_t m_length;
    uint64_t m_position = 0;
};
} // namespace NPropertyBinary
