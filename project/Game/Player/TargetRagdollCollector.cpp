/*
 * Shares a fixed set of slots among aimed-at animals and holds ragdoll requests for them. Offer
 * only fills or renews slots; Update makes the requests and gives them back once a slot's lifetime
 * has run out. Slots hold weak pointers, so they keep no animal alive.
 */
#include "Game/Player/TargetRagdollCollector.h"

#include "Game/AnimalBehaviour/AnimalCharacter.h"

bool CTargetRagdollCollector::IsLiving(const std::shared_ptr<CAnimalCharacter>& animal)
{
    return animal && animal->GetHealth() > 0.0f;
}

void CTargetRagdollCollector::Withdraw(SSlot& slot)
{
    // Only a living animal whose request was granted has one to withdraw.
    if (const std::shared_ptr<CAnimalCharacter> animal = slot.animal.lock(); IsLiving(animal) && slot.held)
        animal->WithdrawRagdollRequest(kRagdollReason);
    slot.held = false;
}

void CTargetRagdollCollector::Offer(const std::shared_ptr<CAnimalCharacter>& animal, float priority)
{
    if (!IsLiving(animal))
        return;
    // 1.
    for (SSlot& slot : m_slots)
        if (slot.animal.lock() == animal)
        {
            slot.lifetime = 1.0f;
            slot.priority = priority;
            return;
        }
    // 2.
    for (SSlot& slot : m_slots)
        if (!IsLiving(slot.animal.lock()))
        {
            // A slot whose animal has died or gone is reused without a withdrawal.
            slot = SSlot{animal, priority, false, 1.0f};
            return;
        }
    // 3.
    SSlot* weakest = &m_slots.front();
    for (SSlot& slot : m_slots)
        if (slot.priority > weakest->priority)
            weakest = &slot;
    // A tie keeps the present holder: an offer at 0.5 cannot displace a 0.5.
    if (priority >= weakest->priority)
        return;
    Withdraw(*weakest);
    *weakest = SSlot{animal, priority, false, 1.0f};
}

void CTargetRagdollCollector::Update(float dt)
{
    for (SSlot& slot : m_slots)
    {
        const std::shared_ptr<CAnimalCharacter> animal = slot.animal.lock();
        if (slot.lifetime > 0.0f)
        {
            slot.lifetime -= dt;
            // A refused request is repeated each update while the slot's lifetime lasts.
            if (!slot.held && IsLiving(animal))
                slot.held = animal->AcquireRagdollFor(kRagdollReason, kRequestValue);
            continue;
        }
        Withdraw(slot);
        slot.animal.reset();
        slot.priority = 1.0f;
    }
}

std::shared_ptr<CAnimalCharacter> CTargetRagdollCollector::GetAnimal(size_t slot) const
{
    if (slot >= kSlotCount)
        return nullptr;
    const std::shared_ptr<CAnimalCharacter> animal = m_slots[slot].animal.lock();
    return IsLiving(animal) ? animal : nullptr;
}
