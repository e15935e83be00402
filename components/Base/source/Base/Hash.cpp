/*
 * Hashes a byte string by adding it to three 32-bit words, 12 bytes at a time, with Mix between
 * blocks and Final after the last one. The length goes into the starting state, so zero padding in
 * the last block does not make "a" and "a" plus a zero byte start alike.
 */
#include "Base/Hash.h"

namespace
{
inline uint32_t Rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= c;
    a ^= Rot(c, 4);
    c += b;
    b -= a;
    b ^= Rot(a, 6);
    a += c;
    c -= b;
    c ^= Rot(b, 8);
    b += a;
    a -= c;
    a ^= Rot(c, 16);
    c += b;
    b -= a;
    b ^= Rot(a, 19);
    a += c;
    c -= b;
    c ^= Rot(b, 4);
    b += a;
}

inline void Final(uint32_t& a, uint32_t& b, uint32_t& c)
{
    c ^= b;
    c -= Rot(b, 14);
    a ^= c;
    a -= Rot(c, 11);
    b ^= a;
    b -= Rot(a, 25);
    c ^= b;
    c -= Rot(b, 16);
    a ^= c;
    a -= Rot(c, 4);
    b ^= a;
    b -= Rot(a, 14);
    c ^= b;
    c -= Rot(b, 24);
}

// Builds the word byte by byte, so the key needs no alignment and the hash is the same on any byte
// order; bytes 01 02 give 0x0201.
inline uint32_t Word(const uint8_t* k, size_t n)
{
    uint32_t w = 0;
    for (size_t i = 0; i < n && i < 4; ++i)
        w |= uint32_t(k[i]) << (8 * i);
    return w;
}
} // namespace

uint32_t HashLittle(const void* data, size_t length, uint32_t seed)
{
    const uint8_t* k = static_cast<const uint8_t*>(data);
    uint32_t a, b, c;
    a = b = c = 0xdeadbeefu + static_cast<uint32_t>(length) + seed;

    // Strictly greater: a last block of exactly 12 bytes must be left for Final.
    while (length > 12)
    {
        a += Word(k, 4);
        b += Word(k + 4, 4);
        c += Word(k + 8, 4);
        Mix(a, b, c);
        length -= 12;
        k += 12;
    }
    // Reached only by an empty key, since the loop leaves 1 to 12 bytes.
    if (length == 0)
        return c;
    a += Word(k, length);
    if (length > 4)
        b += Word(k + 4, length - 4);
    if (length > 8)
        c += Word(k + 8, length - 8);
    Final(a, b, c);
    return c;
}
