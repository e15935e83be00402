/*
 * Polls the player's character once a frame and sends an event for each difference from the
 * remembered state. SetProperties binds the event handles by key, and the first Update only
 * records a baseline to compare with. Later updates send changes and both matrices, then serve the
 * requests that other code raised through Request since the last frame.
 */
#include "Game/Player/PlayerSettings.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Player/Player.h"
#include "Graphics/CameraManager.h"

// The order is fixed: a key's position is the handle index that EHandle names and Send uses.
const std::array<uint32_t, CPlayerSettings::kHandleCount> CPlayerSettings::kHandleKeys = {
    0xA80F0EFD, 0x358235DF, 0x2A5A7683, 0x31772E59, 0x89F1E364, 0x31C34687, 0x7C12F6EB, 0xC36752B8,
    0xB2A58FCB, 0xB4C81525, 0x0F83DADC, 0x976A8F7D, 0x3BBE1BDA, 0x7AC07A62, 0x3E1ECD52, 0x2C2D8F7A,
    0x07E8A5C3, 0x2C5A16C5, 0x53BD8C2E, 0x541D1499, 0x521AE6E5, 0x6CFDC419, 0x142D12F1, 0x07A9DCD1,
    0xD76D3D87, 0x11140755, 0xF453F50A, 0x0A7814DA, 0xF2D5543D, 0xBE635852, 0xF453CD46, 0x960CDA30,
};

namespace
{
// Prefers the human character and falls back to the game character if that is a CCharacter; null
// when the manager, the player or a fitting character is absent.
CCharacter* PlayerCharacter()
{
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    const CPlayer* player = characters ? characters->GetPlayer().get() : nullptr;
    if (!player)
        return nullptr;
    if (CCharacter* human = player->GetHumanCharacter())
        return human;
    return dynamic_cast<CCharacter*>(player->GetGameCharacter());
}
} // namespace

void CPlayerSettings::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    for (size_t index = 0; index < kHandleCount; ++index)
    {
        const bool matrix = index == E_PLAYER_MATRIX || index == E_CAMERA_MATRIX;
        CSendEvent::Load(m_handles[index], kHandleKeys[index], matrix ? "CMatrix4f*" : "", node);
    }
    node.GetMatrix(MakeKeyFromString("world"), m_world);
}

bool CPlayerSettings::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

CPlayerSettings::SPlayerState CPlayerSettings::ReadState(const CCharacter& character)
{
    SPlayerState state;
    state.dead = character.IsDead();
    state.health = character.GetHealth();
    state.aiming = character.IsAiming();
    state.crouched = character.GetStance(true) == 1;
    return state;
}

bool CPlayerSettings::Update(float dt)
{
    (void)dt;
    CCharacter* character = PlayerCharacter();
    if (!m_initialised)
    {
        if (character)
            m_state = ReadState(*character);
        // Requests raised before this first call are dropped.
        m_requests.fill(false);
        m_world = CMatrix4f();
        m_initialised = true;
        return true;
    }
    // Pending requests stay raised while there is no character and are served once one is back.
    if (!character)
        return true;
    const SPlayerState now = ReadState(*character);
    if (now.dead != m_state.dead)
        Send(now.dead ? E_DIED : E_REVIVED);
    m_state.dead = now.dead;

    CMatrix4f playerMatrix;
    character->GetTransform(playerMatrix);
    // The event data points to a local matrix, so a receiver must not keep the pointer beyond this
    // update.
    Send(E_PLAYER_MATRIX, &playerMatrix);
    CMatrix4f cameraMatrix;
    if (const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        cameraMatrix = cameras->GetActiveCamera().world;
    Send(E_CAMERA_MATRIX, &cameraMatrix);

    // An exact comparison, so even the smallest change in health sends an event. The new value is
    // remembered afterwards, which keeps one change from being reported again.
    if (now.health != m_state.health)
    {
        Send(now.health < m_state.health ? E_HEALTH_DOWN : E_HEALTH_UP);
        m_state.health = now.health;
    }
    if (now.aiming != m_state.aiming)
        Send(now.aiming ? E_AIM_START : E_AIM_STOP);
    m_state.aiming = now.aiming;
    if (m_requests[E_FLAG_A])
    {
        // Cleared before sending, so a request raised again during the send is kept for the next
        // frame.
        m_requests[E_FLAG_A] = false;
        Send(E_REQUEST_A);
    }
    if (now.crouched != m_state.crouched)
        Send(now.crouched ? E_CROUCH_START : E_CROUCH_STOP);
    m_state.crouched = now.crouched;
    m_transient.fill(false);
    if (m_requests[E_FLAG_B])
    {
        m_requests[E_FLAG_B] = false;
        Send(E_REQUEST_B);
    }
    // This event needs both flags; one alone stays raised until the other joins it.
    if (m_requests[E_FLAG_C] && m_requests[E_FLAG_D])
    {
        m_requests[E_FLAG_C] = false;
        m_requests[E_FLAG_D] = false;
        Send(E_REQUEST_CD);
    }
    return true;
}
