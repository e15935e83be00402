#include "Graphics/Texture.h"

#include "Base/Stream.h"
#include "Graphics/TextureManager.h"

#include <cstring>

namespace NGraphicsEngine
{
namespace
{
uint32_t ReadLittle32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}
} // namespace

CTexture::CTexture(std::string name, std::vector<uint8_t> image)
    : m_name(std::move(name)), m_image(std::move(image))
{
    // "DDS " then the header: size 124, flags, height, width.
    if (m_image.size() >= 128 && std::memcmp(m_image.data(), "DDS ", 4) == 0 &&
        ReadLittle32(&m_image[4]) == 124)
    {
        m_height = ReadLittle32(&m_image[12]);
        m_width = ReadLittle32(&m_image[16]);
    }
}

std::shared_ptr<CTexture> CTextureManager::GetTextureFromStream(NLibrary::CStream& stream,
                                                                const std::string& name)
{
    int32_t size = 0;
    if (NLibrary::ReadInt32(stream, size) != 4 || size < 0)
        return nullptr;
    // In chunks, so that a count larger than the stream allocates no more
    // than what is there.
    constexpr size_t kChunk = 65536;
    std::vector<uint8_t> image;
    for (size_t left = static_cast<size_t>(size); left > 0;)
    {
        const size_t step = left < kChunk ? left : kChunk;
        const size_t at = image.size();
        image.resize(at + step);
        size_t got = 0;
        stream.Read(image.data() + at, 1, step, &got);
        if (got != step)
            return nullptr;
        left -= step;
    }
    return std::make_shared<CTexture>(name, std::move(image));
}
} // namespace NGraphicsEngine
