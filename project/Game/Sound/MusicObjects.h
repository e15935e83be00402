#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

#include <cstdint>
#include <memory>

namespace NSoundLibrary
{
struct SMusicRequest;
}

// A music track request under event control. While the music module is
// missing or disabled a play request waits and is retried every frame.
class CMusicTrack : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CMusicTrack", "CMusicTrack", CGameObject)

    enum EState
    {
        E_IDLE = 0,
        E_WAITING = 1,
        E_QUEUED = 2,
    };

    CMusicTrack();
    ~CMusicTrack() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    void SetEnabled(bool enabled) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    bool Play();
    int32_t GetState() const { return m_state; }
    bool IsTrackEnabled() const { return m_enabled; }
    const std::shared_ptr<NSoundLibrary::SMusicRequest>& GetRequest() const { return m_request; }

private:
    void SendFinished();

    CSendEvent m_enableEvent;
    CSendEvent m_disableEvent;
    CSendEvent m_playEvent;
    CSendEvent m_stopEvent;
    std::shared_ptr<NSoundLibrary::SMusicRequest> m_request;
    // Deferred: a receiver may remove this object during the send.
    CSendEvent m_finishedPlaying{CSendEvent::RELEASE_DEFERRED};
    bool m_enabled = false;
    int32_t m_state = E_IDLE;
    CMatrix4f m_world;
};

// Sets an adaptive-music input through the game music's condition
// controller while it is active.
class CMusicConditionSelector : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CMusicConditionSelector", "CMusicConditionSelector", CGameObject)

    static constexpr float kHoldSeconds = 5.0f;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    int32_t GetInputIndex() const { return m_inputIndex; }
    int32_t GetValue() const { return m_value; }
    int32_t GetPriority() const { return m_priority; }
    bool IsActive() const { return m_active; }

private:
    int32_t m_inputIndex = -1;
    int32_t m_value = 0;
    int32_t m_priority = 128;
    bool m_active = false;
    CSendEvent m_activateEvent;
    CSendEvent m_deactivateEvent;
};

// Picks the adaptive music's next track group on its event.
class CMusicTrackGroupSelector : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CMusicTrackGroupSelector", "CMusicTrackGroupSelector", CGameObject)

    void SetProperties(const CPropertyContainer& node) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    int32_t GetTrackGroup() const { return m_trackGroup; }

private:
    int32_t m_trackGroup = -1;
    CSendEvent m_selectEvent;
};
