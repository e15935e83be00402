#pragma once
#include "Base/AppSystem.h"
#include "Game/Player/PlayerSkills.h"

#include <cstdint>
#include <memory>

class CGameCharacter;
class CGameObject;
class CMatrix4f;
class CSaveContainer;
namespace Input
{
class CInputActionMap;
}

// The local player. It grows with the player system; so far it holds its
// character, its action map, the control flag and the save record the world
// writes with the global state. The character's state that the HUD reads
// answers neutrally until the player system lands.
class CPlayer : public CSingle<CPlayer>
{
public:
    // Empty until the player has a character in the world.
    std::shared_ptr<CGameObject> GetCharacter() const { return m_character.lock(); }
    void SetCharacter(const std::shared_ptr<CGameObject>& character) { m_character = character; }

    // The player's animated body; null until it has one.
    CGameCharacter* GetGameCharacter() const { return m_gameCharacter; }
    void SetGameCharacter(CGameCharacter* character) { m_gameCharacter = character; }

    // True disables the player's control.
    virtual void SetEnabled(bool disabled) { m_disabled = disabled; }
    bool IsDisabled() const { return m_disabled; }
    // Places the player's character (the view 2 m above the point while it
    // has none); the flag and the full-body state are the animated body's to use.
    virtual void Teleport(const CMatrix4f& transform, int32_t flag, const char* state);
    virtual void Update() {}

    // 0 the controller of the character's state, 1 the trophy camera's,
    // any other none.
    int32_t GetControllerMode() const { return m_controllerMode; }
    void SetControllerMode(int32_t mode) { m_controllerMode = mode; }

    // The player's own record of a saved game.
    virtual void Save(CSaveContainer& container) const { (void)container; }

    // Null until the player's input is bound.
    Input::CInputActionMap* GetActionMap() const { return m_actionMap; }
    void SetActionMap(Input::CInputActionMap* actionMap) { m_actionMap = actionMap; }
    bool IsControlEnabled() const { return m_controlEnabled; }
    void SetControlEnabled(bool enabled) { m_controlEnabled = enabled; }

    // The character's state; a player without a character is not alive.
    virtual float GetCharacterHealth() const { return GetCharacter() ? 1.0f : 0.0f; }
    virtual bool IsCharacterAiming() const { return false; }
    virtual bool IsCharacterReloading() const { return false; }
    // Takes the character out of the world and the target system, or puts
    // it back.
    virtual void SetCharacterActive(bool active) { (void)active; }
    virtual void HideCharacterModel() {}

    CPlayerSkills& GetSkills() { return m_skills; }
    const CPlayerSkills& GetSkills() const { return m_skills; }

private:
    CPlayerSkills m_skills;
    std::weak_ptr<CGameObject> m_character;
    CGameCharacter* m_gameCharacter = nullptr;
    bool m_disabled = false;
    Input::CInputActionMap* m_actionMap = nullptr;
    bool m_controlEnabled = true;
    int32_t m_controllerMode = 0;
};
