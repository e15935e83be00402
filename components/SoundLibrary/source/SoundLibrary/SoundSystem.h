#pragma once
#include "Base/AppSystem.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <cstdint>
#include <string>

namespace NSoundLibrary
{
// The game-facing sound system: has the core load the sound project, loads
// the module tree once the core is ready, and updates both every frame. The
// core and the root module are process-wide; the system creates and deletes
// them. Main thread only.
class CSoundSystem : public IAppSystem, public CSingle<CSoundSystem>
{
public:
    enum EState
    {
        E_STATE_NONE = 0,
        E_STATE_CORE_LOADING = 1,
        E_STATE_MODULES_LOADING = 2,
        E_STATE_RUNNING = 3,
    };

    // The core's realisation comes from the factory (null: the default core);
    // the reader tells the character module who sent an event (null: nobody).
    explicit CSoundSystem(SoundCoreFactory coreFactory = nullptr, EventSenderReader senderReader = nullptr);
    ~CSoundSystem() override;

    const char* GetName() const override { return "CSoundSystem"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;
    void ShutdownSystem() override;

    void Update(float dt);
    // The core's state callback.
    static void OnCoreStateChanged(int32_t coreState);

    SoundCoreFactory GetCoreFactory() const { return m_coreFactory; }
    EventSenderReader GetEventSenderReader() const { return m_senderReader; }
    int32_t GetState() const { return m_state; }
    const std::string& GetCoreInitFile() const { return m_coreInitFile; }
    const std::string& GetSmodInitFile() const { return m_smodInitFile; }

private:
    void LoadCoreProject();
    void LoadModules();

    SoundCoreFactory m_coreFactory;
    EventSenderReader m_senderReader;
    int32_t m_state = E_STATE_NONE;
    std::string m_coreInitFile;
    std::string m_smodInitFile;
};

// Pause and resume one group module of the root; the pausing ones answer
// false, and nothing happens, without a sound system or that group.
bool PauseSfxGroup();
void ResumeSfxGroup();
bool PauseVoiceOverGroup();
void ResumeVoiceOverGroup();
bool PauseMusicGroup();
void ResumeMusicGroup();
} // namespace NSoundLibrary
