/*
 * Drives the UI kernel through a frame: Update fires queued events on the main thread, then starts
 * a worker job that advances the presentation clocks, and StartRender waits for that job before it
 * starts the main-thread job that draws. ThreadUpdate builds the run list and ThreadRender reads
 * it without a lock, so the waits between the jobs are what protect it. Without the job system
 * both steps run inline. Loaded presentations are owned by a cache searched by name key. Other
 * threads get in through two locked queues, one for events and one for calls put off until the
 * update ends.
 */
#include "Gui/QZGui.h"

#include "Base/Conc.h"
#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/Path.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Framework/VRLuaContext.h"
#include "Framework/VRLuaState.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "Graphics/CameraManager.h"
#include "Gui/GuiBGFDeserializer.h"
#include "Gui/GuiBufferedInputStream.h"
#include "Gui/GuiPresentation.h"
#include "Gui/GuiRenderAdapter.h"
#include "Gui/LuaRunTime.h"
#include "Gui/OurLuaOutput.h"
#include "Kernel/VRAnimationTrackContext.h"
#include "Kernel/VRComponentContext.h"
#include "Kernel/VRContractContext.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRLogicContext.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRSceneGraphContext.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* kUIContract = "UIContract";

uintptr_t RunGuiUpdateJob(uintptr_t)
{
    // The job carries no pointer to the host and looks it up when it runs, so a job that finds no
    // host does nothing.
    if (CQZGui* gui = CQZGui::GetInstance())
        gui->ThreadUpdate();
    return 0;
}

uintptr_t RunGuiRenderJob(uintptr_t)
{
    if (CQZGui* gui = CQZGui::GetInstance())
        gui->ThreadRender();
    return 0;
}

// The job types are process-wide; the first system registers them.
void RegisterGuiJobTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Conc::RegisterJobType(CQZGui::kUpdateJobName, &RunGuiUpdateJob);
        Conc::RegisterJobType(CQZGui::kRenderJobName, &RunGuiRenderJob);
    });
}

// The main thread waits for a job by running main-thread jobs meanwhile.
void WaitForGuiJob(uint32_t id)
{
    // The render job is queued for the main thread itself, so a plain blocking wait here could
    // never end. An invalid id means the work ran inline or was never started.
    if (id != Conc::kInvalidJobId)
        Conc::WaitForJobRunningMainJobs(id);
}

// Nothing is drawn through it yet; the adapter only needs an address.
struct SNullRenderContext
{
};
SNullRenderContext g_nullGuiRenderContext;

// A setting switches its channel off only when present and 0.
uint32_t ChannelsFromSettings(const CPropertyContainer* settings)
{
    // Starts from all three bits and clears those switched off: show_print = 0 alone gives 7 & ~1
    // = 6, leaving output and errors on. Null settings leave all of them on.
    uint32_t channels = OurLuaOutput::CHANNEL_ALL;
    if (!settings)
        return channels;
    const struct
    {
        const char* key;
        uint32_t channel;
    } keys[] = {{"show_error", OurLuaOutput::CHANNEL_ERROR},
                {"show_print", OurLuaOutput::CHANNEL_PRINT},
                {"show_output", OurLuaOutput::CHANNEL_OUTPUT}};
    for (const auto& entry : keys)
    {
        // Preset to 1 so that a missing key leaves its channel on.
        int32_t value = 1;
        if (settings->GetInt(CPropertyContainer::MakeKey(entry.key), value) && value == 0)
            channels &= ~entry.channel;
    }
    return channels;
}

// The resource class of presentation files: creating one loads it into the
// UI host, which owns it from then on.
struct SGuiPresentationResource
{
    // The returned pointer is empty on success too, because the host's cache keeps the
    // presentation. Callers can't use it to tell success from failure.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data, uint32_t size)
    {
        if (CQZGui* gui = CQZGui::GetInstance())
            return gui->CreatePresentationFromMemory(name, data, size);
        DebugPrintf("GUI presentation %s arrived before the UI host\n", name.c_str());
        return {};
    }
};
} // namespace

CQZGui::CQZGui()
{
    m_kernel = Vireo::VRCreate<Vireo::CKernel>("Vireo::CKernel", "CQZGui::CQZGui", __LINE__);
    m_runtime = std::make_unique<CLuaRunTime>();
    RegisterGuiJobTypes();
}

