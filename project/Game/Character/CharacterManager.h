#pragma once
#include "Base/AppSystem.h"
#include "Game/Character/CharacterManagerBase.h"

// Owns the characters and their per-frame update.
class CCharacterManager : public NCharacterSystem::CCharacterManagerBase, public CSingle<CCharacterManager>
{
public:
    CCharacterManager() = default;
    // Takes the animation state and condition classes out of the registry.
    ~CCharacterManager() override;
    CCharacterManager(const CCharacterManager&) = delete;
    CCharacterManager& operator=(const CCharacterManager&) = delete;

    const char* GetName() const override { return "CCharacterManager"; }
    // The base types and the range, then the game's animation state and
    // condition classes.
    bool InitializeSystem(const CPropertyContainer* settings) override;

    static void RegisterAnimationStates();
    static void UnregisterAnimationStates();
    static void RegisterAnimationConditions();
    static void UnregisterAnimationConditions();
};
