/*
 * Loads a project from disk, through the resource streamer or from the caller's memory, and all
 * three ways end in LoadFromMemory. There the bytes are registered as a RAM stream under the
 * project's name, the event system loads that name, and the registration is removed again. Report
 * records each outcome as the load state and tells the callback. Unload releases the project and
 * forgets the callback, so a later Load has to pass it again.
 */
#include "Designer/FMODdesigner_Project.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Designer/FMODdesigner_SoundSystem.h"
#include "Designer/RamStreamRegistry.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "platform/Sound/SoundEventSystem.h"
#include "platform/Sound/SoundResult.h"

#include <algorithm>
#include <vector>

namespace NSoundLibrary
{
namespace
{
constexpr int kProjectStreamPriority = 1;
} // namespace

CFMODdesigner_Project::CFMODdesigner_Project(CFMODdesigner_SoundSystem& core, int32_t id, std::string name)
    : m_core(core), m_id(id), m_name(std::move(name))
{
}

CFMODdesigner_Project::~CFMODdesigner_Project()
{
    // Only the streamer may still hold this project as its handler.
    if (m_loadState == E_LOADING)
        CResourceStreamer::GetInstance()->CancelRequestsByName(m_name);
}

std::string CFMODdesigner_Project::LogName() const
{
    return m_name.empty() ? "(id = " + std::to_string(m_id) + ")" : m_name;
}

void CFMODdesigner_Project::Report(int32_t result)
{
    // Set before the callback runs, so a callback that asks GetLoadState sees the state it is
    // being told.
    m_loadState = result;
    if (m_callback)
        m_callback(result, m_context);
}

bool CFMODdesigner_Project::Load(const SSource& source, Callback callback, void* context)
{
    // Stored before the source is looked at, because even an immediate failure is reported through
    // them.
    m_callback = callback;
    m_context = context;
    switch (source.kind)
    {
    case E_SOURCE_FILE:
        return LoadFromFile();
    case E_SOURCE_STREAMED:
        return LoadStreamed();
    case E_SOURCE_MEMORY:
        return LoadFromMemory(source.data, source.size);
    default:
        Report(E_UNLOADED);
        return false;
    }
}

bool CFMODdesigner_Project::LoadFromFile()
{
    std::string path = m_core.GetMediaPath() + m_name;
    std::replace(path.begin(), path.end(), '/', '\\');
    NLibrary::CFile file;
    // An empty name, a file that does not open and a size out of range all lead to the one failure
    // branch. The upper limit is there because a RAM stream's size is passed as an int32_t.
    const int64_t size = !m_name.empty() && file.Open(path) ? file.GetSize() : -1;
    if (size < 0 || size > int64_t(INT32_MAX))
    {
        DebugPrintf("CFMODdesigner_Project: cannot open \"%s\"\n", path.c_str());
        Report(E_UNLOADED);
        return false;
    }
    // At least 4 bytes, so data() is not null even for an empty file; LoadFromMemory treats null
    // as having no data.
    std::vector<uint8_t> bytes(std::max<size_t>(size_t(size), 4));
    size_t got = 0;
    file.Read(bytes.data(), 1, size_t(size), &got);
    if (got != size_t(size))
    {
        DebugPrintf("CFMODdesigner_Project: \"%s\" ends early\n", path.c_str());
        Report(E_UNLOADED);
        return false;
    }
    return LoadFromMemory(bytes.data(), uint32_t(size));
}

bool CFMODdesigner_Project::LoadStreamed()
{
    std::string path = m_core.GetMediaPath() + m_name;
    std::replace(path.begin(), path.end(), '/', '\\');
    auto item = std::make_shared<CStreamQueueItem>(m_name, path, this, false);
    CResourceStreamer::GetInstance()->Enqueue(kProjectStreamPriority, item);
    Report(E_LOADING);
    // False means not loaded yet, not failed. The outcome comes later through ResourceCreated or
    // ResourceFailed and reaches the caller by the callback.
    return false;
}

bool CFMODdesigner_Project::ResourceCreated(const std::string& name, const void* data, uint32_t size)
{
    (void)name;
    // The result is not passed to the streamer, since LoadFromMemory has already reported success
    // or failure to the callback.
    LoadFromMemory(data, size);
    return true;
}

void CFMODdesigner_Project::ResourceFailed()
{
    DebugPrintf("CFMODdesigner_Project: streaming \"%s\" failed\n", m_name.c_str());
    CSoundSystemCore::LogMessage(E_LOG_SYSTEM | E_LOG_ERROR, "Failed to load project %s", LogName().c_str());
    Report(E_UNLOADED);
}

bool CFMODdesigner_Project::LoadFromMemory(const void* data, uint32_t size)
{
    NPlatform::CSoundEventSystem* events = m_core.GetEventSystem();
    // Stands when there is no event system or no data, so those cases share the failure path
    // below.
    int32_t result = NPlatform::kSoundNotReady;
    if (events && data)
    {
        // Load takes a name, not a pointer, so the bytes are made reachable under that name. They
        // are not handed over: the caller's buffer has to stay valid until the registration is
        // removed.
        RegisterRamStream(m_name, static_cast<const uint8_t*>(data), int32_t(size));
        {
            // The braces end this scope right after Load, before the name is unregistered.
            CFMODdesigner_SoundSystem::CRamStreamAccessScope scope(m_core);
            result = events->Load(m_name.c_str(), &m_project);
        }
        UnregisterRamStream(m_name);
    }
    if (m_core.CheckResult(result) && m_project)
    {
        CSoundSystemCore::LogMessage(E_LOG_SYSTEM | E_LOG_INFO, "Project %s loaded", LogName().c_str());
        Report(E_LOADED);
        return true;
    }
    m_project = nullptr;
    CSoundSystemCore::LogMessage(E_LOG_SYSTEM | E_LOG_ERROR, "Failed to load project %s", LogName().c_str());
    Report(E_UNLOADED);
    return false;
}

void CFMODdesigner_Project::Unload()
{
    if (m_loadState == E_LOADED && m_project)
    {
        m_project->Release();
        m_project = nullptr;
        CSoundSystemCore::LogMessage(E_LOG_SYSTEM | E_LOG_INFO, "Project %s unloaded", LogName().c_str());
    }
    // The callback is told even if nothing was loaded, which is how a cancelled stream request
    // reaches the caller. It runs before the members are cleared, since it needs m_context.
    if (m_callback)
        m_callback(E_UNLOADED, m_context);
    m_memoryFigure = 0;
    m_loadState = E_UNLOADED;
    m_callback = nullptr;
    m_context = nullptr;
}

NPlatform::CSoundEventGroup* CFMODdesigner_Project::GetEventGroup(int32_t index) const
{
    // The group belongs to the loaded project, so a pointer obtained here should not be kept past
    // Unload.
    return m_loadState == E_LOADED && m_project ? m_project->GetGroup(index) : nullptr;
}
} // namespace NSoundLibrary
