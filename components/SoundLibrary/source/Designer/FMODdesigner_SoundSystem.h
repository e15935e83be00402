/*
 * Holds the sound core built on FMOD, with its start-up settings, its per-machine hook and the
 * record and scope types it works with. The stream handler works back through the core: it
 * attaches its read hook to the system from GetFMODSystem, switches SetDiscAccessAllowed and polls
 * GetStreamingInstanceCount. Bank and reverb lookups hand out weak or raw pointers, so callers
 * don't share in ownership, while created mixers and geometries come back as shared pointers. Two
 * locks split the shared state: one for the dying events, one for the streaming count.
 */
#pragma once
#include "Designer/FMODdesigner_BankDescription.h"
#include "SoundLibrary/SoundSystemCore.h"
#include "platform/Sound/SoundSystem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NPlatform
{
class CSoundEvent;
class CSoundEventSystem;
} // namespace NPlatform

// The sound core over the event side of our sound layer: it starts the layer
// from the project's "FMOD" section, loads the static projects, owns the
// projects, sample banks and sound banks, and steps everything once a frame.
namespace NSoundLibrary
{
class CFMODdesigner_Geometry;
class CFMODdesigner_Project;
class CFMODdesigner_Reverb;
class CFMODdesigner_Sound;
class CFMODdesigner_SampleBank;
class CFMODdesigner_SoundBank;
class CFMODdesigner_StreamHandler;

// ReadInitSettings and SetUpPlatform take this by writable reference, InitializeFMOD by const
// reference. A value that neither of the first two overwrites reaches InitializeFMOD with the
// default given here.
struct SFMODInitSettings
{
    int32_t virtualChannels = 64;
    int32_t audibleChannels = 32;
    int32_t pcmCodecs = 0;
    int32_t adpcmCodecs = 0;
    int32_t mpegCodecs = 0;
    int32_t xmaCodecs = 0;
    int32_t blockSize = 2048;
    int32_t streamBufferSize = 16384;
    float geometryWorldSize = 100.0f;
    float hrtfMinAngle = 180.0f;
    float hrtfMaxAngle = 360.0f;
    float hrtfFrequency = 4000.0f;
    float vol0VirtualVolume = 0.01f;
    uint32_t initFlags = 0;
    uint32_t libraryLoggingFlags = 0;
};

// What differs per machine; here nothing does.
class CFMODdesigner_Platform
{
public:
    virtual ~CFMODdesigner_Platform() = default;
    // A machine that needs no set-up of its own can leave this alone: the base reports success.
    virtual bool Initialize() { return true; }
    virtual void* GetExtraDriverData() { return nullptr; }
};

class CFMODdesigner_SoundSystem : public CSoundSystemCore
{
public:
    // The values rise in start-up order, projects before sample banks. m_fmodState keeps them as a
    // plain int32_t and begins at E_FMOD_UNINITIALIZED.
    enum EFMODState : int32_t
    {
        E_FMOD_UNINITIALIZED = 0,
        E_FMOD_LOADING_STATIC_PROJECTS = 1,
        E_FMOD_LOADING_STATIC_SAMPLEBANKS = 2,
        E_FMOD_INITIALIZED = 3,
    };

    // An instance's event let go on another thread: the main thread stops
    // it in the next update.
    struct SDyingFMODEvent
    {
        // OnDyingEvent and FinishDyingEvent are static and have no object of their own, so the
        // record itself names the core it belongs to.
        CFMODdesigner_SoundSystem* core = nullptr;
        NPlatform::CSoundEvent* event = nullptr;
        // Weak, so a record waiting for its update does not keep the instance alive. Lock it and
        // expect null.
        std::weak_ptr<CFMODdesigner_Sound> sound;
        int32_t bankType = 0;
    };

    // While alive, the layer reads files through the RAM-stream registry.
    class CRamStreamAccessScope
    {
    public:
        // The scope keeps a reference to the core, so the core must outlive it.
        explicit CRamStreamAccessScope(CFMODdesigner_SoundSystem& core);
        virtual ~CRamStreamAccessScope();
        // A copy would run the destructor twice for one construction, ending the access while the
        // other scope still counts on it.
        CRamStreamAccessScope(const CRamStreamAccessScope&) = delete;
        CRamStreamAccessScope& operator=(const CRamStreamAccessScope&) = delete;

    private:
        CFMODdesigner_SoundSystem& m_core;
        bool m_installed = false;
    };

