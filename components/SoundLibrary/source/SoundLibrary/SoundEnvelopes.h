#pragma once
#include "Base/PropertyContainer.h"
#include "SoundLibrary/SoundInterfaces.h"

#include <cstdint>
#include <memory>
#include <vector>

// Curves, connection setups, multi-cursor sequences and key-off schedules:
// small services the sound modules share.
namespace NSoundLibrary
{
class CSoundInstanceRingBuffer;

// 0 linear, 1 quadratic, 2 inverted quadratic, anything else a step.
struct SCurveSegment
{
    int32_t shape = 0;
    float length = 1.0f;
    float from = 0.0f;
    float to = 1.0f;

    float Evaluate(float x) const;
};

struct SMultiSlopedEnvelopeDescription
{
    float startValue = 0.0f;
    std::vector<SCurveSegment> segments;
};

class CMultiSlopedEnvelope : public IEnvelope
{
public:
    explicit CMultiSlopedEnvelope(const SMultiSlopedEnvelopeDescription& description);

    // At or past the end: the last segment's end value.
    float Evaluate(float x) const override;
    float GetLength() const override { return m_totalLength; }

private:
    float m_startValue;
    std::vector<SCurveSegment> m_segments;
    float m_totalLength = 0.0f;
    float m_totalChange = 0.0f;
};

std::shared_ptr<IEnvelope> CreateMultiSlopedEnvelope(const SMultiSlopedEnvelopeDescription& description);

// An envelope read at a position; 1 without an envelope.
struct SEnvelopeReference
{
    const IEnvelope* envelope = nullptr;
    float position = 0.0f;

    float GetValue() const { return envelope ? envelope->Evaluate(position) : 1.0f; }
};

// Maps a module's numbered outputs ("connections") to parameter indices of a
// sound, per setup id; -1 is not connected.
class CConnectionSetups
{
public:
    // Ids and connection indices are 0..65535; other entries are left out.
    static constexpr int32_t kMaxIndex = 65535;

    void Load(const CPropertyContainer& setups);
    int32_t Lookup(int32_t setupId, int32_t connection) const;
    void Set(ISoundInstance& instance, int32_t setupId, int32_t connection, float value) const;
    size_t GetSize() const { return m_setups.size(); }
    const std::vector<int32_t>& GetSetup(size_t id) const { return m_setups[id]; }

private:
    std::vector<std::vector<int32_t>> m_setups;
};

// Reads texts "input:parameter" into a list of parameter indices by input:
// the list first takes as many entries as there are texts (new ones -1,
// existing ones kept), then grows for inputs beyond its end. Texts that do
// not parse, and inputs beyond kMaxIndex, are left out with a diagnostic.
void ReadConnectionList(const CPropertyContainer& texts, std::vector<int32_t>& list, const char* owner);

// A track's sound and the mixer it plays on.
struct SSequenceSound
{
    int32_t bankId = -1;
    int32_t soundId = -1;
    int32_t third = 0;
    std::weak_ptr<IMixer> mixer;
};

struct SSequenceTiming
{
    float delay = 0.0f;
    int32_t firstTrigger = 0;
    // Negative: no limit.
    int32_t repeats = -1;
    bool exclusive = false;
    uint32_t maxLevel = 0;
};

// Plays a set of tracks on triggers with delays and repeats.
class CMultiCursorSequence
{
public:
    enum EState
    {
        E_IDLE = 0,
        E_TRIGGER = 1,
        E_RUNNING = 2,
        E_RESUME = 3,
        E_PAUSED = 4,
        E_STOPPED = 5,
    };

    class CTrack
    {
    public:
        using InstanceCallback = void (*)(const std::shared_ptr<ISoundInstance>& instance, CTrack& track,
                                          void* user);

        CTrack(const SSequenceSound& sound, const SSequenceTiming& timing, int32_t ringSize, int32_t extra);
        CTrack(const CTrack& other);
        CTrack& operator=(const CTrack&) = delete;
        virtual ~CTrack();

        void SetInstanceCallback(InstanceCallback callback, void* user)
        {
            m_callback = callback;
            m_user = user;
        }
        // Plays once; an exclusive track that still plays plays nothing.
        void Play();
        bool IsBusy() const;
        bool IsExclusive() const { return m_timing.exclusive; }
        bool IsWaiting() const { return m_waiting; }
        int32_t GetRepeatsLeft() const { return m_repeatsLeft; }
        size_t GetCountdownCount() const { return m_countdowns.size(); }
        int32_t GetExtra() const { return m_extra; }
        const SSequenceSound& GetSound() const { return m_sound; }
        CSoundInstanceRingBuffer* GetRingBuffer() const { return m_ring.get(); }

    private:
        friend class CMultiCursorSequence;
        static std::shared_ptr<ISoundInstance> MakeInstance(void* track);
        bool RingPlays() const;

        SSequenceSound m_sound;
        int32_t m_ringSize;
        std::unique_ptr<CSoundInstanceRingBuffer> m_ring;
        SSequenceTiming m_timing;
        std::vector<float> m_countdowns;
        int32_t m_repeatsLeft;
        bool m_waiting = false;
        InstanceCallback m_callback = nullptr;
        void* m_user = nullptr;
        int32_t m_extra;
    };

    virtual ~CMultiCursorSequence() = default;

    void AddTrack(const CTrack& track) { m_tracks.push_back(track); }
    CTrack& GetTrack(size_t index) { return m_tracks[index]; }
    size_t GetTrackCount() const { return m_tracks.size(); }

    void SetState(int32_t state, uint32_t level = 0);
    void Update(float dt);
    void Stop() { SetState(E_STOPPED); }
    bool HasExclusiveTrack() const;
    int32_t GetState() const { return m_state; }
    uint32_t GetTriggerCount() const { return m_triggerCount; }

private:
    std::vector<CTrack> m_tracks;
    int32_t m_state = E_IDLE;
    uint32_t m_triggerCount = 0;
};

// Fires key-offs at set offsets (ascending) of a playing instance.
struct SKeyOffSchedule
{
    uint32_t index = 0;
    std::vector<float> offsets;
    bool fireRestOnEnd = false;

    void Advance(ISoundInstance& instance, int32_t parameterIndex, float time);
    void Finish(ISoundInstance& instance, int32_t parameterIndex);
};
} // namespace NSoundLibrary
