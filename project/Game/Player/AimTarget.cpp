/*
 * Offers a placed point to the target system as something to aim at. SetTransform keeps the aim
 * point equal to the matrix's translation, PostLoad creates and adds the record that is given the
 * point's address, and the destructor withdraws it.
 */
#include "Game/Player/AimTarget.h"

#include "Base/PropertyContainer.h"
#include "Game/World/TargetSystem.h"

CAimTarget::CAimTarget() = default;

CAimTarget::~CAimTarget()
{
    // There is no record before PostLoad has run, and the target system may not exist.
    if (m_target)
        if (CTargetSystem* targets = CTargetSystem::GetInstance())
            targets->RemoveTarget(m_target.get());
}

void CAimTarget::SetProperties(const CPropertyContainer& node)
{
    CMatrix4f world;
    if (node.GetMatrix(CPropertyContainer::MakeKey("world"), world))
        SetTransform(world);
}

void CAimTarget::PostLoad()
{
    CGameObject::PostLoad();
    if (m_target)
        return;
    // The point stands for its parent; a point placed on its own stands for itself.
    std::shared_ptr<CGameObject> owner = GetParent();
    if (!owner)
        owner = GetSelfPointer();
    m_target = std::make_unique<STarget>(owner, STarget::E_PLAIN, &m_aimPoint);
    if (CTargetSystem* targets = CTargetSystem::GetInstance())
        targets->AddTarget(m_target.get());
}

void CAimTarget::SetTransform(const CMatrix4f& matrix)
{
    m_world = matrix;
    m_aimPoint = matrix.GetTranslation();
}

bool CAimTarget::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}
