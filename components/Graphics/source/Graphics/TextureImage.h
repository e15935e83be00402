#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Texture file images: DDS read and written here field by field, every other
// image file decoded by FreeImage into A8R8G8B8 with a box-filtered mip chain.
namespace NGraphicsEngine
{
constexpr uint32_t kDdsHeaderBytes = 128; // "DDS " and the 124-byte header
constexpr uint32_t kMaxImageEdge = 16384;

struct SImageInfo
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 0;
    uint32_t format = 0; // device format code
    bool cube = false;
};

// Level bytes as the device stores them, face by face (six faces for a cube,
// in the device's face order), each face's levels largest first.
class CTextureImage
{
public:
    const SImageInfo& GetInfo() const { return m_info; }
    uint32_t GetFaceCount() const { return m_info.cube ? 6u : 1u; }
    const uint8_t* GetLevel(uint32_t face, uint32_t level) const;
    uint32_t GetLevelBytes(uint32_t level) const;
    uint32_t GetLevelWidth(uint32_t level) const;
    uint32_t GetLevelHeight(uint32_t level) const;

    // A DDS image; the levels point into data, which must outlive this.
    bool ReadDds(const void* data, size_t size, std::string& error);
    // DDS, else FreeImage (the levels then live here). maxLevels 0: all the
    // file holds, or a full chain for a decoded image.
    bool Decode(const void* data, size_t size, uint32_t maxLevels, std::string& error);

private:
    SImageInfo m_info;
    std::vector<uint8_t> m_owned;
    const uint8_t* m_data = nullptr;
    std::vector<size_t> m_offsets; // face * levels + level
};

// Bytes of one level of the format (block-compressed levels round up to
// whole blocks); 0 for a format the device does not store.
uint32_t ImageLevelBytes(uint32_t format, uint32_t width, uint32_t height);
// The most levels a width x height image can have.
uint32_t FullChainLevels(uint32_t width, uint32_t height);
// A DDS file image: header, then levels face by face as CTextureImage keeps
// them; levels[face * info.levels + level]. Empty when the format has no DDS
// form or a level is missing.
std::vector<uint8_t> WriteDds(const SImageInfo& info, const std::vector<const uint8_t*>& levels);
} // namespace NGraphicsEngine
