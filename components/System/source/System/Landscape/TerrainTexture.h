#pragma once
#include "Base/AppSystem.h"
#include "System/Landscape/StreamPatch.h"

#include <memory>
#include <string>

namespace NGraphicsEngine
{
class ITextureBase;
class CTextureManager;
} // namespace NGraphicsEngine

namespace NLandscapeTexture
{
using TexturePtr = std::shared_ptr<NGraphicsEngine::ITextureBase>;
// One texture in the texture manager's stream form (a 32-bit byte count and a
// DDS file image). Without a texture manager the bytes are skipped and the
// result is empty.
TexturePtr ReadFromStream(NLibrary::CStream& stream, const char* name);
// The textures of a refilled slot may still be drawn this frame: they are let
// go only through the references the renderer holds.
void Release(TexturePtr& texture);

// Lifts the texture manager's level drop while it lives, for the textures
// the terrain needs whole.
class CSizeCapLift
{
public:
    CSizeCapLift();
    ~CSizeCapLift();
    CSizeCapLift(const CSizeCapLift&) = delete;
    CSizeCapLift& operator=(const CSizeCapLift&) = delete;
    // The level drop that was set.
    int GetSaved() const { return m_saved; }

private:
    NGraphicsEngine::CTextureManager* m_textures;
    int m_saved = 0;
};
} // namespace NLandscapeTexture

// The near-camera height, material and weight textures of one patch.
class CTerrainTextureStreamPatch final : public CStreamPatchBase
{
public:
    bool Read(NLibrary::CStream& stream) override;

    NLandscapeTexture::TexturePtr height;
    NLandscapeTexture::TexturePtr material;
    NLandscapeTexture::TexturePtr weight;
};

// The terrain's three global blend textures, and the 8 x 8 ring of patch
// textures around the camera.
class CTerrainTexture final : public CSingle<CTerrainTexture>,
                              public CStreamPatchHandler<CTerrainTextureStreamPatch>
{
public:
    explicit CTerrainTexture(CStreamPatchManagerBase* manager);
    ~CTerrainTexture() override;

    // The ring slot of the patch under a world position, whatever it holds.
    CTerrainTextureStreamPatch& GetPatchAt(float x, float z);
    static int GetPatchSlot(float x, float z);
    // Where a node of a level starts inside its patch's textures (0..1).
    static void GetPatchUV(int nodeX, int nodeZ, int level, float& u, float& v);

    NLandscapeTexture::TexturePtr slopes;
    NLandscapeTexture::TexturePtr metaMaterials;
    NLandscapeTexture::TexturePtr metaWeights;
};
