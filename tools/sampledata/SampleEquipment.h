#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace NSampleData
{
// The item classes and the player's default inventory.
inline constexpr const char* kItemsFile = "Settings\\items.bin";
inline constexpr const char* kInventoryFile = "Settings\\inventory.bin";

// One record of the default inventory, as the item manager reads it.
struct SSampleInventoryItem
{
    int32_t id;
    int32_t type;
    int32_t slot;
    int32_t count;
    int32_t scopeType;
    int32_t ammoType;
    const char* name;
    // Also written as "equip_slot" when not -1 ("slot" then says otherwise).
    int32_t equipSlot;
};

// The records in file order (not sorted by type).
const std::vector<SSampleInventoryItem>& GetSampleInventory();

// The items file, one settings file per class with an object, and the inventory.
bool WriteSampleEquipment(const std::string& folder, std::string& error);
} // namespace NSampleData
