#pragma once
#include <array>
#include <cstdint>

namespace NPaperDoll
{
// Keys of "_child_objects" and of that name followed by 1 to 127: where the
// object reader finds the child objects of an object.
constexpr uint32_t kChildObjectKeyCount = 128;
using TChildObjectKeys = std::array<uint32_t, kChildObjectKeyCount>;

// The keys of a base name: entry 0 the name itself, entry i the name and i.
TChildObjectKeys MakeNumberedKeys(const char* baseName);

// The child-object table, built once (on first use at the latest); system
// wiring builds it at start-up so that no job thread is first.
const TChildObjectKeys& BuildChildObjectKeys();
const TChildObjectKeys& GetChildObjectKeys();
} // namespace NPaperDoll
