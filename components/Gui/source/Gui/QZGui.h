#pragma once
#include "Base/AppSystem.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct lua_State;
class CGuiPresentation;
class CGuiRenderAdapter;
class CLuaRunTime;
class IResource;
class OurLuaOutput;

namespace NLibrary
{
class CStream;
}

namespace Vireo
{
class CAnimationTrackContext;
class CComponentContext;
class CContractContext;
class CKernel;
class CLogicContext;
class CLuaContext;
class CPresentation;
class CSceneGraphContext;
} // namespace Vireo

// Runs the UI presentations for the game: the event queue, the per-frame
// update job and the main-thread render job, and the loaded presentations.
//
// Between Update and FinishUpdate the update job owns the kernel, the
// presentations and the Lua states; only PostEvent may be called then.
class CQZGui : public CSingle<CQZGui>, public IAppSystem
{
public:
    struct SUIEvent
    {
        char name[64];
        char contract[64];
    };

    class IGuiCallback
    {
    public:
        virtual ~IGuiCallback() = default;
        virtual void OnPresentationCreated(lua_State* lua, CGuiPresentation* presentation) = 0;
    };

    static constexpr uint32_t kLuaMemoryLimitKb = 1200;
    static constexpr int32_t kClockMask = 0x3FFFFF;
    static constexpr const char* kUpdateJobName = "qzgui_thread_update";
    static constexpr const char* kRenderJobName = "qzgui_thread_render";

    CQZGui();
    ~CQZGui() override;
    CQZGui(const CQZGui&) = delete;
    CQZGui& operator=(const CQZGui&) = delete;

    const char* GetName() const override { return "CQZGui"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;
    bool PostInitializeSystem(const CPropertyContainer*) override { return true; }
    void ShutdownSystem() override {}

    void SetAspectRatio(float ratio);
    float GetAspectRatio() const { return m_aspectRatio; }
    // Any thread. Names longer than 63 characters are cut.
    void PostEvent(const char* name);
    std::vector<std::string> GetQueuedEvents() const;

    // The frame: Update starts the update job, FinishUpdate waits for it,
    // Render runs the render job on the main thread and waits for it.
    // StartRender and FinishRender are Render's two halves, for a frame that
    // does other work before it waits for the render job.
    void Update(float frameTime);
    void FinishUpdate();
    void Render();
    void StartRender();
    void FinishRender();
    // True from Update until the update job has been waited for.
    bool IsUpdateRunning() const { return m_updateRunning.load(); }
    // Any thread. While the update job runs, the call waits for the main
    // thread, which runs such calls in order right after FinishUpdate's wait;
    // otherwise it runs now.
    void RunAfterUpdate(std::function<void()> call);
    void ThreadUpdate();
    void ThreadRender();

    void CreatePresentation(const std::string& name, NLibrary::CStream& stream);
    std::shared_ptr<IResource> CreatePresentationFromMemory(const std::string& path, const void* data,
                                                            size_t size);
    CGuiPresentation* FindPresentation(const std::string& name) const;
    bool DestroyPresentation(CGuiPresentation*& presentation);

    void SetGuiCallback(IGuiCallback* callback) { m_callback = callback; }

    Vireo::CKernel* GetKernel() const { return m_kernel; }
    Vireo::CLuaContext* GetLuaContext() const { return m_luaContext; }
    OurLuaOutput* GetLuaOutput() const { return m_luaOutput; }
    CGuiRenderAdapter* GetRenderAdapter() const { return m_renderAdapter; }
    CGuiPresentation* GetDefaultPresentation() const { return m_defaultPresentation; }
    size_t GetPresentationCount() const { return m_cache.size(); }
    // The presentations the last update job ran.
    std::vector<CGuiPresentation*> GetRunList() const;

    // The name key of a presentation: lookup3 of the lower-cased file name
    // without folder and extension.
    static uint32_t MakePresentationKey(const std::string& name);
    // Declares the presentation resource class to the resource factory.
    static void DeclareResources();

private:
    struct SCacheEntry
    {
        uint32_t key;
        CGuiPresentation* presentation;
    };

    void ReportRuntimeError() const;
    void CollectLuaGarbage();
    void NoteMainThreadEntry(const char* where) const;
    void FreePresentation(CGuiPresentation* presentation);

    float m_frameTime = 0.0f;
    uint32_t m_jobId = 0xffffffffu;
    uint32_t m_renderJobId = 0xffffffffu;
    mutable std::mutex m_queueLock;
    std::deque<SUIEvent> m_queue;
    std::unique_ptr<CLuaRunTime> m_runtime;
    Vireo::CLuaContext* m_luaContext = nullptr;
    Vireo::CLogicContext* m_logicContext = nullptr;
    Vireo::CAnimationTrackContext* m_trackContext = nullptr;
    Vireo::CSceneGraphContext* m_sceneGraphContext = nullptr;
    Vireo::CContractContext* m_contractContext = nullptr;
    Vireo::CComponentContext* m_componentContext = nullptr;
    CGuiRenderAdapter* m_renderAdapter = nullptr;
    Vireo::CKernel* m_kernel = nullptr;
    CGuiPresentation* m_defaultPresentation = nullptr;
    int32_t m_defaultPresentationId = 0;
    float m_aspectRatio = 4.0f / 3.0f;
    OurLuaOutput* m_luaOutput = nullptr;
    std::vector<SCacheEntry> m_cache;
    IGuiCallback* m_callback = nullptr;
    uint32_t m_luaMemoryLimitKb = kLuaMemoryLimitKb;
    std::vector<Vireo::CPresentation*> m_runList;
    std::vector<int32_t> m_times;
    std::atomic<bool> m_updateRunning{false};
    std::mutex m_afterUpdateLock;
    std::vector<std::function<void()>> m_afterUpdate;
    bool m_updateInline = false;
};
