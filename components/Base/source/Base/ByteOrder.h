#pragma once
#include <cstddef>
#include <cstdint>

// In-place byte reversal of consecutive 32-bit words, for readers of
// big-endian vectors (3 words) and 40-byte records (10 words).
void SwapEndianWords(void* words, size_t count);
inline void SwapEndianVector3(void* vector) { SwapEndianWords(vector, 3); }
inline void SwapEndian10(void* record) { SwapEndianWords(record, 10); }
