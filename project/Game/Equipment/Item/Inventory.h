#pragma once
#include "Game/Equipment/Item/ItemInventory.h"
#include "Game/World/GameObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CCharacter;
class CItem;
class CTervokMate;
class CWeapon;

// What the player's character carries: nine slots (the GPS device, two
// weapons, two pieces of equipment, binoculars, two scopes, large
// equipment), the objects of every carried item, the ammunition loaded into
// each weapon, the counted camps and first-aid kits and the GPS add-ons. The
// item manager fills it entry by entry; the character selects its public
// slots 0..6 (6 is internal slot 8). Main thread only.
class CInventory : public CGameObject, public IItemInventory
{
public:
    // An id of its own, but the empty name of CGameObject.
    RTTI_CLASS_IDENTITY("CInventory", CGameObject)

    static constexpr int32_t kSlotCount = 9;
    static constexpr int32_t kTervokMateSlot = 0;
    static constexpr int32_t kWeaponAttachPoint = 9;

    // owner: the character that carries the items; null for none.
    explicit CInventory(CCharacter* owner = nullptr);
    ~CInventory() override;
    CInventory(const CInventory&) = delete;
    CInventory& operator=(const CInventory&) = delete;

    // Public 1..5 are internal 1..5, 6 is 8, anything else 0.
    static int32_t SlotFromEquipIndex(int32_t publicSlot);

    // Game-object operations. Update steps the slot items, then takes a
    // used-up item out (StepHeldItems, then RemoveUsedUp); a carrying
    // character does both in its own frame instead.
    void PostLoad() override;
    bool Update(float dt) override;
    void PostUpdate(float dt) override;
    void SetAlpha(float alpha) override;

    // The GPS device from "settings\tervokmate.bin", into slot 0.
    void CreateTervokMate();
    // The same from a parsed settings file.
    void CreateTervokMate(const CPropertyContainer& settings);
    void EquipSlot(int32_t publicSlot);
    void UnequipSlot(int32_t publicSlot);
    void UnequipAll(bool resetPose);
    void SetItemsVisible(bool visible);
    CWeapon* GetActiveWeapon() const;
    CItem* GetFirstEquippedItem() const;
    bool CanSelectSlot(int32_t internalSlot) const;
    int32_t CountSameItems(const CItem* item) const;
    int32_t GetWeaponAmmoCount(int32_t weapon) const;
    int32_t SumCampCounts() const;
    int32_t SumFirstAidKitCounts() const;
    void UseCamp();
    void UseFirstAidKit();
    void RefreshModels();
    void ReselectCurrentSlot();
    void ProcessPendingRemoval();
    // Every slot item's held-item step, once a frame.
    void StepHeldItems(float dt);
    // The used-up item, when one is marked, leaves its slot; one in use
    // stays until it is put away.
    void RemoveUsedUp();

    // What the item manager asks while it places the table.
    void ReleaseAll() override;
    void ReequipAfterSort() override;
    void SetCampCarried(int32_t entryIndex, bool carried) override;
    void SetFirstAidCarried(int32_t entryIndex, bool carried) override;
    void PlaceObject(int32_t entryIndex, int32_t slot) override;
    void PlaceAmmunition(int32_t entryIndex, int32_t slot) override;
    void PlaceAddOn(int32_t entryIndex, int32_t slot) override;
    void AddItemObject(const std::shared_ptr<CItem>& item) override;
    void AddAmmunition(int32_t entryIndex) override;
    void AddAddOn(int32_t minigameId, int32_t entryIndex) override;
    void MarkForRemoval(int32_t entryIndex) override;
    void FinishPlacement() override;

    // Puts the item into an internal slot: it follows the owner from now on.
    void PutIntoSlot(int32_t internalSlot, const std::shared_ptr<CItem>& item);
    CItem* GetSlotItem(int32_t internalSlot) const;
    CTervokMate* GetTervokMate() const;
    bool IsSlotEnabled(int32_t internalSlot) const { return m_slotEnabled[size_t(internalSlot)]; }
    void SetSlotEnabled(int32_t internalSlot, bool on) { m_slotEnabled[size_t(internalSlot)] = on; }

