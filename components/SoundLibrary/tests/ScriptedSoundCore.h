/*
 * Replaces the platform side of the sound library with objects held in memory, whose public fields
 * tests both set and read. CScriptedSoundSystem resets the shared script and hands
 * MakeScriptedCore to a real CSoundSystem; tests then reach the core through ScriptedCore() and
 * fill its maps. Lookups answer from those maps, and an id that was not added gives an empty or
 * null result. The script lives outside the core, so its counters can still be read once the core
 * has been deleted.
 */
#pragma once
// A sound core whose banks, listener and state reports the test scripts, and
// a sound system built around it.
#include "SoundLibrary/Mixer.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystem.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NSoundTest
{
using namespace NSoundLibrary;

// Each setter stores its value unchanged and the getters give it back, so a test can write the
// fields directly or go through the interface. The position and velocity getters both fill the out
// parameter and return a copy.
class CScriptedListener final : public IListener
{
public:
    CVector3f position;
    CVector3f velocity;
    CVector3f forward{0.0f, 0.0f, 1.0f};
    CVector3f up{0.0f, 1.0f, 0.0f};

    CVector3f GetPosition(CVector3f& out) const override { return out = position; }
    CVector3f GetVelocity(CVector3f& out) const override { return out = velocity; }
    void GetOrientation(CVector3f& f, CVector3f& u) const override
    {
        f = forward;
        u = up;
    }
    void SetPosition(const CVector3f& p) override { position = p; }
    void SetVelocity(const CVector3f& v) override { velocity = v; }
    void SetOrientation(const CVector3f& f, const CVector3f& u) override
    {
        forward = f;
        up = u;
    }
};

// A bank whose loads finish at once; records what was asked of it.
class CScriptedBank final : public ISoundBank
{
public:
    struct SLoadCall
    {
        int32_t mode;
        int32_t kind;
    };

    explicit CScriptedBank(int32_t id) : m_id(id) {}

    // Tests may set this directly to put the bank in a state without a Load being recorded.
    int32_t loadState = E_STATE_UNLOADED;
    // A plain counter: reaching zero neither unloads nor deletes the bank, whose lifetime belongs
    // to its shared pointers.
    int32_t refCount = 0;
    std::vector<SLoadCall> loads;
    std::vector<int32_t> unloads;
    // What GetSoundPointer answers by sound id.
    std::map<int32_t, std::shared_ptr<ISound>> sounds;

    int32_t GetId() const override { return m_id; }
    std::string GetName() const override { return "bank" + std::to_string(m_id); }
    int32_t Load(int32_t mode, const SSoundLoadOptions& options, const std::string&) override
    {
        // The call is recorded before the state changes. Every mode other than E_LOAD_STREAMS ends
        // in E_STATE_ALL_LOADED, and the new state is also the answer.
        loads.push_back({mode, options.kind});
        return loadState = mode == E_LOAD_STREAMS ? E_STATE_STREAMS_LOADED : E_STATE_ALL_LOADED;
    }
    int32_t Unload(int32_t mode) override
    {
        // The mode is only recorded: any unload drops the bank straight to E_STATE_UNLOADED,
        // whatever the reference count is.
        unloads.push_back(mode);
        return loadState = E_STATE_UNLOADED;
    }
    int32_t GetLoadState() const override { return loadState; }
    uint32_t GetMemorySize() const override { return 0; }
    void AddRef() override { ++refCount; }
    void Release() override { --refCount; }
    int32_t GetRefCount() const override { return refCount; }
    // Sounds are found by id through GetSoundPointer only; this lookup and the two by name find
    // nothing, even when the map has an entry.
    std::weak_ptr<ISound> GetSound(int32_t, const std::weak_ptr<IMixer>&) override { return {}; }
    ISound* GetSoundPointer(int32_t soundId, const std::weak_ptr<IMixer>&) override
    {
        // find is used because operator[] would insert an empty entry for an unknown id. The raw
        // pointer stays owned by the map, so it is valid only while the entry or another owner
        // keeps the sound.
        const auto found = sounds.find(soundId);
        return found == sounds.end() ? nullptr : found->second.get();
    }
    std::weak_ptr<ISound> GetSoundByName(const std::string&, const std::weak_ptr<IMixer>&) override
    {
        return {};
    }
    ISound* GetSoundPointerByName(const std::string&, const std::weak_ptr<IMixer>&) override
    {
        return nullptr;
    }
    int32_t GetNumEvents() const override { return 0; }
    void ClearSounds() override {}
    void Update(float) override {}
    void GetDebugInfo(std::string&) const override {}

private:
    int32_t m_id;
};

class CScriptedReverb final : public IReverb
{
public:
    bool active = false;
    int32_t target = 0;
    void SetTarget(int32_t value) override { target = value; }
    int32_t GetTarget() const override { return target; }
    void SetActive(bool value) override { active = value; }
    bool IsActive() const override { return active; }
};

// A geometry that keeps what it was told.
class CScriptedGeometry final : public IGeometry
{
public:
    // Filled in by the core's CreateGeometry, not by the geometry itself.
    SGeometryDescription description;
    bool following = false;
    bool active = false;
    CVector3f position;
    CVector3f scale{1.0f, 1.0f, 1.0f};
    float direct = 0.0f;
    float reverb = 0.0f;

    void SetFollowListener(bool follow) override { following = follow; }
    bool IsFollowingListener() const override { return following; }
    CVector3f GetPosition() const override { return position; }
    void SetPosition(const CVector3f& value) override { position = value; }
    void SetScale(const CVector3f& value) override { scale = value; }
    // Rotation is the one setting that is dropped, so a test cannot read it back.
    void SetRotation(const CVector3f&, const CVector3f&) override {}
    float GetDirectOcclusion() const override { return direct; }
    float GetReverbOcclusion() const override { return reverb; }
    void SetOcclusion(float d, float r) override
    {
        direct = d;
        reverb = r;
    }
    void SetActive(bool value) override { active = value; }
    bool IsActive() const override { return active; }
    void Update(float) override {}
};

// What the next scripted core does; tests set it before the core is made.
struct SCoreScript
{
    // InitializePlatform returns this unchanged, reading it at the time of the call.
    int32_t initializeAnswer = 2;
    // Counts the scripted cores destroyed since the script was last reset.
    int destroyed = 0;
    // Goes up by one for each core Update, and by two for an Update that delivers a pending
    // report.
    int updates = 0;
};
inline SCoreScript& Script()
{
    // A static inside an inline function is one object for the whole program, so every test source
    // that includes the header sees the same script.
    static SCoreScript script;
    return script;
}

class CScriptedSoundCore final : public CSoundSystemCore
{
public:
    std::map<int32_t, std::shared_ptr<CScriptedBank>> banks;
    std::shared_ptr<CScriptedListener> listener;
    std::map<int32_t, std::shared_ptr<CScriptedReverb>> reverbs;
    // Every geometry made, in order; none while refuseGeometry is set.
    std::vector<std::shared_ptr<CScriptedGeometry>> geometries;
    // While set, CreateGeometry returns null and records nothing.
    bool refuseGeometry = false;
    // Reported from the next Update, when set.
    int32_t pendingReport = -1;

    ~CScriptedSoundCore() override { ++Script().destroyed; }

    // Adding an id again replaces the bank. Weak pointers to the old one then expire unless
    // something else owns it.
    CScriptedBank& AddBank(int32_t uid) { return *(banks[uid] = std::make_shared<CScriptedBank>(uid)); }
    CScriptedListener& AddListener()
    {
        listener = std::make_shared<CScriptedListener>();
        return *listener;
    }
    // Changes the state at once, whereas pendingReport waits for the next Update.
    void Report(int32_t state) { ChangeState(state); }

    void RegisterMemoryFSB(const std::string&, const void*, int32_t) override {}
    void UnregisterMemoryFSB(const std::string&) override {}
    void ReleaseSoundBanks() override { banks.clear(); }
    void Update(float dt) override
    {
        ++Script().updates;
        UpdateMixers(dt);
        // Negative means that nothing is pending, so 0 is a real report and gets delivered.
        if (pendingReport < 0)
            return;
        const int32_t report = pendingReport;
        // Cleared before ChangeState, so that each report is delivered once and a new one set
        // while the state changes is not overwritten.
        pendingReport = -1;
        ChangeState(report);
        // Still reachable after a report of 0: the core is deleted later.
        ++Script().updates;
    }
    uint32_t UpdateMemoryStatistics() override { return 0; }
    std::weak_ptr<ISoundBank> GetSoundBank(int32_t uid) override
    {
        const auto found = banks.find(uid);
        // The empty weak pointer is spelled out to give both branches a common type. A found bank
        // is handed out weakly, so it expires once ReleaseSoundBanks clears the map and no other
        // owner is left.
        return found == banks.end() ? std::weak_ptr<ISoundBank>() : found->second;
    }
    std::weak_ptr<ISoundBank> GetSoundBankByName(const std::string&) override { return {}; }
    // Mixers are the library's own, not fakes, which is why Update passes its time step on to
    // UpdateMixers.
    std::shared_ptr<IMixer> CreateMixer() override { return CMixer::Create(); }
    std::weak_ptr<IListener> GetListener() override { return listener; }
    IListener* GetListenerPointer() override { return listener.get(); }
    std::weak_ptr<IReverb> GetReverb(int32_t preset) override
    {
        const auto found = reverbs.find(preset);
        return found == reverbs.end() ? std::weak_ptr<IReverb>() : found->second;
    }
    std::weak_ptr<IReverb> GetReverbByName(const std::string&) override { return {}; }
    // Null even for a preset held in reverbs; only GetReverb looks there.
    IReverb* GetReverbPointer(int32_t) override { return nullptr; }
    IReverb* GetReverbPointerByName(const std::string&) override { return nullptr; }
    std::shared_ptr<IGeometry> CreateGeometry(const SGeometryDescription& description, const CVector3f&) override
    {
        if (refuseGeometry)
            return {};
        // The core shares ownership, so a test can still inspect a geometry after the library has
        // let go of it. The second argument of the call is not stored.
        geometries.push_back(std::make_shared<CScriptedGeometry>());
        geometries.back()->description = description;
        return geometries.back();
    }
    int32_t InitializePlatform(const CPropertyContainer&, const std::string&) override
    {
        return Script().initializeAnswer;
    }
};

inline std::unique_ptr<CSoundSystemCore> MakeScriptedCore() { return std::make_unique<CScriptedSoundCore>(); }

// The cast is unchecked: the current core must exist and must have been made by MakeScriptedCore.
inline CScriptedSoundCore& ScriptedCore()
{
    return static_cast<CScriptedSoundCore&>(*CSoundSystemCore::GetInstance());
}

// A sound system on the scripted core, for the lifetime of the object.
class CScriptedSoundSystem
{
public:
    CScriptedSoundSystem()
    {
        // Earlier tests may have left counters and a log mask behind, so both are reset before the
        // system is made. A test that wants another initializeAnswer must therefore set it after
        // this constructor.
        Script() = SCoreScript();
        CSoundSystemCore::ResetLogMask();
        m_system = std::make_unique<CSoundSystem>(&MakeScriptedCore);
        // SetInstance gets a raw pointer; ownership stays with m_system.
        CSoundSystem::SetInstance(m_system.get());
    }
    CSoundSystem& operator*() const { return *m_system; }
    CSoundSystem* operator->() const { return m_system.get(); }
    // The system is gone; the core and root with it.
    void Destroy() { m_system.reset(); }

private:
    // Null after Destroy: operator-> then returns null, and operator* must not be used.
    std::unique_ptr<CSoundSystem> m_system;
};
} // namespace NSoundTest
