/*
 * Keeps the streamed collision bytes of terrain patches, and the textures and tables of the tree
 * impostors. A patch gathers delivered bytes in ResourceCreated and exposes them as raw pointers
 * into its own buffer, which stay valid until Release empties it. GetVegetationMoppCode reads one
 * static set of 64 slots, whichever patch asks, and falls back to a shared empty code.
 * ReadTreeImpostors fills a static trio of textures and keeps those already held, so
 * ReleaseTreeImpostorTextures has to run before one can be replaced.
 */
#include "System/Landscape/VegetationStreamPatch.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "Graphics/TextureManager.h"
#include "Physics/PfxMoppCode.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "System/Landscape/TreeImpostor.h"
#include "System/Landscape/VegetationManager.h"

#include <array>

namespace NVegetationStreamDetail
{
using CImpostorFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
using TImpostorTexture = std::shared_ptr<NGraphicsEngine::ITextureBase>;

struct SStoredCodes
{
    std::array<std::shared_ptr<CPfxMoppCode>, 64> slots;
    // Handed out by reference when a slot or a patch's table is absent, so callers get an object
    // in either case.
    CPfxMoppCode empty{nullptr, nullptr};
};

SStoredCodes& StoredCodes()
{
    static SStoredCodes codes;
    return codes;
}

struct SImpostorTextures
{
    TImpostorTexture top;
    TImpostorTexture trunk;
    TImpostorTexture trunkNormal;
};

SImpostorTextures& ImpostorTextures()
{
    static SImpostorTextures textures;
    return textures;
}

// Loads the named texture of the file unless one is held; false when it
// cannot be had.
bool LoadImpostorTexture(const CPropertyContainer& root, const char* key, TImpostorTexture& texture)
{
    // A held texture is kept without looking at the key, which makes repeated reads cheap.
    if (texture)
        return true;
    std::string name;
    root.GetString(CPropertyContainer::MakeKey(key), name);
    NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance();
    if (name.empty() || !textures)
        return false;
    TImpostorTexture loaded = textures->GetTexture(name);
    // The manager's placeholder counts as a failure; keeping it would make the texture look loaded
    // and stop later attempts.
    if (!loaded || loaded == textures->GetMissingTexture())
        return false;
    texture = std::move(loaded);
    return true;
}
} // namespace NVegetationStreamDetail

using namespace NVegetationStreamDetail;

// The qualified call names this class's own Release, since virtual dispatch no longer reaches a
// derived override during destruction.
CVegetationModelStreamPatch::~CVegetationModelStreamPatch() { CVegetationModelStreamPatch::Release(); }

bool CVegetationModelStreamPatch::Read(NLibrary::CStream& stream)
{
    (void)stream;
    return true;
}

void CVegetationModelStreamPatch::AddItem(std::shared_ptr<CStreamQueueItem> item, CResourceStreamer* owner)
{
    // Remembered so that Release can cancel the requests; the latest call's streamer serves for
    // the whole list.
    streamer = owner;
    items.push_back(std::move(item));
}

bool CVegetationModelStreamPatch::ResourceCreated(const std::string& name, const void* data, uint32_t size)
{
    (void)name;
    // Deliveries are appended in order of arrival. A null or empty one adds no bytes but still
    // counts as received.
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes && size)
        buffer.insert(buffer.end(), bytes, bytes + size);
    ++received;
    // One item carries the whole square: once it is in, the data is whole.
    if (items.size() == 1 && !buffer.empty())
    {
        // Taken only after the insert, which may move the buffer and leave older pointers
        // dangling. The table needs at least one byte past the offset: 1032 bytes give no table,
        // 1033 do.
        unpacked = buffer.data();
        codeTable = buffer.size() > kCodeTableOffset ? unpacked + kCodeTableOffset : nullptr;
    }
    return true;
}

void CVegetationModelStreamPatch::Release()
{
    // The names come from the items, so cancelling has to precede clearing the list.
    if (streamer)
        for (const std::shared_ptr<CStreamQueueItem>& item : items)
            if (item)
                streamer->CancelRequestsByName(item->GetName());
    items.clear();
    unpacked = nullptr;
    codeTable = nullptr;
    buffer.clear();
    buffer.shrink_to_fit();
    received = 0;
}

