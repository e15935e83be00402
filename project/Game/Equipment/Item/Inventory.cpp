/*
 * Keeps what a character carries: item objects in numbered slots, and ammunition, camps and first
 * aid kits as lists of item-table indices whose amounts stay in CItemManager. The Place methods
 * move entries between slots and keep scopes and ammunition in step with the weapons;
 * FinishPlacement then refreshes the models and the selection. Selection works with public slot
 * numbers 0 to 6, which differ from the internal ones, and PlaceObject has a numbering of its own.
 * A used-up entry is only marked at first; Update removes it, waiting as long as the item is still
 * equipped.
 */
#include "Game/Equipment/Item/Inventory.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Character.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/ItemModel.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponScope.h"

#include <algorithm>
#include <cmath>

namespace
{
using CInventorySettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// The order UnequipAll puts items away in.
constexpr int32_t kUnequipOrder[] = {1, 2, 3, 4, 0, 5, 8};

// Null covers both a missing item manager and an index outside its table, so callers need one
// check for either.
const SItemInfo* EntryOf(int32_t entryIndex)
{
    const CItemManager* items = CItemManager::GetInstance();
    return items && items->IsValidIndex(entryIndex) ? &items->GetItemInfo(entryIndex) : nullptr;
}

// Takes null as well, so the result of GetSlotItem can be passed straight in; the class check has
// to come before the static cast.
CWeapon* AsWeapon(CItem* item)
{
    return item && item->IsKindOf(CWeapon::StaticClassId()) ? static_cast<CWeapon*>(item) : nullptr;
}

// The scope must not be null. Whatever the weapon carried comes off first, so the new scope
// replaces it.
void MountScopeOn(CWeapon& weapon, const std::shared_ptr<CItem>& scope)
{
    weapon.DetachScope();
    if (scope->IsKindOf(CWeaponScope::StaticClassId()))
    {
        auto& mounted = static_cast<CWeaponScope&>(*scope);
        // Only bit 0 is cleared and the other flags stay: 5 becomes 4.
        mounted.SetScopeFlags(mounted.GetScopeFlags() & ~1u);
    }
    weapon.AttachScope(scope);
}

void MarkNoHitDecals(CItemModelInstance* model)
{
    if (model)
        model->SetInstanceFlags(CItemModelInstance::kFlagNoHitDecals, true);
}
} // namespace

// Slots start enabled, as CanSelectSlot refuses one whose flag is off.
CInventory::CInventory(CCharacter* owner) : m_owner(owner) { m_slotEnabled.fill(true); }

// The lists first, then the slots, as the item manager may still hold
// entries that name them.
CInventory::~CInventory()
{
    m_items.clear();
    m_ammunition.clear();
    m_camps.clear();
    m_firstAidKits.clear();
    m_addOns.clear();
    for (auto& slot : m_slots)
        slot.reset();
}

// Public 1 to 5 are the same inside, and 6 means internal 8, because internal 6 and 7 hold the
// scopes. Anything else, such as 7 or -1, falls back to 0.
int32_t CInventory::SlotFromEquipIndex(int32_t publicSlot)
{
    if (publicSlot >= 1 && publicSlot <= 5)
        return publicSlot;
    return publicSlot == 6 ? 8 : 0;
}

// The device has to be created before it can be fetched from its slot and equipped. The selection
// then starts at slot 0.
void CInventory::PostLoad()
{
    CGameObject::PostLoad();
    CreateTervokMate();
    if (CItem* mate = GetSlotItem(kTervokMateSlot))
    {
        mate->Equip(mate->GetAttachPoint());
        mate->SetModelVisible(true);
    }
    m_currentSlot = 0;
    ResetItemTimer();
}

// Removal follows the step, so a used-up item is not taken out before its own update in the same
// frame.
bool CInventory::Update(float dt)
{
    StepHeldItems(dt);
    RemoveUsedUp();
    return true;
}

void CInventory::StepHeldItems(float dt)
{
    for (const auto& item : m_slots)
    {
        if (item)
            item->UpdateHeldItem(dt, false);
    }
}

