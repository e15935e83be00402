#pragma once
#include "platform/Sound/SoundEvent.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace NPlatform
{
class COpenALOutput;
class CSoundEventImpl;
class CSoundReverbImpl;
class CSoundGeometryImpl;

// Where a copy finds its decoded samples: false while they are not loaded.
struct SSoundEventSource
{
    std::function<bool(uint32_t& buffer, double& seconds)> resolve;
    // A streamed event's stream of its own (null when it cannot be opened)
    // and the subsound it plays.
    std::function<CSoundStream*()> openStream;
    int32_t subsound = 0;
    const void* group = nullptr; // copies of one group are freed together
};

// The playing copies of events, the listener and the OpenAL sources they share:
// the loudest copies get a source, the others run silently on their own clock.
class CSoundPlayback
{
public:
    CSoundPlayback(COpenALOutput& output, std::function<void(const char*)> diagnostic);
    ~CSoundPlayback();

    void Configure(int32_t audibleChannels, uint32_t initFlags);
    int32_t CreateEvent(const SSoundEventDesc& desc, SSoundEventSource source, uint32_t mode,
                        CSoundEvent** out);
    int32_t SetListener(const float* position, const float* velocity, const float* forward, const float* up);
    void GetListenerPosition(float (&position)[3]) const;
    void Update(double seconds);
    // Tops up the sources of playing streams between updates.
    void RefillStreams();

    int32_t GetPlayingCount() const;
    int32_t GetAudibleCount() const;
    // Copies of the group that still play (or wait to).
    bool IsGroupInUse(const void* group) const;
    // Stops every copy of the group.
    void StopGroup(const void* group);
    // Forgets every copy of the group (all copies for null).
    void ReleaseGroup(const void* group);
    // Before the output closes: every copy, reverb and effect slot goes.
    void Shutdown();
    // A stream is going: copies that play from it without owning it stop.
    void ForgetStream(const CSoundStream* stream);

    // Reverbs on three effect slots every copy sends to: the global one,
    // the ambient one and the event reverbs.
    static constexpr int kReverbSlots = 3;
    int32_t SetSlotReverb(int slot, const SSoundReverbProperties& properties);
    int32_t CreateReverb(CSoundReverb** reverb);
    void RemoveReverb(CSoundReverbImpl* reverb);
    void UpdateEventReverb();
    bool HasEfx() const { return m_efxReady; }

    int32_t CreateGeometry(int32_t maxPolygons, int32_t maxVertices, CSoundGeometry** geometry);
    void RemoveGeometry(CSoundGeometryImpl* geometry);
    // 0 while the slot's reverb is off, so that sources send nothing to it.
    uint32_t GetSlot(int slot) const { return m_slotOn[slot] ? m_slots[slot] : 0; }

    // For the copies.
    void Remove(CSoundEventImpl* event);
    // A lookup copy asks the game for its sound in the next update.
    void RequestSound(const CSoundEventImpl& event);
    // Once per event description.
    void ReportLongFade(const SSoundEventDesc& desc, double length);
    bool IsRightHanded() const;
    void Diagnostic(const char* text) const { m_diagnostic(text); }
    COpenALOutput& Output() { return m_output; }

private:
    friend class CSoundReverbImpl;
    struct SPendingCallback;
    int32_t CountLive(const SSoundEventDesc& desc) const;
    CSoundEventImpl* Oldest(const SSoundEventDesc& desc) const;
    void AssignSources();
    void RunCallbacks();
    void RunSoundRequest(CSoundEventImpl& event);
    // Destroys them outside the list, which their streams' release may walk.
    void Destroy(std::vector<std::unique_ptr<CSoundEventImpl>> doomed);

    COpenALOutput& m_output;
    std::function<void(const char*)> m_diagnostic;
    std::vector<std::unique_ptr<CSoundEventImpl>> m_events;
    int32_t m_audibleChannels = 32;
    uint32_t m_initFlags = 0;
    uint64_t m_nextSerial = 0;
    std::vector<SPendingCallback> m_pending; // run in the next update
    std::vector<std::unique_ptr<CSoundReverbImpl>> m_reverbs;
    std::vector<std::unique_ptr<CSoundGeometryImpl>> m_geometries;
    void ApplyGeometry();
    uint64_t m_reverbClock = 0;
    bool m_efxTried = false;
    bool m_efxReady = false;
    uint32_t m_slots[kReverbSlots] = {};
    uint32_t m_effects[kReverbSlots] = {};
    bool m_slotOn[kReverbSlots] = {};
    bool EnsureEfx();
    void ReleaseEfx();
    float m_listenerPosition[3] = {};
    std::set<const SSoundEventDesc*> m_longFadesReported;
};
} // namespace NPlatform
