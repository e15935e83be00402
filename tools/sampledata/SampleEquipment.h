#pragma once
#include "EquipmentTool.h"

#include <string>
#include <vector>

namespace NSampleData
{
// The item classes and the player's default inventory.
inline constexpr const char* kItemsFile = NEquipmentTool::kItemsFile;
inline constexpr const char* kInventoryFile = NEquipmentTool::kInventoryFile;

using SSampleInventoryItem = NEquipmentTool::SInventorySpec;

// The records in file order (not sorted by type).
inline const std::vector<SSampleInventoryItem>& GetSampleInventory()
{
    return NEquipmentTool::DefaultInventory();
}

// The items file, one archive per class with an object, and the inventory.
inline bool WriteSampleEquipment(const std::string& folder, std::string& error)
{
    return NEquipmentTool::WriteEquipment(folder, error);
}
} // namespace NSampleData
