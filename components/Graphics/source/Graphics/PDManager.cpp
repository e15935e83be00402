/*
 * Reads paper-doll files into shared types, has variants built from a type and a seed, and dresses
 * model instances with the textures and tints a variant carries. Data runs from name to type to
 * variant to base instance to prop instances; CreatePaperDollInstance must precede
 * CreatePropInstances, because it leaves in the variant the metadata pointer that the props add
 * to. The caches hold weak pointers, so they keep nothing alive themselves. The plain container
 * resources take a separate route: their static creators hash the name and let the manager find a
 * live container or parse the bytes.
 */
#include "Graphics/PDManager.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/Hash.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Graphics/MetaPaperDoll.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/ModelManager.h"
#include "Graphics/PaperDollVariant.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"

#include <algorithm>
#include <cctype>

namespace NPaperDoll
{
namespace detail_pdmanager
{
using CContainerFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// The hash sees the raw bytes, so case and folders count. The type cache passes names through
// MakeCacheName first; the container creators hash the name as it comes.
uint32_t NameKey(const std::string& name) { return HashLittle(name.data(), name.size(), 0); }

// Names come from data: an absolute one or one that climbs out with ".."
// would open files outside the data folders.
bool DollNameLeavesData(const std::string& path)
{
    // A colon anywhere covers drive letters, a leading slash of either kind covers rooted paths.
    // An empty name passes, since path[0] is then the terminating null.
    if (path.find(':') != std::string::npos || path[0] == '\\' || path[0] == '/')
        return true;
    // Walks the parts between slashes and refuses only a part that is exactly "..". In "a\..\b"
    // the second part starts at 2 and ends at 4, so its length is 2 and it matches; "a..b" is one
    // part of length 4 and passes.
    size_t start = 0;
    while (start <= path.size())
    {
        const size_t end = path.find_first_of("\\/", start);
        const size_t length = (end == std::string::npos ? path.size() : end) - start;
        if (length == 2 && path.compare(start, length, "..") == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// The file's bytes; empty when it does not open, is empty or its name
// leaves the data folders.
std::vector<uint8_t> ReadDollFile(const std::string& name, std::string& fullPath)
{
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '/', '\\');
    const CPathManager* paths = CPathManager::GetInstance();
    // Filled in before the name is judged, so the caller's diagnostic can show the path even when
    // nothing is read.
    fullPath = paths ? paths->GetFullPath(relative) : relative;
    std::vector<uint8_t> bytes;
    if (DollNameLeavesData(name) || fullPath.empty())
        return bytes;
    // Honours the synchronous-load lock; archives first.
    NLibrary::CFile file(fullPath, 0, true);
    // A file that did not open counts as size 0 and leaves by the same exit as an empty one.
    const int64_t size = file.IsOpen() ? file.GetSize() : 0;
    if (size <= 0)
        return bytes;
    bytes.resize(std::max<size_t>(size_t(size), 4));
    size_t read = 0;
    file.Read(bytes.data(), 1, size_t(size), &read);
    // Trims the buffer to what really arrived: a 2-byte file gets 4 bytes of room and comes back
    // as 2. A read that delivers nothing gives the empty result callers take for failure.
    bytes.resize(read);
    return bytes;
}

using TTexture = std::shared_ptr<NGraphicsEngine::ITextureBase>;

TTexture TextureOrNone(NGraphicsEngine::CTextureManager& textures, const std::string& name)
{
    return name.empty() ? TTexture() : textures.GetTexture(name, 0, 0);
}

// The channel's second texture with its blend, or none with blend 0 and
// operation 0.
void SecondTexture(NGraphicsEngine::CTextureManager& textures, const std::string& name, float blend,
                   int32_t operation, TTexture& texture, float& blendOut, int32_t& operationOut)
{
    // Without a name the three outputs stay untouched, so the record keeps the values it was
    // created with.
    if (name.empty())
        return;
    texture = textures.GetTexture(name, 0, 0);
    blendOut = blend;
    operationOut = operation;
}

// "/" brackets a paper doll's textures: its names are full data paths.
class CRootTextureFolder
{
public:
    // Push and pop are tied to the object's scope, so every way out of a block leaves the folder
    // stack balanced. A null manager turns both into nothing.
    explicit CRootTextureFolder(NGraphicsEngine::CTextureManager* textures) : m_textures(textures)
    {
        if (m_textures)
            m_textures->PushFolder("/");
    }
    ~CRootTextureFolder()
    {
        if (m_textures)
            m_textures->PopFolder();
    }
    // A copy would pop the folder a second time.
    CRootTextureFolder(const CRootTextureFolder&) = delete;
    CRootTextureFolder& operator=(const CRootTextureFolder&) = delete;

private:
    // Borrowed, not owned; it has to outlive the guard.
    NGraphicsEngine::CTextureManager* m_textures;
};
} // namespace detail_pdmanager

using namespace detail_pdmanager;

// ---------------------------------------------------------------- resources

CPaperDollContainerResource::CPaperDollContainerResource() : m_container(std::make_unique<CPropertyContainer>())
{
}

// Defined here, where the container's full header is included, because unique_ptr needs the
// complete type to delete it.
CPaperDollContainerResource::~CPaperDollContainerResource() = default;

// Without the manager there is no cache to file the resource in, so the result is empty; the other
// container creators below follow the same pattern.
std::shared_ptr<IResource> CVDollResource::CreateResource(const std::string& name, const void* data, uint32_t size)
{
    PROFILE_SCOPE("CVDollResource::CreateResource", "VEHICLE");
    CPDManager* manager = CPDManager::GetInstance();
    return manager ? manager->CreateVDollResource(NameKey(name), data, size) : nullptr;
}

std::shared_ptr<IResource> CSSTemplateResource::CreateResource(const std::string& name, const void* data,
                                                               uint32_t size)
{
    PROFILE_SCOPE("CSSTemplateResource::CreateResource", "VEHICLE");
    CPDManager* manager = CPDManager::GetInstance();
    return manager ? manager->CreateSSTemplateResource(NameKey(name), data, size) : nullptr;
}

std::shared_ptr<IResource> CPALResource::CreateResource(const std::string& name, const void* data, uint32_t size)
{
    PROFILE_SCOPE("CPALResource::CreateResource", "VEHICLE");
    CPDManager* manager = CPDManager::GetInstance();
    return manager ? manager->CreatePALResource(NameKey(name), data, size) : nullptr;
}

std::shared_ptr<IResource> CDecalResource::CreateResource(const std::string& name, const void* data, uint32_t size)
{
    PROFILE_SCOPE("CDecalResource::CreateResource", "VEHICLE");
    CPDManager* manager = CPDManager::GetInstance();
    return manager ? manager->CreateDecalResource(NameKey(name), data, size) : nullptr;
}

void DeclarePaperDollResources()
{
    DeclareResourceClass("CCharacterPDType", &MakeResourceCreator<CCharacterPDType>);
    DeclareResourceClass("CVDollResource", &MakeResourceCreator<CVDollResource>);
    DeclareResourceClass("CSSTemplateResource", &MakeResourceCreator<CSSTemplateResource>);
    DeclareResourceClass("CPALResource", &MakeResourceCreator<CPALResource>);
    DeclareResourceClass("CDecalResource", &MakeResourceCreator<CDecalResource>);
}

// ---------------------------------------------------------------- types

std::string CPDManager::MakeCacheName(const std::string& name)
{
    // "Dolls\Guard.PD" becomes "guard.pd". Names that differ only in folder or case therefore
    // share one cached type.
    const size_t slash = name.find_last_of("\\/");
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    // Taken as unsigned char because tolower is undefined for negative values, which a plain char
    // above 127 can be.
    std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return file;
}

std::shared_ptr<CCharacterPDType> CPDManager::ReadPaperDoll(const std::string& name)
{
    if (name.empty())
        return nullptr;
    // The entry may outlive its type, so finding the key is not enough: lock decides whether the
    // type still lives, and a dead one is read again.
    const auto cached = m_types.find(NameKey(MakeCacheName(name)));
    if (cached != m_types.end())
        if (std::shared_ptr<CCharacterPDType> type = cached->second.lock())
            return type;
    std::string fullPath;
    const std::vector<uint8_t> bytes = ReadDollFile(name, fullPath);
    if (bytes.empty())
    {
        DebugPrintf("Error: PDManager couldn't read file %s Substituting with pink paper doll?", fullPath.c_str());
        // The substitute is not put into m_types, so the next request for this name tries the file
        // again.
        auto type = std::make_shared<CCharacterPDType>();
        type->self = type;
        return type;
    }
    // Printed for each type read from disk here, also when all goes well; it marks a synchronous
    // load, and parsing still follows.
    DebugPrintf("Error: PDManager is reading a paperdoll but not using the async api: %s\n", fullPath.c_str());
    return CreateCharacterPDType(name, bytes.data(), uint32_t(bytes.size()));
}

std::shared_ptr<CCharacterPDType> CPDManager::CreateCharacterPDType(const std::string& name, const void* data,
                                                                    uint32_t size)
{
    const std::string cacheName = MakeCacheName(name);
    const uint32_t key = NameKey(cacheName);
    // Looked up again because callers may come here directly with bytes in hand. A live type wins
    // and the bytes passed are then ignored.
    const auto cached = m_types.find(key);
    if (cached != m_types.end())
        if (std::shared_ptr<CCharacterPDType> type = cached->second.lock())
            return type;
    // Null data makes an empty stream whatever size says.
    NLibrary::CRamStream stream(data, data ? size : 0, name);
    auto type = std::make_shared<CCharacterPDType>();
    // Leaves before the cache is touched, so a type that failed to parse is never handed out
    // later.
    if (!type->Read(stream))
        return nullptr;
    type->name = cacheName;
    type->self = type;
    // Adds the key or overwrites the expired entry found above.
    m_types[key] = type;
    return type;
}

// Expired entries otherwise stay, and count in GetTypeCacheSize, until a type with the same key is
// created.
void CPDManager::PurgeDeadTypes()
{
    std::erase_if(m_types, [](const auto& entry) { return entry.second.expired(); });
}

// ---------------------------------------------------------------- variants

std::shared_ptr<CCharacterPDVariant> CPDManager::CreateCharacterVariant(const std::string& name, int32_t seed)
{
    // Null comes from an empty name or from bytes that do not parse. An unreadable file gives the
    // empty substitute type instead, which does go on to BuildCharacterVariant.
    std::shared_ptr<CCharacterPDType> type = name.empty() ? nullptr : ReadPaperDoll(name);
    if (!type)
    {
        auto unbuilt = std::make_shared<CCharacterPDVariant>();
        // The placeholder keeps the name and seed, so its holder can still tell what was asked
        // for.
        unbuilt->typeName = name;
        unbuilt->seed = seed;
        return unbuilt;
    }
    return BuildCharacterVariant(type, seed);
}

std::shared_ptr<CCharacterPDVariant> CPDManager::CreateSpecifiedCharacterVariant(
    const std::string& name, const SPaperDollVariant& request, int32_t seed)
{
    // Falls back as CreateCharacterVariant does; the request plays no part when there is no type.
    std::shared_ptr<CCharacterPDType> type = name.empty() ? nullptr : ReadPaperDoll(name);
    if (!type)
    {
        auto unbuilt = std::make_shared<CCharacterPDVariant>();
        unbuilt->typeName = name;
        unbuilt->seed = seed;
        return unbuilt;
    }
    return BuildSpecifiedCharacterVariant(type, request, seed);
}

// ---------------------------------------------------------------- instances

SGameModelInstance* CPDManager::CreatePaperDollInstance(CCharacterPDVariant& variant)
{
    CModelInstanceManager* instances = CModelInstanceManager::GetInstance();
    if (!instances)
        return nullptr;
    const CMatrix4f identity;
    // This exit and the next leave variant.baseMetaData as it was and attach no metadata.
    if (!variant.built)
        return instances->GetInstance("", &identity, true, 0, true);
    SGameModelInstance* record = instances->GetInstance(variant.baseModelName, &identity, true, 0, true);
    if (!record || !record->instance)
        return record;
    auto metaData = std::make_unique<NModelSystem::CMetaPaperDoll>();
    {
        // The guard lives only for this block, so the folder is popped before the instance
        // receives the metadata.
        CRootTextureFolder folder(NGraphicsEngine::CTextureManager::GetInstance());
        AddMaterialLayers(variant.baseLayers, *metaData);
    }
    // Taken before release, which empties the unique_ptr. The instance receives the metadata
    // itself; the variant merely borrows the pointer and must not use it once that metadata is
    // gone.
    variant.baseMetaData = metaData.get();
    record->instance->SetMetaData(metaData.release());
    return record;
}

void CPDManager::CreatePropInstances(const CCharacterPDVariant& variant, std::vector<SGameModelInstance*>& out)
{
    // Cleared before the early exits, so a caller never sees records from an earlier call.
    out.clear();
    CModelInstanceManager* instances = CModelInstanceManager::GetInstance();
    if (!variant.built || !instances)
        return;
    NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance();
    // Spans the whole loop because the hidden textures, like the layers, are looked up under this
    // folder.
    CRootTextureFolder folder(textures);
    const CMatrix4f identity;
    for (const SSkinnedProp& prop : variant.props)
    {
        // Props without a model or an instance are skipped, so out can be shorter than
        // variant.props and the positions need not match.
        if (prop.modelName.empty())
            continue;
        SGameModelInstance* record = instances->GetInstance(prop.modelName, &identity, true, 0, true);
        if (!record || !record->instance)
            continue;
        auto metaData = std::make_unique<NModelSystem::CMetaPaperDoll>();
        AddMaterialLayers(prop.replacements, *metaData);
        // The textures a prop hides belong to the body, so their identities go to the base
        // instance's metadata and not to the prop's own. Without base metadata the prop is still
        // made but hides nothing.
        if (textures && variant.baseMetaData)
            for (const std::string& hidden : prop.baseHides)
                variant.baseMetaData->AddValue(
                    NModelSystem::TextureIdentity(textures->GetTexture(hidden, 0, 0).get()));
        record->instance->SetMetaData(metaData.release());
        out.push_back(record);
    }
}

std::string CPDManager::GetFirstMaterialTexture(const CCharacterPDVariant& variant) const
{
    NModelSystem::CModelManager* models = NModelSystem::CModelManager::GetInstance();
    if (!variant.built || variant.baseModelName.empty() || !models)
        return {};
    const std::shared_ptr<NModelSystem::CModel> model =
        models->GetModel(variant.baseModelName, nullptr, 0, NModelSystem::CModelManager::FLAG_LOAD);
    NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
    // The count, the array and its first entry are each checked, as the code below reads
    // blocks[0].
    if (!model || model->GetRenderBlocks(0, blocks) == 0 || !blocks || !blocks[0])
        return {};
    // Only a CRenderBlock is asked for its material; a first block of another kind leads to the
    // empty result.
    auto* block = dynamic_cast<NGraphicsEngine::CRenderBlock*>(blocks[0]);
    const std::shared_ptr<NGraphicsEngine::ITextureBase> texture =
        block ? block->GetMaterial().GetTexture(0) : nullptr;
    if (!texture)
        return {};
    const std::string name = texture->GetName();
    // The model names its textures by file, the doll by path: the texture
    // cache's name matches them, as it does when the layer is drawn.
    const std::string file = NGraphicsEngine::CTextureManager::MakeCacheName(name);
    // A layer without a first diffuse texture is passed over: if it changes only the normal map,
    // the model's own texture name is still the answer.
    for (const auto& [replaced, layer] : variant.baseLayers)
        if (!layer.textureDiffuse1.empty() && NGraphicsEngine::CTextureManager::MakeCacheName(replaced) == file)
            return layer.textureDiffuse1;
    return name;
}

// Pushes no folder itself: names resolve under whatever folder the caller has set, which is why
// both callers above hold a CRootTextureFolder.
void CPDManager::AddMaterialLayers(const std::map<std::string, SMaterialLayer>& layers,
                                   NModelSystem::CMetaPaperDoll& metaData)
{
    NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance();
    if (!textures)
        return;
    for (const auto& [texture, layer] : layers)
    {
        NModelSystem::SPaperDollLayerRecord record;
        // The record holds the texture object to be replaced, not its name.
        record.replaced = textures->GetTexture(texture, 0, 0);
        record.diffuse1 = TextureOrNone(*textures, layer.textureDiffuse1);
        record.normalMap1 = TextureOrNone(*textures, layer.textureNormalMap1);
        record.multiPropertyMap1 = TextureOrNone(*textures, layer.textureMultiPropertyMap1);
        // Slot 0 of the blend arrays belongs to the diffuse pair, slot 1 to the normal maps and
        // slot 2 to the multi-property maps. The layer fields ending in 1 say how the second
        // texture is blended in.
        SecondTexture(*textures, layer.textureDiffuse2, layer.blendValueDiffuse1, layer.blendOperationDiffuse1,
                      record.diffuse2, record.blendValues[0], record.blendOperations[0]);
        SecondTexture(*textures, layer.textureNormalMap2, layer.blendValueNormalMap1,
                      layer.blendOperationNormalMap1, record.normalMap2, record.blendValues[1],
                      record.blendOperations[1]);
        SecondTexture(*textures, layer.textureMultiPropertyMap2, layer.blendValueMultiPropertyMap1,
                      layer.blendOperationMultiPropertyMap1, record.multiPropertyMap2, record.blendValues[2],
                      record.blendOperations[2]);
        const CVector4f& tint = layer.tintColor;
        record.tint[0] = tint.x;
        record.tint[1] = tint.y;
        record.tint[2] = tint.z;
        record.tint[3] = tint.w;
        metaData.SetRecord(record);
    }
}

// ---------------------------------------------------------------- containers

template <class T>
std::shared_ptr<T> CPDManager::CreateContainerResource(std::map<uint32_t, std::weak_ptr<T>>& cache, uint32_t key,
                                                       const void* data, uint32_t size)
{
    // Each resource kind brings its own map, so equal keys of different kinds do not meet.
    const auto found = cache.find(key);
    if (found != cache.end())
    {
        // A live resource is returned as it stands; the new bytes are not parsed.
        if (std::shared_ptr<T> live = found->second.lock())
            return live;
        cache.erase(found);
    }
    auto resource = std::make_shared<T>();
    NLibrary::CRamStream stream(data, data ? size : 0);
    CContainerFile file;
    // What did read is handed out all the same; the damage is said.
    if (!file.LoadBinary(stream, resource->GetContainer()))
        DebugPrintf("PDManager: paper-doll resource %08x read only in part\n", key);
    // Also reached after a partial read, so later requests for this key share the same partial
    // container while somebody holds it.
    cache[key] = resource;
    return resource;
}

// The map passed in decides T, and with it the class that is created.
std::shared_ptr<CVDollResource> CPDManager::CreateVDollResource(uint32_t key, const void* data, uint32_t size)
{
    return CreateContainerResource(m_vdolls, key, data, size);
}

std::shared_ptr<CSSTemplateResource> CPDManager::CreateSSTemplateResource(uint32_t key, const void* data,
                                                                          uint32_t size)
{
    return CreateContainerResource(m_templates, key, data, size);
}

std::shared_ptr<CPALResource> CPDManager::CreatePALResource(uint32_t key, const void* data, uint32_t size)
{
    return CreateContainerResource(m_palettes, key, data, size);
}

std::shared_ptr<CDecalResource> CPDManager::CreateDecalResource(uint32_t key, const void* data, uint32_t size)
{
    return CreateContainerResource(m_decals, key, data, size);
}
} // namespace NPaperDoll
