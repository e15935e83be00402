/*
 * Holds what a presentation needs for drawing: layer passes, text and model instances, render
 * blocks, lights, and the textures bound to image buffers. Textures are requested or taken from
 * the cache under a key, and SetTexture binds them to an image's buffer once they are loaded. Each
 * requested entry leaves its waiting state once, through Settle, which also keeps a count shared
 * by all presentations. Destroyed buffers and entries released off the main thread are put on
 * locked lists first and cleaned up by a later call.
 */
#include "Gui/GuiPresentation.h"

#include "Graphics/RenderBlock3DText.h"

#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/MainThread.h"
#include "Base/Profiler.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "Graphics/Camera.h"
#include "Graphics/LightManager.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Gui/RenderBlockVireo.h"
#include "Gui/RenderPassVireo.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace
{
// The request kind stream textures are queued with.
constexpr int kStreamTexturePriority = 2;

// Entries of all presentations still in STATE_REQUESTED: raised by the SStreamTexture constructor,
// lowered by the one Settle call that succeeds.
std::atomic<int32_t> g_pendingStreamTextures{0};

// Entries released off the main thread, waiting for their streamer removal.
std::mutex g_releasedLock;
std::vector<std::unique_ptr<CGuiPresentation::SStreamTexture>> g_released;

void RemoveFromStreamer(std::unique_ptr<CGuiPresentation::SStreamTexture> entry)
{
    // The removal may wait for a read in flight; the entry stays alive until
    // the streamer no longer names it as a handler.
    CResourceStreamer::GetInstance()->RemoveQueuedItemsByName(entry->m_name);
}

void DestroyLayerPass(CRenderPassVireo* pass)
{
    if (!pass)
        return;
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
    {
        engine->DestroyOverlayPass(pass);
        return;
    }
    // With no engine left to take the pass back, it is deleted here.
    std::unique_ptr<CRenderPassVireo> owned(pass);
}

// Clears the caller's pointer as well, so a second call on the same instance queues nothing.
void ReleaseInstance(NGraphicsEngine::CRenderBlockInstance*& instance)
{
    if (instance)
        NGraphicsEngine::QueueInstanceRelease(instance);
    instance = nullptr;
}

// Takes over the entry. On the main thread it is removed from the streamer and freed at once; on
// other threads it is parked, still alive, until FinishReleasedStreamTextures runs.
void DestroyStreamTexture(std::unique_ptr<CGuiPresentation::SStreamTexture> entry)
{
    // No longer on its way, whenever the streamer hears of it.
    entry->Settle(CGuiPresentation::SStreamTexture::STATE_FAILED);
    if (!IsMainThread())
    {
        std::lock_guard<std::mutex> hold(g_releasedLock);
        g_released.push_back(std::move(entry));
        return;
    }
    RemoveFromStreamer(std::move(entry));
}
} // namespace

// Only an entry that starts as requested is counted. One created as STATE_LOADED never enters the
// count, and Settle has no effect on it.
CGuiPresentation::SStreamTexture::SStreamTexture(uint32_t key, std::string name, int32_t state)
    : m_key(key), m_name(std::move(name)), m_state(state)
{
    if (state == STATE_REQUESTED)
        g_pendingStreamTextures.fetch_add(1);
}

CGuiPresentation::SStreamTexture::~SStreamTexture() { Settle(STATE_FAILED); }

// Moves the entry out of STATE_REQUESTED exactly once, whichever thread gets there first. If a
// release settles it as failed and the streamer then reports a cancel, the second call finds
// another state, returns false and leaves the count alone, so one request lowers it by one.
bool CGuiPresentation::SStreamTexture::Settle(int32_t state)
{
    int32_t expected = STATE_REQUESTED;
    if (!m_state.compare_exchange_strong(expected, state, std::memory_order_acq_rel))
        return false;
    g_pendingStreamTextures.fetch_sub(1);
    return true;
}

