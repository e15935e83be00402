#pragma once
#include "Base/AppSystem.h"

#include <memory>

class CGameObject;
class CSaveContainer;

// The local player. It grows with the player system; so far it holds its
// character and the save record the world writes with the global state.
class CPlayer : public CSingle<CPlayer>
{
public:
    // Empty until the player has a character in the world.
    std::shared_ptr<CGameObject> GetCharacter() const { return m_character.lock(); }
    void SetCharacter(const std::shared_ptr<CGameObject>& character) { m_character = character; }

    // The player's own record of a saved game.
    virtual void Save(CSaveContainer& container) const { (void)container; }

private:
    std::weak_ptr<CGameObject> m_character;
};