void CInventory::RemoveUsedUp()
{
    // -1 means nothing is marked. The mark can outlive this call, as an equipped item is kept
    // until it has been put away.
    if (m_pendingRemoval != -1)
        ProcessPendingRemoval();
}

void CInventory::PostUpdate(float dt)
{
    for (const auto& item : m_slots)
    {
        if (item)
            item->PostUpdate(dt);
    }
}

// The cast drops the fraction: an alpha of 0.5 gives 127.5, which is set as 127.
void CInventory::SetAlpha(float alpha)
{
    // NaN and values outside 0..1 would not fit the byte.
    const float scaled = std::isnan(alpha) ? 0.0f : std::clamp(alpha * 255.0f, 0.0f, 255.0f);
    for (const auto& item : m_slots)
    {
        if (item && item->GetItemModel())
            item->GetItemModel()->SetFade(uint8_t(scaled));
    }
}

void CInventory::CreateTervokMate()
{
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path =
        paths ? paths->GetFullPath(CTervokMate::kSettingsFile) : std::string(CTervokMate::kSettingsFile);
    CPropertyContainer root;
    CInventorySettingsFile file;
    // A failed load is reported but does not stop the creation, so the slot is filled either way.
    if (!file.Load(path, root, 2))
        DebugPrintf("CInventory: cannot read \"%s\", the GPS device keeps its defaults\n", path.c_str());
    CreateTervokMate(root);
}

void CInventory::CreateTervokMate(const CPropertyContainer& settings)
{
    auto mate = std::make_shared<CTervokMate>();
    // ResetPlayerTervokMateView later asks the device for this pointer to keep it alive, so it
    // must be set here.
    mate->SetSelfPointer(mate);
    mate->ReadSettings(settings);
    PutIntoSlot(kTervokMateSlot, mate);
}

// An empty or out-of-range slot only resets the timer and leaves m_currentSlot as it was. Putting
// the previous item away is not done here.
void CInventory::EquipSlot(int32_t publicSlot)
{
    if (publicSlot >= 0 && publicSlot <= 6)
    {
        const int32_t slot = publicSlot <= 5 ? publicSlot : 8;
        CItem* item = GetSlotItem(slot);
        if (!item)
        {
            ResetItemTimer();
            return;
        }
        // Weapons sit in the hands whatever their settings say.
        item->Equip(slot == 1 || slot == 2 ? kWeaponAttachPoint : item->GetAttachPoint());
        item->SetModelVisible(true);
        // The public number is stored: after selecting 6 this holds 6 while the item sits in
        // internal slot 8. Translate it with SlotFromEquipIndex before using it as an index.
        m_currentSlot = publicSlot;
    }
    ResetItemTimer();
}

// m_currentSlot is left alone, so ReselectCurrentSlot can return to the same slot afterwards.
void CInventory::UnequipSlot(int32_t publicSlot)
{
    if (CItem* item = GetSlotItem(SlotFromEquipIndex(publicSlot)))
    {
        item->Unequip(2);
        item->SetModelVisible(false);
    }
}

void CInventory::UnequipAll(bool resetPose)
{
    for (const int32_t slot : kUnequipOrder)
    {
        if (CItem* item = GetSlotItem(slot))
            item->Unequip(2);
    }
    // The items are put away even without an owner; the carry flags and the pose belong to the
    // character and need one.
    if (!m_owner)
        return;
    m_owner->ClearCarryFlags();
    if (resetPose)
        m_owner->SetLayerState(1, NAnimationVocabulary::UB_S_WIELDPOSE_STAND_NAVIGATION);
}

void CInventory::SetItemsVisible(bool visible)
{
    for (const auto& item : m_slots)
    {
        if (item)
            item->SetModelVisible(visible);
    }
}

// Slot 1 is looked at before slot 2, so it wins if both weapons report being equipped.
CWeapon* CInventory::GetActiveWeapon() const
{
    for (const int32_t slot : {1, 2})
    {
        CItem* item = GetSlotItem(slot);
        if (item && item->IsWeapon() && item->IsEquipped())
            return AsWeapon(item);
    }
    return nullptr;
}

