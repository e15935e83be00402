#pragma once
#include "Base/Vector.h"

#include <cstddef>
#include <cstdint>

// Frees *buffer (engine heap) and stores a heap copy of text there: length
// + 1 bytes, at least 4. A null text is taken as empty. Returns the bytes
// allocated.
size_t CopyStringToBuffer(const char* text, char*& buffer);

// The box of a location record. A corner at the float limit on all three
// axes marks an unbounded box, which is only copied.
class CLocationBox
{
public:
    // Copies the corners and grows the box by margin on every side.
    void SetGrown(const CVector3f& minimum, const CVector3f& maximum, float margin);
    // Copies the corners and shrinks the box by 1000 on every side when it is
    // larger than 2000 along each axis.
    void SetShrunk(const CVector3f& minimum, const CVector3f& maximum);

    static bool IsUnboundedMinimum(const CVector3f& corner);
    static bool IsUnboundedMaximum(const CVector3f& corner);

    CVector3f min;
    CVector3f max;

private:
    // Moves both corners inward by margin on every axis, only when the box
    // keeps a positive extent on all three.
    void Shrink(float margin);
};

// The text and bookkeeping of a location record; the text lives on the
// engine heap and belongs to the record.
struct SLocationText
{
    static constexpr int kValueCount = 7;
    static constexpr uint32_t kCopiedFlags = 0x0f;
    static constexpr uint8_t kCopiedByteFlags = 0x03;
    // Bits 2 and 3 together: the record whose text may be replaced.
    static constexpr uint32_t kReplaceableText = 0x0c;

    SLocationText() = default;
    ~SLocationText();
    SLocationText(const SLocationText&) = delete;
    SLocationText& operator=(const SLocationText&) = delete;

    // Replaces the text only on a record with both replaceable bits set.
    void Set(const char* newText);
    // The seven values, flag bits 0-3, byte-flag bits 0-1 and a copy of the
    // text (null stays null).
    void Copy(const SLocationText& source);

    int32_t values[kValueCount] = {};
    uint32_t flags = 0;
    uint8_t byteFlags = 0;
    char* text = nullptr;
};
