#pragma once
#include <memory>

class CWeapon;

// What a character carries. It grows with the inventory's slots; so far it
// knows the weapon in use.
class CInventory
{
public:
    // Null while no weapon is in use.
    CWeapon* GetActiveWeapon() const { return m_activeWeapon.get(); }
    void SetActiveWeapon(std::shared_ptr<CWeapon> weapon) { m_activeWeapon = std::move(weapon); }

private:
    std::shared_ptr<CWeapon> m_activeWeapon;
};