CItem* CInventory::GetFirstEquippedItem() const
{
    for (const auto& item : m_slots)
    {
        if (item && item->IsEquipped())
            return item.get();
    }
    return nullptr;
}

bool CInventory::CanSelectSlot(int32_t internalSlot) const
{
    // The range check must stay first: it guards the three array accesses behind it.
    return IsSlot(internalSlot) && m_slotEnabled[size_t(internalSlot)] && m_slots[size_t(internalSlot)] &&
           m_slots[size_t(internalSlot)]->IsSelectable();
}

// For a weapon the answer is ammunition, and it is that of the active weapon, not of the one
// passed in. For other items it is the summed count of the items in other slots that share the
// entry's class.
int32_t CInventory::CountSameItems(const CItem* item) const
{
    // No item, or one without a table entry (the GPS device): nothing alike.
    const SItemInfo* entry = item ? EntryOf(item->GetItemIndex()) : nullptr;
    if (!entry)
        return 0;
    if (item->IsWeapon())
    {
        const CWeapon* active = GetActiveWeapon();
        const SItemInfo* activeEntry = active ? EntryOf(active->GetItemIndex()) : nullptr;
        if (!activeEntry)
            return 0;
        const int32_t ammoSlot = CItemManager::AmmoSlotOfWeapon(activeEntry->slot);
        // Ammunition slot 6 belongs to weapon 0 and slot 7 to weapon 1; any other slot counts as
        // no ammunition.
        return ammoSlot == 6 ? GetWeaponAmmoCount(0) : ammoSlot == 7 ? GetWeaponAmmoCount(1) : 0;
    }
    int32_t count = 0;
    for (const auto& other : m_slots)
    {
        // The item itself is left out: with two items of one class in slots 3 and 4, counting 2
        // and 1, asking for the first gives 1.
        if (!other || other.get() == item)
            continue;
        const SItemInfo* otherEntry = EntryOf(other->GetItemIndex());
        if (otherEntry && otherEntry->classId == entry->classId)
            count += other->GetCount();
    }
    return count;
}

// Here weapon is 0 or 1, for internal slots 1 and 2. The number comes from the ammunition's table
// entry, not from the weapon object.
int32_t CInventory::GetWeaponAmmoCount(int32_t weapon) const
{
    if (weapon != 0 && weapon != 1)
        return 0;
    const SItemInfo* entry = EntryOf(m_weaponAmmo[size_t(weapon)]);
    return entry ? entry->count : 0;
}

// Indices without a table entry add nothing. Since amounts are read from the table on each call,
// the lists need no update when a count changes.
int32_t CInventory::SumCounts(const std::vector<int32_t>& list)
{
    int32_t sum = 0;
    for (const int32_t index : list)
    {
        if (const SItemInfo* entry = EntryOf(index))
            sum += entry->count;
    }
    return sum;
}

int32_t CInventory::SumCampCounts() const { return SumCounts(m_camps); }

int32_t CInventory::SumFirstAidKitCounts() const { return SumCounts(m_firstAidKits); }

// Takes one unit from the first entry that has any: with counts 0, 2 and 5 the second entry is
// used. With no stock at all nothing happens.
void CInventory::UseCounted(const std::vector<int32_t>& list)
{
    CItemManager* items = CItemManager::GetInstance();
    if (!items)
        return;
    for (const int32_t index : list)
    {
        const SItemInfo* entry = EntryOf(index);
        if (entry && entry->count > 0)
        {
            items->ConsumeItem(-1, index, 1);
            return;
        }
    }
}

// Copies: consuming the last one takes the entry out of the list.
void CInventory::UseCamp() { UseCounted(std::vector<int32_t>(m_camps)); }

void CInventory::UseFirstAidKit() { UseCounted(std::vector<int32_t>(m_firstAidKits)); }