    int32_t GetPendingRemoval() const { return m_pendingRemoval; }
    int32_t GetWeaponAmmo(int32_t weapon) const { return m_weaponAmmo[size_t(weapon)]; }
    int32_t GetCurrentSlot() const { return m_currentSlot; }
    // A stand the character climbs takes the carried item out of his hands.
    void SetCurrentSlot(int32_t publicSlot) { m_currentSlot = publicSlot; }
    int32_t GetSelectedSlot() const { return m_selectedSlot; }
    // Both copies of the selected slot.
    void SetSelectedSlot(int32_t publicSlot)
    {
        m_selectedSlot = publicSlot;
        m_selectedSlotCopy = publicSlot;
    }
    // The slot asked for next; the character's unwield clears it alone.
    int32_t GetRequestedSlot() const { return m_selectedSlotCopy; }
    void SetRequestedSlot(int32_t publicSlot) { m_selectedSlotCopy = publicSlot; }
    const std::vector<std::shared_ptr<CItem>>& GetItems() const { return m_items; }
    const std::vector<int32_t>& GetAmmunition() const { return m_ammunition; }
    const std::vector<int32_t>& GetCamps() const { return m_camps; }
    const std::vector<int32_t>& GetFirstAidKits() const { return m_firstAidKits; }
    const std::vector<std::pair<int32_t, int32_t>>& GetAddOns() const { return m_addOns; }
    CCharacter* GetOwner() const { return m_owner; }
    // The items already carried are held by the new owner.
    void SetOwner(CCharacter* owner);

private:
    static bool IsSlot(int32_t internalSlot) { return internalSlot >= 0 && internalSlot < kSlotCount; }
    void ResetItemTimer();
    int32_t FindSlotOf(const CItem* item) const;
    int32_t FindSlotOfEntry(int32_t entryIndex) const;
    std::shared_ptr<CItem> FindItemObject(int32_t entryIndex) const;
    void EmptySlot(int32_t internalSlot);
    void DetachAsScope(int32_t internalSlot);
    void PlaceWeapon(const std::shared_ptr<CItem>& item, int32_t from, int32_t target, int32_t other,
                     int32_t scopeSlot);
    void PlaceScope(const std::shared_ptr<CItem>& item, int32_t from, int32_t target, int32_t other,
                    int32_t weaponSlot);
    void MountScope(int32_t weaponSlot, int32_t scopeSlot);
    void PlaceInto(const std::shared_ptr<CItem>& item, int32_t from, int32_t target, int32_t other);
    void UnloadWeapon(int32_t weapon);
    static void SetCountedEntry(std::vector<int32_t>& list, int32_t entryIndex, bool carried);
    static int32_t SumCounts(const std::vector<int32_t>& list);
    static void UseCounted(const std::vector<int32_t>& list);

    int32_t m_pendingRemoval = -1;
    std::array<int32_t, 2> m_weaponAmmo = {-1, -1};
    std::array<std::shared_ptr<CItem>, kSlotCount> m_slots;
    std::array<bool, kSlotCount> m_slotEnabled;
    std::vector<int32_t> m_ammunition;
    std::vector<std::shared_ptr<CItem>> m_items;
    std::vector<int32_t> m_camps;
    std::vector<int32_t> m_firstAidKits;
    std::vector<std::pair<int32_t, int32_t>> m_addOns;
    int32_t m_currentSlot = -1;
    int32_t m_selectedSlot = -1;
    int32_t m_selectedSlotCopy = -1;
    CCharacter* m_owner;
};

// Back to the GPS device's first view; nothing without a device.
void ResetPlayerTervokMateView(CInventory& inventory);
