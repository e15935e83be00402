#pragma once
#include "Base/AppSystem.h"

// Owns the characters and their per-frame update.
class CCharacterManager : public IAppSystem, public CSingle<CCharacterManager>
{
public:
    CCharacterManager() = default;
    // Takes the animation state and condition classes out of the registry.
    ~CCharacterManager() override;
    CCharacterManager(const CCharacterManager&) = delete;
    CCharacterManager& operator=(const CCharacterManager&) = delete;

    const char* GetName() const override { return "CCharacterManager"; }
    // Makes the animation state and condition classes known to the registry.
    bool InitializeSystem(const CPropertyContainer* settings) override;

    static void RegisterAnimationStates();
    static void UnregisterAnimationStates();
    static void RegisterAnimationConditions();
    static void UnregisterAnimationConditions();
};
