#pragma once
#include <cstdint>
#include <string>

// A key is the lookup3 hash of a name, byte for byte (no case folding), and
// orders as an unsigned value. Both overloads open the "MakeKeyFromString"
// profiler scope: code that runs every frame keeps its keys in constants.
uint32_t MakeKeyFromString(const char* name);        // stops at the first zero byte; null hashes as ""
uint32_t MakeKeyFromString(const std::string& name); // hashes every character, zeros included

// The same hash without the profiler scope, for small inline code.
uint32_t HashStdString(const std::string& text);

// The key of a container's key type, so that the same call site builds hashed
// and interned keys: MakeKeyFromString<TKey>("name").
template <class TKey> TKey MakeKeyFromString(const char* name);
template <> inline uint32_t MakeKeyFromString<uint32_t>(const char* name) { return MakeKeyFromString(name); }
