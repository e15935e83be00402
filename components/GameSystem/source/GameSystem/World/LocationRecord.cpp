/*
 * Resizes the boxes of location records and manages their heap texts. Both setters copy the
 * corners first and then go through one shrink step, growing being a shrink by a negative margin.
 * Every text buffer is allocated by CopyStringToBuffer and given back through FreeText, so each
 * record owns its own block.
 */
#include "GameSystem/World/LocationRecord.h"

#include "Base/MemoryManager.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace
{
const float kNearShrink = 1000.0f;
// An empty text or "ab" takes 4 bytes, "abcd" takes 5.
const size_t kSmallestTextBuffer = 4;

void FreeText(char*& buffer)
{
    CMemoryManager::GetInstance().Free(buffer);
    // Cleared so that a later call doesn't hand the same block to Free twice.
    buffer = nullptr;
}
} // namespace

size_t CopyStringToBuffer(const char* text, char*& buffer)
{
    // The old block goes first, so text must not point into it.
    FreeText(buffer);
    const size_t length = text ? std::strlen(text) : 0;
    const size_t size = std::max(length + 1, kSmallestTextBuffer);
    buffer = static_cast<char*>(CMemoryManager::GetInstance().Alloc(size, alignof(std::max_align_t)));
    if (!buffer)
        return 0;
    if (length > 0)
        std::memcpy(buffer, text, length);
    std::memset(buffer + length, 0, size - length);
    return size;
}

bool CLocationBox::IsUnboundedMinimum(const CVector3f& corner)
{
    return corner.x == -FLT_MAX && corner.y == -FLT_MAX && corner.z == -FLT_MAX;
}

bool CLocationBox::IsUnboundedMaximum(const CVector3f& corner)
{
    return corner.x == FLT_MAX && corner.y == FLT_MAX && corner.z == FLT_MAX;
}

void CLocationBox::Shrink(float margin)
{
    // With a margin of 1000, an axis from 0 to 2000 fails, as 1000 is not above 1000.
    const bool keepsExtent =
        max.x - margin > min.x + margin && max.y - margin > min.y + margin && max.z - margin > min.z + margin;
    if (!keepsExtent)
        return;
    min = CVector3f(min.x + margin, min.y + margin, min.z + margin);
    max = CVector3f(max.x - margin, max.y - margin, max.z - margin);
}

void CLocationBox::SetGrown(const CVector3f& minimum, const CVector3f& maximum, float margin)
{
    min = minimum;
    max = maximum;
    // One unbounded corner is enough to leave both as copied.
    if (!IsUnboundedMinimum(min) && !IsUnboundedMaximum(max))
        Shrink(-margin);
}

void CLocationBox::SetShrunk(const CVector3f& minimum, const CVector3f& maximum)
{
    min = minimum;
    max = maximum;
    if (!IsUnboundedMinimum(min) && !IsUnboundedMaximum(max))
        Shrink(kNearShrink);
}

SLocationText::~SLocationText() { FreeText(text); }

void SLocationText::Set(const char* newText)
{
    if ((flags & kReplaceableText) != kReplaceableText)
        return;
    // A copy of its own, so that no two records free the same text.
    CopyStringToBuffer(newText, text);
}

void SLocationText::Copy(const SLocationText& source)
{
    // Copying onto itself would free the text before reading it.
    if (&source == this)
        return;
    std::copy(std::begin(source.values), std::end(source.values), std::begin(values));
    // Own flags 0xF5 and source flags 0x1A give 0xFA.
    flags = (flags & ~kCopiedFlags) | (source.flags & kCopiedFlags);
    byteFlags = static_cast<uint8_t>((byteFlags & ~kCopiedByteFlags) | (source.byteFlags & kCopiedByteFlags));
    if (source.text)
        CopyStringToBuffer(source.text, text);
    else
        FreeText(text);
}
