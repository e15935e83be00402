/*
 * Ties one event group to the sounds made from it and tracks how far the group is loaded. Callers
 * load the bank, ask for sounds by id or name and receive weak or raw pointers, while m_sounds
 * keeps the ownership. Sample banks that load in the background and instances that give up
 * streaming events both report back to the bank, so it must stay at one address and be updated
 * while in use.
 */
#pragma once
#include "Designer/FMODdesigner_BankDescription.h"
#include "SoundLibrary/SoundInterfaces.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NPlatform
{
class CSoundEvent;
class CSoundEventGroup;
class CSoundStream;
} // namespace NPlatform

namespace NSoundLibrary
{
class CFMODdesigner_Sound;
class CFMODdesigner_SoundSystem;

// One event group of a project, loaded in stages (metadata, streams,
// samples) and handing out the sounds of its events.
class CFMODdesigner_SoundBank final : public ISoundBank
{
public:
    // Stream mode of a lookup bank's streams: low memory, non-blocking,
    // software, 2D.
    static constexpr uint32_t kLookupStreamMode = 0x8010048;

    CFMODdesigner_SoundBank(CFMODdesigner_SoundSystem& core, const SSoundBankDescription& description,
                            NPlatform::CSoundEventGroup* group, int32_t eventGroupId);
    ~CFMODdesigner_SoundBank() override;
    // A copy would release the same lookup streams and queued events a second time, and pending
    // callbacks would know only the original.
    CFMODdesigner_SoundBank(const CFMODdesigner_SoundBank&) = delete;
    CFMODdesigner_SoundBank& operator=(const CFMODdesigner_SoundBank&) = delete;

    int32_t GetId() const override { return m_eventGroupId; }
    std::string GetName() const override;
    int32_t Load(int32_t mode, const SSoundLoadOptions& options, const std::string& text) override;
    int32_t Unload(int32_t mode) override;
    int32_t GetLoadState() const override { return m_loadState; }
    uint32_t GetMemorySize() const override;
    // Just a counter: reaching zero neither unloads nor deletes the bank, so whoever owns it has
    // to read GetRefCount.
    void AddRef() override { ++m_refCount; }
    void Release() override { --m_refCount; }
    int32_t GetRefCount() const override { return m_refCount; }
    std::weak_ptr<ISound> GetSound(int32_t soundId, const std::weak_ptr<IMixer>& mixer) override;
    ISound* GetSoundPointer(int32_t soundId, const std::weak_ptr<IMixer>& mixer) override;
    std::weak_ptr<ISound> GetSoundByName(const std::string& name,
                                         const std::weak_ptr<IMixer>& mixer) override;
    ISound* GetSoundPointerByName(const std::string& name, const std::weak_ptr<IMixer>& mixer) override;
    int32_t GetNumEvents() const override;
    void ClearSounds() override;
    void Update(float dt) override;
    void GetDebugInfo(std::string& out) const override;

    // A released instance's event of a streaming group, freed once the
    // layer lets go of its data.
    void AddEventToFree(NPlatform::CSoundEvent* event) { m_eventsToFree.push_back(event); }
    // An instance waiting for the disc reads this to choose which request it makes to the stream
    // handler.
    size_t GetEventsToFreeCount() const { return m_eventsToFree.size(); }
    std::string GetEventName(int32_t id) const;
    // Instances of the bank's sounds, and how many of them play.
    void CountInstances(int32_t& total, int32_t& playing) const;
    const SSoundBankDescription& GetDescription() const { return m_description; }
    NPlatform::CSoundEventGroup* GetGroup() const { return m_group; }
    CFMODdesigner_SoundSystem& GetCore() const { return m_core; }
    int32_t GetSampleBanksPending() const { return m_sampleBanksPending; }
    // The mask keeps the index inside the array: 2 gives slot 0 and 3 gives slot 1. Unlike
    // TakeLookupStream it leaves the turn alone.
    NPlatform::CSoundStream* GetLookupStream(int index) const { return m_lookupStreams[index & 1]; }
    // The stream the next instance takes; the two alternate.
    NPlatform::CSoundStream* TakeLookupStream();

private:
    std::shared_ptr<CFMODdesigner_Sound> FindOrCreate(int32_t soundId, const std::weak_ptr<IMixer>& mixer);
    std::shared_ptr<CFMODdesigner_Sound> SoundOf(int32_t soundId, const std::weak_ptr<IMixer>& mixer);
    std::shared_ptr<CFMODdesigner_Sound> SoundOfName(const std::string& name,
                                                     const std::weak_ptr<IMixer>& mixer);
    void LoadStreams();
    void LoadSamples(int32_t kind);
    void LoadSampleBanks(bool streamed);
    // Static so that it can be passed as a plain function pointer; argument carries the bank.
    static void OnSampleBankLoaded(void* argument, bool loaded);
    void FinishSamples();
    void ReleaseSampleBankUses();
    void CreateLookupStreams();
    void ReleaseLookupStreams();
    void SetState(int32_t state);

    CFMODdesigner_SoundSystem& m_core;
    // A copy, so the description passed to the constructor need not outlive it.
    SSoundBankDescription m_description;
    int32_t m_eventGroupId;
    int32_t m_refCount = 0;
    int32_t m_loadState = E_STATE_UNLOADED;
    // Background loads that have not called back yet; the samples are finished when it returns to
    // 0.
    int32_t m_sampleBanksPending = 0;
    // Reset at the start of each LoadSampleBanks, so an old failure does not spoil a new attempt.
    bool m_sampleLoadFailed = false;
    // True from taking the sample banks' uses until they are given back, which makes the release
    // happen once.
    bool m_holdsSampleBankUses = false;
    // May be null, and the methods that use it test for that.
    NPlatform::CSoundEventGroup* m_group;
    // Keyed by event index or, in a lookup bank, by the cue's sound id.
    std::map<int32_t, std::shared_ptr<CFMODdesigner_Sound>> m_sounds;
    // Owned by the bank from AddEventToFree on, and released in Update or the destructor.
    std::vector<NPlatform::CSoundEvent*> m_eventsToFree;
    NPlatform::CSoundStream* m_lookupStreams[2] = {nullptr, nullptr};
    // Either 0 or 1, the slot to hand out next.
    int32_t m_nextLookupStream = 0;
};
} // namespace NSoundLibrary
