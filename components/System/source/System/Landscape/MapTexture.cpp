#include "System/Landscape/MapTexture.h"

#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"

bool CMapTextureStreamPatch::Read(NLibrary::CStream& stream)
{
    texture = NGraphicsEngine::CTextureManager::GetTextureFromStream(
        stream, "CMapTexture::CMapTextureStreamPatch::m_Texture");
    return texture != nullptr;
}

CMapTexture::CMapTexture(CStreamPatchManagerBase* manager)
    : CStreamPatchHandler<CMapTextureStreamPatch>(manager, E_SECTION_MAP_TEXTURE)
{
    SetInstance(this);
}

std::shared_ptr<NGraphicsEngine::CTexture> CMapTexture::GetTexture(int px, int pz) const
{
    return GetPatchAt(px, pz).texture;
}
