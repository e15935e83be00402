#pragma once
#include <cstddef>
#include <cstdint>

// Jenkins' lookup3 hashlittle, byte for byte; the key of every stored name.
uint32_t HashLittle(const void* data, size_t length, uint32_t seed);
