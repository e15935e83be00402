#pragma once
#include "platform/Sound/SoundSystem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NLibrary
{
class CRamStream;
}

// Memory images the sound layer reads as if they were files: projects and
// sample banks are read whole by the game and handed over by name. The file
// callbacks serve registered names while a RAM-stream access scope is alive.
namespace NSoundLibrary
{
class CRamStreamEx
{
public:
    CRamStreamEx(const uint8_t* data, int32_t size, std::vector<uint8_t> owned);
    virtual ~CRamStreamEx();

    const uint8_t* GetData() const { return m_data; }
    int32_t GetSize() const { return m_size; }
    int32_t referenceCount = 0;
    std::map<void*, std::shared_ptr<NLibrary::CRamStream>> openStreams;

private:
    const uint8_t* m_data;
    int32_t m_size;
    std::vector<uint8_t> m_owned;
};

// "Sound\Banks\Forest.FSB" -> "forest.fsb"
std::string RamStreamKey(const std::string& name);
// Registers name (lower-cased, without folders) or raises its count. With
// owned set, data is ignored and the entry keeps the bytes.
void RegisterRamStream(const std::string& name, const uint8_t* data, int32_t size,
                       std::vector<uint8_t> owned = {});
void UnregisterRamStream(const std::string& name);
bool IsRamStreamRegistered(const std::string& name);
// The registry's entry count (tests).
size_t GetRamStreamCount();

// Set while a scope is alive: open serves the registry, else the file layer.
void SetRamAccessActive(bool active);
bool IsRamAccessActive();
NPlatform::SSoundFileCallbacks RamStreamFileCallbacks();
} // namespace NSoundLibrary
