#pragma once
#include "GameSystem/Resources/ResourceHandler.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CStreamQueueItem;
class CRenderBlockVireo;
class CRenderPassVireo;
class CVireoMaterial;
struct SVireoRenderObject;

namespace NGraphicsEngine
{
class CCamera;
class CRenderBlock3DText;
class CRenderBlockInstance;
class ITextureBase;
struct SLight;
} // namespace NGraphicsEngine

namespace Vireo
{
class CKernel;
}

// A presentation the game has loaded. It is updated and drawn only while its
// running flag is set; its clock (milliseconds) stands still otherwise.
class CGuiPresentation final : public Vireo::CPresentation
{
public:
    using TexturePtr = std::shared_ptr<NGraphicsEngine::ITextureBase>;

    // A texture the presentation asked the resource streamer for by name.
    struct SStreamTexture final : public IResourceHandler
    {
        enum EState : int32_t
        {
            STATE_REQUESTED = 0,
            STATE_LOADED = 1,
            STATE_FAILED = 2,
        };

        SStreamTexture(uint32_t key, std::string name, int32_t state);
        // Still requested: no longer counted as on its way.
        ~SStreamTexture() override;
        SStreamTexture(const SStreamTexture&) = delete;
        SStreamTexture& operator=(const SStreamTexture&) = delete;

        // Main thread, from the streamer.
        bool ResourceCreated(const std::string& name, const void* data, uint32_t size) override;
        void ResourceCanceled() override;
        void ResourceFailed() override;

        int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
        // Leaves the requested state; only the first call does anything.
        bool Settle(int32_t state);

        uint32_t m_key;
        std::string m_name;
        std::shared_ptr<CStreamQueueItem> m_streamItem;
        // Set before the entry reads as loaded, never changed after.
        TexturePtr m_texture;

    private:
        std::atomic<int32_t> m_state;
    };

    // The two passes of a layer and the camera they share.
    struct SLayerPasses
    {
        CRenderPassVireo* opaque = nullptr;
        CRenderPassVireo* transparent = nullptr;
        std::shared_ptr<NGraphicsEngine::CCamera> camera;
    };

    // A text element's draw: its render object and pooled instance, and the
    // inputs its layout was made from.
    struct STextItem
    {
        STextItem();
        ~STextItem();
        std::unique_ptr<SVireoRenderObject> object;
        // The text's glyph quads; the instance draws them.
        std::unique_ptr<NGraphicsEngine::CRenderBlock3DText> block;
        NGraphicsEngine::CRenderBlockInstance* instance = nullptr;
        std::string layout;
    };

    // A model element's draw: per block of its buffer one instance, one
    // render object and one material.
    struct SModelRecord
    {
        SModelRecord();
        ~SModelRecord();
        // The model buffer the blocks came from.
        Vireo::ELEMENTREF buffer = Vireo::ELEMENTREF(-1);
        std::vector<NGraphicsEngine::CRenderBlockInstance*> instances;
        std::vector<std::unique_ptr<SVireoRenderObject>> objects;
        std::vector<std::unique_ptr<CVireoMaterial>> materials;
    };

    // The blocks made from one model buffer's data, shared by its models.
    using ModelBlocks = std::vector<std::unique_ptr<CRenderBlockVireo>>;

    CGuiPresentation(Vireo::CKernel* kernel, const char* name);
    // Takes itself out of the kernel, then releases its render data and
    // stream textures.
    ~CGuiPresentation() override;

    void SetRunning(bool running) { m_running.store(running, std::memory_order_relaxed); }
    bool IsRunning() const { return m_running.load(std::memory_order_relaxed); }
    int32_t GetClock() const { return m_clock; }
    void SetClock(int32_t clock) { m_clock = clock; }
    bool HaveLayersChanged() const { return m_layersChanged; }
    void SetLayersChanged(bool changed) { m_layersChanged = changed; }

