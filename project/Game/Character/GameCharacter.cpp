#include "Game/Character/GameCharacter.h"

#include "Physics/PfxCharacterInstance.h"
#include "Physics/PfxCharacterProxy.h"

float CGameCharacter::GetVerticalVelocity() const
{
    CPfxCharacterInstance* physics = GetPhysicsInstance();
    return physics ? physics->GetProxy().GetLinearVelocity().y : 0.0f;
}

CVector3f CGameCharacter::GetLinearVelocity() const
{
    CPfxCharacterInstance* physics = GetPhysicsInstance();
    return physics ? physics->GetProxy().GetLinearVelocity() : CVector3f(0.0f, 0.0f, 0.0f);
}

int32_t CGameCharacter::GetContactState() const
{
    const CPfxCharacterInstance* physics = GetPhysicsInstance();
    return physics ? physics->GetSupport().supportedState : E_PFX_UNSUPPORTED;
}

bool CGameCharacter::DoAct(const NAnimationSystem::EventIdString& act)
{
    bool taken = false;
    for (size_t layer = 0; layer < kLayerCount; ++layer)
        taken = m_base.DoAct(layer, act) || taken;
    return taken;
}

void CGameCharacter::SetLayerState(size_t layer, const NAnimationSystem::StateIdString& state)
{
    (void)layer;
    m_base.SetLayerState(state);
}
