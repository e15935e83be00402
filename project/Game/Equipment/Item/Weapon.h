#pragma once
#include "Game/Equipment/Item/Item.h"

#include <map>
#include <memory>
#include <string>

namespace NCharacterSystem
{
class ICharacterAnimationSource;
}

// A gun or bow; its behaviour grows with the weapon classes.
class CWeapon : public CItem
{
    GAMEOBJECT_IDENTITY("CWeapon", "CWeapon", CItem)
    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override
    {
        (void)settings;
        SetItemIndex(itemIndex);
    }
    CWeapon() { SetConsumable(true); }
    // Loaded rounds are the weapon's own; the table count is not drawn on here.
    bool Consume(int32_t amount) override
    {
        (void)amount;
        return false;
    }
    bool IsWeapon() const override { return true; }
    int32_t GetObjectCategory() const override { return 10; }

    // The weapon's parameter table ("requires_pumping", the reload loop
    // times); a name the table lacks reads as the fallback.
    float GetParameter(const std::string& name, float fallback) const
    {
        const auto found = m_parameters.find(name);
        return found == m_parameters.end() ? fallback : found->second;
    }
    void SetParameter(const std::string& name, float value) { m_parameters[name] = value; }

    // Set by "start_aimpose_reload", cleared by "start_wieldpose_reload".
    bool IsAimPoseReload() const { return m_aimPoseReload; }
    void SetAimPoseReload(bool aimPose) { m_aimPoseReload = aimPose; }
    // Rounds still to be loaded in the current reload.
    int32_t GetRoundsToLoad() const { return m_roundsToLoad; }
    void SetRoundsToLoad(int32_t rounds) { m_roundsToLoad = rounds; }

    // The weapon's own animation control; null without one.
    NCharacterSystem::ICharacterAnimationSource* GetAnimationSource() const { return m_animation; }
    void SetAnimationSource(NCharacterSystem::ICharacterAnimationSource* animation)
    {
        m_animation = animation;
    }

    // The magazine's counters, all 0 once the weapon is unloaded.
    struct SRoundCounters
    {
        int32_t loaded = 0;
        int32_t shotsSinceReload = 0;
        int32_t loadedThisReload = 0;
        int32_t shown = 0;
        int32_t reloadCycles = 0;
    };
    SRoundCounters& Rounds() { return m_rounds; }
    const SRoundCounters& GetRounds() const { return m_rounds; }
    void Unload() { m_rounds = {}; }

    // The mounted scope; null without one.
    const std::shared_ptr<CItem>& GetScope() const { return m_scope; }
    void AttachScope(const std::shared_ptr<CItem>& scope) { m_scope = scope; }
    void DetachScope() { m_scope.reset(); }

    // A reload in progress ends at once.
    void FinishReload(int32_t mode)
    {
        (void)mode;
        m_roundsToLoad = 0;
    }
    // The weapon's own state machine; the state last set, for the weapon's
    // rule system to take up.
    void SetAnimationState(const std::string& state) { m_animationState = state; }
    const std::string& GetAnimationState() const { return m_animationState; }
    // The loaded rounds' models; with no models of their own nothing to build.
    void BuildAttachedAmmunition() {}
    // The second model (the weapon's other half); null without one.
    CItemModelInstance* GetSecondModel() const { return nullptr; }

private:
    std::map<std::string, float> m_parameters;
    std::shared_ptr<CItem> m_scope;
    std::string m_animationState;
    SRoundCounters m_rounds;
    NCharacterSystem::ICharacterAnimationSource* m_animation = nullptr;
    int32_t m_roundsToLoad = 0;
    bool m_aimPoseReload = false;
};
