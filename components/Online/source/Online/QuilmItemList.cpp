/*
 * Turns the rows of the service's inventory table into item records and hands them to the game's
 * item target. LoadInventory clears the target, sends each row through LoadRow, then has the guid
 * index rebuilt. LoadRow reads cells by column name through the Cell helpers, so a missing or
 * wrongly typed cell becomes 0 or empty text instead of stopping the load.
 */
#include "Online/QuilmItemList.h"

#include "Base/Debug.h"
#include "Online/QuilmClientHost.h"
#include "Online/QuilmInventoryTable.h"
#include "Online/QuilmKeys.h"

namespace NQuilmItemList
{
namespace
{
enum EItemType : int32_t
{
    ITEM_WEAPON = 1,
    ITEM_SCOPE = 2,
    ITEM_AMMUNITION = 3,
    // 7 to 11 stay with the service.
    ITEM_FIRST_SERVICE_ONLY = 7,
    // Both ends are included in the range test in LoadRow, so 7 and 11 are held back while 6 and
    // 12 are added as items.
    ITEM_LAST_SERVICE_ONLY = 11,
};

// Cell returns none for an item without that column, so the pointer is tested before use; a
// missing cell and a real 0 look the same to the caller.
int32_t CellInt(const CQuilmInventoryItem& row, const char* column)
{
    const CQuilmItemCell* cell = row.Cell(column);
    return cell ? cell->AsInt() : 0;
}

std::string CellText(const CQuilmInventoryItem& row, const char* column)
{
    const CQuilmItemCell* cell = row.Cell(column);
    return cell ? cell->AsText() : std::string();
}

// Hundredths on the wire.
float CellFactor(const CQuilmInventoryItem& row, const char* column)
{
    // A cell of 85 gives 0.85. The division runs in double, so rounding to float happens once, at
    // the end.
    return float(double(CellInt(row, column)) / 100.0);
}

void LoadRow(const CQuilmInventoryItem& row, IQuilmItemTarget& items)
{
    SQuilmItemRecord item;
    item.itemId = CellInt(row, NQuilm::kColumnItemId);
    item.type = CellInt(row, NQuilm::kColumnType);
    item.name = CellText(row, NQuilm::kColumnName);
    item.guid = CellText(row, NQuilm::kColumnGuid);
    item.units = CellInt(row, NQuilm::kColumnUnits);
    item.data1 = CellInt(row, NQuilm::kColumnData1);
    item.slot = CellInt(row, NQuilm::kColumnSlot);
    // Only the type-specific columns are read here. A row whose type cell is missing has type 0,
    // takes the default branch and is still added with its common fields.
    switch (item.type)
    {
    case ITEM_WEAPON:
        item.ammoType = CellInt(row, NQuilm::kColumnAmmoType);
        item.scopeInterface = CellInt(row, NQuilm::kColumnScopeInterface);
        break;
    case ITEM_SCOPE:
        item.scopeInterface = CellInt(row, NQuilm::kColumnScopeInterface);
        break;
    case ITEM_AMMUNITION:
    {
        item.ammoType = CellInt(row, NQuilm::kColumnAmmoType);
        SQuilmAmmunitionFactors factors;
        factors.ammoType = item.ammoType;
        factors.velocityFalloff = CellFactor(row, NQuilm::kColumnVelocityFalloff);
        factors.penetration = CellFactor(row, NQuilm::kColumnPenetrationFactor);
        factors.wounding = CellFactor(row, NQuilm::kColumnWoundingFactor);
        // The factors go to the target by ammunition type, apart from the item record, so two
        // type-3 rows with one ammo_type both report to the same type.
        items.SetAmmunitionFactors(factors);
        DebugPrintf("CQuilmConnection: ammunition type %d: velocity falloff %.2f, penetration %.2f, wounding "
                    "%.2f\n",
                    factors.ammoType, double(factors.velocityFalloff), double(factors.penetration),
                    double(factors.wounding));
        break;
    }
    default:
        break;
    }
    if (item.type >= ITEM_FIRST_SERVICE_ONLY && item.type <= ITEM_LAST_SERVICE_ONLY)
    {
        DebugPrintf("CQuilmConnection: item %d \"%s\" of type %d stays with the service\n", item.itemId,
                    item.name.c_str(), item.type);
        return;
    }
    DebugPrintf("CQuilmConnection: item %d \"%s\" of type %d, slot %d, %d units\n", item.itemId,
                item.name.c_str(), item.type, item.slot, item.units);
    items.AddItem(item);
}
} // namespace

void LoadInventory(const CQuilmInventoryTable& table, IQuilmItemTarget& items)
{
    items.ClearItems();
    for (int32_t index = 0; index < table.GetRowCount(); ++index)
        if (const CQuilmInventoryItem* row = table.ItemAt(index))
            LoadRow(*row, items);
    // Runs after the last AddItem, so that the index covers the whole new list.
    items.RebuildItemGuidIndex();
}
} // namespace NQuilmItemList
