/*
 * Allocates from one memory area cut into adjoining blocks, each behind a header with its size and
 * flags. Free blocks also hang in lists by size class, and two levels of bitmaps show which lists
 * have entries, so finding one takes no search. Malloc takes a block from a list and splits off
 * what is left over; Free merges a block with free neighbours and lists the result. InitPool must
 * format the area first, and it uses Free to list the initial block.
 */
#include "AI/Tlsf.h"

#include "Base/Debug.h"

#include <bit>
#include <cstring>

namespace NVumAI::NTlsf
{
namespace
{
constexpr int kMaxFli = 30;
constexpr int kFliOffset = 6;
constexpr int kRealFli = kMaxFli - kFliOffset;
constexpr int kMaxLog2Sli = 5;
constexpr int kMaxSli = 1 << kMaxLog2Sli;
// Blocks below this size share first level 0, split evenly into 32 lists 4 bytes apart. From 128
// bytes on, each power of two has its own first level with 32 lists.
constexpr size_t kSmallBlock = 128;

// Sizes are multiples of 16, which leaves the low bits of the size word free for flags; kSizeMask
// strips them.
constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
constexpr size_t kSizeMask = ~(kGranularity - 1);

struct SBlock
{
    SBlock* prevPhysical; // only meaningful while the previous block is free
    size_t size;          // payload bytes, with the two flag bits
    // The payload; a free block keeps its list links here.
    SBlock* nextFree;
    SBlock* prevFree;
};
// The payload begins where the list links lie. The 16-byte minimum payload is just enough for both
// pointers once the block is free.
static_assert(offsetof(SBlock, nextFree) == kHeaderSize);

// A used block at the start of each area: it links the pool's areas.
struct SArea
{
    SBlock* end;
    SArea* next;
};
constexpr size_t kAreaSize = (sizeof(SArea) + kGranularity - 1) & kSizeMask;

struct SControl
{
    uint32_t signature;
    uint32_t flBitmap;
    SArea* areaHead;
    uint32_t slBitmap[kRealFli];
    SBlock* heads[kRealFli][kMaxSli];
};
constexpr size_t kControlSize = (sizeof(SControl) + kGranularity - 1) & kSizeMask;

size_t SizeOf(const SBlock* block) { return block->size & kSizeMask; }
void* PayloadOf(SBlock* block) { return reinterpret_cast<char*>(block) + kHeaderSize; }
SBlock* HeaderOf(void* pointer)
{
    return reinterpret_cast<SBlock*>(static_cast<char*>(pointer) - kHeaderSize);
}
const SBlock* HeaderOf(const void* pointer)
{
    return reinterpret_cast<const SBlock*>(static_cast<const char*>(pointer) - kHeaderSize);
}
// The next header begins right behind this block's payload. The walk must stop at the block of
// size 0 that ends the area.
SBlock* NextOf(SBlock* block)
{
    return reinterpret_cast<SBlock*>(reinterpret_cast<char*>(block) + kHeaderSize + SizeOf(block));
}
const SBlock* NextOf(const SBlock* block)
{
    return reinterpret_cast<const SBlock*>(reinterpret_cast<const char*>(block) + kHeaderSize +
                                           SizeOf(block));
}

// For 400 bytes the top bit is 8, so fl = 8 - 6 = 2 and sl = (400 >> 3) - 32 = 18, the list for
// 400 to 407 bytes.
void MappingInsert(size_t size, int& fl, int& sl)
{
    if (size < kSmallBlock)
    {
        fl = 0;
        sl = int(size / (kSmallBlock / kMaxSli));
        return;
    }
    const int f = std::bit_width(size) - 1;
    sl = int(size >> (f - kMaxLog2Sli)) - kMaxSli;
    fl = f - kFliOffset;
}

// Rounds the request up to the start of the next list, so that any block of
// the list found is large enough.
size_t MappingSearch(size_t size, int& fl, int& sl)
{
    if (size < kSmallBlock)
    {
        // No rounding is needed here: sizes are multiples of 16 and the lists are 4 bytes wide, so
        // a list holds a single size.
        MappingInsert(size, fl, sl);
        return size;
    }
    // At 1040 bytes the lists are 32 bytes apart and round is 31. The sum 1071 maps to the list
    // starting at 1056, and 1056 is returned as the size to cut.
    const size_t round = (size_t(1) << (std::bit_width(size) - 1 - kMaxLog2Sli)) - 1;
    size += round;
    MappingInsert(size, fl, sl);
    return size & ~round;
}

// Looks first in the same first level at or above sl, then in the lowest list of a higher level.
// Both indices are updated to the list that was used.
SBlock* FindSuitable(SControl& control, int& fl, int& sl)
{
    // Rounding can push a request just below 2^30 past the last first level.
    if (fl >= kRealFli)
        return nullptr;
    const uint32_t inList = control.slBitmap[fl] & (~0u << sl);
    if (inList)
    {
        sl = std::countr_zero(inList);
        return control.heads[fl][sl];
    }
    if (fl + 1 >= kRealFli)
        return nullptr;
    const uint32_t above = control.flBitmap & (~0u << (fl + 1));
    if (!above)
        return nullptr;
    fl = std::countr_zero(above);
    // A set first-level bit means that at least one second-level bit is set, so this finds a valid
    // list.
    sl = std::countr_zero(control.slBitmap[fl]);
    return control.heads[fl][sl];
}

void InsertFree(SControl& control, SBlock* block)
{
    int fl = 0;
    int sl = 0;
    MappingInsert(SizeOf(block), fl, sl);
    SBlock*& head = control.heads[fl][sl];
    block->prevFree = nullptr;
    block->nextFree = head;
    if (head)
        head->prevFree = block;
    head = block;
    control.slBitmap[fl] |= 1u << sl;
    control.flBitmap |= 1u << fl;
}

// The list is worked out again from the block's size, so this must run before that size changes.
void RemoveFree(SControl& control, SBlock* block)
{
    int fl = 0;
    int sl = 0;
    MappingInsert(SizeOf(block), fl, sl);
    if (block->nextFree)
        block->nextFree->prevFree = block->prevFree;
    if (block->prevFree)
        block->prevFree->nextFree = block->nextFree;
    SBlock*& head = control.heads[fl][sl];
    // Another block still heads the list, so the bitmaps stay as they are.
    if (head != block)
        return;
    head = block->nextFree;
    if (head)
        return;
    control.slBitmap[fl] &= ~(1u << sl);
    if (!control.slBitmap[fl])
        control.flBitmap &= ~(1u << fl);
}

// Walks the blocks behind the area record: formatting again is rare.
size_t FirstFreeSize(void* pool)
{
    const auto* block = reinterpret_cast<const SBlock*>(static_cast<const char*>(pool) + kControlSize);
    // The walk ends at the sentinel, the block of size 0; the result is 0 when nothing is free.
    for (block = NextOf(block); SizeOf(block) != 0; block = NextOf(block))
    {
        if (block->size & kFreeBit)
            return SizeOf(block);
    }
    return 0;
}
} // namespace

size_t MinimumPoolSize() { return kControlSize + 8 * kHeaderSize; }

int64_t InitPool(void* pool, size_t size)
{
    if (!pool || size == 0 || size < MinimumPoolSize() || reinterpret_cast<uintptr_t>(pool) % kGranularity)
        return -1;
    auto* control = static_cast<SControl*>(pool);
    if (control->signature == kSignature)
        return int64_t(FirstFreeSize(pool));

    std::memset(control, 0, sizeof(SControl));
    control->signature = kSignature;

    auto* areaBlock = reinterpret_cast<SBlock*>(static_cast<char*>(pool) + kControlSize);
    areaBlock->size = kAreaSize;
    SBlock* block = NextOf(areaBlock);
    // Takes off three headers (area record, this block, sentinel) and the area record's payload. A
    // pool of the minimum size keeps 128 - 48 - 16 = 64 bytes.
    block->size = (((size - kControlSize) & kSizeMask) - 3 * kHeaderSize - kAreaSize) & kSizeMask;
    SBlock* sentinel = NextOf(block);
    sentinel->prevPhysical = block;
    // Size 0 without the free bit: merging cannot run past the end, and FirstFreeSize stops here.
    sentinel->size = 0;

    auto* area = static_cast<SArea*>(PayloadOf(areaBlock));
    area->end = sentinel;
    area->next = nullptr;
    control->areaHead = area;

    // The block was laid out as used, so freeing it lists it and sets the sentinel's link and
    // flag.
    Free(pool, PayloadOf(block));
    return int64_t(SizeOf(block));
}

void* Malloc(void* pool, size_t size)
{
    if (!pool || size > kMaxRequest)
        return nullptr;
    auto& control = *static_cast<SControl*>(pool);
    // Even a request for 0 bytes gets a 16-byte block.
    size = size < kMinBlockSize ? kMinBlockSize : (size + kGranularity - 1) & kSizeMask;
    int fl = 0;
    int sl = 0;
    size = MappingSearch(size, fl, sl);
    SBlock* block = FindSuitable(control, fl, sl);
    if (!block)
        return nullptr;
    RemoveFree(control, block);

    // Must be found before the block's size shrinks, or it would point at the remainder instead.
    SBlock* next = NextOf(block);
    const size_t left = SizeOf(block) - size;
    // A remainder is split off only if it holds a header and a minimum payload, 32 bytes together.
    // With 16 left over, the caller gets the whole block.
    if (left >= kHeaderSize + kMinBlockSize)
    {
        auto* rest = reinterpret_cast<SBlock*>(static_cast<char*>(PayloadOf(block)) + size);
        rest->size = (left - kHeaderSize) | kFreeBit;
        // The block behind already has its previous-free bit set, as the undivided block was free;
        // only its back link changes.
        next->prevPhysical = rest;
        InsertFree(control, rest);
        block->size = size | (block->size & kPrevFreeBit);
    }
    else
    {
        next->size &= ~kPrevFreeBit;
        block->size &= ~kFreeBit;
    }
    return PayloadOf(block);
}

void Free(void* pool, void* pointer)
{
    if (!pool || !pointer)
        return;
    auto& control = *static_cast<SControl*>(pool);
    SBlock* block = HeaderOf(pointer);
    if (block->size & kFreeBit)
    {
        DebugPrintf("NVumAI: block %p freed twice\n", pointer);
        return;
    }
    block->size |= kFreeBit;
    SBlock* next = NextOf(block);
    // Merging also gains the neighbour's header: 64 bytes freed before a free 32 become 64 + 16 +
    // 32 = 112. As both sides are merged, two free blocks do not lie side by side.
    if (next->size & kFreeBit)
    {
        RemoveFree(control, next);
        block->size += SizeOf(next) + kHeaderSize;
    }
    if (block->size & kPrevFreeBit)
    {
        SBlock* previous = block->prevPhysical;
        // Leaves its list under its old size before it grows.
        RemoveFree(control, previous);
        previous->size += SizeOf(block) + kHeaderSize;
        block = previous;
    }
    InsertFree(control, block);
    next = NextOf(block);
    // The back link counts only while this bit is set, so both are written together.
    next->size |= kPrevFreeBit;
    next->prevPhysical = block;
}

size_t BlockSize(const void* pointer) { return pointer ? SizeOf(HeaderOf(pointer)) : 0; }

bool NextBlockIsFree(const void* pointer, size_t& size)
{
    const SBlock* next = NextOf(HeaderOf(pointer));
    size = SizeOf(next);
    return (next->size & kFreeBit) != 0;
}
} // namespace NVumAI::NTlsf