CQZGui::~CQZGui()
{
    // The update job uses the kernel, the presentations and the Lua states, so it has to end
    // before any of them is freed. This also runs the calls that were put off until its end.
    FinishUpdate();
    for (SCacheEntry& entry : m_cache)
        FreePresentation(entry.presentation);
    m_cache.clear();
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_queue.clear();
    }
    FreePresentation(m_defaultPresentation);
    // Comes after the presentations are freed, so that stream textures they release on the way out
    // are finished as well.
    CGuiPresentation::FinishReleasedStreamTextures();
    Vireo::VRDestroy(m_renderAdapter);
    // The Lua context holds a plain pointer to the listener, which is destroyed further down, so
    // the link is cut first. The contexts then go in the reverse of their creation order, and the
    // kernel they were all created with goes last.
    if (m_luaContext && m_luaOutput)
        m_luaContext->RemoveListener(m_luaOutput);
    Vireo::VRDestroy(m_luaContext);
    Vireo::VRDestroy(m_trackContext);
    Vireo::VRDestroy(m_contractContext);
    Vireo::VRDestroy(m_logicContext);
    Vireo::VRDestroy(m_componentContext);
    Vireo::VRDestroy(m_sceneGraphContext);
    Vireo::VRDestroy(m_luaOutput);
    m_runtime.reset();
    Vireo::VRDestroy(m_kernel);
}

