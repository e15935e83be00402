#pragma once
#include <cstddef>
#include <cstdint>

namespace NVumAI::NTlsf
{
// Two-level segregated fit over a caller's memory area, formatted in place.
// Constant-time allocation and free; no lock (the AI memory is main-thread
// only). Laid out for 64-bit pointers: a 16-byte block header (previous
// block, size word), 16-byte granularity and minimum block, so that every
// user pointer is 16-aligned.
inline constexpr uint32_t kSignature = 0x2A59FA59;
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kMinBlockSize = 16;
inline constexpr size_t kGranularity = 16;
// Requests of 2^30 bytes and more map beyond the last first-level list.
inline constexpr size_t kMaxRequest = (size_t(1) << 30) - kGranularity;

// The control block plus eight block headers.
size_t MinimumPoolSize();

// Formats the area and returns the size of its one free block; -1 for a null
// or unaligned address or a size below the minimum. An area that already
// carries the signature is left as it is and its first free block's size
// returned.
int64_t InitPool(void* pool, size_t size);

// Null when no block is large enough.
void* Malloc(void* pool, size_t size);
// Null is ignored; a block already free is reported and left alone.
void Free(void* pool, void* pointer);

// The usable size of an allocated block.
size_t BlockSize(const void* pointer);
// Whether the block behind the one at pointer is free, and its size.
bool NextBlockIsFree(const void* pointer, size_t& size);
} // namespace NVumAI::NTlsf
