#pragma once
#include "Base/AppSystem.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainTexture.h"

// The streamed water texture of one patch.
class CWaterTextureStreamPatch final : public CStreamPatchBase
{
public:
    bool Read(NLibrary::CStream& stream) override;

    NLandscapeTexture::TexturePtr texture;
};

// The 8 x 8 ring of water textures around the camera.
class CWaterTexture final : public CSingle<CWaterTexture>,
                            public CStreamPatchHandler<CWaterTextureStreamPatch>
{
public:
    explicit CWaterTexture(CStreamPatchManagerBase* manager);
    ~CWaterTexture() override;

    // The water texture of the ring slot under a world position and the
    // position's texture coordinates inside its patch.
    const NLandscapeTexture::TexturePtr& GetTextureAt(float x, float z, float& u, float& v) const;
};
