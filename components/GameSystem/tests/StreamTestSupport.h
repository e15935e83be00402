/*
 * Makes repeatable test data and compresses it with zlib, so a test can compare what it reads back
 * with what it put in.
 */
#pragma once
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/WaitUntil.h"

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

// Bytes that compress, but not to nothing.
inline std::string StreamTestBytes(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i)
    {
        // Unsigned arithmetic wraps, so one seed gives the same bytes on each run; the letters
        // stay within 'a' to 'i', at most 6 + 2 above 'a'.
        state = state * 214013 + 2531011;
        bytes[i] = static_cast<char>('a' + ((state >> 16) % 7) + (i / 64) % 3);
    }
    return bytes;
}

inline std::string Deflate(const std::string& bytes)
{
    // compressBound gives the worst case; compress2 replaces size with the real length for the
    // resize.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

using CStreamDiagnostics = NTest::CDiagnostics;
using CStreamTempFolder = NTest::CTempFolder;
