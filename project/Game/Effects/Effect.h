#pragma once
#include "Base/Matrix.h"

#include <cstdint>

// A playing effect as its callers drive it: placed, started, released. The
// component instances a description selects arrive with the effect system;
// until then an effect plays none and only keeps its clock and state.
class CEffect
{
public:
    enum EState : int32_t
    {
        STATE_STOPPED = 0,
        STATE_PLAYING = 1,
        STATE_HOLDING = 2,
        STATE_RELEASING = 3,
    };

    // hold: the shortest time between start and release.
    CEffect(int32_t uid, float hold) : m_uid(uid), m_hold(hold) {}
    virtual ~CEffect() = default;

    // Plays from the start; a stopping effect plays again.
    void Start();
    // Not immediate: released once the hold time has passed, else held
    // until it has. Immediate: stopped at once.
    void Stop(bool immediate);
    // 0 releases every component instance, 1 stops them at once.
    void Signal(int32_t signal);
    void SetTransform(const CMatrix4f& transform) { m_transform = transform; }
    void Update(float frameTime);

    int32_t GetUid() const { return m_uid; }
    int32_t GetState() const { return m_state; }
    float GetTime() const { return m_time; }
    float GetHold() const { return m_hold; }
    const CMatrix4f& GetTransform() const { return m_transform; }

private:
    int32_t m_uid;
    float m_hold;
    float m_time = 0.0f;
    int32_t m_state = STATE_STOPPED;
    CMatrix4f m_transform;
};
