/*
 * Declares a project that doubles as the handler of its own stream request, so the streamer's
 * answers arrive as calls on it. The load state moves from unloaded to loaded directly for file
 * and memory sources, and by way of loading for a streamed one.
 */
#pragma once
#include "GameSystem/Resources/ResourceHandler.h"

#include <cstdint>
#include <string>

namespace NPlatform
{
class CSoundEventGroup;
class CSoundProject;
} // namespace NPlatform

namespace NSoundLibrary
{
class CFMODdesigner_SoundSystem;

// One project file of event groups, loaded into the layer's event system.
class CFMODdesigner_Project : public IResourceHandler
{
public:
    // The values are also the results given to the callback, so the numbers of both must stay the
    // same.
    enum ELoadState : int32_t
    {
        E_UNLOADED = 0,
        E_LOADING = 1,
        E_LOADED = 2,
    };
    enum ESourceKind : int32_t
    {
        E_SOURCE_FILE = 0,
        E_SOURCE_STREAMED = 1,
        E_SOURCE_MEMORY = 2,
    };
    struct SSource
    {
        int32_t kind = E_SOURCE_FILE;
        // Used with size for the memory source only. The memory stays the caller's and is needed
        // until Load returns.
        const void* data = nullptr;
        uint32_t size = 0;
    };
    // Told 0 (failed), 1 (loading) or 2 (loaded).
    using Callback = void (*)(int32_t result, void* context);

    CFMODdesigner_Project(CFMODdesigner_SoundSystem& core, int32_t id, std::string name);
    ~CFMODdesigner_Project() override;

    bool ResourceCreated(const std::string& name, const void* data, uint32_t size) override;
    // A cancelled request ends like an unload: the callback hears 0 and is then forgotten.
    void ResourceCanceled() override { Unload(); }
    void ResourceFailed() override;

    // True when the project is loaded.
    bool Load(const SSource& source, Callback callback, void* context);
    void Unload();
    // The group of that index when loaded, else null.
    NPlatform::CSoundEventGroup* GetEventGroup(int32_t index) const;

    int32_t GetLoadState() const { return m_loadState; }
    int32_t GetId() const { return m_id; }
    const std::string& GetName() const { return m_name; }
    uint32_t GetMemoryFigure() const { return m_memoryFigure; }

private:
    bool LoadFromFile();
    bool LoadStreamed();
    bool LoadFromMemory(const void* data, uint32_t size);
    void Report(int32_t result);
    std::string LogName() const;

    CFMODdesigner_SoundSystem& m_core;
    // Set only by a successful load and released in Unload, not in the destructor.
    NPlatform::CSoundProject* m_project = nullptr;
    int32_t m_loadState = E_UNLOADED;
    Callback m_callback = nullptr;
    void* m_context = nullptr;
    int32_t m_id = -1;
    std::string m_name;
    uint32_t m_memoryFigure = 0;
};
} // namespace NSoundLibrary