bool CQZGui::InitializeSystem(const CPropertyContainer* settings)
{
    // The Lua context doubles as the mark that setup has been done, so a repeated call changes
    // nothing and ignores its settings.
    if (m_luaContext)
        return true;
    m_renderAdapter = Vireo::VRCreate<CGuiRenderAdapter>("CGuiRenderAdapter", "CQZGui::InitializeSystem",
                                                         __LINE__, m_kernel, &g_nullGuiRenderContext);
    // The display's shape as the cameras see it; without a camera manager
    // the last ratio stays.
    if (const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        m_aspectRatio = cameras->GetAspect();
    // Passes the ratio on to the adapter just created, which starts with a default of its own
    // (16:9 against 4:3 here). A ratio set before this point was only stored in the member.
    SetAspectRatio(m_aspectRatio);
    // The same order as the runtime's own host: contexts before the
    // presentations they serve, the Lua context last.
    m_sceneGraphContext = Vireo::VRCreate<Vireo::CSceneGraphContext>(
        "Vireo::CSceneGraphContext", "CQZGui::InitializeSystem", __LINE__, m_kernel);
    m_componentContext = Vireo::VRCreate<Vireo::CComponentContext>(
        "Vireo::CComponentContext", "CQZGui::InitializeSystem", __LINE__, m_kernel);
    m_logicContext = Vireo::VRCreate<Vireo::CLogicContext>("Vireo::CLogicContext", "CQZGui::InitializeSystem",
                                                           __LINE__, m_kernel);
    m_contractContext = Vireo::VRCreate<Vireo::CContractContext>(
        "Vireo::CContractContext", "CQZGui::InitializeSystem", __LINE__, m_kernel);
    m_trackContext = Vireo::VRCreate<Vireo::CAnimationTrackContext>(
        "Vireo::CAnimationTrackContext", "CQZGui::InitializeSystem", __LINE__, m_kernel);
    m_luaContext = Vireo::VRCreate<Vireo::CLuaContext>("Vireo::CLuaContext", "CQZGui::InitializeSystem",
                                                       __LINE__, m_kernel);

    m_luaOutput = Vireo::VRCreate<OurLuaOutput>("OurLuaOutput", "CQZGui::InitializeSystem", __LINE__,
                                                uint32_t(OurLuaOutput::CHANNEL_ALL));
    if (m_luaOutput)
    {
        m_luaOutput->SetChannels(ChannelsFromSettings(settings));
        if (m_luaContext)
            m_luaContext->AddListener(m_luaOutput);
    }
    ReportRuntimeError();

    m_defaultPresentation = Vireo::VRCreate<CGuiPresentation>("CGuiPresentation", "CQZGui::InitializeSystem",
                                                              __LINE__, m_kernel, "default");
    if (m_defaultPresentation)
    {
        // Not running, so ThreadUpdate leaves it out of the run list. It is also kept out of the
        // cache, so FindPresentation and DestroyPresentation don't know it.
        m_defaultPresentation->SetRunning(false);
        m_defaultPresentationId = m_defaultPresentation->GetId();
    }
    return true;
}

void CQZGui::SetAspectRatio(float ratio)
{
    m_aspectRatio = ratio;
    if (m_renderAdapter)
        m_renderAdapter->SetAspectRatio(ratio);
}

void CQZGui::PostEvent(const char* name)
{
    // Zeroed so that both names stay terminated: at most 63 characters are copied into the 64-byte
    // field, and the last byte remains 0. A null name is queued as an empty one.
    SUIEvent event{};
    const char* text = name ? name : "";
    const size_t length = std::strlen(text);
    if (length >= sizeof(event.name))
        DebugPrintf("GUI event name cut to %zu characters: %s\n", sizeof(event.name) - 1, text);
    std::memcpy(event.name, text, std::min(length, sizeof(event.name) - 1));
    std::memcpy(event.contract, kUIContract, std::strlen(kUIContract));
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_queue.push_back(event);
}

std::vector<std::string> CQZGui::GetQueuedEvents() const
{
    std::lock_guard<std::mutex> hold(m_queueLock);
    std::vector<std::string> names;
    names.reserve(m_queue.size());
    for (const SUIEvent& event : m_queue)
        names.emplace_back(event.name);
    return names;
}

// Must run on the main thread. It first ends the previous update, because firing events and
// collecting garbage touch the kernel and Lua states that the job owns while it runs.
void CQZGui::Update(float frameTime)
{
    FinishUpdate();
    // Stream textures the last update job released still sit in the
    // streamer's queues.
    CGuiPresentation::FinishReleasedStreamTextures();
    m_frameTime = frameTime;
    // Handlers may post more events while one fires; they go in this loop.
    for (;;)
    {
        // The event is copied out and the lock released before it fires. A handler that calls
        // PostEvent takes the same non-recursive mutex and would deadlock if it were still held.
        SUIEvent event;
        {
            std::lock_guard<std::mutex> hold(m_queueLock);
            if (m_queue.empty())
                break;
            event = m_queue.front();
            m_queue.pop_front();
        }
        m_kernel->FireEvent(event.name, event.contract);
    }
    // Fired once per frame after the queue is drained, so its handlers see the effects of the
    // events posted before it.
    m_kernel->FireEvent("gui_game_update_event", kUIContract);
    ReportRuntimeError();
    CollectLuaGarbage();

    // Raised before the job starts, so that a call made from the job's first moments is already
    // put off by RunAfterUpdate. It stays up after an inline update too, until FinishUpdate.
    m_updateRunning.store(true);
    m_jobId = Conc::IsInitialized()
                  ? Conc::StartJob(Conc::QUEUE_WORKERS, Conc::MakeJobTypeKey(kUpdateJobName))
                  : Conc::kInvalidJobId;
    m_updateInline = m_jobId == Conc::kInvalidJobId;
    if (m_updateInline)
        ThreadUpdate();
}

// Can be called at any time, even twice in a row: with no job there is nothing to wait for, and
// the list of put-off calls is simply empty.
void CQZGui::FinishUpdate()
{
    if (!m_updateInline && m_jobId != Conc::kInvalidJobId)
        WaitForGuiJob(m_jobId);
    m_jobId = Conc::kInvalidJobId;
    m_updateInline = false;
    // Lowered before the list is taken. RunAfterUpdate tests the flag under the list's lock, so a
    // call either gets in before the swap or sees false and runs at once. In the opposite order a
    // call could slip in after the swap and be left until the next FinishUpdate.
    m_updateRunning.store(false);
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> hold(m_afterUpdateLock);
        calls.swap(m_afterUpdate);
    }
    // Run outside the lock, so a call may itself use RunAfterUpdate, which then runs the new call
    // immediately.
    for (const auto& call : calls)
        call();
}

void CQZGui::RunAfterUpdate(std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> hold(m_afterUpdateLock);
        if (m_updateRunning.load())
        {
            m_afterUpdate.push_back(std::move(call));
            return;
        }
    }
    // Runs on the caller's thread, with the lock already released.
    call();
}

void CQZGui::Render()
{
    StartRender();
    FinishRender();
}

