#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace NSoundLibrary
{
// Stream mode bits of a lookup cue: low memory and software, plus 2D and 3D.
constexpr uint32_t kLookupModeBase = 0x8000040;
constexpr uint32_t kLookupMode2D = 0x8;
constexpr uint32_t kLookupMode3D = 0x10;

struct SLookupEntry
{
    int32_t soundId = -1; // the subsound in the lookup bank's sample bank
    uint32_t mode = kLookupModeBase;
};

// One sound bank of the project: an event group and where its data lives.
struct SSoundBankDescription
{
    enum EType : int32_t
    {
        E_TYPE_SAMPLES = 0,
        E_TYPE_STREAMING = 1,
        E_TYPE_LOOKUP = 2,
    };
    int32_t type = E_TYPE_SAMPLES;
    int32_t projectId = -1;
    int32_t eventGroupId = -1;
    std::string eventGroupName;
    std::vector<int32_t> sampleBankIndices;
    std::map<std::string, SLookupEntry> cueMap;
};
} // namespace NSoundLibrary
