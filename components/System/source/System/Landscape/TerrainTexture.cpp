/*
 * Loads the terrain's blend textures and finds which patch covers a place. The constructor fetches
 * three global textures with the manager's mip skip lifted, and Read fills a ring slot's height,
 * material and weight textures as patches stream in. GetPatchSlot turns a world position into a
 * slot, and GetPatchUV turns a node into coordinates inside its patch's textures. Without a
 * texture manager the textures stay empty.
 */
#include "System/Landscape/TerrainTexture.h"

#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"

#include <algorithm>
#include <cstdint>

namespace NLandscapeTexture
{
TexturePtr ReadFromStream(NLibrary::CStream& stream, const char* name)
{
    if (auto* textures = NGraphicsEngine::CTextureManager::GetInstance())
        return textures->GetTextureFromStream(stream, name);
    // The little-endian byte count is read and that many bytes skipped, so the stream stands at
    // the next texture: bytes 0, 1, 0, 0 skip 256. Widening before the shifts keeps a count with
    // its top bit set positive.
    uint8_t count[4] = {};
    if (!NPatchFile::ReadExactly(stream, count, sizeof(count)))
        return nullptr;
    stream.Skip(int64_t(uint32_t(count[0]) | uint32_t(count[1]) << 8 | uint32_t(count[2]) << 16 |
                        uint32_t(count[3]) << 24));
    return nullptr;
}

void Release(TexturePtr& texture) { texture.reset(); }

CSizeCapLift::CSizeCapLift() : m_textures(NGraphicsEngine::CTextureManager::GetInstance())
{
    if (!m_textures)
        return;
    m_saved = m_textures->GetMipLevelSkip();
    m_textures->SetMipLevelSkip(0);
}

CSizeCapLift::~CSizeCapLift()
{
    if (m_textures)
        m_textures->SetMipLevelSkip(m_saved);
}
} // namespace NLandscapeTexture

bool CTerrainTextureStreamPatch::Read(NLibrary::CStream& stream)
{
    NLandscapeTexture::Release(height);
    NLandscapeTexture::Release(material);
    NLandscapeTexture::Release(weight);
    // The order must match the stream, which is read straight through. A texture that cannot be
    // had leaves its member empty, and the result is still true.
    height = NLandscapeTexture::ReadFromStream(stream, "terrain_stream_patch_height");
    material = NLandscapeTexture::ReadFromStream(stream, "terrain_stream_patch_material");
    weight = NLandscapeTexture::ReadFromStream(stream, "terrain_stream_patch_weight");
    return true;
}

CTerrainTexture::CTerrainTexture(CStreamPatchManagerBase* manager)
    : CStreamPatchHandler<CTerrainTextureStreamPatch>(manager, E_SECTION_TERRAIN_TEXTURE)
{
    SetInstance(this);
    PROFILE_SCOPE("CTerrainTexture::CTerrainTexture", "LANDSCAPE");
    auto* textures = NGraphicsEngine::CTextureManager::GetInstance();
    if (!textures)
        return;
    // Lives to the end of the constructor, so the three requests below run with no mip levels
    // skipped.
    NLandscapeTexture::CSizeCapLift lift;
    metaMaterials = textures->GetTexture("Landscape/globalmetamaterials.dds");
    metaWeights = textures->GetTexture("Landscape/globalmetaweights.dds");
    slopes = textures->GetTexture("Landscape/globalslopes.dds");
}

CTerrainTexture::~CTerrainTexture()
{
    slopes.reset();
    metaMaterials.reset();
    metaWeights.reset();
    for (int slot = NPatchGrid::kRingSlots - 1; slot >= 0; --slot)
    {
        CTerrainTextureStreamPatch& patch = m_patches[size_t(slot)];
        patch.height.reset();
        patch.material.reset();
        patch.weight.reset();
    }
}

int CTerrainTexture::GetPatchSlot(float x, float z)
{
    const auto patchOf = [](float coordinate) {
        const float patch = (coordinate + 16384.0f) * 0.001953125f;
        // The negated test also sends NaN to patch 0. A patch is 512 units wide: coordinate 0
        // gives 32, and results stay in 0..63.
        if (!(patch >= 0.0f))
            return 0;
        return patch >= 63.0f ? 63 : static_cast<int>(patch);
    };
    return NPatchGrid::RingSlot(patchOf(x), patchOf(z));
}

CTerrainTextureStreamPatch& CTerrainTexture::GetPatchAt(float x, float z)
{
    return m_patches[size_t(GetPatchSlot(x, z))];
}

void CTerrainTexture::GetPatchUV(int nodeX, int nodeZ, int level, float& u, float& v)
{
    level = std::clamp(level, 0, 9);
    // Keeps the node's place inside its patch: at level 7 the mask is 3, so node 5 becomes 1,
    // starts at 128 units and gives 0.25. At level 9 the mask is 0 and so is the result.
    const int mask = (1 << (9 - level)) - 1;
    u = static_cast<float>((nodeX & mask) << level) * 0.001953125f;
    v = static_cast<float>((nodeZ & mask) << level) * 0.001953125f;
}
