#pragma once
#include "Base/PropertyContainer.h"
#include "SoundLibrary/FocusSystem.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NSoundLibrary
{
class IMixer;

// A node of the sound module tree. Enabling and pausing propagate down the
// tree; pausing is counted, so two pauses need two resumes. Main thread only;
// the pause count may be read from other threads.
class CSMod_Base
{
public:
    // (always 0, the new enabled state, the subscriber)
    using EnableCallback = void (*)(int32_t, bool, void*);

    CSMod_Base(std::string name, bool enabled, uint32_t pauseCount);
    virtual ~CSMod_Base();
    CSMod_Base(const CSMod_Base&) = delete;
    CSMod_Base& operator=(const CSMod_Base&) = delete;

    virtual void SetInputValue(int32_t id, float value);
    // Nothing asks it; every module answers true.
    virtual bool Query(int32_t argument);
    virtual bool InitEx(const std::string& path);
    virtual void LoadEx(bool flag);
    virtual void UnloadEx();
    virtual void OnEnabled(bool enabled);
    virtual void SetPaused(bool paused);
    virtual void StopAll();
    virtual void UpdateEx(float dt);

    // Empties the child slots and the mixer, then InitEx with the path under
    // the master root.
    bool Initialize(const std::string& path);
    // Children first, then the module itself.
    void LoadTree(bool flag);
    void UpdateTree(float dt);
    // The callbacks hear only of a change; OnEnabled runs on every module.
    void SetEnabled(bool enabled);
    void Pause(bool pause);
    // The module's mixer from a "mixer_settings" object.
    static void ReadMixer(const CPropertyContainer& mixerSettings, CSMod_Base& module);

    void AddEnableCallback(void* subscriber, EnableCallback callback);
    void RemoveEnableCallback(void* subscriber);

    // False when the parent has no such slot.
    bool SetChildModule(size_t index, std::shared_ptr<CSMod_Base> child);
    void ResetChildModule(size_t index);

    const std::string& GetName() const { return m_name; }
    bool IsEnabled() const { return m_enabled; }
    bool IsPaused() const { return GetPauseCount() > 0; }
    uint32_t GetPauseCount() const { return m_pauseCount.load(std::memory_order_relaxed); }
    int32_t GetFocusTargetId() const { return m_focusTargetId; }
    size_t GetChildCount() const { return m_children.size(); }
    CSMod_Base* GetChild(size_t index) const;
    const std::shared_ptr<IMixer>& GetMixer() const { return m_mixer; }

protected:
    void SetFocusTargetId(int32_t id) { m_focusTargetId = id; }
    // "mixer_settings" and "focus_settings" of a leaf module's settings.
    void ReadCommonSettings(const CPropertyContainer& moduleSettings);

    std::vector<std::shared_ptr<CSMod_Base>> m_children;
    std::shared_ptr<IMixer> m_mixer;

private:
    std::string m_name;
    std::map<void*, EnableCallback> m_enableCallbacks;
    int32_t m_focusTargetId = -1;
    bool m_enabled;
    std::atomic<uint32_t> m_pauseCount;
};

// Makes a module of type T in the parent's slot, in the parent's enabled and
// pause state; null when the slot does not exist.
template <class T> T* CreateChildModule(CSMod_Base& parent, size_t index)
{
    if (index >= parent.GetChildCount())
        return nullptr;
    auto child = std::make_shared<T>(parent.IsEnabled(), parent.GetPauseCount());
    T* made = child.get();
    parent.SetChildModule(index, std::move(child));
    return made;
}

// The root of the module tree, made on first use: four group slots ("sfx",
// "voice_over", "music", "gui"), set from the module settings file.
class CSMod_Root : public CSMod_Base
{
public:
    enum EGroup
    {
        E_GROUP_SFX = 0,
        E_GROUP_VOICE_OVER = 1,
        E_GROUP_MUSIC = 2,
        E_GROUP_GUI = 3,
        E_GROUP_COUNT = 4,
    };
    // The only mapping between group names and slots.
    static const char* const kGroupNames[E_GROUP_COUNT];

    CSMod_Root();
    ~CSMod_Root() override;

    static CSMod_Root* GetInstance();
    static bool HasInstance();
    static void DeleteInstance();

    bool InitEx(const std::string& path) override;
    void UpdateEx(float dt) override;
    void SetInputValue(int32_t id, float value) override;

    void ApplyModuleSelection(int32_t selection, bool flag);
    void QueueModuleSelection();
    bool UsesSelectiveLoading() const { return m_useSelectiveLoading; }
    const std::vector<std::vector<int32_t>>& GetModuleSelections() const { return m_moduleSelections; }
    CFocusSystem& GetFocusSystem() { return m_focusSystem; }

private:
    struct SQueuedSelection
    {
        int32_t uid = -1;
        bool flag = false;
    };

    void CreateGroups(const CPropertyContainer& subModules);
    void ReadModuleSelections(const CPropertyContainer& selections);

    CFocusSystem m_focusSystem;
    std::vector<std::vector<int32_t>> m_moduleSelections;
    bool m_useSelectiveLoading = false;
    std::vector<SQueuedSelection> m_queuedSelections;
    std::mutex m_lock;
};

// Loads a module settings file; false with a diagnostic when it does not load.
bool LoadModuleSettings(const std::string& path, CPropertyContainer& out);
} // namespace NSoundLibrary
