#include "System/Landscape/MapTexture.h"

#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"

bool CMapTextureStreamPatch::Read(NLibrary::CStream& stream)
{
    // Without a texture manager (tools, tests of the landscape alone) there
    // is nothing to show the map on: the bytes stay unread.
    NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance();
    if (!textures)
    {
        texture.reset();
        return true;
    }
    texture = textures->GetTextureFromStream(stream, "CMapTexture::CMapTextureStreamPatch::m_Texture");
    return texture != nullptr;
}

CMapTexture::CMapTexture(CStreamPatchManagerBase* manager)
    : CStreamPatchHandler<CMapTextureStreamPatch>(manager, E_SECTION_MAP_TEXTURE)
{
    SetInstance(this);
}

std::shared_ptr<NGraphicsEngine::ITextureBase> CMapTexture::GetTexture(int px, int pz) const
{
    return GetPatchAt(px, pz).texture;
}