void CInventory::RefreshModels()
{
    for (const auto& item : m_slots)
    {
        if (!item)
            continue;
        if (CWeapon* weapon = AsWeapon(item.get()))
        {
            // The attached ammunition is rebuilt before the models are marked, so the flag goes to
            // the second model that is in place afterwards.
            weapon->BuildAttachedAmmunition();
            MarkNoHitDecals(weapon->GetSecondModel());
            if (weapon->GetScope())
                MarkNoHitDecals(weapon->GetScope()->GetItemModel());
        }
        MarkNoHitDecals(item->GetItemModel());
    }
}

void CInventory::ReselectCurrentSlot()
{
    // Checks that the selected slot still has its item, as placing or removal may have emptied it;
    // if not, the selection falls back to slot 0.
    const bool holds =
        m_currentSlot >= 0 && m_currentSlot <= 6 && GetSlotItem(SlotFromEquipIndex(m_currentSlot));
    const int32_t slot = holds ? m_currentSlot : 0;
    if (m_owner)
    {
        m_owner->SelectItemSlot(slot);
        return;
    }
    // Without a character the selection is the inventory's own.
    SetSelectedSlot(slot);
    EquipSlot(slot);
}

// Deals with the one marked entry. The mark is cleared in each case but one: an item still
// equipped in its slot keeps it, so the next Update tries again.
void CInventory::ProcessPendingRemoval()
{
    const int32_t index = m_pendingRemoval;
    const SItemInfo* entry = EntryOf(index);
    if (!entry)
    {
        DebugPrintf("CInventory: the used-up entry %d is not in the item table, mark cleared\n", index);
        m_pendingRemoval = -1;
        return;
    }
    // Type 3 is handled as ammunition: no slot is searched, but the index must leave both the list
    // and m_weaponAmmo, or a weapon would still point at a used-up entry.
    if (entry->type == 3)
    {
        std::erase(m_ammunition, index);
        for (int32_t& loaded : m_weaponAmmo)
        {
            if (loaded == index)
                loaded = -1;
        }
        m_pendingRemoval = -1;
        return;
    }
    // The slot has its own shared pointer, so an item still in use survives this. While the mark
    // waits the line runs again and finds nothing more to erase.
    std::erase_if(m_items, [index](const auto& item) { return item && item->GetItemIndex() == index; });
    const int32_t slot = FindSlotOfEntry(index);
    if (slot == -1)
    {
        DebugPrintf("CInventory: the used-up entry %d is in no slot, mark cleared\n", index);
        m_pendingRemoval = -1;
        return;
    }
    // An item in use goes once it is put away.
    if (m_slots[size_t(slot)]->IsEquipped())
        return;
    EmptySlot(slot);
    m_pendingRemoval = -1;
}

// Slot 0 is skipped and the add-ons are kept; the rest is dropped. Items are detached from the
// character before their slot lets go of them, while the pointer is still there to call through.
void CInventory::ReleaseAll()
{
    for (int32_t slot = 1; slot < kSlotCount; ++slot)
    {
        if (m_slots[size_t(slot)])
            m_slots[size_t(slot)]->DetachFromCharacter();
        m_slots[size_t(slot)].reset();
    }
    m_weaponAmmo = {-1, -1};
    m_items.clear();
    m_ammunition.clear();
    m_camps.clear();
    m_firstAidKits.clear();
}

// Only puts things away: a held weapon has its reload finished and goes idle before the current
// slot is unequipped. Taking the slot up again is left to ReselectCurrentSlot.
void CInventory::ReequipAfterSort()
{
    if (CWeapon* weapon = AsWeapon(GetFirstEquippedItem()))
    {
        weapon->FinishReload(0);
        weapon->SetAnimationState("S_IDLE");
    }
    UnequipSlot(m_currentSlot);
}

// Keeps each index in the list at most once, which SumCounts relies on, as a duplicate would be
// counted twice. Removing an absent index does nothing.
void CInventory::SetCountedEntry(std::vector<int32_t>& list, int32_t entryIndex, bool carried)
{
    const bool present = std::find(list.begin(), list.end(), entryIndex) != list.end();
    if (carried && !present)
        list.push_back(entryIndex);
    else if (!carried)
        std::erase(list, entryIndex);
}

