#pragma once
#include "GameSystem/Resources/ResourceHandler.h"
#include "System/Landscape/StreamPatch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPfxMoppCode;
class CResourceStreamer;
class CStreamQueueItem;
namespace NGraphicsEngine
{
class ITextureBase;
}

// The stored collision streamed with one terrain patch: the bytes the
// streamer delivers, unpacked once the single item is in, and the code
// table that sits 1032 bytes into them.
class CVegetationModelStreamPatch : public CStreamPatchBase, public IResourceHandler
{
public:
    static constexpr uint32_t kCodeTableOffset = 1032;

    CVegetationModelStreamPatch() = default;
    ~CVegetationModelStreamPatch() override;
    CVegetationModelStreamPatch(const CVegetationModelStreamPatch&) = delete;
    CVegetationModelStreamPatch& operator=(const CVegetationModelStreamPatch&) = delete;

    // The patch file's section: nothing of it is kept.
    bool Read(NLibrary::CStream& stream) override;
    bool ResourceCreated(const std::string& name, const void* data, uint32_t size) override;
    void ResourceFailed() override {}
    // Cancels the items and drops the data.
    virtual void Release();

    void AddItem(std::shared_ptr<CStreamQueueItem> item, CResourceStreamer* streamer);
    bool HasOutstandingRequests() const { return !items.empty() && !unpacked; }

    const uint8_t* unpacked = nullptr;
    const uint8_t* codeTable = nullptr;
    std::vector<std::shared_ptr<CStreamQueueItem>> items;
    std::vector<uint8_t> buffer;
    CResourceStreamer* streamer = nullptr;
    // Items delivered so far.
    int32_t received = 0;
};

// The terrain patches' vegetation sections, 64 records in the ring.
class CVegetationHandler : public CStreamPatchHandler<CVegetationModelStreamPatch>,
                           public CSingle<CVegetationHandler>
{
public:
    explicit CVegetationHandler(CStreamPatchManagerBase* manager);
    ~CVegetationHandler() override;
};

// The stream patch of a 64 m tree cell: the record of its 512 m terrain
// patch; null without a handler.
CVegetationModelStreamPatch* GetVegetationStreamPatch(int32_t cellX, int32_t cellZ);
// The stored code of a 64 m cell; the shared empty code while the patch has
// no table. Touches the patch in the manager's recency list.
const CPfxMoppCode& GetVegetationMoppCode(CVegetationModelStreamPatch& patch, int32_t x, int32_t z);
// The slot of a 64 m cell among the 64 stored codes.
inline int32_t VegetationMoppSlot(int32_t x, int32_t z) { return 8 * (x % 8) + (z % 8); }
void ReleaseVegetationMoppCodes();

// "climate/common/TreeImpostors.bin": the impostor textures. Each is read
// only while not yet loaded.
void ReadTreeImpostors();
void ReleaseTreeImpostorTextures();
// Which of the top texture, trunk texture and trunk normal map are loaded.
bool AreTreeImpostorTexturesLoaded();
// 0 top texture, 1 trunk texture, 2 trunk normal map; empty when not loaded.
const std::shared_ptr<NGraphicsEngine::ITextureBase>& GetTreeImpostorTexture(int which);
