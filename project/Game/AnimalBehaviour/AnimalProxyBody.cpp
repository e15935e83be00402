// The capsule projectiles strike while an animal body has no ragdoll.
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/Animation/Constraints/RagdollSetup.h"
#include "Game/Animation/Skeleton.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

#include <cstring>

namespace
{
// Along the body's z axis at the spine's height; scaled with the animal.
constexpr float kProxyHeight = 1.0f;
constexpr float kProxyHalfLength = 0.45f;
constexpr float kProxyRadius = 0.3f;
// Keyframed bodies need a mass; it moves nothing.
constexpr float kProxyMass = 60.0f;
} // namespace

void CAnimalCharacter::CreateProxyBody()
{
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (m_proxyBody || !physics)
        return;
    const float s = m_scale > 0.0f ? m_scale : 1.0f;
    auto shape = NPlatform::CPhysicsShape::CreateCapsule({0.0f, kProxyHeight * s, -kProxyHalfLength * s},
                                                         {0.0f, kProxyHeight * s, kProxyHalfLength * s},
                                                         kProxyRadius * s);
    auto body = NPlatform::CPhysicsBody::Create(shape, kProxyMass, NPlatform::SPhysicsTransform(),
                                                NPlatform::EMotionType::Keyframed);
    if (!body)
        return;
    m_proxyBody = std::make_shared<CPfxRigidBody>(*physics, body, nullptr, false);
    m_proxyBody->SetSelf(m_proxyBody);
    // The ragdoll bodies' layer: bullets and characters meet it, but not the
    // body's own physics proxy, whose system group it shares.
    const CPfxCharacterInstance* proxy = GetPhysicsInstance();
    const uint32_t group = proxy ? proxy->GetCollisionFilterInfo() >> 16 : 0u;
    body->SetFilterWord(
        hkpCustomGroupFilter::CalcFilterInfo(NAnimationSystem::SRagdollSetup::kBodyFilterLayer, group));
    m_proxyBody->SetOwner(this);
    m_proxyInWorld = false;
    SyncProxyBody();
}

void CAnimalCharacter::ReleaseProxyBody()
{
    if (!m_proxyBody)
        return;
    m_proxyBody->SetOwner(nullptr);
    m_proxyBody->RemoveFromWorld();
    m_proxyBody.reset();
    m_proxyInWorld = false;
}

void CAnimalCharacter::SyncProxyBody()
{
    // The ragdoll's own bodies take the shots, and the organs lie behind them.
    const bool wanted = m_proxyBody && m_active && !GetBase().GetRagdollInstance();
    if (!m_proxyBody || wanted == m_proxyInWorld)
        return;
    m_proxyInWorld = wanted;
    if (!wanted)
    {
        m_proxyBody->RemoveFromWorld();
        return;
    }
    m_proxyBody->SetTransform(GetWorldMatrix());
    m_proxyBody->AddToWorld();
}

void CAnimalCharacter::FollowProxyBody()
{
    // A ragdoll can also go without the body hearing of it (a failed switch).
    SyncProxyBody();
    if (m_proxyInWorld)
        m_proxyBody->SetTransform(GetWorldMatrix());
}

bool CAnimalCharacter::IsProxyBody(const NPlatform::CPhysicsObject* body) const
{
    return body && m_proxyBody && m_proxyBody->GetRigidBody().get() == body;
}

void CAnimalCharacter::CharacterPostUpdate(float dt)
{
    (void)dt;
    FollowProxyBody();
    if (m_initialised && m_active)
        UpdatePostFrame();
}

bool CAnimalCharacter::GetBonePosition(const char* bone, CVector3f& position) const
{
    const auto& skeleton = GetBase().GetSkeleton();
    const int index = skeleton ? skeleton->FindBoneIndex(bone) : -1;
    if (index >= 0)
    {
        position = GetBase().GetBoneWorldTransform(index).GetTranslation();
        return true;
    }
    if (!m_proxyBody || std::strcmp(bone, kProxyBoneName) != 0)
        return false;
    const float s = m_scale > 0.0f ? m_scale : 1.0f;
    position = CVector3f::TransformCoord(CVector3f(0.0f, kProxyHeight * s, 0.0f), GetWorldMatrix());
    return true;
}