    // The layer's output and, for tests, its reported versions come from the
    // setup; memory and diagnostics are filled in at start-up.
    explicit CFMODdesigner_SoundSystem(const NPlatform::SSoundSystemSetup& setup = DefaultLayerSetup());
    // Has to be defined where CFMODdesigner_StreamHandler is a complete type, because the
    // unique_ptr to it cannot delete a class that is only declared here.
    ~CFMODdesigner_SoundSystem() override;
    // Static because the constructor uses it as a default argument, before there is an object to
    // call it on.
    static NPlatform::SSoundSystemSetup DefaultLayerSetup();

    void RegisterMemoryFSB(const std::string& name, const void* data, int32_t size) override;
    void UnregisterMemoryFSB(const std::string& name) override;
    void ReleaseSoundBanks() override;
    void Update(float dt) override;
    uint32_t UpdateMemoryStatistics() override;
    // m_soundBanks holds the shared pointers. Lock the result for each use, since it expires once
    // the core and other holders let the bank go.
    std::weak_ptr<ISoundBank> GetSoundBank(int32_t uid) override;
    std::weak_ptr<ISoundBank> GetSoundBankByName(const std::string& name) override;
    std::shared_ptr<IMixer> CreateMixer() override;
    std::weak_ptr<IListener> GetListener() override;
    IListener* GetListenerPointer() override;
    std::weak_ptr<IReverb> GetReverb(int32_t preset) override;
    std::weak_ptr<IReverb> GetReverbByName(const std::string& name) override;
    IReverb* GetReverbPointer(int32_t preset) override;
    IReverb* GetReverbPointerByName(const std::string& name) override;
    // The caller's shared pointer is what keeps the geometry alive: m_geometries only has weak
    // ones.
    std::shared_ptr<IGeometry> CreateGeometry(const SGeometryDescription& description,
                                              const CVector3f& position) override;
    void SetSpeakerSetup(int32_t setup) override;
    // The stream handler passes false when it takes the disc from FMOD, and true when it grants it
    // or is switched off.
    void SetDiscAccessAllowed(bool allowed) override;
    bool UnnamedQuery1() const override { return IsDiscAccessAllowed(); }
    int32_t InitializePlatform(const CPropertyContainer& projectRoot, const std::string& type) override;

    // True for success; a failure is logged by its kind.
    bool CheckResult(int32_t result) const;

    // Handing out the mutex lets a caller hold it over several steps. It is not recursive, so a
    // thread that already holds it must not call a method that locks it again.
    std::mutex& GetSystemLock() { return m_systemLock; }
    // Any thread.
    void AddDyingEvent(NPlatform::CSoundEvent* event, const std::weak_ptr<CFMODdesigner_Sound>& sound,
                       int32_t bankType);
    // Not const, because m_systemLock, which guards the list, is not mutable, unlike
    // m_streamingCountLock.
    size_t GetDyingEventCount();
    void ChangeStreamingInstanceCount(int32_t delta);
    // Drives the stream handler's Update: a count above zero makes it ask for the disc after a
    // second of streamer ownership, and lets expected reads finish before it takes the disc back.
    int32_t GetStreamingInstanceCount() const;
    CFMODdesigner_StreamHandler* GetStreamHandler() const { return m_streamHandler.get(); }
    CFMODdesigner_Project* GetProject(int32_t id) const;
    NPlatform::CSoundEventSystem* GetEventSystem() const { return m_eventSystem.get(); }
    // Can be null, so test it before use, as the stream handler does before attaching its read
    // hook.
    NPlatform::CSoundSystem* GetFMODSystem() const { return m_system; }
    int32_t GetFMODState() const { return m_fmodState; }
    int32_t GetPendingDiscAccess() const { return m_pendingDiscAccess; }
    int32_t GetProjectsPending() const { return m_projectsPending; }
    size_t GetProjectCount() const { return m_projects.size(); }
    int32_t GetMaxPolygonsPerGeometry() const { return m_maxPolygonsPerGeometry; }
    int32_t GetMaxVerticesPerGeometry() const { return m_maxVerticesPerGeometry; }
    uint32_t GetMemoryPoolSize() const { return uint32_t(m_memoryPoolSize); }
    bool UsesMemoryCallbacks() const { return m_useMemoryCallbacks; }
    // A reference to the live list, not a copy: iterators into it break when the core adds or
    // removes banks.
    const std::vector<std::shared_ptr<CFMODdesigner_SampleBank>>& GetSampleBanks() const
    {
        return m_sampleBanks;
    }
    const std::vector<SSoundBankDescription>& GetBankDescriptions() const { return m_bankDescriptions; }
    // The statistics text of the last update that built one.
    const std::string& GetStatisticsText() const { return m_statisticsText; }

private:
    // The scope needs private members of the core, such as InstallFileCallbacks.
    friend class CRamStreamAccessScope;

