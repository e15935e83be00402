#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NSoundLibrary
{
class IMixer;

// A node of the sound module tree. Enabling and pausing propagate down the
// tree; pausing is counted, so two pauses need two resumes. Main thread only.
class CSMod_Base
{
public:
    CSMod_Base(std::string name, bool enabled, uint32_t pauseCount);
    virtual ~CSMod_Base();
    CSMod_Base(const CSMod_Base&) = delete;
    CSMod_Base& operator=(const CSMod_Base&) = delete;

    virtual void SetInputValue(int32_t id, float value);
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
    void SetEnabled(bool enabled);
    void Pause(bool pause);

    const std::string& GetName() const { return m_name; }
    bool IsEnabled() const { return m_enabled; }
    bool IsPaused() const { return m_pauseCount > 0; }
    uint32_t GetPauseCount() const { return m_pauseCount; }
    size_t GetChildCount() const { return m_children.size(); }
    CSMod_Base* GetChild(size_t index) const;
    const std::shared_ptr<IMixer>& GetMixer() const { return m_mixer; }

protected:
    std::vector<std::shared_ptr<CSMod_Base>> m_children;
    std::shared_ptr<IMixer> m_mixer;

private:
    std::string m_name;
    int32_t m_focusTargetId = -1;
    bool m_enabled;
    uint32_t m_pauseCount;
};

// The root of the module tree, made on first use: four group slots ("sfx",
// "voice_over", "music", "gui"), empty until their modules exist.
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

private:
    struct SQueuedSelection
    {
        int32_t uid = -1;
        bool flag = false;
    };

    std::vector<std::vector<int32_t>> m_moduleSelections;
    bool m_useSelectiveLoading = false;
    std::vector<SQueuedSelection> m_queuedSelections;
    std::mutex m_lock;
};
} // namespace NSoundLibrary
