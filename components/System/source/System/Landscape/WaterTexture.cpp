/*
 * Loads the water texture of each streamed patch and finds, for a world position, the texture in
 * its ring slot and the coordinates inside that 512 m patch.
 */
#include "System/Landscape/WaterTexture.h"

#include <cmath>

bool CWaterTextureStreamPatch::Read(NLibrary::CStream& stream)
{
    NLandscapeTexture::Release(texture);
    texture = NLandscapeTexture::ReadFromStream(stream, "CWaterTextureStreamPatch::Texture");
    return true;
}

CWaterTexture::CWaterTexture(CStreamPatchManagerBase* manager)
    : CStreamPatchHandler<CWaterTextureStreamPatch>(manager, E_SECTION_WATER_TEXTURE)
{
    SetInstance(this);
}

CWaterTexture::~CWaterTexture()
{
    for (int slot = NPatchGrid::kRingSlots - 1; slot >= 0; --slot)
        m_patches[size_t(slot)].texture.reset();
}

const NLandscapeTexture::TexturePtr& CWaterTexture::GetTextureAt(float x, float z, float& u, float& v) const
{
    // At x = -16000 the sum is 384, so u is 0.75; west of -16384 u turns negative.
    u = std::fmod(x + 16384.0f, 512.0f) * 0.001953125f;
    v = std::fmod(z + 16384.0f, 512.0f) * 0.001953125f;
    return m_patches[size_t(CTerrainTexture::GetPatchSlot(x, z))].texture;
}
