/*
 * Finds, loads and creates textures and gives callers a placeholder when that fails. A 2D lookup
 * goes through a cache sorted by name hash, then either to one path or, while model folders are
 * pushed, to each folder in turn; cubes have a map of their own. Caches and the list of all
 * textures hold weak pointers, so a texture lives as long as someone else holds it.
 * InitializeSystem has to build the placeholders before anything can fall back on them, and
 * loading calls made off the device's owner thread get a placeholder too.
 */
#include "Graphics/TextureManager.h"

#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/Texture.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace NPlatform;

namespace NGraphicsEngine
{
namespace
{
using CGammaListFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Names are cut to this length both when the gamma list is read and when it is searched, so long
// names still hash alike.
constexpr size_t kMaxFileName = 259;
constexpr uint32_t kMagenta = 0xFFFF00FF;
constexpr uint32_t kGreen = 0xFF00FF00;

std::string Lower(std::string text)
{
    // The cast keeps characters above 127 from reaching tolower as negative values, which it does
    // not accept.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An empty prefix matches nothing. m_sharedFolder is empty while no folder is pushed, and would
// otherwise make every name count as shared.
bool StartsWith(const std::string& text, const std::string& prefix)
{
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

// What PushFolder stores for "/" or "\": the text up to and including the last backslash.
const char kRootTextureFolder[] = "\\";

uint32_t HashName(const std::string& name) { return HashLittle(name.data(), name.size(), 0); }

// An absolute name, or one with a ".." segment, would reach outside the data.
bool ClimbsOut(const std::string& name)
{
    if (name.empty())
        return false;
    // Catches a leading slash and a drive such as "c:".
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        return true;
    size_t start = 0;
    while (start <= name.size())
    {
        const size_t end = name.find_first_of("/\\", start);
        const size_t length = (end == std::string::npos ? name.size() : end) - start;
        // Only a whole segment counts: "a/../b" is refused, "a..b" passes.
        if (name.compare(start, length, "..") == 0 && length == 2)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}
} // namespace

CTextureManager::CTextureManager() { ClearCache(); }

CTextureManager::~CTextureManager() { ClearCache(); }

// True only when a device exists and another thread owns it; without a device the calls go ahead.
bool CTextureManager::OffRenderThread(const char* call) const
{
    const SRenderDevice* device = GetRenderDevice();
    if (!device || !device->device || device->device->IsOwnerThread())
        return false;
    DebugPrintf("CTextureManager::%s called off the render thread: placeholder returned\n", call);
    return true;
}

// The folder is dropped, so "Textures/UI/Icon.dds" and "icon.dds" share one cache entry: whichever
// was loaded first answers for both while it lives.
std::string CTextureManager::MakeCacheName(const std::string& name)
{
    const size_t slash = name.find_last_of("/\\");
    return Lower(slash == std::string::npos ? name : name.substr(slash + 1));
}

// Empty means refused, and callers must test for that before loading. With no folders pushed
// "Icon.dds" becomes "textures\icon.dds"; a name already under a pushed or the shared folder keeps
// its path.
std::string CTextureManager::MakeTexturePath(const std::string& name) const
{
    std::string path = Lower(name);
    if (ClimbsOut(path))
    {
        DebugPrintf("Texture name \"%s\" leaves the data folders: refused\n", name.c_str());
        return {};
    }
    // The root folder ("/" pushed) stands for the data root: names under it
    // are full data paths.
    const bool stacked = std::any_of(m_folders.begin(), m_folders.end(), [&](const std::string& f) {
        return f == kRootTextureFolder || StartsWith(path, f);
    });
    const bool shared = StartsWith(path, m_sharedFolder);
    if (!shared && !StartsWith(path, "textures") && !stacked)
        path = "textures\\" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
    const CPathManager* paths = CPathManager::GetInstance();
    return paths ? paths->GetFullPath(path) : path;
}

// ---------------------------------------------------------------- 2D cache

size_t CTextureManager::SearchCache(uint32_t key, const std::string& name)
{
    // Ordered by hash, then by name, so two names with the same hash still have distinct, fixed
    // places.
    const auto at =
        std::lower_bound(m_cache.begin(), m_cache.end(), std::make_pair(key, &name),
                         [](const SCacheEntry& entry, const std::pair<uint32_t, const std::string*>& k) {
                             return entry.key != k.first ? entry.key < k.first : entry.name < *k.second;
                         });
    // Remembers the place even on a miss, so that the AddToCache after a failed lookup can insert
    // without searching again.
    m_lastSearchValid = true;
    m_lastSearchPosition = size_t(at - m_cache.begin());
    m_lastSearchKey = key;
    m_lastSearchName = name;
    return m_lastSearchPosition;
}

// Null both for an unknown name and for an entry whose texture has died; callers load again in
// either case.
CTextureManager::TexturePtr CTextureManager::FindCached(const std::string& cacheName)
{
    const uint32_t key = HashName(cacheName);
    const size_t at = SearchCache(key, cacheName);
    if (at < m_cache.size() && m_cache[at].key == key && m_cache[at].name == cacheName)
        return m_cache[at].texture.lock();
    return nullptr;
}

void CTextureManager::AddToCache(const std::string& cacheName, const TexturePtr& texture)
{
    const uint32_t key = HashName(cacheName);
    // The remembered position holds only for this same key and name and an unchanged cache, which
    // is why inserting and clearing drop it.
    const bool remembered = m_lastSearchValid && m_lastSearchKey == key && m_lastSearchName == cacheName;
    const size_t at = remembered ? m_lastSearchPosition : SearchCache(key, cacheName);
    if (at < m_cache.size() && m_cache[at].key == key && m_cache[at].name == cacheName)
    {
        // Usually an entry whose texture died or was loaded anew; it is refilled in place, so no
        // position shifts.
        m_cache[at].texture = texture;
        return;
    }
    m_cache.insert(m_cache.begin() + std::ptrdiff_t(at), SCacheEntry{key, cacheName, texture});
    m_lastSearchValid = false;
}

// Drops the weak entries alone: a texture still held elsewhere lives on, but is no longer found by
// name or visited by ForEachLiveTexture. The placeholders are not touched.
void CTextureManager::ClearCache()
{
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
        engine->GetGlobalSamplerBindings().clear();
    m_allTextures.clear();
    m_cache.clear();
    m_cubeCache.clear();
    m_lastSearchValid = false;
}

// ---------------------------------------------------------------- lookups

CTextureManager::TexturePtr CTextureManager::Remember(const std::shared_ptr<CTexture>& texture,
                                                      const std::string& name, bool cache)
{
    // Every loaded 2D texture joins the list, also one that is not cached, so ForEachLiveTexture
    // reaches it. The texture keeps the full name given, not the shortened cache name.
    m_allTextures.push_back(texture);
    if (cache)
        AddToCache(MakeCacheName(name), texture);
    texture->SetName(name);
    return texture;
}

CTextureManager::TexturePtr CTextureManager::GetTexture(const std::string& name, uint32_t mipLevels,
                                                        uint32_t mipSkip)
{
    // In names-only mode the texture carries its name and nothing is read from disk or cached.
    if (m_useMode == 0)
    {
        auto texture = std::make_shared<CTexture>();
        texture->SetName(name);
        return texture;
    }
    // An empty name names no file: nothing to read.
    if (name.empty() || OffRenderThread("GetTexture"))
        return GetMissingTexture();
    // A hit is returned as it was loaded; mipLevels and mipSkip of this call have no effect on it.
    if (TexturePtr cached = FindCached(MakeCacheName(name)))
        return cached;
    // With folders pushed, the manager's own m_mipLevelSkip replaces the mipSkip argument.
    if (!m_folders.empty())
        return GetModelTexture(name, mipLevels);
    auto texture = std::make_shared<CTexture>();
    const std::string path = MakeTexturePath(name);
    if (!path.empty() && texture->Load(path, mipLevels, mipSkip))
        return Remember(texture, name, true);
    return GetMissingTexture();
}

// Does not look in the cache itself: a direct call loads again and points the cache entry at the
// new texture.
CTextureManager::TexturePtr CTextureManager::GetModelTexture(const std::string& name, uint32_t mipLevels)
{
    if (name.empty() || OffRenderThread("GetModelTexture"))
        return GetMissingTexture();
    auto texture = std::make_shared<CTexture>();
    const uint32_t skip = uint32_t(std::max(0, m_mipLevelSkip));
    std::vector<std::string> candidates;
    // Folders are tried in the order they were pushed, the shared folder last, and the first file
    // that loads wins. The root entry adds no prefix.
    for (const std::string& folder : m_folders)
        candidates.push_back(folder == kRootTextureFolder ? name : folder + name);
    if (!m_sharedFolder.empty())
        candidates.push_back(m_sharedFolder + name);
    for (const std::string& candidate : candidates)
    {
        const std::string path = MakeTexturePath(candidate);
        if (!path.empty() && texture->Load(path, mipLevels, skip))
            return Remember(texture, name, true);
    }
    return GetMissingTexture();
}

CTextureManager::CubePtr CTextureManager::GetCubeTexture(const std::string& name)
{
    if (OffRenderThread("GetCubeTexture"))
        return GetMissingCubeTexture();
    const std::string cacheName = MakeCacheName(name);
    auto found = m_cubeCache.find(cacheName);
    // A dead entry falls through to a fresh load, which overwrites it below.
    if (found != m_cubeCache.end())
        if (CubePtr cube = found->second.lock())
            return cube;
    auto cube = std::make_shared<CCubeTexture>();
    const std::string path = MakeTexturePath(name);
    if (path.empty() || !cube->Load(path))
        return GetMissingCubeTexture();
    m_allTextures.push_back(cube);
    m_cubeCache[cacheName] = cube;
    cube->SetName(name);
    return cube;
}

CTextureManager::TexturePtr CTextureManager::CreateTexture(uint32_t width, uint32_t height, uint32_t format,
                                                           const char* name, uint32_t mipLevels,
                                                           uint32_t flags, const void* initialData)
{
    if (OffRenderThread("CreateTexture"))
        return GetGreenTexture();
    // Created textures are listed but not cached, so two calls with one name give two textures.
    auto texture = std::make_shared<CTexture>();
    const uint32_t usage = (flags & kCreateDynamic) ? D3DUSAGE_DYNAMIC : 0u;
    const uint32_t pool = (flags & kCreateSystemMemory) ? D3DPOOL_SYSTEMMEM : D3DPOOL_MANAGED;
    if (!texture->Create(width, height, format, usage, pool, mipLevels,
                         (flags & kCreateGammaCorrected) ? 1 : 0, initialData))
        return GetGreenTexture();
    if (name)
        texture->SetName(name);
    m_allTextures.push_back(texture);
    return texture;
}

CTextureManager::CubePtr CTextureManager::CreateCubeTexture(const char* name)
{
    if (OffRenderThread("CreateCubeTexture"))
        return GetMissingCubeTexture();
    auto cube = std::make_shared<CCubeTexture>();
    // One texel per face; MakeSolidCube writes exactly four bytes per face and depends on this
    // size and format.
    if (!cube->Create(1, D3DFMT_A8R8G8B8, 1))
        return GetMissingCubeTexture();
    if (name)
        cube->SetName(name);
    m_allTextures.push_back(cube);
    return cube;
}

CTextureManager::TexturePtr CTextureManager::GetTextureFromStream(NLibrary::CStream& stream, const char* name)
{
    if (OffRenderThread("GetTextureFromStream"))
        return GetMissingTexture();
    auto texture = std::make_shared<CTexture>();
    const std::string text = name ? name : "";
    if (!texture->LoadFromStream(stream, text))
        return GetMissingTexture();
    // Not cached: a later GetTexture with the same name does not find this one.
    return Remember(texture, text, false);
}

CTextureManager::TexturePtr CTextureManager::GetTextureFromMemory(const void* data, const std::string& name,
                                                                  uint32_t size)
{
    if (OffRenderThread("GetTextureFromMemory"))
        return GetMissingTexture();
    // While a texture of that name lives, it is returned and data is not read, even if the bytes
    // differ.
    if (TexturePtr cached = FindCached(MakeCacheName(name)))
        return cached;
    auto texture = std::make_shared<CTexture>();
    if (!texture->LoadFromMemory(name, data, size))
        return GetMissingTexture();
    return Remember(texture, name, true);
}

CTextureManager::TexturePtr CTextureManager::CreateSolidTexture(const char* name, uint32_t colour)
{
    // 4 x 4 texels of 4 bytes, low byte first: kMagenta, 0xFFFF00FF, is stored as FF 00 FF FF,
    // that is B, G, R, A.
    uint8_t pixels[64];
    for (int i = 0; i < 16; ++i)
        for (int b = 0; b < 4; ++b)
            pixels[i * 4 + b] = uint8_t(colour >> (8 * b));
    return CreateTexture(4, 4, D3DFMT_A8R8G8B8, name, 1, 0, pixels);
}

void CTextureManager::ForEachLiveTexture(void (ITextureBase::*hook)())
{
    // The locked pointer keeps each texture alive during its hook. A hook must not create or load
    // textures, since growing the list would invalidate this loop.
    for (const std::weak_ptr<ITextureBase>& entry : m_allTextures)
        if (TexturePtr texture = entry.lock())
            (texture.get()->*hook)();
}

// ---------------------------------------------------------------- folders

void CTextureManager::PushFolder(const char* path)
{
    std::string folder = Lower(path ? path : "");
    std::replace(folder.begin(), folder.end(), '/', '\\');
    const size_t last = folder.rfind('\\');
    // A path without any slash, or null, empties the whole stack instead of pushing.
    if (last == std::string::npos)
        m_folders.clear();
    else
        m_folders.push_back(folder.substr(0, last + 1));
    if (m_folders.empty() || m_folders.back() == kRootTextureFolder)
        return;
    const std::string& top = m_folders.back();
    const size_t first = top.find('\\');
    const size_t second = first == std::string::npos ? first : top.find('\\', first + 1);
    // Cuts at the second backslash: "data/models/tank/tank.x" pushes "data\models\tank\" and
    // shares "data\models\shared\".
    m_sharedFolder = (second == std::string::npos ? top : top.substr(0, second)) + "\\shared\\";
}

void CTextureManager::PopFolder()
{
    if (!m_folders.empty())
        m_folders.pop_back();
    // Until the stack is empty the shared folder stays as the latest push set it; it is not worked
    // out again for the folder now on top.
    if (m_folders.empty())
        m_sharedFolder.clear();
}

// ---------------------------------------------------------------- gamma

void CTextureManager::ApplyGammaCorrection(const char* name, ITextureBase& texture) const
{
    std::string file = name ? name : "";
    const size_t slash = file.rfind('\\');
    if (slash != std::string::npos)
        file = file.substr(slash + 1);
    file = Lower(file.substr(0, kMaxFileName));
    const size_t dot = file.rfind('.');
    // "Hull_dif.dds" has its dot at 8, and the four characters before it are "_dif". The dot >= 4
    // test keeps dot - 4 from wrapping on short names.
    if (dot != std::string::npos && dot >= 4 && file.compare(dot - 4, 4, "_dif") == 0)
    {
        texture.SetGammaCorrected(1);
        return;
    }
    // Needs the list sorted, as LoadGammaList leaves it. The flag is only ever set here; a name
    // that matches neither rule leaves it as it was.
    if (std::binary_search(m_gammaList.begin(), m_gammaList.end(), HashName(file)))
        texture.SetGammaCorrected(1);
}

void CTextureManager::LoadGammaList()
{
    // Cleared before the load, so without a readable file only the "_dif" rule applies.
    m_gammaList.clear();
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path =
        paths ? paths->GetFullPath("Settings\\gammacorrect.bin") : "Settings\\gammacorrect.bin";
    CPropertyContainer root;
    CGammaListFile file;
    if (!file.Load(path, root, 2))
        return;
    const CPropertyContainer& list = root.GetChild(CPropertyContainer::MakeKey("root"));
    for (auto value = list.FirstValue(); value != list.End(); value = list.NextValue(value))
    {
        std::string text;
        // Values that are not strings are skipped. Entries are hashed whole, so they must be bare
        // file names to match the lookup, which strips the folder.
        if (list.ValueAt(value).GetString(text))
            m_gammaList.push_back(HashName(Lower(text.substr(0, kMaxFileName))));
    }
    std::sort(m_gammaList.begin(), m_gammaList.end());
}

// ---------------------------------------------------------------- start-up

CTextureManager::CubePtr CTextureManager::MakeSolidCube(const char* name, uint32_t colour)
{
    CubePtr cube = CreateCubeTexture(name);
    // A failed creation returns the missing cube, which has another name; without this test a
    // failed green cube would paint that one green.
    if (!cube || cube->GetGivenName() != name)
        return cube;
    for (uint32_t face = 0; face < 6; ++face)
    {
        int32_t pitch = 0;
        if (void* bits = cube->LockFace(face, 0, pitch))
        {
            for (int b = 0; b < 4; ++b)
                static_cast<uint8_t*>(bits)[b] = uint8_t(colour >> (8 * b));
            cube->UnlockFace(face, 0);
        }
    }
    return cube;
}

void CTextureManager::CreatePlaceholders()
{
    m_placeholders[0] = CreateSolidTexture("Rosa", kMagenta);
    m_placeholderCubes[0] = MakeSolidCube("RosaCube", kMagenta);
    m_placeholders[1] = CreateSolidTexture("Green.dds", kGreen);
    m_placeholderCubes[1] = MakeSolidCube("GreenCube.dds", kGreen);
    // Entered under the form MakeCacheName produces, so a request for "Green.dds" gets the
    // placeholder without a file. The entry is weak; m_placeholders keeps the texture alive.
    if (m_placeholders[1])
        AddToCache("green.dds", m_placeholders[1]);
}

bool CTextureManager::InitializeSystem(const CPropertyContainer* settings)
{
    std::string useMode;
    if (settings && settings->GetStringByName("UseMode", useMode) && useMode == "OnlyTextureNames")
    {
        // This mode returns before the gamma list and the placeholders are made.
        m_useMode = 0;
        DebugPrintf("texture manager: texture names only\n");
        return true;
    }
    m_useMode = 1;
    LoadGammaList();
    // Must precede the cube loads, which fall back on the missing cube and are compared with it.
    CreatePlaceholders();
    std::string missing;
    auto environment = [&](const char* name) {
        CubePtr cube = GetCubeTexture(name);
        // GetCubeTexture reports failure by returning the missing cube, so identity with it is the
        // test.
        if (cube && cube != GetMissingCubeTexture())
            return cube;
        missing += missing.empty() ? name : std::string(", ") + name;
        return GetMissingCubeTexture();
    };
    m_genericEnvironmentCube = environment("GenericEnvCube_dif.dds");
    m_glossyEnvironmentCube = environment("GlossyEnvCube_dif.dds");
    // The joined string is a temporary that lasts until the end of this statement, long enough for
    // its c_str to be printed.
    DebugPrintf("texture manager: %zu gamma-corrected names, environment cubes %s\n", m_gammaList.size(),
                missing.empty() ? "loaded" : ("missing (\"RosaCube\" instead): " + missing).c_str());
    return true;
}
} // namespace NGraphicsEngine