CVegetationHandler::CVegetationHandler(CStreamPatchManagerBase* manager)
    : CStreamPatchHandler<CVegetationModelStreamPatch>(manager, E_SECTION_VEGETATION_MODEL)
{
    CSingle<CVegetationHandler>::SetInstance(this);
}

CVegetationHandler::~CVegetationHandler() = default;

CVegetationModelStreamPatch* GetVegetationStreamPatch(int32_t cellX, int32_t cellZ)
{
    CVegetationHandler* handler = CVegetationHandler::GetInstance();
    if (!handler || cellX < 0 || cellZ < 0)
        return nullptr;
    // Eight 64 m cells span one 512 m patch, so cell (19, 8) belongs to patch (2, 1). Negative
    // cells were turned away above, before the shift.
    return &handler->GetPatch(NPatchGrid::RingSlot(cellX >> 3, cellZ >> 3));
}

const CPfxMoppCode& GetVegetationMoppCode(CVegetationModelStreamPatch& patch, int32_t x, int32_t z)
{
    SStoredCodes& codes = StoredCodes();
    // Without a table the patch is not touched either, so it gains no recency from the request.
    if (!patch.codeTable)
        return codes.empty;
    if (CVegetationManager* manager = CVegetationManager::GetInstance())
        manager->TouchStreamPatch(patch);
    // Nothing fills the slots yet: cells compose their own collision.
    const std::shared_ptr<CPfxMoppCode>& slot = codes.slots[size_t(VegetationMoppSlot(x, z))];
    return slot ? *slot : codes.empty;
}

void ReleaseVegetationMoppCodes()
{
    // Drops only the slots' references; a code shared elsewhere lives on, and the empty code
    // stays.
    for (std::shared_ptr<CPfxMoppCode>& slot : StoredCodes().slots)
        slot.reset();
}

void ReadTreeImpostors()
{
    const char* relative = "climate/common/TreeImpostors.bin";
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(relative) : std::string(relative);
    CPropertyContainer root;
    CImpostorFile file;
    // A failed load is reported but does not stop the function; textures held from an earlier read
    // remain usable.
    if (!file.Load(path, root, 1))
        DebugPrintf("Couldn't open tree impostors from '%s'\n", path.c_str());
    SImpostorTextures& textures = ImpostorTextures();
    if (!LoadImpostorTexture(root, "TopTexture", textures.top))
        DebugPrintf("Warning: The TopTexture for impostor trees could not be found, no impostors will be "
                    "visible.\n");
    // Multisampled displays cut the trunk by coverage: its picture keeps
    // the full alpha.
    const NGraphicsEngine::SRenderDevice* device = NGraphicsEngine::GetRenderDevice();
    const char* trunkKey = device && device->multisample != 0 ? "TrunkTextureFullAlpha" : "TrunkTexture";
    // The key matters only while no trunk texture is held. After a change of multisampling the old
    // picture stays until the textures are released and read again.
    if (!LoadImpostorTexture(root, trunkKey, textures.trunk))
        DebugPrintf("Warning: The TrunkTexture for impostor trees could not be found, no impostors will be "
                    "visible.\n");
    if (!LoadImpostorTexture(root, "TrunkNormalMap", textures.trunkNormal))
        DebugPrintf("Warning: The TrunkNormalMap for impostor trees could not be found, no impostors will be "
                    "visible.\n");
    ReadImpostorTable(root.GetChild(CPropertyContainer::MakeKey("tree_top_impostors")), GetTopImpostorTable());
    ReadImpostorTable(root.GetChild(CPropertyContainer::MakeKey("tree_trunk_impostors")), GetTrunkImpostorTable());
}

void ReleaseTreeImpostorTextures()
{
    SImpostorTextures& textures = ImpostorTextures();
    textures.top.reset();
    textures.trunk.reset();
    textures.trunkNormal.reset();
}

const std::shared_ptr<NGraphicsEngine::ITextureBase>& GetTreeImpostorTexture(int which)
{
    const SImpostorTextures& textures = ImpostorTextures();
    // Values other than 0 and 1 fall through to the normal map.
    return which == 0 ? textures.top : which == 1 ? textures.trunk : textures.trunkNormal;
}

bool AreTreeImpostorTexturesLoaded()
{
    const SImpostorTextures& textures = ImpostorTextures();
    // True only when the three are present together; one missing texture makes it false.
    return textures.top && textures.trunk && textures.trunkNormal;
}
