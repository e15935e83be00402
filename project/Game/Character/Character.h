#pragma once
#include "Base/Vector.h"
#include "Game/Animation/StateMachineIds.h"
#include "Game/Character/GameCharacter.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

class CInventory;

// A character the player or the AI plays as a person, with health.
class CCharacter : public CGameCharacter
{
    RTTI_CLASS_IDENTITY("CCharacter", CGameCharacter)

public:
    CCharacter() = default;

    // The component's step, while enabled and the game runs.
    void UpdatePhase(int32_t phase, float dt) override;
    bool IsPlayer() const override { return true; }

    // Above 0 alive.
    float GetHealth() const { return m_health; }
    void SetHealth(float health) { m_health = health; }
    bool IsAlive() const { return m_health > 0.0f; }

    // Per second; 0 keeps a hit indication.
    float GetHitIndicationFadeRate() const { return m_hitIndicationFadeRate; }
    void SetHitIndicationFadeRate(float rate) { m_hitIndicationFadeRate = rate; }

    int32_t GetFaction() const { return m_faction; }
    void SetFaction(int32_t faction) { m_faction = faction; }
    // The name and its lookup3 hash, which triggers filter by.
    const std::string& GetCharacterName() const { return m_name; }
    uint32_t GetNameHash() const { return m_nameHash; }
    void SetCharacterName(const std::string& name);

    // Null while the character carries nothing.
    CInventory* GetInventory() const { return m_inventory.get(); }
    void SetInventory(std::shared_ptr<CInventory> inventory) { m_inventory = std::move(inventory); }

    // What the carried items read and write: the timer since the last equip,
    // the two carry flags, the wield value (the inventory's current public
    // slot) and the noise the animals' threat sense reads (at most 1).
    float GetItemTimer() const { return m_itemTimer; }
    void SetItemTimer(float seconds) { m_itemTimer = seconds; }
    bool GetCarryFlag(size_t index) const { return m_carryFlags[index]; }
    void SetCarryFlag(size_t index, bool on) { m_carryFlags[index] = on; }
    void ClearCarryFlags() { m_carryFlags[0] = m_carryFlags[1] = false; }
    int32_t GetWieldValue() const { return m_wieldValue; }
    void SetWieldValue(int32_t value) { m_wieldValue = value; }
    float GetNoise() const { return m_noise; }
    void AddNoise(float amount);
    void SetNoise(float noise) { m_noise = noise; }

    // Clears the carry flags, records the slot as the inventory's selected
    // one and equips it. Nothing without an inventory.
    void SelectItemSlot(int32_t publicSlot);
    // Asks the layers to unwield; when one takes it the first equipped item
    // is put away.
    bool CanUnwield();

    // 0 at creation and after every step with ground contact.
    float GetFallValue() const { return m_fallValue; }
    void SetFallValue(float value) { m_fallValue = value; }
    // The player's threshold is the largest float: it never stumbles.
    float GetStumbleAccumulator() const { return m_stumbleAccumulator; }
    void SetStumbleAccumulator(float value) { m_stumbleAccumulator = value; }
    float GetStumbleThreshold() const { return m_stumbleThreshold; }
    void SetStumbleThreshold(float value) { m_stumbleThreshold = value; }
    // Zero until the character is first hit.
    const CVector3f& GetLastHitDirection() const { return m_lastHitDirection; }
    const NAnimationSystem::RagdollRBGroupIdString& GetLastHitBodyGroup() const { return m_lastHitBodyGroup; }
    void SetLastHit(const CVector3f& direction, const NAnimationSystem::RagdollRBGroupIdString& group)
    {
        m_lastHitDirection = direction;
        m_lastHitBodyGroup = group;
    }
    // The local player's character, and whether its aim assistance holds a
    // target and is not suspended.
    bool IsLocalPlayer() const { return m_localPlayer; }
    void SetLocalPlayer(bool local) { m_localPlayer = local; }
    bool IsAimAssistHolding() const { return m_aimAssistHolding; }
    void SetAimAssistHolding(bool holding) { m_aimAssistHolding = holding; }

private:
    float m_health = 100.0f;
    float m_hitIndicationFadeRate = 0.0f;
    std::shared_ptr<CInventory> m_inventory;
    float m_fallValue = 0.0f;
    float m_stumbleAccumulator = 0.0f;
    float m_stumbleThreshold = std::numeric_limits<float>::max();
    CVector3f m_lastHitDirection{0.0f, 0.0f, 0.0f};
    NAnimationSystem::RagdollRBGroupIdString m_lastHitBodyGroup;
    float m_itemTimer = 0.0f;
    bool m_carryFlags[2] = {false, false};
    int32_t m_wieldValue = 0;
    float m_noise = 0.0f;
    bool m_localPlayer = false;
    bool m_aimAssistHolding = false;
    int32_t m_faction = 0;
    std::string m_name;
    uint32_t m_nameHash = 0;
};
