#pragma once
// Shared by the fuzz programs: quiet diagnostics, checks that abort (so the
// fuzzer keeps the input), and splitting one input into several files.
#include "Base/Debug.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace NFuzz
{
[[noreturn]] inline void Fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

// Damage reports are the readers' normal answer; printing them would only
// slow the fuzzer down. TERVOK_FUZZ_VERBOSE=1 shows them when replaying one input.
inline void QuietDiagnostics()
{
    static const bool verbose = std::getenv("TERVOK_FUZZ_VERBOSE") != nullptr;
    if (!verbose)
        SetDebugSink([](const char*) {});
}

// Cuts the input into parts: each part but the last is preceded by a 16-bit
// little-endian length (clamped to what is left), so the fuzzer can grow and
// shrink every part on its own.
inline std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t parts)
{
    std::vector<std::string_view> out;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (size_t i = 0; i + 1 < parts; ++i)
    {
        size_t length = 0;
        if (rest.size() >= 2)
        {
            length = static_cast<uint8_t>(rest[0]) | static_cast<size_t>(static_cast<uint8_t>(rest[1])) << 8;
            rest.remove_prefix(2);
        }
        else
            rest = {};
        length = std::min(length, rest.size());
        out.push_back(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    out.push_back(rest);
    return out;
}

// The inverse, for the seed writer.
inline std::string JoinParts(const std::vector<std::string>& parts)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (i + 1 < parts.size())
        {
            const size_t length = std::min<size_t>(parts[i].size(), 0xffff);
            out.push_back(static_cast<char>(length & 0xff));
            out.push_back(static_cast<char>(length >> 8));
            out.append(parts[i], 0, length);
        }
        else
            out += parts[i];
    }
    return out;
}
} // namespace NFuzz

#define FUZZ_CHECK(condition) ((condition) ? void(0) : NFuzz::Fail(#condition, __FILE__, __LINE__))
