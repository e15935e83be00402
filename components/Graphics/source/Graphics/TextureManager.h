#pragma once
#include "Base/AppSystem.h"

#include <memory>
#include <string>

namespace NLibrary
{
class CStream;
}

namespace NGraphicsEngine
{
class CTexture;

// Loads and caches textures by name.
class CTextureManager : public IAppSystem, public CSingle<CTextureManager>
{
public:
    const char* GetName() const override { return "CTextureManager"; }

    // Mip levels dropped from every loaded texture (2 - texture quality).
    void SetMipLevelSkip(int levels) { m_mipLevelSkip = levels; }
    int GetMipLevelSkip() const { return m_mipLevelSkip; }

    // An int32 byte count and that many bytes of a file image; null when the
    // stream holds less. A hostile count reads nothing beyond the stream.
    static std::shared_ptr<CTexture> GetTextureFromStream(NLibrary::CStream& stream, const std::string& name);

private:
    int m_mipLevelSkip = 0;
};
} // namespace NGraphicsEngine
