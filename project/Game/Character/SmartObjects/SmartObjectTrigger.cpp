/*
 * Holds a box phantom around a smart object and offers the object's actions to characters inside
 * it. SetProperties builds the actions from child nodes and sizes the box, Place moves it with the
 * object, and the phantom's enter and stay callbacks lead to Offer. Without a physics system there
 * is no phantom, and placing, enabling and polling do nothing.
 */
#include "Game/Character/SmartObjects/SmartObjectTrigger.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/ContextActionFactory.h"
#include "Game/Character/SmartObjects/SmartObject.h"
#include "Game/Character/SmartObjects/SmartObjectAction.h"
#include "Game/World/GameObject.h"
#include "Physics/PhysicsSystem.h"

CSmartObjectTrigger::CSmartObjectTrigger(CSmartObject& owner) : m_owner(owner)
{
    if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
    {
        m_phantomInstance =
            MakePfxInstance<CPfxPhantomInstance>(*physics, CPfxPhantomInstance::kSmartObjectFilterInfo);
        m_phantomInstance->SetOwner(&owner);
    }
    SetPhantom(m_phantomInstance.get());
    SetReportStays(true);
}

CSmartObjectTrigger::~CSmartObjectTrigger()
{
    // The observer lets go of the phantom first, so no callback should reach a trigger that is
    // being destroyed.
    SetPhantom(nullptr);
    for (const std::shared_ptr<CSmartObjectAction>& action : m_actions)
        action->SetInterrupted(true);
    if (m_phantomInstance)
        m_phantomInstance->RemoveFromWorld();
}

void CSmartObjectTrigger::HandleEvent(CEventChannel* channel, void* data)
{
    (void)channel;
    (void)data;
}

void CSmartObjectTrigger::Activate()
{
    SetPhantom(m_phantomInstance.get());
    SetEnabled(true);
}

void CSmartObjectTrigger::SetProperties(const CPropertyContainer& node)
{
    const uint32_t classKey = CPropertyContainer::MakeKey("_class");
    NCharacterSystem::CContextActionFactory* factory = NCharacterSystem::CContextActionFactory::GetInstance();
    for (auto it = node.FirstChild(); it != node.End(); it = node.NextChild(it))
    {
        const CPropertyContainer& child = node.ChildAt(it);
        std::string className;
        if (!factory || !child.GetString(classKey, className))
            continue;
        // The factory can also make context actions of other classes; the cast turns those into
        // null and they are skipped.
        auto action = std::dynamic_pointer_cast<CSmartObjectAction>(
            factory->CreateAction(MakeKeyFromString(className)));
        if (!action)
            continue;
        action->Load(child);
        // The self pointer must be set before this call, or the actions get no owner.
        action->SetOwner(m_self.lock());
        // Appended to the list, so a second call adds to the earlier actions.
        m_actions.push_back(std::move(action));
    }
    node.GetMatrix(CPropertyContainer::MakeKey("local"), m_local);
    // Used when the node has no extents: a box two units long on each side.
    CVector3f halfExtents(1.0f, 1.0f, 1.0f);
    node.GetVec3(kHalfExtentsKey, halfExtents);
    if (m_phantomInstance)
        m_phantomInstance->SetBoxHalfExtents(halfExtents.x, halfExtents.y, halfExtents.z);
}

bool CSmartObjectTrigger::Poll() { return m_phantomInstance && PollEnvironment(); }

void CSmartObjectTrigger::SetEnabled(bool enabled)
{
    if (!m_phantomInstance)
        return;
    if (enabled)
        m_phantomInstance->AddToWorld();
    else
    {
        m_phantomInstance->RemoveFromWorld();
        Reset();
    }
}

void CSmartObjectTrigger::Place(const CMatrix4f& placement)
{
    // The local matrix comes first, so its offset turns and moves with the owner.
    if (m_phantomInstance)
        m_phantomInstance->SetTransform(m_local * placement);
}

void CSmartObjectTrigger::DebugDraw() const
{
    if (m_phantomInstance)
        m_phantomInstance->DebugDraw(true, false);
}

bool CSmartObjectTrigger::Accept(IPfxGameObject* object)
{
    // A null object or one of another class gives null here and is refused.
    const auto* gameObject = dynamic_cast<const CGameObject*>(object);
    return gameObject && gameObject->IsKindOf(NCharacterSystem::CCharacterBase::StaticClassId());
}

void CSmartObjectTrigger::OnPollRequested() { m_owner.RequestUpdate(); }

void CSmartObjectTrigger::Offer(IPfxGameObject* object) const
{
    const auto* gameObject = dynamic_cast<const CGameObject*>(object);
    NCharacterSystem::CCharacterBase* character = gameObject ? gameObject->GetCharacterBase() : nullptr;
    if (!character)
        return;
    // Each character gets the same shared action objects, without a call to IsAvailable here.
    for (const std::shared_ptr<CSmartObjectAction>& action : m_actions)
        character->OfferContextAction(action);
}