void CQZGui::StartRender()
{
    // The render job reads the run list and the presentations that the update job writes, so the
    // update has to be over. An earlier render job is waited for as well, since only one job id is
    // kept.
    FinishUpdate();
    FinishRender();
    m_renderJobId = Conc::IsInitialized()
                        ? Conc::StartJob(Conc::QUEUE_MAIN_THREAD, Conc::MakeJobTypeKey(kRenderJobName))
                        : Conc::kInvalidJobId;
    if (m_renderJobId == Conc::kInvalidJobId)
    {
        ThreadRender();
        return;
    }
    Conc::RunPendingJobs();
}

void CQZGui::FinishRender()
{
    WaitForGuiJob(m_renderJobId);
    m_renderJobId = Conc::kInvalidJobId;
}

// Builds two parallel lists for the kernel, presentations and their times, and leaves the run list
// in place for ThreadRender and GetRunList. The kernel gets the clock as it stood before this
// frame's step.
void CQZGui::ThreadUpdate()
{
    m_runList.clear();
    m_times.clear();
    // Seconds to whole milliseconds, with the fraction dropped: 0.0335 s becomes 33.
    const int32_t advance = int32_t(m_frameTime * 1000.0f);
    for (Vireo::CPresentation* const* entry = m_kernel->GetPresentations(); entry && *entry; ++entry)
    {
        auto* presentation = dynamic_cast<CGuiPresentation*>(*entry);
        if (!presentation || !presentation->IsRunning())
            continue;
        // The mask is applied on reading, so the stored clock may pass the limit for a frame. With
        // 4194300 stored and a step of 16, 4194316 is saved and the next frame reads 12.
        const int32_t clock = presentation->GetClock() & kClockMask;
        m_runList.push_back(presentation);
        m_times.push_back(clock);
        presentation->SetClock(clock + advance);
    }
    // The kernel reads an empty list as every presentation: with none
    // running there is nothing to update.
    if (m_runList.empty())
        return;
    // Both lists need an end mark: null for the presentations and -1 for the times. Code that
    // walks the run list has to skip the null.
    m_runList.push_back(nullptr);
    m_times.push_back(-1);
    m_kernel->Update(m_times.data(), m_runList.data());
}

void CQZGui::ThreadRender()
{
    NoteMainThreadEntry("CQZGui::ThreadRender");
    // An empty list is not handed on, because the kernel would take it to mean every presentation,
    // including those not running.
    if (!m_runList.empty())
        m_kernel->Apply(m_runList.data());
    const bool changed = std::any_of(m_cache.begin(), m_cache.end(), [](const SCacheEntry& entry) {
        return entry.presentation->HaveLayersChanged();
    });
    if (!changed || !m_renderAdapter)
        return;
    // Priorities run downwards in cache order, so one changed presentation means renumbering all
    // of them. If the first starts at -1 and the adapter returns -7, the next starts at -9, which
    // leaves a gap of two between them.
    int32_t priority = -1;
    for (SCacheEntry& entry : m_cache)
    {
        priority = m_renderAdapter->RenumberLayerPasses(entry.presentation, priority) - 2;
        entry.presentation->SetLayersChanged(false);
    }
}

std::vector<CGuiPresentation*> CQZGui::GetRunList() const
{
    std::vector<CGuiPresentation*> list;
    // The cast needs no check, since ThreadUpdate lists only what passed its dynamic_cast.
    for (Vireo::CPresentation* presentation : m_runList)
        if (presentation)
            list.push_back(static_cast<CGuiPresentation*>(presentation));
    return list;
}

uint32_t CQZGui::MakePresentationKey(const std::string& name)
{
    // Folder and extension don't count, so gui/hud.a and other/hud.b share one key.
    const std::string file = GetFileName(name, false, false);
    return HashLittle(file.data(), file.size(), 0);
}

