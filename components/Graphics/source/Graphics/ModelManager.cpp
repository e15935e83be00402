/*
 * Turns model names into shared models, from a mesh file or from a ".lod" list that names one mesh
 * per detail step. GetModel reduces a name to a lower-case file name, looks it up in a sorted
 * cache and passes the rest to LoadMesh or LoadLodList, which calls back into GetModel for its
 * steps. The caches hold weak references, so a model lives only while someone outside them keeps
 * it. InitializeSystem has to run before loading, because it makes the empty model and the boxes
 * that take the place of models that fail.
 */
#include "Graphics/ModelManager.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/Hash.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/LodModel.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/RenderBlockOpen.h"
#include "Graphics/TextureManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace NModelSystem
{
namespace
{
// Both extensions are lower case because they are compared with text that LowerText has already
// folded.
constexpr const char* kModelExtension = ".rbm";
constexpr const char* kLodExtension = ".lod";
// ParseLodList puts this before each step name, so a list entry "deer.rbm" is asked for as
// "Models\deer.rbm".
constexpr const char* kStepPrefix = "Models\\";
// ".lod" lists are a few names; anything larger is not one.
constexpr int64_t kMaxLodFileBytes = 1 << 20;

enum EExtensionKind
{
    E_UNKNOWN_EXTENSION = 0,
    E_MESH_EXTENSION = 1,
    E_LOD_EXTENSION = 2,
};

std::string LowerText(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string FilePart(const std::string& name)
{
    // Either slash ends a folder. A name that ends in a slash gives an empty file part, which
    // GetModel refuses.
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Everything from the last ".rbm" on (in any case) becomes this target's
// model extension: "Deer.RBM.bak" is "Deer.rbm".
std::string WithPlatformExtension(const std::string& name)
{
    // Lowering keeps the length of the text, so a position found in the lowered copy is also valid
    // in the original name, whose other letters keep their case.
    const size_t at = LowerText(name).rfind(kModelExtension);
    return at == std::string::npos ? name : name.substr(0, at) + kModelExtension;
}

EExtensionKind ExtensionKindOf(const std::string& path)
{
    // The extension runs from the last dot: "Deer.LOD" gives ".lod". A name with no dot gives an
    // empty extension, which is unknown.
    const size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : LowerText(path.substr(dot));
    if (extension == kModelExtension)
        return E_MESH_EXTENSION;
    if (extension == kLodExtension)
        return E_LOD_EXTENSION;
    return E_UNKNOWN_EXTENSION;
}

// Hashes the bytes as given, so callers must pass the lowered file name or the same model would
// get two keys. Two files may share a key, which is why the cache also compares the names.
uint32_t ModelKeyOf(const std::string& file) { return HashLittle(file.data(), file.size(), 0); }

// Names come from data (lists, scenarios): an absolute name or one that
// climbs out with ".." would open files outside the data folders.
bool ModelNameLeavesData(const std::string& path)
{
    if (path.empty())
        return false;
    // A colon anywhere counts as absolute, which covers drive names, and so does a leading slash
    // of either kind.
    if (path.find(':') != std::string::npos || path[0] == '\\' || path[0] == '/')
        return true;
    size_t start = 0;
    while (start <= path.size())
    {
        // Looks at one folder part at a time, so "a\..\b" is refused while "a..b" passes. After a
        // trailing slash, start equals the size and the last part is simply empty.
        const size_t end = path.find_first_of("\\/", start);
        const size_t length = (end == std::string::npos ? path.size() : end) - start;
        if (path.compare(start, length, "..") == 0 && length == 2)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// The file behind a data name, or empty (with a diagnostic) for a name that
// leaves the data folders.
std::string ModelFilePath(const std::string& path)
{
    if (ModelNameLeavesData(path))
    {
        DebugPrintf("Model name '%s' leaves the data folders: treated as missing\n", path.c_str());
        return {};
    }
    std::string relative = path;
    std::replace(relative.begin(), relative.end(), '/', '\\');
    const CPathManager* paths = CPathManager::GetInstance();
    // Without a path manager the relative name is opened as it stands, against the current
    // directory.
    return paths ? paths->GetFullPath(relative) : relative;
}

bool ReadLodFile(const std::string& path, std::vector<char>& text)
{
    const std::string full = ModelFilePath(path);
    NLibrary::CFile file;
    if (full.empty() || !file.Open(full))
        return false;
    const int64_t size = file.GetSize();
    if (size < 0 || size > kMaxLodFileBytes)
    {
        DebugPrintf("The lod file (%s) is not a list of names\n", path.c_str());
        return false;
    }
    text.resize(size_t(size));
    size_t got = 0;
    if (size > 0)
        file.Read(text.data(), 1, text.size(), &got);
    // A short read shrinks the text to the bytes that arrived, so the parser doesn't see the zero
    // filling left by the first resize. An empty file succeeds with empty text.
    text.resize(got);
    return true;
}

bool IsLodSeparator(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == '\v'; }

// The texture manager searches the model's folder while its blocks read.
class CTextureFolderScope
{
public:
    // An empty path or an absent texture manager leaves m_manager null, and then neither the push
    // nor the pop happens, so the two stay paired.
    explicit CTextureFolderScope(const std::string& path)
        : m_manager(path.empty() ? nullptr : NGraphicsEngine::CTextureManager::GetInstance())
    {
        if (m_manager)
            m_manager->PushFolder(path.c_str());
    }
    ~CTextureFolderScope()
    {
        if (m_manager)
            m_manager->PopFolder();
    }
    // A copy would pop the same folder a second time when it is destroyed.
    CTextureFolderScope(const CTextureFolderScope&) = delete;
    CTextureFolderScope& operator=(const CTextureFolderScope&) = delete;

private:
    NGraphicsEngine::CTextureManager* m_manager;
};

// A box of half extent 0.0001 drawn as an Open block with one of the texture
// manager's placeholders: depth tested and written, not blended, wrapped.
std::shared_ptr<CModel> MakeBuiltInBox(const std::shared_ptr<NGraphicsEngine::ITextureBase>& texture)
{
    NGraphicsEngine::CGenericRenderBlock generic;
    generic.kindName = "Open";
    generic.MakeBox(0.0001f, 0.0001f, 0.0001f, 1.0f);
    generic.material.SetTexture(0, texture);
    auto box = std::make_shared<CMeshModel>();
    if (!CModel::Init(*box, {&generic}))
        DebugPrintf("CModelManager: the built-in box has no Open block\n");
    for (NGraphicsEngine::IRenderBlock* block : box->blocks)
    {
        auto* open = dynamic_cast<NGraphicsEngine::CRenderBlockOpen*>(block);
        if (!open)
            continue;
        const float colour[4] = {1, 1, 1, 0};
        std::copy(colour, colour + 4, open->colour);
        open->SetState(NGraphicsEngine::CRenderBlockOpen::E_DEPTH_WRITE, true, 1);
        open->SetState(NGraphicsEngine::CRenderBlockOpen::E_DEPTH_TEST, true, 1);
        open->SetState(NGraphicsEngine::CRenderBlockOpen::E_ALPHA_BLEND, true, 0);
        open->SetState(4, true, 0);
        open->addressMode = 1;
        open->cameraAttached = 0;
    }
    return box;
}
} // namespace

// Splits the text at whitespace; runs of separators give no empty tokens. The loop goes one past
// the end so that the last token is closed without a trailing separator: "a.rbm b.rbm" has size 11
// and its second token is pushed at i = 11. Only the first kLodSteps tokens are model names and
// get the folder prefix; the scale after them stays bare so that it can be read as a number.
std::vector<std::string> ParseLodList(const char* text, size_t size)
{
    std::vector<std::string> tokens;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i)
    {
        if (i < size && !IsLodSeparator(text[i]))
            continue;
        if (i > start)
        {
            std::string token(text + start, i - start);
            tokens.push_back(tokens.size() < size_t(CModelManager::kLodSteps) ? kStepPrefix + token : token);
        }
        start = i + 1;
    }
    return tokens;
}

CModelManager::CModelManager() = default;

// The manager's own strong references are the boxes and the empty model. Clearing the caches drops
// weak entries and ends no model that an instance still uses.
CModelManager::~CModelManager()
{
    builtIn[0].reset();
    builtIn[1].reset();
    emptyModel.reset();
    m_models.clear();
    m_substitutes.clear();
}

bool CModelManager::InitializeSystem(const CPropertyContainer*)
{
    PROFILE_SCOPE("CModelManager::InitializeSystem", "GAME");
    // The locks are made on first use; touch them so they exist before any
    // worker asks.
    GetModelSystemLock();
    GetModelInstanceLock();
    forceLod0 = 0;
    noDistanceCulling = 0;
    emptyModel = std::make_shared<CMeshModel>();
    NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance();
    // The boxes take their texture here, at creation, so the texture manager must already exist
    // for them to show one; without it they are made with a null texture.
    builtIn[0] = MakeBuiltInBox(textures ? textures->GetMissingTexture() : nullptr);
    builtIn[1] = MakeBuiltInBox(textures ? textures->GetGreenTexture() : nullptr);
    std::fill(std::begin(lodEnabled), std::end(lodEnabled), uint8_t(1));
    DebugPrintf("CModelManager: built-in boxes made, %d block(s) each\n",
                builtIn[0]->GetRenderBlockCountInSlot(0));
    return true;
}

// The cache is sorted by key, so the search finds the first entry of that key and then walks its
// neighbours to tell colliding names apart. An entry whose model has died gives null, the same as
// a missing one.
std::shared_ptr<CModel> CModelManager::Lookup(const TCache& cache, const std::string& file)
{
    const uint32_t key = ModelKeyOf(file);
    auto at = std::lower_bound(cache.begin(), cache.end(), key,
                               [](const SEntry& entry, uint32_t k) { return entry.key < k; });
    for (; at != cache.end() && at->key == key; ++at)
        if (at->file == file)
            return at->model.lock();
    return {};
}

// Keeps the order by key and then by file name that Lookup's binary search relies on. An entry
// already there gets the new model, so a file has one entry however often it is reloaded.
void CModelManager::Insert(TCache& cache, const std::string& file, const std::shared_ptr<CModel>& model)
{
    const uint32_t key = ModelKeyOf(file);
    auto at = std::lower_bound(cache.begin(), cache.end(), std::make_pair(key, &file),
                               [](const SEntry& entry, const std::pair<uint32_t, const std::string*>& k) {
                                   return entry.key != k.first ? entry.key < k.first : entry.file < *k.second;
                               });
    if (at != cache.end() && at->key == key && at->file == file)
        at->model = model;
    else
        cache.insert(at, SEntry{key, file, model});
}

// "Models\Deer.RBM" becomes the path "Models\Deer.rbm" and the cache name "deer.rbm". The folder
// isn't part of the cache name, so equal file names in different folders share one model. The
// flags matter to lists and their steps only; a mesh that isn't cached is read whatever they say.
std::shared_ptr<CModel> CModelManager::GetModel(const std::string& name, const void* data, uint32_t size,
                                                int32_t flags)
{
    const std::string path = WithPlatformExtension(name);
    const std::string file = LowerText(FilePart(path));
    if (file.empty())
        return {};
    const EExtensionKind kind = ExtensionKindOf(path);
    std::shared_ptr<CModel> cached = Lookup(m_models, file);
    // A cached list still goes on to LoadLodList, which may fill its steps again from new data or
    // from the file.
    if (cached && kind != E_LOD_EXTENSION)
        return cached;
    switch (kind)
    {
    case E_MESH_EXTENSION:
        return LoadMesh(path, file, data, size);
    case E_LOD_EXTENSION:
        return LoadLodList(name, path, file, std::move(cached), data, size, flags);
    case E_UNKNOWN_EXTENSION:
        break;
    }
    DebugPrintf("Error: Unknown extension in model filename (%s)\n", file.c_str());
    DebugPrintf("Error: Unknown extension in relative path (%s)!\n", path.c_str());
    return {};
}

std::shared_ptr<CModel> CModelManager::LoadMesh(const std::string& path, const std::string& file,
                                                const void* data, uint32_t size)
{
    auto model = std::make_shared<CMeshModel>();
    model->name = path;
    // The entry is weak, so when reading fails and the local pointer is dropped it yields null,
    // and the next request tries the file again.
    Insert(m_models, file, model);
    int read = 0;
    std::vector<std::string> kinds;
    if (data)
    {
        NLibrary::CRamStream stream(data, size, path);
        // Open only while the blocks read, since it pops the folder at the end of this branch.
        CTextureFolderScope folder(path);
        read = CModel::ReadLod(*model, stream, &kinds);
    }
    else
    {
        const std::string full = ModelFilePath(path);
        NLibrary::CFile stream;
        if (full.empty() || !stream.Open(full))
        {
            DebugPrintf("Model file '%s' cannot be opened\n", path.c_str());
            return {};
        }
        CTextureFolderScope folder(path);
        read = CModel::ReadLod(*model, stream, &kinds);
    }
    if (!read)
        return {};
    std::string list;
    for (const std::string& kind : kinds)
        list += (list.empty() ? "" : ", ") + kind;
    DebugPrintf("CModelManager: \"%s\" holds %s\n", path.c_str(), list.empty() ? "no blocks" : list.c_str());
    return model;
}

// Takes the text from data when given, else from the file if FLAG_LOAD is set. A cached list is
// refilled in place, so whoever already holds it sees the new steps.
std::shared_ptr<CModel> CModelManager::LoadLodList(const std::string& name, const std::string& path,
                                                   const std::string& file, std::shared_ptr<CModel> cached,
                                                   const void* data, uint32_t size, int32_t flags)
{
    if (cached && cached->kind != kModelLod)
    {
        DebugPrintf("Error: Tried to load lods for a non lodded model, '%s'\n", path.c_str());
        return {};
    }
    // A list naming itself (directly or through another list) would load
    // forever: a list being loaded counts as missing.
    if (std::find(m_loadingLists.begin(), m_loadingLists.end(), file) != m_loadingLists.end())
    {
        DebugPrintf("The lod file (%s) names itself\n", path.c_str());
        return {};
    }
    std::shared_ptr<CModel> lod = cached;
    if (!lod)
    {
        // The flag counts only when the list is first made; a cached list keeps the type it was
        // made with.
        if (flags & FLAG_SHARED_LODS)
            lod = std::make_shared<TLodModel<CSharedLodModelPolicy>>();
        else
            lod = std::make_shared<TLodModel<CWeakLodModelPolicy>>();
        lod->name = path;
        Insert(m_models, file, lod);
    }

    std::vector<std::string> tokens;
    std::vector<char> text;
    if (data)
        tokens = ParseLodList(static_cast<const char*>(data), size);
    else if (flags & FLAG_LOAD)
    {
        if (ReadLodFile(path, text))
            tokens = ParseLodList(text.data(), text.size());
    }
    else if (!cached)
        DebugPrintf("Model needs loading but not supplied FLAG_LOAD, '%s'\n", path.c_str());

    if (tokens.empty())
    {
        // No new text is no error for a list already loaded: it is returned unchanged.
        if (cached)
            return cached;
        DebugPrintf("Error: GetModel: could not load model list file from '%s'\n", path.c_str());
        // Lets FindModel answer with the pink box for this list. GetModel doesn't look among the
        // substitutes, so it tries the list again at the next request.
        Insert(m_substitutes, file, GetPinkBox());
        return {};
    }
    // The steps and the scale are all needed, and this check is what makes the indexing below
    // valid. Further tokens are ignored.
    if (tokens.size() < size_t(kLodSteps) + 1)
    {
        DebugPrintf("Error: The lod file (%s) has %d lines and not %d\n", path.c_str(), int(tokens.size()),
                    6);
        return {};
    }
    const char* scaleText = tokens[kLodSteps].c_str();
    char* end = nullptr;
    const float scale = std::strtof(scaleText, &end);
    // When no number could be read, strtof leaves end at the start of the text. "inf" and "nan" do
    // parse, so isfinite has to turn them away.
    if (end != scaleText && std::isfinite(scale) && scale > 0.0f)
        lod->lodDistanceScale = scale;
    else
        DebugPrintf("The lod file (%s) has the distance scale '%s', not a positive number: keeping %g\n",
                    path.c_str(), scaleText, double(lod->lodDistanceScale));

    // Must be set before the steps, because SetLodStep can come back here through GetModel. If
    // a.lod names a.lod and FLAG_LOAD is set, the inner call finds the name, returns null and that
    // step becomes the pink box.
    m_loadingLists.push_back(file);
    for (int step = 0; step < kLodSteps; ++step)
        if (lodEnabled[step])
            SetLodStep(*lod, step, tokens[size_t(step)], name, flags);
    m_loadingLists.pop_back();
    lod->UpdateBounds();
    // Counts completed loads, refills of a cached list included, so a changed count shows that the
    // steps may have changed.
    ++lod->loadCount;
    return lod;
}

void CModelManager::SetLodStep(CModel& lod, int step, const std::string& token, const std::string& name,
                               int32_t flags)
{
    // A dash marks a step that draws nothing. It normally arrives as "Models\-", because
    // ParseLodList has prefixed it.
    if (token == "-" || token == std::string(kStepPrefix) + "-")
    {
        lod.SetLod(step, emptyModel);
        return;
    }
    // Without FLAG_LOAD a step is only looked up among the models already alive and the
    // substitutes; no file is opened for it.
    std::shared_ptr<CModel> model =
        (flags & FLAG_LOAD) ? GetModel(token, nullptr, 0, flags) : FindModel(token);
    if (!model)
    {
        DebugPrintf(
            "Error: GetModel( '%s' ) failed to load lod %d: %s... substituting the lod step with a pink "
            "box\n",
            name.c_str(), step, token.c_str());
        model = GetPinkBox();
    }
    // A step must be a mesh. If the name leads to another list, the step is left as it was.
    if (!model || model->kind != kModelMesh)
        return;
    const auto* mesh = static_cast<const CMeshModel*>(model.get());
    // Starts at zero so that inverted bounds can't give a negative extent. A mesh of 2 by 1 by 4
    // has the extent 4, and its blocks receive 0.65 * 4 = 2.6 with the lowest y of the bounds. The
    // blocks belong to the shared mesh, so other users of it see these values too.
    float extent = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
        extent = std::max(extent, mesh->boundsMax[axis] - mesh->boundsMin[axis]);
    for (NGraphicsEngine::IRenderBlock* block : mesh->blocks)
        block->SetModelExtent(0.65f * extent, mesh->boundsMin[1]);
    lod.SetLod(step, model);
}

// Doesn't return null: a model that fails is replaced, so callers can use the instance without a
// check.
std::unique_ptr<CModelInstance> CModelManager::GetModelInstance(const std::string& name, int32_t flags)
{
    if (std::shared_ptr<CModel> model = GetModel(name, nullptr, 0, flags))
        return std::make_unique<CModelInstance>(std::move(model), true);
    DebugPrintf("Error: GetModelInstance( '%s' ) failed... substituting pink box\n", name.c_str());
    // Falls back from the pink box to the empty model, and then to a fresh empty mesh for calls
    // made before InitializeSystem has created either.
    std::shared_ptr<CModel> stand = GetPinkBox() ? GetPinkBox() : emptyModel;
    if (!stand)
        stand = std::make_shared<CMeshModel>();
    return std::make_unique<CModelInstance>(std::move(stand), true);
}

// Finds without loading. The name is reduced to the same lower-case file name that GetModel caches
// under, so folder and case don't matter.
std::shared_ptr<CModel> CModelManager::FindModel(const std::string& name) const
{
    const std::string file = WithPlatformExtension(LowerText(FilePart(name)));
    if (std::shared_ptr<CModel> model = Lookup(m_models, file))
        return model;
    // Asked last, so a list that has since loaded takes precedence over the box that stood in for
    // it.
    return Lookup(m_substitutes, file);
}
} // namespace NModelSystem