    // lookup3 of the lower-cased file name; folders dropped, extension kept.
    static uint32_t MakeTextureKey(const std::string& path);
    // Stream textures of every presentation still on their way.
    static int32_t GetPendingStreamTextureCount();
    // Main thread: the streamer removals of entries released on another
    // thread, which the streamer only takes from the main thread.
    static void FinishReleasedStreamTextures();

    // Requests the texture unless an entry with the key exists (key 0: made
    // from the path). A file that cannot be opened leaves a failed entry.
    void GetStreamTexture(const std::string& path, uint32_t key = 0);
    // Binds the loaded stream texture to the image element's image buffer;
    // false, and nothing bound, while it has not arrived or has failed.
    bool SetTexture(Vireo::ELEMENTREF image, uint32_t key);
    bool SetTexture(const std::string& path, Vireo::ELEMENTREF image);
    // Takes a texture the texture manager already holds under the path as a
    // loaded stream texture.
    bool AddLoadedTexture(const std::string& path, uint32_t key);
    void ReleaseStreamTextures();

    // Index of the first entry with the key, or -1.
    int32_t FindStreamTexture(uint32_t key) const;
    const SStreamTexture* GetStreamTextureEntry(size_t index) const;
    size_t GetStreamTextureEntryCount() const { return m_streamTextures.size(); }
    // The texture bound to an image buffer element, if any.
    TexturePtr GetTextureBinding(Vireo::ELEMENTREF imageBuffer) const;

    // Render data, made by the render adapter the first time it meets an
    // element and kept until the presentation goes.
    uint32_t GetBackgroundColour() const { return m_backgroundColour; }
    void SetBackgroundColour(uint32_t colour) { m_backgroundColour = colour; }
    int32_t GetNextPassPriority() const { return m_nextPassPriority; }
    void SetNextPassPriority(int32_t priority) { m_nextPassPriority = priority; }
    std::map<Vireo::ELEMENTREF, SLayerPasses>& GetLayerPasses() { return m_layerPasses; }
    std::map<Vireo::ELEMENTREF, std::unique_ptr<STextItem>>& GetTextItems() { return m_textItems; }
    std::map<Vireo::ELEMENTREF, std::unique_ptr<SModelRecord>>& GetModelData() { return m_modelData; }
    std::map<Vireo::ELEMENTREF, ModelBlocks>& GetModelMaterials() { return m_modelMaterials; }
    std::map<Vireo::ELEMENTREF, NGraphicsEngine::SLight*>& GetLights() { return m_lights; }
    void SetTextureBinding(Vireo::ELEMENTREF imageBuffer, TexturePtr texture);

    // Any thread: a model or image buffer of this presentation is being
    // deleted. Its render data goes at the next ReleaseDestroyedBuffers.
    void NoteBufferDestroyed(Vireo::ELEMENTREF buffer);
    // Render job: drops the blocks, the model records and the texture
    // binding made from buffers deleted since the last call, so that a
    // reference the runtime hands out again starts afresh.
    void ReleaseDestroyedBuffers();

private:
    void ReleaseRenderData();

    Vireo::CKernel* m_kernel;
    uint32_t m_backgroundColour = 0;
    int32_t m_nextPassPriority = 0;
    std::map<Vireo::ELEMENTREF, SLayerPasses> m_layerPasses;
    std::map<Vireo::ELEMENTREF, std::unique_ptr<STextItem>> m_textItems;
    std::map<Vireo::ELEMENTREF, std::unique_ptr<SModelRecord>> m_modelData;
    std::map<Vireo::ELEMENTREF, ModelBlocks> m_modelMaterials;
    std::map<Vireo::ELEMENTREF, NGraphicsEngine::SLight*> m_lights;
    std::map<Vireo::ELEMENTREF, TexturePtr> m_textureBindings;
    std::vector<std::unique_ptr<SStreamTexture>> m_streamTextures;
    std::mutex m_destroyedLock;
    std::vector<Vireo::ELEMENTREF> m_destroyedBuffers;
    std::atomic<bool> m_running{false};
    int32_t m_clock = 0;
    bool m_layersChanged = false;
};
