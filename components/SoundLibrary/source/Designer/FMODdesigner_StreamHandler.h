#pragma once
#include "Base/PropertyContainerFwd.h"

#include <atomic>
#include <cstdint>

namespace NSoundLibrary
{
class CFMODdesigner_SoundSystem;

// Shares the disc between the layer's streams and the game's resource
// streamer: one of them reads at a time, and the handler hands the disc over
// when the other asks for it.
class CFMODdesigner_StreamHandler
{
public:
    enum EState : int32_t
    {
        E_OFF = -1,
        E_STREAMER_OWNS = 0,
        E_HANDING_TO_STREAMER = 1,
        E_FMOD_OWNS = 2,
        E_FMOD_REQUESTED = 3,
    };

    explicit CFMODdesigner_StreamHandler(CFMODdesigner_SoundSystem& core);
    virtual ~CFMODdesigner_StreamHandler();
    CFMODdesigner_StreamHandler(const CFMODdesigner_StreamHandler&) = delete;
    CFMODdesigner_StreamHandler& operator=(const CFMODdesigner_StreamHandler&) = delete;

    void Configure(const CPropertyContainer& settings);
    void SetEnabled(bool enabled);
    void Update(float dt);
    // Weight index 0 to 4 (9, 6, 2, 1, 0 expected reads).
    void RequestDisc(int32_t weightIndex);
    void EnterState(int32_t state);

    bool IsEnabled() const { return m_enabled; }
    int32_t GetState() const { return m_state; }
    float GetTimer() const { return m_timer; }
    float GetThreshold() const { return m_threshold; }
    static int32_t GetExpectedReads();
    static float GetTimeSinceLastRead();

private:
    void DenyFMOD();
    void AllowFMOD();
    // The layer's streaming thread reports every read here.
    static int32_t ReadCallback(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead,
                                void* userData);

    CFMODdesigner_SoundSystem& m_core;
    bool m_enabled = false;
    std::atomic<int32_t> m_state{E_OFF}; // the streaming thread reads it
    float m_timer = 0.0f;
    float m_threshold = 1.0f;
};
} // namespace NSoundLibrary
