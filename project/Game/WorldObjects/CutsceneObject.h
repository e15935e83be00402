/*
 * Declares a world object whose progress is kept in separate play, location and fade states, so
 * that streaming, playback and screen cover can each wait for the others. Events set it going and
 * Update moves it on, a step at a time. Two static counts are shared by all objects of the class
 * and rise and fall with each object's own flags.
 */
#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

#include <memory>
#include <string>

namespace NCutscene
{
class CCutscene;
}

// Stages one cutscene: streams its location in when the camera comes near,
// shows a loading screen while it loads, hides the HUD, plays it and may move
// the player through a teleport child at the end.
class CCutsceneObject : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CCutsceneObject", "CCutsceneObject", CGameObject)

    enum EPlayState : int32_t
    {
        kIdle = 0,
        kLoading = 1,
        kPlaying = 2,
    };
    enum EFadeState : int32_t
    {
        kFadeNone = 0,
        // Alpha rises towards 1 and the screen becomes covered.
        kFadeUp = 1,
        // Alpha falls towards 0 and the picture comes back.
        kFadeDown = 2,
    };
    enum ELocationState : int32_t
    {
        kLocationNone = 0,
        // Asked for, but FinishedLoading has not been handled yet; m_cutscene is looked up only
        // when it is.
        kLocationRequested = 1,
        kLocationLoaded = 2,
    };

    CCutsceneObject();
    ~CCutsceneObject() override;

    void PostLoad() override;
    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    bool HierarchicalUpdate(float dt, bool isChild) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    bool GetWorldBoundingBox(CAABB& box) const override;
    bool IsOrdinaryObject(void* argument) const override
    {
        (void)argument;
        return false;
    }
    void HandleEvent(CEventChannel* channel, void* data) override;

    // "global/cutscenes/" + the file's own name, lower-cased, + ".location".
    std::string GetLocationName() const;
    const std::string& GetFileName() const { return m_fileName; }
    int32_t GetPlayState() const { return m_playState; }
    int32_t GetLocationState() const { return m_locationState; }
    bool IsEnabled() const { return m_enabled; }
    bool IsPlayRequested() const { return m_playRequested; }
    bool HidesHud() const { return m_hideHud; }
    float GetRange() const { return m_range; }
    bool HasLoadingScreen() const { return !m_noLoadingScreen; }
    bool HasTeleportChild() const { return !m_teleportChild.expired(); }
    bool FadesAroundPlayback() const { return m_fadeAroundPlayback; }
    bool FadesBeforeEnd() const { return m_fadeBeforeEnd; }
    int32_t GetFadeState() const { return m_fadeState; }

    static int32_t GetLoadingScreenCount() { return ms_loadingScreens; }
    static int32_t GetCameraCutsceneCount() { return ms_cameraCutscenes; }

private:
    void UpdateLocation();
    void RequestLocation();
    void ReleaseLocation();
    void OnLocationLoaded();
    void StartPlayback();
    void SetPlayState(int32_t state);
    void UpdateLoading(float dt);
    void UpdatePlaying();
    void RunStartSequence();
    void RunEndSequence();
    void StartCutscene();
    void StopCutscene();
    void LeavePlayback();
    void ShowLoadingScreen();
    void HideLoadingScreen();
    void SwitchControllers(bool on);
    // The fade colour over the whole screen at once.
    void CoverScreen();
    void StepFade();
    float CameraDistanceSquared(const CVector3f& point) const;

    CSendEvent m_playEvents;
    CSendEvent m_stopEvents;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_skipEvents;
    std::string m_fileName;
    std::shared_ptr<NCutscene::CCutscene> m_cutscene;
    CMatrix4f m_matrix;
    CSendEvent m_startEvents;
    CSendEvent m_endEvents;
    bool m_enabled = true;
    // Set from the first StartCutscene until StopCutscene; while it is set, a cutscene with a
    // camera track is included in ms_cameraCutscenes.
    bool m_playing = false;
    // The start sequence still has to run. It stays set over several updates when the screen is
    // covered first.
    bool m_startPending = false;
    // The cutscene has stopped, but the end sequence is not through yet.
    bool m_finished = false;
    bool m_followPlacement = false;
    bool m_cinematicController = false;
    bool m_controlledObjects = true;
    bool m_fadeAroundPlayback = true;
    bool m_fadeBeforeEnd = true;
    float m_fadeTime = 1.0f;
    // Updates spent in the start or end sequence, from 0 to 5. The two never overlap, and each
    // sets it back to 0 for the other.
    int32_t m_countdown = 0;
    // Red, green, blue and alpha; CoverScreen and the fade down use it.
    float m_fadeColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_fadeState = 0;
    bool m_noLocation = false;
    float m_range = 500.0f;
    int32_t m_locationState = kLocationNone;
    CSendEvent m_locationEvent;
    std::weak_ptr<CGameObject> m_teleportChild;
    int32_t m_playState = kIdle;
    // The state UpdateLoading enters when its closing fade is over.
    int32_t m_nextPlayState = kIdle;
    // Says whether this object has a share in ms_loadingScreens, even when m_noLoadingScreen keeps
    // the screen itself away.
    bool m_loadingScreenShown = false;
    bool m_playRequested = false;
    // Idle updates in a row; a busy one sets it back to 0.
    int32_t m_settleFrames = 0;
    float m_loadingTime = 0.0f;
    bool m_loadingDone = false;
    bool m_hideHud = true;
    bool m_noLoadingScreen = false;
    // The square of 500, compared with squared camera distances.
    float m_teleportRangeSquared = 250000.0f;

    static inline int32_t ms_loadingScreens = 0;
    static inline int32_t ms_cameraCutscenes = 0;
};