void CInventory::SetCampCarried(int32_t entryIndex, bool carried)
{
    SetCountedEntry(m_camps, entryIndex, carried);
}

void CInventory::SetFirstAidCarried(int32_t entryIndex, bool carried)
{
    SetCountedEntry(m_firstAidKits, entryIndex, carried);
}

// The slot argument has its own numbering: 2 and 3 are internal 1 and 2, 4 and 5 are the scope
// slots 6 and 7, 8 to 10 are 3 to 5, and 12 is 8. Both 0 and 1 take the item out of its slot, and
// 0 also drops its object from m_items. An entry with no object in m_items is ignored.
void CInventory::PlaceObject(int32_t entryIndex, int32_t slot)
{
    // This copy keeps the object alive while the slot and the list element below give up theirs.
    const std::shared_ptr<CItem> item = FindItemObject(entryIndex);
    if (!item)
        return;
    const int32_t from = FindSlotOf(item.get());
    switch (slot)
    {
    case 0:
    case 1:
        // A scope must come off its weapon before the slot is emptied, because DetachAsScope finds
        // the scope through that slot.
        if (from == 6 || from == 7)
            DetachAsScope(from);
        if (from != -1)
            EmptySlot(from);
        // Stored: the element stays, holding nothing.
        if (slot == 0)
        {
            for (auto& element : m_items)
            {
                if (element == item)
                    element.reset();
            }
        }
        return;
    case 2:
        PlaceWeapon(item, from, 1, 2, 6);
        return;
    case 3:
        PlaceWeapon(item, from, 2, 1, 7);
        return;
    case 4:
        PlaceScope(item, from, 6, 7, 1);
        return;
    case 5:
        PlaceScope(item, from, 7, 6, 2);
        return;
    case 8:
        PlaceInto(item, from, 3, 4);
        return;
    case 9:
        PlaceInto(item, from, 4, 3);
        return;
    case 10:
        PlaceInto(item, from, 5, -1);
        return;
    case 12:
        PlaceInto(item, from, 8, -1);
        return;
    default:
        return;
    }
}

// The other slot is the twin that could hold the same item, or -1 if there is none. Moving an item
// from 3 to 4 empties 3 first, so it is never in both.
void CInventory::PlaceInto(const std::shared_ptr<CItem>& item, int32_t from, int32_t target, int32_t other)
{
    if (from == target)
        return;
    if (other != -1 && from == other)
        EmptySlot(other);
    PutIntoSlot(target, item);
}

void CInventory::PlaceWeapon(const std::shared_ptr<CItem>& item, int32_t from, int32_t target, int32_t other,
                             int32_t scopeSlot)
{
    if (from == target)
        return;
    // After the move, a scope already waiting in the slot that goes with this weapon slot is
    // mounted, provided both table entries have the same scope type.
    PlaceInto(item, from, target, other);
    CWeapon* weapon = AsWeapon(item.get());
    const std::shared_ptr<CItem>& scope = m_slots[size_t(scopeSlot)];
    if (!weapon || !scope)
        return;
    const SItemInfo* weaponEntry = EntryOf(weapon->GetItemIndex());
    const SItemInfo* scopeEntry = EntryOf(scope->GetItemIndex());
    if (weaponEntry && scopeEntry && weaponEntry->scopeType == scopeEntry->scopeType)
        MountScopeOn(*weapon, scope);
}

void CInventory::PlaceScope(const std::shared_ptr<CItem>& item, int32_t from, int32_t target, int32_t other,
                            int32_t weaponSlot)
{
    if (from == target)
        return;
    if (from == other)
    {
        // Detach first, then empty: the other way round there would be no scope left in the slot
        // to look for.
        DetachAsScope(other);
        EmptySlot(other);
    }
    // Without a weapon in the slot the scope just waits in its own, and PlaceWeapon mounts it when
    // a fitting weapon arrives.
    if (CWeapon* weapon = AsWeapon(GetSlotItem(weaponSlot)))
        MountScopeOn(*weapon, item);
    PutIntoSlot(target, item);
}

