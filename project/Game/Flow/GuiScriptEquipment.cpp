/*
 * Answers the screens' questions about items, categories, the item in use, the player's position
 * and the device's map, and passes their changes back to the game. The readers look up the
 * manager, player or device on every call, on the calling thread, and give a fallback value when
 * it is absent. UpdateItem and SetMarkerPos, the two that change game state, post their work to
 * the main thread and look the object up again there. Item lists hold indices, which GetItemInfo
 * turns into records.
 */
#include "Game/Gui/GuiScriptInterface.h"

#include "Base/Matrix.h"
#include "Game/Equipment/Item/Binoculars.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/TervokMate/MapView.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmConnection.h"

#include <climits>
#include <cmath>
#include <mutex>
#include <vector>

namespace NGuiScript
{
namespace NInventoryScript
{
// Bit 31 of an entry's position word flips its icon in the grid.
constexpr uint32_t kFlippedBit = 0x80000000u;
constexpr int32_t kFirstClothing = 7;
constexpr int32_t kLastClothing = 11;
constexpr int32_t kUnlistedCategory = 13;
constexpr float kFeetPerMetre = 3.28084f;

// Strips the flip bit, so the result is never negative: word 0x80000005 gives position 5. Compare
// positions only after this step, since a flipped icon's raw word is negative.
int32_t GridPosition(int32_t word) { return int32_t(uint32_t(word) & ~kFlippedBit); }

bool IsCategory(int32_t category) { return category >= 0 && category < CItemManager::kGroupCount; }
bool IsClothing(int32_t category) { return category >= kFirstClothing && category <= kLastClothing; }

// Drops the index without notice when the array is full, so count never passes the array's size.
// Callers that want to stop early ask IsFull.
void Append(SLuaItemInfoList& list, int32_t index)
{
    if (size_t(list.count) < list.infos.size())
        list.infos[size_t(list.count++)] = index;
}
bool IsFull(const SLuaItemInfoList& list) { return size_t(list.count) >= list.infos.size(); }

CInventory* CarriedInventory()
{
    const CItemManager* items = CItemManager::GetInstance();
    // The cast yields null when the manager holds another kind of inventory, so callers need just
    // one null test.
    return items ? dynamic_cast<CInventory*>(items->GetInventory()) : nullptr;
}

// The first of the inventory's slots whose item is active.
CItem* ItemInUse()
{
    const CInventory* inventory = CarriedInventory();
    return inventory ? inventory->GetFirstEquippedItem() : nullptr;
}

// The binoculars' reading scaled and cut toward zero; -1 for anything else in
// the hands.
int32_t RangeReading(float scale)
{
    const CItem* item = ItemInUse();
    // The class id must match exactly, which is what makes the static_cast below valid.
    if (!item || *item->GetClassId() != CBinoculars::StaticClassId())
        return -1;
    const float value = std::trunc(static_cast<const CBinoculars*>(item)->GetRange() * scale);
    // Written as negated comparisons so that NaN also ends in -1. float(INT32_MAX) rounds up to
    // 2147483648, so the strict test keeps out values the integer cast could not hold.
    if (!(value > float(INT32_MIN)) || !(value < float(INT32_MAX)))
        return -1;
    return int32_t(value);
}
} // namespace NInventoryScript

// Builds the record in a shared static, so the lock must cover both the filling and the copy made
// by the return; the guard is released only after that copy. Before any record has been built, an
// invalid index gets a default one.
SLuaItemInfo GetItemInfo(int32_t index)
{
    // The record built last answers for an index without an entry.
    static std::mutex lock;
    static SLuaItemInfo kept;
    const std::lock_guard<std::mutex> guard(lock);
    const CItemManager* items = CItemManager::GetInstance();
    if (!items || !items->IsValidIndex(index))
        return kept;
    const SItemInfo& entry = items->GetItemInfo(index);
    const SItemClass* itemClass = items->GetItemClass(entry.classIndex);
    // An entry whose class is unknown still gets a record, with size 0 by 0 and no icon; its
    // count, slot and name come from the entry itself.
    kept.size_x = itemClass ? itemClass->sizeX : 0;
    kept.size_y = itemClass ? itemClass->sizeY : 0;
    kept.inv_pos = NInventoryScript::GridPosition(entry.invPos);
    kept.equ_pos = entry.slot;
    kept.flipped = (uint32_t(entry.invPos) & NInventoryScript::kFlippedBit) != 0 ? 1 : 0;
    kept.count = entry.count;
    kept.name = entry.name;
    kept.icon = itemClass ? itemClass->iconFile : std::string();
    return kept;
}

// Packs position and flip into the single word that GetItemInfo later takes apart: position 5 with
// flipped 1 becomes 0x80000005. A flip bit already present in position is cleared first, so only
// the flipped argument decides it. An invalid index is dropped here, before anything is posted.
void UpdateItem(int32_t index, int32_t flipped, int32_t position, int32_t slot)
{
    const CItemManager* items = CItemManager::GetInstance();
    if (!items || !items->IsValidIndex(index))
        return;
    const int32_t word = int32_t((uint32_t(position) & ~NInventoryScript::kFlippedBit) |
                                 (flipped != 0 ? NInventoryScript::kFlippedBit : 0u));
    // Captures plain values, because the lambda may run after the caller has returned; the manager
    // is fetched anew for the same reason.
    RunOnMainThread([index, word, slot] {
        if (CItemManager* manager = CItemManager::GetInstance())
            manager->AssignSlot(index, word, slot);
    });
}

bool CanUseItemSlot(int32_t index, int32_t slot)
{
    const CItemManager* items = CItemManager::GetInstance();
    return items && items->CanEquipInSlot(slot, index);
}

bool GetInventorySlotLocked()
{
    const CPlayer* player = CPlayer::GetInstance();
    return player && player->IsInPlacedEquipment();
}

// Lists the entries that lie in the grid. Position 0 counts as not placed, and since the flip bit
// is masked out first, a word of 0x80000000 is left out as well. Scanning ends at the last entry
// or once the list is full.
SLuaItemInfoList GetInventoryItems()
{
    SLuaItemInfoList list;
    const CItemManager* items = CItemManager::GetInstance();
    if (!items)
        return list;
    for (size_t index = 0; index < items->GetItemCount() && !NInventoryScript::IsFull(list); ++index)
    {
        const SItemInfo& entry = items->GetItemInfo(int32_t(index));
        if (entry.count != 0 && NInventoryScript::GridPosition(entry.invPos) != 0)
            NInventoryScript::Append(list, int32_t(index));
    }
    return list;
}

// Skips entries with a count of 0, and returns an empty list for a category outside 0 to
// kGroupCount - 1.
SLuaItemInfoList GetCategoryItems(int32_t category)
{
    SLuaItemInfoList list;
    const CItemManager* items = CItemManager::GetInstance();
    if (!items || !NInventoryScript::IsCategory(category))
        return list;
    std::vector<int32_t> members;
    items->GetCategoryItems(members, category);
    for (const int32_t index : members)
    {
        if (NInventoryScript::IsFull(list))
            break;
        if (items->GetItemInfo(index).count != 0)
            NInventoryScript::Append(list, index);
    }
    return list;
}

// Joins the clothing categories 7 to 11 in ascending order. Unlike GetCategoryItems it also keeps
// entries whose count is 0. Indices beyond the list's capacity are dropped by Append.
SLuaItemInfoList GetClothItems()
{
    SLuaItemInfoList list;
    const CItemManager* items = CItemManager::GetInstance();
    if (!items)
        return list;
    std::vector<int32_t> members;
    for (int32_t category = NInventoryScript::kFirstClothing; category <= NInventoryScript::kLastClothing;
         ++category)
    {
        items->GetCategoryItems(members, category);
        for (const int32_t index : members)
            NInventoryScript::Append(list, index);
    }
    return list;
}

// Mode 1 gives the clothing categories 7 to 11; any other mode gives the rest, except 13, which
// appears in neither. types and infos are filled in step, so the same position in both describes
// one category.
SLuaCategoryInfoList GetCategoryList(int32_t mode)
{
    SLuaCategoryInfoList list;
    const CItemManager* items = CItemManager::GetInstance();
    if (!items)
        return list;
    const bool clothing = mode == 1;
    for (int32_t category = 0; category < CItemManager::kGroupCount; ++category)
    {
        if (size_t(list.count) >= list.types.size())
            break;
        if (category == NInventoryScript::kUnlistedCategory ||
            NInventoryScript::IsClothing(category) != clothing)
            continue;
        list.types[size_t(list.count)] = category;
        list.infos[size_t(list.count)] = items->GetGroup(category).name;
        ++list.count;
    }
    return list;
}

bool IsEquipedItemAConsumable()
{
    const CItem* item = NInventoryScript::ItemInUse();
    return item && item->IsConsumable();
}

int32_t GetNumUsesLeftInEquipedItem()
{
    const CItem* item = NInventoryScript::ItemInUse();
    return item ? item->GetCount() : 0;
}

// The item and the count must come from the same inventory, so the inventory is fetched once here
// instead of going through ItemInUse.
int32_t GetNumUsesLeftOfEquipedItemInBackpack()
{
    const CInventory* inventory = NInventoryScript::CarriedInventory();
    const CItem* item = inventory ? inventory->GetFirstEquippedItem() : nullptr;
    return item ? inventory->CountSameItems(item) : 0;
}

// Names the ammunition of the weapon in use. Empty hands, an item that is not a weapon, or a
// weapon whose ammunition index is invalid all give "no_info".
std::string GetEquippedItemInfoLine()
{
    const CItem* item = NInventoryScript::ItemInUse();
    const CItemManager* items = CItemManager::GetInstance();
    if (!item || !items || !item->IsKindOf(CWeapon::StaticClassId()))
        return "no_info";
    const int32_t ammunition = static_cast<const CWeapon*>(item)->GetWeaponAmmoIndex();
    return items->IsValidIndex(ammunition) ? items->GetItemInfo(ammunition).name : "no_info";
}

int32_t GetPocketSlots()
{
    const CQuilmClient* client = CQuilmClient::GetInstance();
    const CQuilmConnection* connection = client ? client->GetConnection() : nullptr;
    int32_t slots = 0;
    if (!connection || !connection->GetPocketSlots(slots))
        return 0;
    return slots;
}

// On false the four outputs keep whatever the caller put in them, so the result has to be checked
// first.
bool GetPlayerPos(float& x, float& y, float& z, float& heading)
{
    const CPlayer* player = CPlayer::GetInstance();
    const std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
    CMatrix4f transform;
    if (!character || !character->GetTransform(transform))
        return false;
    x = transform.m[3][0];
    y = transform.m[3][1];
    z = transform.m[3][2];
    // The angle comes from the x and z parts of the matrix's third row, in radians: (0, 0, 1)
    // gives 0 and (1, 0, 0) gives about 1.57.
    heading = std::atan2(transform.m[2][0], transform.m[2][2]);
    return true;
}

int32_t GetNumMapIcons()
{
    CTervokMate* device = GetPlayerTervokMate();
    if (!device)
        return 0;
    // The shared pointer keeps the device alive while its map view is being read.
    const std::shared_ptr<CGameObject> held = device->GetSelfPointer();
    const CMapView* map = device->GetMapView();
    return map ? map->CountActiveIcons() : 0;
}

// Returns a default icon when there is no device or map, or when the map has no active icon for
// the number. Numbers refer to the active icons that GetNumMapIcons counts, so they can shift when
// the set of active icons changes between calls.
SMapIcon GetMapIcon(int32_t number)
{
    SMapIcon icon;
    CTervokMate* device = GetPlayerTervokMate();
    if (!device)
        return icon;
    const std::shared_ptr<CGameObject> held = device->GetSelfPointer();
    const CMapView* map = device->GetMapView();
    int32_t type = 0;
    CVector3f where;
    if (!map || !map->GetActiveIcon(number, type, where))
        return icon;
    icon.x = where.x;
    icon.y = where.y;
    icon.z = where.z;
    icon.type = type;
    return icon;
}

// Both units share RangeReading: a range of 100.7 reads 100 here and 330 in feet, because the
// scaling comes before the cut.
int32_t GetRangeInMeters() { return NInventoryScript::RangeReading(1.0f); }

int32_t GetRangeInFeet() { return NInventoryScript::RangeReading(NInventoryScript::kFeetPerMetre); }

// The map supplies only x and z, so the marker's height is passed as 0.
void SetMarkerPos(float x, float z)
{
    RunOnMainThread([x, z] {
        CTervokMate* device = GetPlayerTervokMate();
        if (!device)
            return;
        // Held while the marker is placed; the device plays the marking sound.
        const std::shared_ptr<CGameObject> held = device->GetSelfPointer();
        MarkPositionOnPlayerTervokMate(CVector3f(x, 0.0f, z));
    });
}
} // namespace NGuiScript