void CQZGui::CreatePresentation(const std::string& name, NLibrary::CStream& stream)
{
    NoteMainThreadEntry("CQZGui::CreatePresentation");
    auto* presentation = Vireo::VRCreate<CGuiPresentation>("CGuiPresentation", "CQZGui::CachePresentation",
                                                           __LINE__, m_kernel, name.c_str());
    if (!presentation)
        return;
    // Added to the kernel before loading. If loading fails, the presentation is freed again and
    // never reaches the cache.
    m_kernel->AddPresentation(presentation);
    CGuiBGFDeserializer reader(m_kernel);
    CGuiStream input(&stream);
    if (!reader.Deserialize(input, presentation))
    {
        DebugPrintf("GUI error deserializing presentation: %s\n", reader.GetErrorString().c_str());
        FreePresentation(presentation);
        DebugPrintf("Could not load Vireo presentation file (%s)\n", name.c_str());
        return;
    }
    // The order matters to the callback: the presentation is loaded and reset by then, but
    // FindPresentation can't find it yet. The Lua state passed on is null when the presentation
    // has none.
    m_kernel->ProcessEvent(presentation->GetRoot(), "reset", nullptr);
    if (m_callback)
    {
        lua_State* lua = nullptr;
        if (m_luaContext)
            if (Vireo::CLuaContextData* data = m_luaContext->FindData(presentation); data && data->GetState())
                lua = data->GetState()->GetRaw();
        m_callback->OnPresentationCreated(lua, presentation);
    }
    // Duplicates are not rejected. With two entries under one key, FindPresentation returns the
    // one loaded first.
    m_cache.push_back({MakePresentationKey(name), presentation});
}

std::shared_ptr<IResource> CQZGui::CreatePresentationFromMemory(const std::string& path, const void* data,
                                                                size_t size)
{
    // Null data becomes an empty stream, whatever size was given.
    NLibrary::CRamStream stream(data, data ? size : 0, path);
    CreatePresentation(GetFileName(path, false, false), stream);
    return {};
}

CGuiPresentation* CQZGui::FindPresentation(const std::string& name) const
{
    NoteMainThreadEntry("CQZGui::FindPresentation");
    const uint32_t key = MakePresentationKey(name);
    for (const SCacheEntry& entry : m_cache)
        if (entry.key == key)
            return entry.presentation;
    return nullptr;
}

// Frees only what the cache holds and sets the caller's pointer to null. For null or an unknown
// presentation it returns false and leaves the pointer alone.
bool CQZGui::DestroyPresentation(CGuiPresentation*& presentation)
{
    NoteMainThreadEntry("CQZGui::DestroyPresentation");
    const auto found = std::find_if(m_cache.begin(), m_cache.end(), [presentation](const SCacheEntry& entry) {
        return entry.presentation == presentation;
    });
    if (!presentation || found == m_cache.end())
        return false;
    m_cache.erase(found);
    // The run list may still name it until the next update: the render job
    // must not apply a freed presentation.
    const auto listed =
        std::find(m_runList.begin(), m_runList.end(), static_cast<Vireo::CPresentation*>(presentation));
    if (listed != m_runList.end())
    {
        const auto index = listed - m_runList.begin();
        m_runList.erase(listed);
        // The time at the same index goes too, which keeps the two lists in step.
        if (index < std::ssize(m_times))
            m_times.erase(m_times.begin() + index);
        // A single remaining entry is the null end mark. Clearing it makes the list truly empty,
        // which is what ThreadRender tests before it applies.
        if (m_runList.size() == 1)
            m_runList.clear();
    }
    FreePresentation(presentation);
    presentation = nullptr;
    return true;
}

void CQZGui::DeclareResources()
{
    DeclareResourceClass("CGuiPresentation", &MakeResourceCreator<SGuiPresentationResource>);
}

void CQZGui::ReportRuntimeError() const
{
    if (!m_runtime)
        return;
    const Vireo::TString& error = m_runtime->GetErrorString();
    if (!error.empty())
        DebugPrintf("LUA error: %s\n", error.c_str());
}

void CQZGui::CollectLuaGarbage()
{
    // A limit of 0 turns the forced collection off. With the default of 1200, a reading of 1200 is
    // left alone and 1201 starts a collection.
    if (!m_luaContext || m_luaMemoryLimitKb == 0)
        return;
    if (uint32_t(m_luaContext->GetMemoryInUse()) > m_luaMemoryLimitKb)
        m_luaContext->CollectGarbage(0);
}

void CQZGui::NoteMainThreadEntry([[maybe_unused]] const char* where) const
{
#ifndef NDEBUG
    // Only debug builds report this, and the caller still goes on. An inline update is exempt,
    // because no worker is using the kernel then.
    if (m_updateRunning.load() && !m_updateInline)
        DebugPrintf("%s entered the UI kernel while its update job runs\n", where);
#endif
}

void CQZGui::FreePresentation(CGuiPresentation* presentation) { Vireo::VRDestroy(presentation); }
