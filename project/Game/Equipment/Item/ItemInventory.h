#pragma once
#include <cstdint>
#include <memory>
#include <string>

class CItem;

// What the item manager asks of the player's inventory while it places the
// item table. The player installs its inventory; without one (no player yet)
// the table is kept and nothing is placed.
class IItemInventory
{
public:
    virtual ~IItemInventory() = default;

    // ClearItems: unequip everything, keep only the GPS device.
    virtual void ReleaseAll() = 0;
    // SortAndEquip: put the current slot away until the queue has run.
    virtual void ReequipAfterSort() = 0;
    // Camps (class 75) and first-aid kits (122) are counted, not carried.
    virtual void SetCampCarried(int32_t entryIndex, bool carried) = 0;
    virtual void SetFirstAidCarried(int32_t entryIndex, bool carried) = 0;
    virtual void PlaceObject(int32_t entryIndex, int32_t slot) = 0;
    virtual void PlaceAmmunition(int32_t entryIndex, int32_t slot) = 0;
    virtual void PlaceAddOn(int32_t entryIndex, int32_t slot) = 0;
    // CreateItem hands over what the entry's settings made.
    virtual void AddItemObject(const std::shared_ptr<CItem>& item) = 0;
    virtual void AddAmmunition(int32_t entryIndex) = 0;
    virtual void AddAddOn(int32_t minigameId, int32_t entryIndex) = 0;
    // An entry used up.
    virtual void MarkForRemoval(int32_t entryIndex) = 0;
    // The queue has run: refresh models, wield, re-select the current slot.
    virtual void FinishPlacement() = 0;
};

// What the item manager tells the online service: uses and slot changes.
// Installed by the game's online glue; without one nothing is reported.
class IItemReporter
{
public:
    virtual ~IItemReporter() = default;
    virtual void ReportItemQuantity(const std::string& guid, const std::string& parentGuid,
                                    int32_t amount) = 0;
    // False while no session is open: the change is dropped.
    virtual bool ReportItemSlot(const std::string& guid, int32_t invPos, int32_t slot) = 0;
};
