#pragma once
#include "Base/Rtti.h"
#include "Base/Vector.h"
#include "SoundLibrary/SoundContainers.h"
#include "SoundLibrary/SoundModule.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NSoundLibrary
{
class ISoundBank;
class ISoundInstance;

// One track request. Its requester owns it; the music queue only watches it,
// so dropping the request takes it out of the queue.
struct SMusicRequest
{
    enum EFlags : uint32_t
    {
        E_POSITIONED = 1u << 0,
        E_TRIMMED = 1u << 1,
        E_HAS_MARKERS = 1u << 2,
        E_WAIT_FOR_MARKER = 1u << 3,
    };

    int32_t trackId = -1;
    uint32_t flags = 0;
    int32_t priority = 0;
    CVector3f position{0.0f, 0.0f, 0.0f};
    float duration = 0.0f;
    float elapsed = 0.0f;

    // Position and duration count only where this request sets their flag.
    bool operator==(const SMusicRequest& other) const;
};

struct SMusicQueueEntry
{
    std::weak_ptr<SMusicRequest> request;
    int32_t adaptive = 0;
    int32_t started = 0;
    std::shared_ptr<ISoundInstance> instance;
};

// Packs up to eight values 0..15 into 4-bit fields, the first lowest.
uint32_t PackConditionValue(uint32_t code, size_t field, int32_t value);
// "1:0:2": field i from the i-th number; after `count` fields the rest of
// the text is read as one more field.
uint32_t ParseConditionCode(const std::string& text, size_t count);

class CSMod_Music;

// Chooses music tracks from groups by a few integer inputs and queues them
// in the music module as adaptive tracks.
class CSMod_AdaptiveMusic : public CRtti
{
public:
    RTTI_CLASS_IDENTITY("CSMod_AdaptiveMusic", CRtti)

    enum EState
    {
        E_OFF = 0,
        E_PLAYING = 1,
        E_STARTED = 3,
        E_STOP_REQUESTED = 4,
        E_STOPPING = 5,
    };
    enum EInputFlags : uint32_t
    {
        E_TARGET_TRACK = 1u << 0,
        E_TARGET_TRACK_GROUP_SELECTION = 1u << 1,
    };

    struct SAdaptiveInput
    {
        int32_t size = 0;
        int32_t value = 0;
        int32_t defaultCondition = -1;
        // Ascending thresholds.
        std::vector<std::pair<float, int32_t>> translationRules;
        uint32_t flags = 0;
    };

    struct STrackGroup
    {
        CSMod_AdaptiveMusic* owner = nullptr;
        int32_t currentSlot = 0;
        int32_t wantedSlot = 0;
        std::map<int32_t, std::shared_ptr<SMusicRequest>> slots;
        float stateHold = 0.0f;
        float timer = 0.0f;

        void PlaySlot();
        void StopSlot();
        void Update(float dt);
        bool IsSwitchDue() const { return wantedSlot != currentSlot && stateHold < timer; }
    };

    // What the music module lends: a mixer value for the next marker, a
    // request to play as adaptive (its Play result), the playing instance.
    struct SCallbacks
    {
        std::function<void(int32_t index, float value)> setMixerValueAtMarker;
        std::function<int32_t(const std::shared_ptr<SMusicRequest>&)> playAdaptive;
        std::function<std::shared_ptr<ISoundInstance>()> getPlayingInstance;
        std::function<void(const std::shared_ptr<SMusicRequest>&)> stopTrack;
    };

    explicit CSMod_AdaptiveMusic(CSMod_Music* owner) : m_owner(owner) {}

    // The "adaptive_music" object; false without a track group or a
    // selection that names one.
    bool Load(const CPropertyContainer& settings);
    void SetCallbacks(SCallbacks callbacks) { m_callbacks = std::move(callbacks); }

    void Start();
    void Stop();
    void SetInput(int32_t index, int32_t value);
    void SetNextGroup(int32_t group) { m_nextGroup = group; }
    void Update(float dt);
    // The condition code of the inputs whose flags share a bit with the mask.
    uint32_t GetConditionCode(uint32_t mask) const;
    int32_t ChooseTrackGroup() const;
    // Entering E_OFF resets the state timer.
    void SetState(int32_t state);

    int32_t GetState() const { return m_state; }
    int32_t GetCurrentGroup() const { return m_currentGroup; }
    int32_t GetNextGroup() const { return m_nextGroup; }
    uint32_t GetCurrentCondition() const { return m_currentCondition; }
    const std::vector<SAdaptiveInput>& GetInputs() const { return m_inputs; }
    const std::vector<STrackGroup>& GetTrackGroups() const { return m_groups; }
    const std::vector<uint32_t>& GetUseCounts() const { return m_useCounts; }
    int32_t GetPriority() const { return m_priority; }
    CSMod_Music* GetOwner() const { return m_owner; }

private:
    friend struct STrackGroup;
    STrackGroup* CurrentGroup();
    void EnterStopping();
    void SendMixValue(float dt);

    CSMod_Music* m_owner;
    int32_t m_state = E_OFF;
    float m_systemHold = 0.0f;
    float m_stateTimer = 0.0f;
    std::vector<SAdaptiveInput> m_inputs;
    int32_t m_nextGroup = -1;
    int32_t m_currentGroup = -1;
    std::vector<STrackGroup> m_groups;
    uint32_t m_maxUse = 0;
    std::vector<uint32_t> m_useCounts;
    std::vector<std::vector<uint32_t>> m_groupConditions;
    uint32_t m_currentCondition = 0;
    float m_mixValue = 0.0f;
    float m_mixValueDelta = 0.1f;
    float m_mixTimer = 0.0f;
    float m_updateMixDelta = 1.0f;
    bool m_alignMixerUpdateToMarker = false;
    int32_t m_varIdMix = -1;
    int32_t m_priority = 0;
    SCallbacks m_callbacks;
};

// The root's "music" group: a priority queue of track requests over one
// streamed bank. The highest request plays; lower ones wait and resume when
// it ends; a request may wait for a marker of the playing track.
class CSMod_Music : public CSMod_Base
{
public:
    enum EPlayResult
    {
        E_PLAY_STARTED = 0,
        E_PLAY_QUEUED = 1,
        E_PLAY_REJECTED = 2,
    };
    enum EMarkerFlags : uint32_t
    {
        E_MARKER_SWITCH_TRACK = 1u << 0,
        E_MARKER_APPLY_MIXER = 1u << 1,
    };

    CSMod_Music(bool enabled, uint32_t pauseCount);
    ~CSMod_Music() override;

    bool InitEx(const std::string& path) override;
    void LoadEx(bool flag) override;
    void UnloadEx() override;
    void OnEnabled(bool enabled) override;
    void SetPaused(bool paused) override;
    void StopAll() override;
    void UpdateEx(float dt) override;

    int32_t Play(const std::shared_ptr<SMusicRequest>& request) { return PlayInternal(request, 0); }
    int32_t PlayInternal(const std::shared_ptr<SMusicRequest>& request, int32_t adaptive);
    void StopTrack(const std::shared_ptr<SMusicRequest>& request);
    bool IsTrackPlaying(const std::shared_ptr<SMusicRequest>& request) const;
    bool IsTrackQueued(const std::shared_ptr<SMusicRequest>& request) const;

    CSMod_AdaptiveMusic* GetAdaptiveMusic() const { return m_adaptive.get(); }
    const std::deque<SMusicQueueEntry>& GetQueue() const { return m_queue; }
    const std::shared_ptr<ISoundBank>& GetSoundBank() const { return m_bank; }
    uint32_t GetMarkerFlags() const { return m_markerFlags; }

    // The sync point callback of the playing track; the context is the module.
    static void OnMarker(const char* name, int32_t position, void* context);

private:
    struct SPendingMixerValue
    {
        float value = 0.0f;
        bool dirty = false;
    };

    int32_t StartTrack(SMusicQueueEntry& entry);
    void OnTrackStarted(int32_t adaptive);
    void HandleMarker();
    void InstallMarkerCallback(const std::shared_ptr<ISoundInstance>& instance, uint32_t flag);
    void SetMixerValueAtMarker(int32_t index, float value);
    std::shared_ptr<ISoundInstance> GetPlayingInstance() const;
    void StopFifo();
    void ClearMarkerCallbacks();

    std::unique_ptr<CSMod_AdaptiveMusic> m_adaptive;
    std::shared_ptr<ISoundBank> m_bank;
    std::unique_ptr<TSoundFIFO<ISoundInstance>> m_fifo;
    std::deque<SMusicQueueEntry> m_queue;
    std::vector<SPendingMixerValue> m_pendingMixer;
    uint32_t m_markerFlags = 0;
    // Instances that carry our marker callback, to take it back before we go.
    std::vector<std::weak_ptr<ISoundInstance>> m_markedInstances;
};

// The music group of the root, or null.
CSMod_Music* GetMusicModule();
} // namespace NSoundLibrary
