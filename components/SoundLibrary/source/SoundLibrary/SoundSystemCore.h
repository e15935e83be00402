#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NSoundLibrary
{
class IGeometry;
class IListener;
class IMixer;
class IReverb;
class ISoundBank;
class ISoundInstance;
struct SGeometryDescription;

// One mixer of the sound project.
struct SMixerEntry
{
    int32_t uid = -1;
    std::string name;
    std::shared_ptr<IMixer> mixer;
};

// Log flags: bits 8 to 15 the category, 16 to 23 the level.
enum ESoundLogFlags : uint32_t
{
    E_LOG_SYSTEM = 0x100,
    E_LOG_SOUNDBANK = 0x200,
    E_LOG_SAMPLEBANK = 0x400,
    E_LOG_SOUND = 0x800,
    E_LOG_SOUNDINSTANCE = 0x1000,
    E_LOG_LISTENER = 0x2000,
    E_LOG_MIXER = 0x4000,
    E_LOG_MODULE = 0x8000,
    E_LOG_CATEGORIES = 0xff00,
    E_LOG_ERROR = 0x10000,
    E_LOG_WARNING = 0x20000,
    E_LOG_INFO = 0x40000,
    E_LOG_LEVELS = 0xff0000,
};

class CSoundSystemCore;
// Makes the realisation behind the core; the shell hands it to the sound
// system (null: the default core, which starts no middleware).
using SoundCoreFactory = std::unique_ptr<CSoundSystemCore> (*)();

// The abstract sound core: the one object through which the sound library
// reaches the audio middleware. It reads the sound project, owns the
// project's mixers and reports its state (0 not initialised, 1 initialising,
// 2 initialised) through a callback. Main thread only.
class CSoundSystemCore
{
public:
    using StateCallback = void (*)(int32_t state);

    enum EMemoryStatistic
    {
        E_MEMORY_UNDEFINED,
        E_MEMORY_CORE_SYSTEM,
        E_MEMORY_PROJECTS,
        E_MEMORY_GEOMETRIES,
        E_MEMORY_CODECS,
        E_MEMORY_REVERBS,
        E_MEMORY_SAMPLE_DATA,
        E_MEMORY_STREAM_BUFFERS,
        E_MEMORY_TOTAL,
        E_MEMORY_STATISTIC_COUNT,
    };
    struct SMemoryStatistic
    {
        uint32_t current = 0;
        uint32_t peak = 0;
    };

    CSoundSystemCore() = default;
    CSoundSystemCore(const CSoundSystemCore&) = delete;
    CSoundSystemCore& operator=(const CSoundSystemCore&) = delete;

    // The realisation's operations, in slot order.
    virtual void RegisterMemoryFSB(const std::string& name, const void* data, int32_t size) = 0;
    virtual void UnregisterMemoryFSB(const std::string& name) = 0;
    virtual void ReleaseSoundBanks() = 0;
    // Also steps the project mixers (UpdateMixers) and may report state 2.
    virtual void Update(float dt) = 0;
    virtual uint32_t UpdateMemoryStatistics() = 0;
    virtual std::weak_ptr<ISoundBank> GetSoundBank(int32_t uid) = 0;
    virtual std::weak_ptr<ISoundBank> GetSoundBankByName(const std::string& name) = 0;
    virtual std::shared_ptr<IMixer> CreateMixer() = 0;
    virtual std::weak_ptr<IListener> GetListener() = 0;
    virtual IListener* GetListenerPointer() = 0;
    virtual std::weak_ptr<IReverb> GetReverb(int32_t preset) = 0;
    virtual std::weak_ptr<IReverb> GetReverbByName(const std::string& name) = 0;
    virtual IReverb* GetReverbPointer(int32_t preset) = 0;
    virtual IReverb* GetReverbPointerByName(const std::string& name) = 0;
    virtual std::shared_ptr<IGeometry> CreateGeometry(const SGeometryDescription& description,
                                                      const CVector3f& position) = 0;
    // The base stores; a realisation also switches the middleware.
    virtual void SetSpeakerSetup(int32_t setup) { m_speakerSetup = setup; }
    virtual void SetDiscAccessAllowed(bool allowed) { m_discAccessAllowed = allowed; }
    virtual bool IsDiscAccessAllowed() const { return m_discAccessAllowed; }
    // Two queries without a caller; the base answers false.
    virtual bool UnnamedQuery1() const { return false; }
    virtual bool UnnamedQuery2() const { return false; }
    virtual ~CSoundSystemCore();
    // Starts the middleware from the project root; answers the state to adopt
    // (1 while work remains, 2 when ready).
    virtual int32_t InitializePlatform(const CPropertyContainer& projectRoot, const std::string& type) = 0;

    // The core, made on first use by the sound system's factory (or the
    // default core when there is no sound system or it has none).
    static CSoundSystemCore* GetInstance();
    static bool HasInstance();
    // Deletes the core; during a state report (the core's own update may be
    // on the stack) it is kept until DropRetired.
    static void DeleteInstance();
    static void DropRetired();

    int32_t LoadProject(const std::string& path);
    // The first project mixer of that uid; null or empty when none.
    IMixer* GetMixer(int32_t uid) const;
    void GetMixer(int32_t uid, std::shared_ptr<IMixer>& out) const;
    void UpdateMixers(float dt);
    static void LogMessage(uint32_t flags, const char* format, ...) __attribute__((format(printf, 2, 3)));

    int32_t GetState() const { return m_state; }
    StateCallback GetStateCallback() const { return m_stateCallback; }
    void SetStateCallback(StateCallback callback) { m_stateCallback = callback; }
    int32_t GetSpeakerSetup() const { return m_speakerSetup; }
    const std::vector<SMixerEntry>& GetMixers() const { return m_mixers; }
    const std::string& GetMediaPath() const { return m_mediaPath; }
    bool GetShowSystemStats() const { return m_showSystemStats; }
    float GetVelocityScale() const { return m_velocityScale; }
    const SMemoryStatistic& GetMemoryStatistic(int which) const { return m_memory[which]; }
    static uint32_t GetLogMask();
    // Back to the start-up value (tests).
    static void ResetLogMask();

protected:
    // Stores the state and tells the callback, when it changed.
    void ChangeState(int32_t state);
    void ReadMixers(const CPropertyContainer& mixers);
    SMemoryStatistic m_memory[E_MEMORY_STATISTIC_COUNT];
    // The single listener, made by the realisation on first request.
    std::shared_ptr<IListener> m_listener;

private:
    void ReadMediaPath(const CPropertyContainer& project, const std::string& fullPath);
    bool LinkCloses(const std::shared_ptr<IMixer>& child, const std::shared_ptr<IMixer>& parent) const;

    int32_t m_state = 0;
    StateCallback m_stateCallback = nullptr;
    int32_t m_speakerSetup = 1;
    std::vector<SMixerEntry> m_mixers;
    // The parent of each linked project mixer, to refuse links that close a cycle.
    std::vector<std::pair<const IMixer*, const IMixer*>> m_mixerParents;
    bool m_discAccessAllowed = true;
    std::string m_mediaPath;
    bool m_showSystemStats = false;
    float m_velocityScale = 1.0f;
};

// The core until the middleware's realisation exists: no banks, listener,
// reverbs or geometry; it stays initialising, and its mixers are plain.
class CDefaultSoundSystemCore : public CSoundSystemCore
{
public:
    void RegisterMemoryFSB(const std::string& name, const void* data, int32_t size) override;
    void UnregisterMemoryFSB(const std::string& name) override;
    void ReleaseSoundBanks() override {}
    void Update(float dt) override { UpdateMixers(dt); }
    uint32_t UpdateMemoryStatistics() override { return 0; }
    std::weak_ptr<ISoundBank> GetSoundBank(int32_t uid) override;
    std::weak_ptr<ISoundBank> GetSoundBankByName(const std::string& name) override;
    std::shared_ptr<IMixer> CreateMixer() override;
    std::weak_ptr<IListener> GetListener() override { return {}; }
    IListener* GetListenerPointer() override { return nullptr; }
    std::weak_ptr<IReverb> GetReverb(int32_t preset) override;
    std::weak_ptr<IReverb> GetReverbByName(const std::string& name) override;
    IReverb* GetReverbPointer(int32_t preset) override;
    IReverb* GetReverbPointerByName(const std::string& name) override;
    std::shared_ptr<IGeometry> CreateGeometry(const SGeometryDescription& description,
                                              const CVector3f& position) override;
    int32_t InitializePlatform(const CPropertyContainer& projectRoot, const std::string& type) override;
};

// Bank, instance and listener helpers; each reaches the core through
// CSoundSystemCore::GetInstance and answers 0, false or nothing when what it
// needs is missing.
int32_t LoadSoundBank(int32_t loadMode, int32_t bankUid);
int32_t LoadSoundBank(const std::shared_ptr<ISoundBank>& bank, int32_t loadMode);
int32_t LoadSoundBankStreams(const std::shared_ptr<ISoundBank>& bank);
int32_t RequestSoundBankLoad(const std::shared_ptr<ISoundBank>& bank);
int32_t UnloadSoundBank(int32_t bankUid);
void CreateSoundFromBank(std::shared_ptr<ISoundInstance>& out, int32_t bankUid, int32_t soundId,
                         const std::shared_ptr<IMixer>& mixer);
void CreateSoundFromBankByName(std::shared_ptr<ISoundInstance>& out, int32_t bankUid, const std::string& name,
                               const std::shared_ptr<IMixer>& mixer);
// Refuses sounds of banks that are unknown or not loaded, before the bank is
// asked for them, and says so once per sound with the owner's name.
class CMissingSoundFilter
{
public:
    explicit CMissingSoundFilter(std::string owner) : m_owner(std::move(owner)) {}
    // True when the sound may be made.
    bool Admit(int32_t bankUid, int32_t soundId);
    size_t GetRefusedCount() const { return m_refused.size(); }

private:
    std::string m_owner;
    std::vector<std::pair<int32_t, int32_t>> m_refused;
};
void PlaceSoundInstanceAtListener(const std::shared_ptr<ISoundInstance>& instance);
void SetSoundInstancePosition(const std::shared_ptr<ISoundInstance>& instance, const CVector3f& position);
void SetSoundInstanceVelocity(const std::shared_ptr<ISoundInstance>& instance, const CVector3f& velocity,
                              float scale);
bool GetListenerPosition(CVector3f& out);
bool GetListenerPointAhead(CVector3f& out, const float* distance);
bool GetListenerVelocity(CVector3f& out);
float GetDistanceToListener(const CVector3f& point);
} // namespace NSoundLibrary
