#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "SoundLibrary/SoundEnvelopes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NSoundLibrary
{
class ISoundBank;
class ISoundInstance;
} // namespace NSoundLibrary

// The key-offs of an emitter's sound and the clock they run on.
struct SEmitterKeyOffSchedule : NSoundLibrary::SKeyOffSchedule
{
    float elapsed = 0.0f;
    int32_t timelineVariable = -1;
};

// One sound of the user module at the emitter's place. Events start and
// stop it and load its bank; while it plays it keeps its parameters (focus,
// distance, time of day, rain, timeline) current and fires key-offs.
class CSoundPointEmitter : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CSoundPointEmitter", "CSoundPointEmitter", CGameObject)

    enum EPlayState
    {
        E_IDLE = 0,
        E_PLAY_REQUESTED = 1,
        E_PLAYING = 2,
        E_STOPPING = 3,
    };
    enum EBankState
    {
        E_BANK_UNKNOWN = 0,
        E_BANK_KNOWN = 1,
        E_BANK_LOADING = 2,
        E_BANK_LOADED = 3,
    };
    enum ESourceFlags : uint8_t
    {
        E_PERCEPTION = 1u << 0,
        E_DISTANCE_VARIABLE = 1u << 1,
        E_TIME_OF_DAY_VARIABLE = 1u << 2,
        E_RAIN_VARIABLE = 1u << 3,
    };
    static constexpr int32_t kMaxKeyOffs = 5;

    CSoundPointEmitter();
    ~CSoundPointEmitter() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void SetEnabled(bool enabled) override;
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    // Where the sound sits and how far the listener is; false without a
    // listener.
    virtual bool GetSoundPosition(CVector3f* position, float* distance) const;

    void Play();
    void TryPlay();
    void CreateEmitterSound();
    void Stop(bool restart);
    static void OnUserModuleEnabled(int32_t reason, bool enabled, void* emitter);

    int32_t GetPlayState() const { return m_playState; }
    int32_t GetBankState() const { return m_bankState; }
    float GetAudibleRange() const { return m_audibleRange; }
    uint8_t GetSourceFlags() const { return m_sourceFlags; }
    int32_t GetSoundId() const { return m_soundId; }
    int32_t GetBankId() const { return m_bankId; }
    bool IsEmitterEnabled() const { return m_enabled; }
    const SEmitterKeyOffSchedule* GetSchedule() const { return m_schedule.get(); }
    const std::shared_ptr<NSoundLibrary::ISoundInstance>& GetInstance() const { return m_instance; }

protected:
    CMatrix4f m_world;

private:
    void SetPlayState(int32_t state);
    void ReleaseInstance();
    void UpdateBankState();
    void MarkBankLoaded();
    void PreloadBank();
    void ReleaseBank();
    std::shared_ptr<NSoundLibrary::ISoundBank> FindBank() const;
    void ApplyParametersAndPosition();
    void ApplyPosition();
    void RegisterWithUserModule();

    std::shared_ptr<NSoundLibrary::ISoundInstance> m_instance;
    CSendEvent m_enableEvent;
    CSendEvent m_disableEvent;
    CSendEvent m_playEvent;
    CSendEvent m_stopEvent;
    CSendEvent m_keyOffEvent;
    CSendEvent m_preloadEvent;
    CSendEvent m_unloadEvent;
    CSendEvent m_receiveMatrixEvent;
    // Deferred: a receiver may remove this object during the send.
    CSendEvent m_finishedPlaying{CSendEvent::RELEASE_DEFERRED};
    CSendEvent m_finishedLoading{CSendEvent::RELEASE_DEFERRED};
    float m_audibleRange = 0.0f;
    int32_t m_playState = E_IDLE;
    int32_t m_bankState = E_BANK_UNKNOWN;
    std::unique_ptr<SEmitterKeyOffSchedule> m_schedule;
    CSaveObjectInfo m_saveInfo;
    bool m_enabled = false;
    bool m_playOnEnabled = false;
    uint8_t m_sourceFlags = E_PERCEPTION;
    // Full 32 bits: a cut to 8 would turn bank 130 into -126.
    int32_t m_soundId = -1;
    int32_t m_bankId = -1;
    int32_t m_focusGroup = -1;
    int32_t m_focusVariable = -1;
    int32_t m_distanceVariable = -1;
    int32_t m_timeOfDayVariable = -1;
    int32_t m_rainVariable = -1;
};

// A point emitter whose sound sits at the point of a short polyline (up to
// five vertices, in the object's space) nearest to the listener.
class CSoundLineEmitter : public CSoundPointEmitter
{
    GAMEOBJECT_CLASS_NAME("CSoundLineEmitter")

    static constexpr int32_t kMaxVertices = 5;

    void SetProperties(const CPropertyContainer& node) override;
    bool GetSoundPosition(CVector3f* position, float* distance) const override;

    const std::vector<CVector3f>& GetVertices() const { return m_vertices; }
    // The nearest point of A-B to P and its distance.
    static CVector3f NearestOnSegment(const CVector3f& a, const CVector3f& b, const CVector3f& p, float& distance);
    static CVector3f NearestOnPolyline(const std::vector<CVector3f>& points, const CVector3f& p, float& distance);

private:
    std::vector<CVector3f> m_vertices;
};
