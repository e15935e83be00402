#pragma once
#include "Base/Vector.h"
#include "Game/Equipment/Item/TervokMate/GpsDisplay.h"
#include "SoundLibrary/SoundContainers.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <array>
#include <cstdint>

class CTervokMate;

// A small arcade game played on the GPS device's screen. The device's
// minigame view owns the games, feeds them two controls and runs the
// selected one every frame.
class CMiniGame
{
public:
    enum EState : int32_t
    {
        STATE_IDLE = 0,
        STATE_PLAYING = 1,
        STATE_START_SCREEN = 2,
    };

    // A moving box in screen units: its centre now and at the start of the
    // step, and its half size.
    struct CBox
    {
        float x = 0.0f;
        float y = 0.0f;
        float startX = 0.0f;
        float startY = 0.0f;
        float halfWidth = 0.0f;
        float halfHeight = 0.0f;

        // Touching counts.
        static bool Overlaps(const CBox& a, const CBox& b);
        // Where the overlap meets b's faces; false without an overlap.
        static bool Contact(const CBox& a, const CBox& b, CVector2f& point);
        // Both boxes moved from their start to their current centres this
        // step: whether they met, when (a fraction of the step) and the
        // normal of the face hit.
        static bool Sweep(const CBox& a, const CBox& b, CVector2f& normal, float& time);
    };

    // The display is the owner's when there is one; the owner may be null
    // for a game played without the device.
    // The name goes into the game's diagnostics.
    CMiniGame(CTervokMate* owner, SGpsDisplay& display, const char* name = "a minigame");
    virtual ~CMiniGame();
    CMiniGame(const CMiniGame&) = delete;
    CMiniGame& operator=(const CMiniGame&) = delete;

    virtual void Start() = 0;
    virtual void Stop();
    virtual void Suspend();
    virtual void Resume();
    // False when the run is over.
    virtual bool Update(float dt) = 0;
    virtual void OnLeftPressed() {}
    virtual void OnRightPressed() {}
    virtual void OnLeftReleased() {}
    virtual void OnRightReleased() {}
    virtual int32_t GetScore() const = 0;
    virtual void OnStateChanged();

    void PlaySound1(int32_t soundId);
    void PlaySound2(int32_t soundId);
    void PlaySound3(int32_t soundId);
    void DrawStartScreen(float dt);
    // How often a sound id was asked for, whether or not it played.
    int32_t GetSoundRequests(int32_t soundId) const
    {
        return soundId >= 0 && size_t(soundId) < m_soundRequests.size() ? m_soundRequests[size_t(soundId)] : 0;
    }

    const char* GetName() const { return m_name; }

    // The state change the host makes: OnStateChanged only on a change.
    void SetState(int32_t newState);
    int32_t GetState() const { return state; }

    static constexpr int32_t kSoundBank = 9;

    int32_t state = STATE_IDLE;
    // The online client's value for the game; unused by both games.
    int32_t onlineValue = 0;
    std::array<CImageQuad, 2> startScreen;
    std::array<CImageQuad, 2> secondScreen;
    CTervokMate* owner;

protected:
    static void InitScreenPair(std::array<CImageQuad, 2>& pair);
    static void ReleaseScreenPair(std::array<CImageQuad, 2>& pair);
    void StopChannels();
    SGpsDisplay& Display() { return *m_display; }

    NSoundLibrary::TSoundFIFO<NSoundLibrary::ISoundInstance> m_channel1;
    NSoundLibrary::TSoundFIFO<NSoundLibrary::ISoundInstance> m_channel2;
    NSoundLibrary::TSoundFIFO<NSoundLibrary::ISoundInstance> m_channel3;

private:
    void Play(NSoundLibrary::TSoundFIFO<NSoundLibrary::ISoundInstance>& channel, int32_t soundId);

    SGpsDisplay* m_display;
    std::array<int32_t, 32> m_soundRequests{};
    const char* m_name;
    NSoundLibrary::CMissingSoundFilter m_missingSounds{"CMiniGame"};
    bool m_soundPlayed = false;
};