bool CGuiPresentation::SStreamTexture::ResourceCreated(const std::string&, const void* data, uint32_t size)
{
    PROFILE_SCOPE("CGuiPresentation::SStreamTexture::ResourceCreated", "VIREO");
    // Data arriving for an entry that was already released or settled is dropped without building
    // a texture.
    if (GetState() != STATE_REQUESTED)
        return true;
    NGraphicsEngine::CTextureManager* manager = NGraphicsEngine::CTextureManager::GetInstance();
    TexturePtr texture = manager ? manager->GetTextureFromMemory(data, m_name, size) : nullptr;
    if (!texture)
    {
        Settle(STATE_FAILED);
        return true;
    }
    // Stored before the state changes, so that a reader who sees STATE_LOADED finds the texture in
    // place. Swapping these two steps would let SetTexture bind an empty one.
    m_texture = std::move(texture);
    Settle(STATE_LOADED);
    return true;
}

void CGuiPresentation::SStreamTexture::ResourceCanceled() { Settle(STATE_FAILED); }

void CGuiPresentation::SStreamTexture::ResourceFailed() { Settle(STATE_FAILED); }

// The kernel must not be null here, since its element hub is read for the base class before the
// body runs.
CGuiPresentation::CGuiPresentation(Vireo::CKernel* kernel, const char* name)
    : Vireo::CPresentation(kernel->GetElementHub(), name), m_kernel(kernel)
{
}

CGuiPresentation::STextItem::STextItem() = default;
CGuiPresentation::STextItem::~STextItem() { ReleaseInstance(instance); }
CGuiPresentation::SModelRecord::SModelRecord() = default;

// Queues the record's instances for release, so erasing a record from m_modelData is enough to
// give them back.
CGuiPresentation::SModelRecord::~SModelRecord()
{
    for (NGraphicsEngine::CRenderBlockInstance*& instance : instances)
        ReleaseInstance(instance);
}

// The presentation leaves the kernel first, while its own data is still whole, and only then lets
// go of render data, streamed textures and bindings.
CGuiPresentation::~CGuiPresentation()
{
    if (m_kernel)
        m_kernel->RemovePresentation(this);
    ReleaseRenderData();
    ReleaseStreamTextures();
    m_textureBindings.clear();
}

// Empties every container it goes through, so calling it again finds nothing to release. Stream
// textures and texture bindings are left as they are.
void CGuiPresentation::ReleaseRenderData()
{
    for (auto& [layer, passes] : m_layerPasses)
    {
        DestroyLayerPass(passes.opaque);
        DestroyLayerPass(passes.transparent);
    }
    m_layerPasses.clear();
    // Dropping the items runs their destructors, which queue the text instances for release.
    m_textItems.clear();
    // Instances go back to their pool before the blocks they name.
    m_modelData.clear();
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    for (auto& [buffer, blocks] : m_modelMaterials)
        for (std::unique_ptr<CRenderBlockVireo>& block : blocks)
            if (engine)
                engine->QueueRenderBlockRelease(block.release()); // a draw in flight may still name it
    // Blocks handed to the engine are null by now. Without an engine they are still owned by the
    // list, and this clear deletes them.
    m_modelMaterials.clear();
    NGraphicsEngine::CLightManager* lights = NGraphicsEngine::CLightManager::GetInstance();
    for (auto& [element, light] : m_lights)
        if (lights && light)
            lights->DestroyLight(light);
    m_lights.clear();
}

// Only records the buffer under the lock. The render data that depends on it stays until
// ReleaseDestroyedBuffers runs.
void CGuiPresentation::NoteBufferDestroyed(Vireo::ELEMENTREF buffer)
{
    std::lock_guard<std::mutex> hold(m_destroyedLock);
    m_destroyedBuffers.push_back(buffer);
}

