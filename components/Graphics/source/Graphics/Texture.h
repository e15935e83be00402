#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace NGraphicsEngine
{
// A texture's file image as loaded, kept on the CPU until a device takes it.
class CTexture
{
public:
    CTexture(std::string name, std::vector<uint8_t> image);

    const std::string& GetName() const { return m_name; }
    const std::vector<uint8_t>& GetImage() const { return m_image; }
    // From a DDS header; 0 when the image has none.
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }

private:
    std::string m_name;
    std::vector<uint8_t> m_image;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};
} // namespace NGraphicsEngine