    bool InitializeFMOD(const SFMODInitSettings& settings, void* extraDriverData);
    void ReleaseFMOD();
    void ReadInitSettings(const CPropertyContainer& fmod, SFMODInitSettings& settings);
    bool SetUpPlatform(const CPropertyContainer& fmod, SFMODInitSettings& settings);
    void ReadProjects(const CPropertyContainer& fmod);
    // Fills the names that ReadBankDescriptions then takes as const, so the sample banks have to
    // be read first.
    void ReadSampleBanks(const CPropertyContainer& fmod, std::map<std::string, int32_t>& names);
    void ReadBankDescriptions(const CPropertyContainer& fmod, const std::map<std::string, int32_t>& names);
    void StartStaticProjects();
    // Static, so the object it works for has to come in through context.
    static void OnStaticProjectLoaded(int32_t result, void* context);
    // What start-up loaded, to the diagnostics.
    void PrintLoaded() const;
    void UpdateDiscAccess();
    void BuildStatisticsText(int64_t t0, int64_t t1, int64_t t2);
    void SetMemoryStatistic(int which, uint32_t value);
    void InstallFileCallbacks(bool install);
    void UpdateDyingEvents();
    static int32_t OnDyingEvent(NPlatform::CSoundEvent* event, int32_t type, intptr_t param1, intptr_t param2,
                                void* userData);
    static void FinishDyingEvent(SDyingFMODEvent& record);
    void UpdateGeometries(float dt);
    void DetachPlayback();

    NPlatform::SSoundSystemSetup m_setup;
    NPlatform::CSoundSystem* m_system = nullptr;
    std::unique_ptr<NPlatform::CSoundEventSystem> m_eventSystem;
    std::mutex m_systemLock;
    bool m_fileSystemHooked = false;
    int32_t m_blockSize = -1;
    int32_t m_pendingDiscAccess = 0;
    int32_t m_streamingInstanceCount = 0;
    // Mutable so that the const GetStreamingInstanceCount can lock it.
    mutable std::mutex m_streamingCountLock;
    // While enabled, the handler calls GetFMODSystem, CheckResult and SetDiscAccessAllowed from
    // its destructor, so the core must still be able to answer then. Members declared below this
    // one are destroyed before it.
    std::unique_ptr<CFMODdesigner_StreamHandler> m_streamHandler;
    bool m_useMemoryPool = true;
    bool m_useMemoryCallbacks = false;
    void* m_memoryPool = nullptr;
    int32_t m_memoryPoolSize = 0;
    int32_t m_fmodState = E_FMOD_UNINITIALIZED;
    std::shared_ptr<CFMODdesigner_Platform> m_platform;
    std::vector<std::shared_ptr<CFMODdesigner_SoundBank>> m_soundBanks;
    std::vector<SSoundBankDescription> m_bankDescriptions;
    std::vector<std::shared_ptr<CFMODdesigner_Project>> m_projects;
    int32_t m_projectsPending = 0;
    bool m_releasing = false; // project unloads during release report nothing
    std::vector<std::shared_ptr<CFMODdesigner_SampleBank>> m_sampleBanks;
    int32_t m_maxPolygonsPerGeometry = 10;
    int32_t m_maxVerticesPerGeometry = 30;
    std::string m_statisticsText;
    // Each record is allocated on its own, so its address stays the same when the vector grows or
    // shrinks around it.
    std::vector<std::unique_ptr<SDyingFMODEvent>> m_dyingEvents; // under the system lock
    std::vector<std::shared_ptr<CFMODdesigner_Reverb>> m_reverbs;
    // An entry can outlive its geometry, so a walk over the list has to lock each one and skip
    // those that have expired.
    std::vector<std::weak_ptr<CFMODdesigner_Geometry>> m_geometries;
};

// The realisation the shell hands to the sound system.
std::unique_ptr<CSoundSystemCore> CreateFMODdesignerSoundSystem();
} // namespace NSoundLibrary