void CGuiPresentation::ReleaseDestroyedBuffers()
{
    std::vector<Vireo::ELEMENTREF> destroyed;
    {
        std::lock_guard<std::mutex> hold(m_destroyedLock);
        // Taking the whole list at once keeps the lock short: NoteBufferDestroyed can add new
        // buffers during the release below, and those wait for the next call.
        destroyed.swap(m_destroyedBuffers);
    }
    if (destroyed.empty())
        return;
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    for (const Vireo::ELEMENTREF buffer : destroyed)
    {
        // Instances go back to their pool before the blocks they name.
        std::erase_if(m_modelData, [buffer](const auto& entry) { return entry.second->buffer == buffer; });
        if (auto blocks = m_modelMaterials.find(buffer); blocks != m_modelMaterials.end())
        {
            for (std::unique_ptr<CRenderBlockVireo>& block : blocks->second)
                if (engine)
                    engine->QueueRenderBlockRelease(block.release()); // a draw in flight may still name it
            m_modelMaterials.erase(blocks);
        }
        // Without this, a buffer that later received the same reference would show the old
        // texture.
        m_textureBindings.erase(buffer);
    }
}

// Replaces any earlier binding of the buffer. A null texture reads back from GetTextureBinding
// just like a buffer with no binding.
void CGuiPresentation::SetTextureBinding(Vireo::ELEMENTREF imageBuffer, TexturePtr texture)
{
    m_textureBindings[imageBuffer] = std::move(texture);
}

