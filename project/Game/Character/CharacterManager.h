#pragma once
#include "Base/AppSystem.h"
#include "Game/Animation/StateMachineIds.h"
#include "Game/Character/CharacterManagerBase.h"

#include <cstdint>
#include <memory>

class CMatrix4f;

namespace NCharacterSystem
{
class CCharacterManagerPrePhysicsUpdateCallbackObject;
class CCharacterUpdateGameObject;
} // namespace NCharacterSystem

// Owns the characters and their per-frame update.
class CCharacterManager : public NCharacterSystem::CCharacterManagerBase, public CSingle<CCharacterManager>
{
public:
    // The colour of damaged objects' highlight, 0xAARRGGBB.
    static constexpr uint32_t kDefaultHighlightColour = 0xFFFF4020u;

    CCharacterManager();
    uint32_t GetHighlightColour() const { return m_highlightColour; }
    // Takes the animation state and condition classes out of the registry.
    ~CCharacterManager() override;
    CCharacterManager(const CCharacterManager&) = delete;
    CCharacterManager& operator=(const CCharacterManager&) = delete;

    const char* GetName() const override { return "CCharacterManager"; }
    // The base types and the range, then the game's animation state and
    // condition classes.
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // Places the player's character at the transform; a null state stands
    // for the standing idle state. Nothing without a player.
    virtual void TeleportPlayer(const CMatrix4f& transform, int32_t flag,
                                const NAnimationSystem::StateIdString* state);

    // The object that steps the characters from the world's update list.
    const std::shared_ptr<NCharacterSystem::CCharacterUpdateGameObject>& GetUpdateObject() const
    {
        return m_update;
    }

    static void RegisterAnimationStates();
    static void UnregisterAnimationStates();
    static void RegisterAnimationConditions();
    static void UnregisterAnimationConditions();

private:
    std::shared_ptr<NCharacterSystem::CCharacterUpdateGameObject> m_update;
    std::unique_ptr<NCharacterSystem::CCharacterManagerPrePhysicsUpdateCallbackObject> m_prePhysics;
    bool m_prePhysicsRegistered = false;
    uint32_t m_highlightColour = kDefaultHighlightColour;
};
