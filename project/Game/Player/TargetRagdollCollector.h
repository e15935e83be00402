#pragma once
#include <array>
#include <cstdint>
#include <memory>

class CAnimalCharacter;

// Gives the living animals the player aims at a ragdoll before the shot, so
// that a hit strikes the ragdoll's bodies; an animal keeps it for about a
// second after the aim leaves it.
class CTargetRagdollCollector
{
public:
    static constexpr size_t kSlotCount = 15;
    // The reason bit of the ragdoll requests, and the pool's request value.
    static constexpr uint32_t kRagdollReason = 8;
    static constexpr int32_t kRequestValue = 243;

    // Priority 0 is the aim's own; a larger value gives way first.
    void Offer(const std::shared_ptr<CAnimalCharacter>& animal, float priority);
    void Update(float dt);

    // The animal of a slot while it lives; empty otherwise.
    std::shared_ptr<CAnimalCharacter> GetAnimal(size_t slot) const;
    bool IsHeld(size_t slot) const { return slot < kSlotCount && m_slots[slot].held; }

private:
    struct SSlot
    {
        std::weak_ptr<CAnimalCharacter> animal;
        float priority = 1.0f;
        bool held = false;
        float lifetime = 1.0f;
    };
    static bool IsLiving(const std::shared_ptr<CAnimalCharacter>& animal);
    static void Withdraw(SSlot& slot);

    std::array<SSlot, kSlotCount> m_slots;
};