// Looks through the stored items as well as slots 1 and 2, since a weapon that is in no slot can
// still have the scope mounted. The local copy keeps the scope alive while the weapons let go of
// it.
void CInventory::DetachAsScope(int32_t internalSlot)
{
    const std::shared_ptr<CItem> scope = m_slots[size_t(internalSlot)];
    if (!scope)
        return;
    const auto detach = [&scope](CItem* item) {
        CWeapon* weapon = AsWeapon(item);
        if (weapon && weapon->GetScope() == scope)
            weapon->DetachScope();
    };
    detach(GetSlotItem(1));
    detach(GetSlotItem(2));
    for (const auto& item : m_items)
        detach(item.get());
}

// Accepts only entries already in m_ammunition. Slots 6 and 7 load weapon 0 or 1; 1 takes the
// entry off its weapon, and 0 also removes it from the list.
void CInventory::PlaceAmmunition(int32_t entryIndex, int32_t slot)
{
    if (std::find(m_ammunition.begin(), m_ammunition.end(), entryIndex) == m_ammunition.end())
        return;
    switch (slot)
    {
    case 0:
    case 1:
        if (m_weaponAmmo[0] == entryIndex)
        {
            UnloadWeapon(0);
            m_weaponAmmo[0] = -1;
        }
        else if (m_weaponAmmo[1] == entryIndex)
        {
            UnloadWeapon(1);
            m_weaponAmmo[1] = -1;
        }
        if (slot == 0)
            std::erase(m_ammunition, entryIndex);
        return;
    case 6:
    case 7:
    {
        // For slot 7 the target is 1 and the other 0. If the entry was loaded in weapon 0, that
        // weapon is unloaded and set to -1, so one entry never feeds both.
        const size_t target = slot == 6 ? 0 : 1;
        const size_t other = 1 - target;
        if (m_weaponAmmo[target] == entryIndex)
            return;
        if (m_weaponAmmo[other] == entryIndex)
        {
            UnloadWeapon(int32_t(other));
            m_weaponAmmo[other] = -1;
        }
        // The target may still hold rounds of its former entry, so it is unloaded before the new
        // index is recorded.
        UnloadWeapon(int32_t(target));
        m_weaponAmmo[target] = entryIndex;
        return;
    }
    default:
        return;
    }
}

// Weapon 0 sits in internal slot 1 and weapon 1 in slot 2; a slot without a weapon is ignored.
void CInventory::UnloadWeapon(int32_t weapon)
{
    if (CWeapon* loaded = AsWeapon(GetSlotItem(1 + weapon)))
        loaded->Unload();
}

// An add-on is a pair of game id and table entry. Slot 11 selects its game on the device, 1
// deselects it, and 0 also forgets the add-on; without a device nothing changes, not even the
// list.
void CInventory::PlaceAddOn(int32_t entryIndex, int32_t slot)
{
    const auto found = std::find_if(m_addOns.begin(), m_addOns.end(),
                                    [entryIndex](const auto& addOn) { return addOn.second == entryIndex; });
    CTervokMate* mate = GetTervokMate();
    if (found == m_addOns.end() || !mate)
        return;
    const int32_t game = found->first;
    switch (slot)
    {
    case 11:
        if (mate->GetSelectedMiniGame() == game)
            return;
        // The running game stops, and so does a game still selected.
        mate->StopMiniGame();
        if (mate->GetSelectedMiniGame() != -1)
            mate->StopMiniGame();
        mate->SelectMiniGame(game);
        return;
    case 0:
    case 1:
        // Only this add-on's own game is stopped; a game selected from another add-on carries on.
        if (mate->GetSelectedMiniGame() == game)
            mate->StopMiniGame();
        if (slot == 0)
            m_addOns.erase(found);
        return;
    default:
        return;
    }
}

// Null is ignored but repeats are not filtered, so add an object once.
void CInventory::AddItemObject(const std::shared_ptr<CItem>& item)
{
    if (item)
        m_items.push_back(item);
}

