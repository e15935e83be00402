#pragma once
#include "Base/AppSystem.h"
#include "Base/EventHandler.h"
#include "Base/Rtti.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CMatrix4f;
namespace NSoundLibrary
{
struct SMusicRequest;
}

namespace NGameSoundLibrary
{
// A place with a theme of its own: a lodge, a campsite or a landmark. It
// knows where it stands and where its campsite is.
struct SMusicLocation
{
    CVector3f position{0.0f, 0.0f, 0.0f};
    CVector3f campsitePosition{0.0f, 0.0f, 0.0f};
};

// What the game music asks of the game around it.
class IGameMusicWorld
{
public:
    virtual ~IGameMusicWorld() = default;
    // The location the player is in; empty when none.
    virtual std::shared_ptr<const SMusicLocation> GetCurrentLocation() = 0;
    virtual bool GetPlayerPosition(CVector3f& out) = 0;
    // The camera view's range test of a cue's position.
    virtual bool IsPointInView(const CVector3f& point) = 0;
};

struct SMusicCue
{
    float timer = 0.0f;
    CVector3f position{0.0f, 0.0f, 0.0f};
    std::shared_ptr<NSoundLibrary::SMusicRequest> request;

    // Track id, flags 0, priority 128; the empty cue has track -1, priority 0.
    static SMusicCue Make(int32_t trackId, const CVector3f& position);
    static SMusicCue Empty();
};

// Sets adaptive-music inputs for the selectors of the world, holding each
// request's priority for a while so that lower ones wait their turn.
class CMusicConditionController
{
public:
    enum EState
    {
        E_OFF = 0,
        E_SWITCHING_ON = 1,
        E_ON = 2,
        E_SWITCHING_OFF = 3,
    };
    struct SLevel
    {
        uint32_t priority = 0;
        float hold = 0.0f;
    };
    static constexpr float kCooldownSeconds = 100.0f;

    void Request(int32_t input, int32_t value, int32_t priority, float hold);
    // The holds run down; the music stays on while a level is held.
    void Update(float dt);
    // While the music module plays adaptive music.
    bool IsEnabled() const;

    int32_t GetState() const { return m_state; }
    const std::vector<SLevel>& GetLevels() const { return m_levels; }
    int32_t GetTopLevel() const { return m_top; }
    float GetCooldown() const { return m_cooldown; }

private:
    void PushPriority(uint32_t priority, float hold);
    void Enter(int32_t state);

    int32_t m_state = E_OFF;
    float m_timer = 0.0f;
    std::vector<SLevel> m_levels;
    int32_t m_top = -1;
    float m_cooldown = 0.0f;
};

// Plays a location's theme when the player enters a lodge, a campsite or a
// landmark; owns the music condition controller. Main thread only.
class CGameMusicTervok : public CRtti, public CSingle<CGameMusicTervok>, public NEvent::CEventHandler
{
public:
    RTTI_CLASS_IDENTITY("CGameMusicTervok", CRtti)

    enum EKind
    {
        E_LODGE = 0,
        E_CAMPSITE = 1,
        E_LANDMARK = 2,
    };
    static constexpr int32_t kLocationTrack = 2;
    static constexpr int32_t kLandmarkTrack = 4;
    static constexpr float kNewPlaceSeconds = 1.0f;
    static constexpr float kSamePlaceSeconds = 30.0f;

    explicit CGameMusicTervok(std::shared_ptr<IGameMusicWorld> world);
    ~CGameMusicTervok() override;

    // Once; the instance then lives until DeleteInstance.
    static CGameMusicTervok* CreateInstance(std::shared_ptr<IGameMusicWorld> world);
    static void DeleteInstance();

    void HandleEvent(CEventChannel* channel, void* data) override;
    void OnEnter(int32_t kind);
    void PlayNow();
    // The RUN frame's cue step: the timer, a pending cue in view, the
    // condition controller.
    void Update(float dt);

    const SMusicCue& GetCurrentCue() const { return m_cue; }
    bool HasPendingCue() const { return m_pending != nullptr; }
    CMusicConditionController& GetConditionController() { return m_conditions; }

private:
    std::weak_ptr<const SMusicLocation> m_location;
    SMusicCue m_cue;
    SMusicCue* m_pending = nullptr;
    CSendEvent m_events[6];
    std::shared_ptr<IGameMusicWorld> m_world;
    CMusicConditionController m_conditions;
};

// Moves the sound listener with the camera's world matrix; velocity smoothed
// and clamped. Nothing without a sound system or a listener.
void UpdateSoundListener(float dt, const CMatrix4f& camera);
} // namespace NGameSoundLibrary

// The game's own world for the game music (the lodge and camp of the
// player's GPS device, the player, the camera); made by the game flow.
std::shared_ptr<NGameSoundLibrary::IGameMusicWorld> MakeGameMusicWorld();
