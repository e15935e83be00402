#pragma once
#include "Base/AppSystem.h"
#include "System/Landscape/StreamPatch.h"

#include <memory>

namespace NGraphicsEngine
{
class ITextureBase;
}

// The map texture of one resident patch, shown by the GPS device.
class CMapTextureStreamPatch final : public CStreamPatchBase
{
public:
    bool Read(NLibrary::CStream& stream) override;

    std::shared_ptr<NGraphicsEngine::ITextureBase> texture;
};

class CMapTexture final : public CSingle<CMapTexture>, public CStreamPatchHandler<CMapTextureStreamPatch>
{
public:
    // Four-character code "DXT1".
    static constexpr uint32_t kFormat = 0x31545844;

    explicit CMapTexture(CStreamPatchManagerBase* manager);

    // The texture in the cell's ring slot, whichever patch it holds; null
    // without a texture manager.
    std::shared_ptr<NGraphicsEngine::ITextureBase> GetTexture(int px, int pz) const;
};
