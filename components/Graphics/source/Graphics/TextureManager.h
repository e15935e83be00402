#pragma once
#include "Base/AppSystem.h"

namespace NGraphicsEngine
{
// Loads and caches textures by name.
class CTextureManager : public IAppSystem, public CSingle<CTextureManager>
{
public:
    const char* GetName() const override { return "CTextureManager"; }

    // Mip levels dropped from every loaded texture (2 - texture quality).
    void SetMipLevelSkip(int levels) { m_mipLevelSkip = levels; }
    int GetMipLevelSkip() const { return m_mipLevelSkip; }

private:
    int m_mipLevelSkip = 0;
};
} // namespace NGraphicsEngine