void CInventory::AddAmmunition(int32_t entryIndex) { SetCountedEntry(m_ammunition, entryIndex, true); }

void CInventory::AddAddOn(int32_t minigameId, int32_t entryIndex)
{
    m_addOns.emplace_back(minigameId, entryIndex);
}

// There is a single mark, so a new call replaces an entry that is still waiting.
void CInventory::MarkForRemoval(int32_t entryIndex)
{
    m_pendingRemoval = entryIndex;
    const auto inUse = [&](int32_t slot) {
        const CItem* item = GetSlotItem(slot);
        // The public and internal numbers agree for slots 3 and 4, the two asked about below, so
        // this comparison needs no translation.
        return m_currentSlot == slot && item && item->GetItemIndex() == entryIndex;
    };
    if (!m_owner || !(inUse(3) || inUse(4)))
        return;
    // ProcessPendingRemoval waits while the item is equipped, so the character is told to let go
    // of it. The value is a slot number, as in FinishPlacement.
    m_owner->SetWieldValue(0);
    m_owner->CanUnwield();
}

// Run this after the Place calls, which change the slots without refreshing models or selection.
// The wield value is set last because reselecting may change m_currentSlot.
void CInventory::FinishPlacement()
{
    RefreshModels();
    ReselectCurrentSlot();
    if (m_owner)
        m_owner->SetWieldValue(m_currentSlot);
}

// Only items in slots learn of the new owner here; one that is merely stored gets its holder when
// PutIntoSlot places it.
void CInventory::SetOwner(CCharacter* owner)
{
    m_owner = owner;
    for (const std::shared_ptr<CItem>& item : m_slots)
        if (item)
            item->SetHolder(owner);
}

// Replaces whatever the slot held without unequipping or detaching it. Setting the holder here and
// in SetOwner keeps slot items tied to the current owner.
void CInventory::PutIntoSlot(int32_t internalSlot, const std::shared_ptr<CItem>& item)
{
    if (!IsSlot(internalSlot))
        return;
    m_slots[size_t(internalSlot)] = item;
    if (item)
        item->SetHolder(m_owner);
}

// The pointer is not owning: it can dangle once the slot is emptied or refilled.
CItem* CInventory::GetSlotItem(int32_t internalSlot) const
{
    return IsSlot(internalSlot) ? m_slots[size_t(internalSlot)].get() : nullptr;
}

CTervokMate* CInventory::GetTervokMate() const
{
    CItem* item = GetSlotItem(kTervokMateSlot);
    return item && item->IsKindOf(CTervokMate::StaticClassId()) ? static_cast<CTervokMate*>(item) : nullptr;
}

void CInventory::ResetItemTimer()
{
    if (m_owner)
        m_owner->SetItemTimer(0.0f);
}

// Do not pass null: it would match the first empty slot instead of giving -1.
int32_t CInventory::FindSlotOf(const CItem* item) const
{
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
    {
        if (m_slots[size_t(slot)].get() == item)
            return slot;
    }
    return -1;
}

int32_t CInventory::FindSlotOfEntry(int32_t entryIndex) const
{
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
    {
        if (m_slots[size_t(slot)] && m_slots[size_t(slot)]->GetItemIndex() == entryIndex)
            return slot;
    }
    return -1;
}

// Elements emptied by PlaceObject are skipped, so a dropped entry cannot be placed again until a
// new object is added.
std::shared_ptr<CItem> CInventory::FindItemObject(int32_t entryIndex) const
{
    for (const auto& item : m_items)
    {
        if (item && item->GetItemIndex() == entryIndex)
            return item;
    }
    return nullptr;
}

// There is no range check, so -1 from a search must be filtered out before the call.
void CInventory::EmptySlot(int32_t internalSlot) { m_slots[size_t(internalSlot)].reset(); }

void ResetPlayerTervokMateView(CInventory& inventory)
{
    CTervokMate* device = inventory.GetTervokMate();
    if (!device)
        return;
    // Held while the view changes.
    const std::shared_ptr<CGameObject> held = device->GetSelfPointer();
    device->ShowFirstView();
}