// Hashes the lower-cased file name without its folder, so "gui\Icons\Map.dds" and "other/map.dds"
// both hash "map.dds" and share one key. Paths that differ only in folder or case therefore name
// the same texture within a presentation.
uint32_t CGuiPresentation::MakeTextureKey(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    std::transform(file.begin(), file.end(), file.begin(),
                   [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    return HashLittle(file.data(), file.size(), 0);
}

int32_t CGuiPresentation::GetPendingStreamTextureCount() { return g_pendingStreamTextures.load(); }

// Carries out the streamer removals that DestroyStreamTexture put off, and so belongs on the main
// thread. The list is swapped out first because a removal may wait for a read, and the lock should
// not be held that long.
void CGuiPresentation::FinishReleasedStreamTextures()
{
    std::vector<std::unique_ptr<SStreamTexture>> released;
    {
        std::lock_guard<std::mutex> hold(g_releasedLock);
        released.swap(g_released);
    }
    for (std::unique_ptr<SStreamTexture>& entry : released)
        RemoveFromStreamer(std::move(entry));
}

// Requests a texture once per key; a key of 0 means it is derived from the path. An existing entry
// ends the call whatever its state, so a failed texture is not requested again until
// ReleaseStreamTextures has emptied the list.
void CGuiPresentation::GetStreamTexture(const std::string& path, uint32_t key)
{
    if (key == 0)
        key = MakeTextureKey(path);
    if (FindStreamTexture(key) >= 0)
        return;
    auto entry = std::make_unique<SStreamTexture>(key, path, SStreamTexture::STATE_REQUESTED);
    // The queue item keeps a bare pointer to the entry as its handler. The entry lives on the
    // heap, so its address holds when ownership moves into the list below, even if the list grows.
    entry->m_streamItem = std::make_shared<CStreamQueueItem>(path, path, entry.get(), false);
    const auto& file = entry->m_streamItem->GetFile();
    if (file && file->IsOpen())
    {
        CResourceStreamer::GetInstance()->Enqueue(kStreamTexturePriority, entry->m_streamItem);
    }
    else
    {
        DebugPrintf("GUI PRESENTATION: FAILED TO STREAM TEXTURE <%s>\n", path.c_str());
        entry->Settle(SStreamTexture::STATE_FAILED);
    }
    // Failed entries are kept too, so later requests for the key find them instead of opening the
    // file again.
    m_streamTextures.push_back(std::move(entry));
}

// Binds a loaded texture to the buffer the image element refers to, not to the image itself, so
// images sharing a buffer share the texture. The key is used as given; 0 is not replaced by a
// derived one here.
bool CGuiPresentation::SetTexture(Vireo::ELEMENTREF image, uint32_t key)
{
    const Vireo::CElement* element = GetElementHub() ? GetElementHub()->GetElement(image) : nullptr;
    if (!element)
    {
        DebugPrintf("WARNING! CGuiPresentation::SetTexture: Unable to find image element!\n");
        return false;
    }
    // Starts as the "no reference" value, which is refused below even when the attribute itself
    // could be read.
    uint32_t buffer = Vireo::ELEMENTREF(-1);
    if (!element->GetLong(Vireo::NAttributeName::imagebase::k_imagebufref.AsKey(), &buffer, 0, nullptr) ||
        buffer == Vireo::ELEMENTREF(-1))
    {
        DebugPrintf("WARNING! CGuiPresentation::SetTexture: Unable to find image buffer element!\n");
        return false;
    }
    const int32_t index = FindStreamTexture(key);
    if (index < 0)
    {
        DebugPrintf("WARNING! CGuiPresentation::SetTexture: Missing stream texture!\n");
        return false;
    }
    const SStreamTexture& entry = *m_streamTextures[size_t(index)];
    // Still on its way or failed: any earlier binding stays, and no warning is printed. While the
    // texture is loading, the caller can try again later.
    if (entry.GetState() != SStreamTexture::STATE_LOADED)
        return false;
    m_textureBindings[buffer] = entry.m_texture;
    return true;
}

bool CGuiPresentation::SetTexture(const std::string& path, Vireo::ELEMENTREF image)
{
    if (path.empty())
    {
        DebugPrintf("WARNING! CGuiPresentation::SetTexture: Empty texture_name passed!\n");
        return false;
    }
    // Looks up the key derived from the path, so a texture requested under a different explicit
    // key is not found this way.
    return SetTexture(image, MakeTextureKey(path));
}

// Adds a texture only if the texture manager already has it cached; it never starts a read. True
// means the key has an entry, which may be an earlier request that is still loading or has failed.
bool CGuiPresentation::AddLoadedTexture(const std::string& path, uint32_t key)
{
    if (key == 0)
        key = MakeTextureKey(path);
    if (FindStreamTexture(key) >= 0)
        return true;
    NGraphicsEngine::CTextureManager* manager = NGraphicsEngine::CTextureManager::GetInstance();
    TexturePtr texture =
        manager ? manager->FindCached(NGraphicsEngine::CTextureManager::MakeCacheName(path)) : nullptr;
    if (!texture)
        return false;
    // Already held: nothing to stream, so nothing on its way either.
    auto entry = std::make_unique<SStreamTexture>(key, path, SStreamTexture::STATE_LOADED);
    entry->m_texture = std::move(texture);
    m_streamTextures.push_back(std::move(entry));
    return true;
}

// Empties the member list before any entry is destroyed, so lookups no longer find them. Bindings
// made by SetTexture are not touched.
void CGuiPresentation::ReleaseStreamTextures()
{
    std::vector<std::unique_ptr<SStreamTexture>> entries;
    entries.swap(m_streamTextures);
    for (std::unique_ptr<SStreamTexture>& entry : entries)
        DestroyStreamTexture(std::move(entry));
}

// Returns a position in the list, or -1 if the key is unknown. The position holds only until the
// list is emptied.
int32_t CGuiPresentation::FindStreamTexture(uint32_t key) const
{
    for (size_t index = 0; index < m_streamTextures.size(); ++index)
        if (m_streamTextures[index]->m_key == key)
            return int32_t(index);
    return -1;
}

// Null past the end of the list. The entry stays owned by the presentation, so the pointer must
// not be used after ReleaseStreamTextures.
const CGuiPresentation::SStreamTexture* CGuiPresentation::GetStreamTextureEntry(size_t index) const
{
    return index < m_streamTextures.size() ? m_streamTextures[index].get() : nullptr;
}

CGuiPresentation::TexturePtr CGuiPresentation::GetTextureBinding(Vireo::ELEMENTREF imageBuffer) const
{
    const auto found = m_textureBindings.find(imageBuffer);
    return found != m_textureBindings.end() ? found->second : nullptr;
}
