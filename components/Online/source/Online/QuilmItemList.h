#pragma once

class CQuilmInventoryTable;
class IQuilmItemTarget;

namespace NQuilmItemList
{
// Replaces the game's items with the service's list: the table is cleared,
// each row added in order (the types 7 to 11 are not items the game keeps),
// a type-3 row's factors go to its ammunition type, and the guid index is
// rebuilt.
void LoadInventory(const CQuilmInventoryTable& table, IQuilmItemTarget& items);
} // namespace NQuilmItemList
