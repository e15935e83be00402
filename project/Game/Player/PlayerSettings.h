#pragma once
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

#include <array>
#include <cstdint>

class CCharacter;

// A world object that watches the player and turns changes of its state
// into the events its properties name, for scenarios and missions: death
// and revival, health going down or up, aiming, crouching, the player's and
// the camera's matrices every frame, and requests other code raises.
class CPlayerSettings : public CGameObject
{
    GAMEOBJECT_IDENTITY("CPlayerSettings", "CPlayerSettings", CGameObject)

public:
    static constexpr size_t kHandleCount = 32;
    // The properties' keys; their names are not known.
    static const std::array<uint32_t, kHandleCount> kHandleKeys;
    enum EHandle : size_t
    {
        E_DIED = 0,
        E_REVIVED = 1,
        E_HEALTH_DOWN = 3,
        E_HEALTH_UP = 4,
        E_AIM_START = 8,
        E_AIM_STOP = 9,
        E_REQUEST_A = 10,
        E_CROUCH_START = 12,
        E_CROUCH_STOP = 13,
        E_REQUEST_B = 18,
        E_REQUEST_CD = 27,
        E_PLAYER_MATRIX = 28,
        E_CAMERA_MATRIX = 29,
    };
    enum ERequest : size_t
    {
        E_FLAG_A = 0,
        E_FLAG_B = 1,
        E_FLAG_C = 2,
        E_FLAG_D = 3,
    };

    CPlayerSettings() = default;
    CPlayerSettings(const CPlayerSettings&) = delete;
    CPlayerSettings& operator=(const CPlayerSettings&) = delete;

    // The 32 handles by key, matrices 28 and 29 tagged "CMatrix4f*", and
    // the object's "world".
    void SetProperties(const CPropertyContainer& node) override;
    // Silent on the first call, which only remembers the player's state.
    bool Update(float dt) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }

    void Request(ERequest flag) { m_requests[flag] = true; }
    bool IsRequested(ERequest flag) const { return m_requests[flag]; }
    bool IsInitialised() const { return m_initialised; }
    const CSendEvent& GetHandle(size_t index) const { return m_handles[index]; }

private:
    struct SPlayerState
    {
        bool dead = false;
        float health = 0.0f;
        bool aiming = false;
        bool crouched = false;
    };
    static SPlayerState ReadState(const CCharacter& character);
    void Send(size_t index, void* data = nullptr) const { m_handles[index].Send(data); }

    std::array<CSendEvent, kHandleCount> m_handles;
    CMatrix4f m_world;
    bool m_initialised = false;
    SPlayerState m_state;
    std::array<bool, 4> m_requests{};
    std::array<bool, 2> m_transient{};
};
