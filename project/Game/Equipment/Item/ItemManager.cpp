/*
 * Reads the item classes and the player's inventory and turns the entries into carried objects
 * step by step. InitializeSystem has to come before an inventory is read, because AddItem drops
 * entries whose class is unknown. SortAndEquip queues the entries by type, and each ProcessQueue
 * call then starts a load, advances it or places one entry. During a load CreateItem builds the
 * object, and OnEntityLoaded marks the entry so that a later call can place it. The queue, the
 * slot table and the guid index refer to entries by their position in m_items, so ClearItems
 * empties them together.
 */
#include "Game/Equipment/Item/ItemManager.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/SendEvent.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/AnimalCaller.h"
#include "Game/Equipment/Item/Binoculars.h"
#include "Game/Equipment/Item/CameraItem.h"
#include "Game/Equipment/Item/GroundBlind.h"
#include "Game/Equipment/Item/ItemInventory.h"
#include "Game/Equipment/Item/SmokeBottleItem.h"
#include "Game/Equipment/Item/TreeStand.h"
#include "Game/Equipment/Item/UrineBottle.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponScope.h"

#include <algorithm>
#include <cstdio>

namespace
{
using CItemFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t ItemsKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The position in this array is the item type, so the order must not change: "scopes" is type 2
// and "large equipment" type 12. An empty key marks a type without a group in the items file.
const char* const kGroupKeys[CItemManager::kGroupCount] = {
    "equipment", "weapons", "scopes", "ammunition", "callers", "binoculars",      "tmate addons",
    "",          "",        "",       "",           "",        "large equipment", ""};

bool IsItemType(int32_t type) { return type >= 0 && type < CItemManager::kGroupCount; }
bool IsSlot(int32_t slot) { return slot >= 0 && slot < CItemManager::kSlotCount; }
// Types 7 to 11 and 13 have no classes and never become objects.
bool IsObjectlessType(int32_t type) { return (type >= 7 && type <= 11) || type > 12; }

std::string FullDataPath(const std::string& relative)
{
    // Without a path manager the relative path is used as it stands.
    const CPathManager* paths = CPathManager::GetInstance();
    return paths ? paths->GetFullPath(relative) : relative;
}

bool LoadItemFile(const std::string& path, CPropertyContainer& root)
{
    CItemFile file;
    return file.Load(path, root, 2);
}

int32_t IntOr(const CPropertyContainer& node, const char* key, int32_t fallback)
{
    // The fallback is stored first and the result of GetInt is not looked at, so a missing key
    // needs no branch of its own.
    int32_t value = fallback;
    node.GetInt(ItemsKey(key), value);
    return value;
}

std::string TextOf(const CPropertyContainer& node, const char* key)
{
    std::string text;
    node.GetString(ItemsKey(key), text);
    return text;
}

template <class F> void ForEachRecord(const CPropertyContainer& list, F&& visit)
{
    for (auto position = list.FirstChild(); position != list.End(); position = list.NextChild(position))
        visit(list.ChildAt(position));
}

template <class T> std::shared_ptr<CItem> MakeItem() { return std::make_shared<T>(); }
} // namespace

CItemManager::CItemManager()
{
    // -1 means an empty slot; 0 would name the first entry.
    m_slots.fill(-1);
    RegisterDefaultFactories();
}

CItemManager::~CItemManager() = default;

void CItemManager::RegisterDefaultFactories()
{
    // The names are matched against the "class" text of an item's file in CreateItemObject.
    // Registering a name again replaces its factory.
    RegisterFactory("weapon", MakeItem<CWeapon>);
    RegisterFactory("scope", MakeItem<CWeaponScope>);
    RegisterFactory("binoculars", MakeItem<CBinoculars>);
    RegisterFactory("camera", MakeItem<CCameraItem>);
    RegisterFactory("smokebottle", MakeItem<CSmokeBottleItem>);
    RegisterFactory("urinespray", MakeItem<CUrineBottle>);
    RegisterFactory("animal_caller", MakeItem<CAnimalCaller>);
    RegisterFactory("treestand", MakeItem<CTreeStand>);
    RegisterFactory("groundblind", MakeItem<CGroundBlind>);
}

void CItemManager::RegisterFactory(const std::string& name, ItemFactory factory)
{
    m_factories[name] = std::move(factory);
}

const char* CItemManager::GetGroupKey(int32_t type) { return IsItemType(type) ? kGroupKeys[type] : ""; }

bool CItemManager::InitializeSystem(const CPropertyContainer* settings)
{
    std::string name;
    if (!settings || !settings->GetString(ItemsKey("items_file"), name) || name.empty())
    {
        DebugPrintf("CItemManager: no \"items_file\" in the settings\n");
        return false;
    }
    // The class tables are touched only after the file has been read, so a failed call leaves the
    // earlier ones in place.
    CPropertyContainer root;
    if (!LoadItemFile(FullDataPath(name), root))
    {
        DebugPrintf("CItemManager: cannot read the items file \"%s\"\n", name.c_str());
        return false;
    }
    ReadGroups(root);
    ReadFpsTextures(root);
    return true;
}

void CItemManager::ReadGroups(const CPropertyContainer& root)
{
    m_classIndex.clear();
    for (int32_t type = 0; type < kGroupCount; ++type)
    {
        SItemClassGroup& group = m_groups[size_t(type)];
        // Reset even when the file lacks the group, so a second read keeps no old classes.
        // Pointers handed out by GetItemClass do not survive this.
        group = {};
        const uint32_t key = ItemsKey(kGroupKeys[type]);
        if (*kGroupKeys[type] == '\0' || !root.Contains(key))
            continue;
        const CPropertyContainer& node = root.GetChild(key);
        group.name = TextOf(node, "name");
        ForEachRecord(node, [&](const CPropertyContainer& record) {
            SItemClass itemClass;
            itemClass.id = IntOr(record, "id", 0);
            itemClass.sizeX = IntOr(record, "size_x", 0);
            itemClass.sizeY = IntOr(record, "size_y", 0);
            itemClass.iconFile = TextOf(record, "icon_file");
            itemClass.resourceFile = TextOf(record, "resource_file");
            // The first class read under an id wins.
            m_classIndex.emplace(itemClass.id, PackClassIndex(type, int32_t(group.classes.size())));
            // Added after its index was packed: the size before the push is the position the class
            // gets. Ids share one index across the groups, so for a repeated id the lower type
            // wins.
            group.classes.push_back(std::move(itemClass));
        });
    }
}

void CItemManager::ReadFpsTextures(const CPropertyContainer& root)
{
    m_fpsTextures.clear();
    const uint32_t key = ItemsKey("fps_textures");
    if (!root.Contains(key))
        return;
    ForEachRecord(root.GetChild(key), [&](const CPropertyContainer& record) {
        m_fpsTextures[IntOr(record, "id", 0)] = TextOf(record, "texture");
    });
}

// The type sits in the upper 16 bits and the position within its group in the lower 16: 131077 is
// 0x20005, the class at position 5 of type 2. An index of -1 yields type -1 and so null.
const SItemClass* CItemManager::GetItemClass(int32_t packedIndex) const
{
    const int32_t type = packedIndex >> 16;
    const int32_t position = packedIndex & 0xffff;
    if (!IsItemType(type) || size_t(position) >= m_groups[size_t(type)].classes.size())
        return nullptr;
    return &m_groups[size_t(type)].classes[size_t(position)];
}

bool CItemManager::FindItemClassById(int32_t id, int32_t& packedIndex) const
{
    const auto found = m_classIndex.find(id);
    if (found == m_classIndex.end())
        return false;
    packedIndex = found->second;
    return true;
}

// Compares class ids, not the types 0 to 13, and returns the first match in table order.
int32_t CItemManager::FindItemByTypeId(int32_t classId) const
{
    for (size_t index = 0; index < m_items.size(); ++index)
    {
        if (m_items[index].classId == classId)
            return int32_t(index);
    }
    return -1;
}

void CItemManager::GetCategoryItems(std::vector<int32_t>& out, int32_t type) const
{
    out.clear();
    for (size_t index = 0; index < m_items.size(); ++index)
    {
        if (m_items[index].type == type)
            out.push_back(int32_t(index));
    }
}

int32_t CItemManager::GetSlotEntry(int32_t slot) const { return IsSlot(slot) ? m_slots[size_t(slot)] : -1; }

int32_t CItemManager::FindItemByGuid(const std::string& guid) const
{
    // Finds just what the last RebuildGuidIndex saw; AddItem does not update the index.
    const auto found = m_guidIndex.find(MakeKeyFromString(guid));
    return found == m_guidIndex.end() ? -1 : found->second;
}

void CItemManager::AddItem(const SItemInfo& entry)
{
    int32_t classIndex = -1;
    if (!FindItemClassById(entry.classId, classIndex))
        return;
    if (!IsItemType(entry.type))
    {
        DebugPrintf("CItemManager::AddItem: id:%d has the type %d outside 0..13, skipped\n", entry.classId,
                    entry.type);
        return;
    }
    DebugPrintf("AddItem: id:%d - info_index:%d\n", entry.classId, classIndex);
    SItemInfo added = entry;
    // The copy starts with no flags and no resources, whatever the caller passed, so ProcessQueue
    // loads it from the beginning.
    added.flags = 0;
    added.classIndex = classIndex;
    added.loadedResources.clear();
    added.loadedNames.clear();
    if (!IsSlot(added.slot))
    {
        // The slot indexes the slot table: keep the item, stored.
        DebugPrintf("CItemManager::AddItem: id:%d has the slot %d outside 0..12, stored in slot 0\n",
                    entry.classId, entry.slot);
        added.slot = 0;
    }
    m_items.push_back(std::move(added));
    // Several entries can share a slot, above all slot 0 for stored ones; the table then names the
    // last one added.
    m_slots[size_t(m_items.back().slot)] = int32_t(m_items.size() - 1);
}

bool CItemManager::ReadInventoryFile(const std::string& path)
{
    // Clears before reading, so a file that cannot be read leaves an empty inventory rather than
    // the previous one.
    ClearItems();
    CPropertyContainer root;
    if (!LoadItemFile(path, root))
    {
        DebugPrintf("CItemManager: cannot read the inventory \"%s\"\n", path.c_str());
        return false;
    }
    ForEachRecord(root, [&](const CPropertyContainer& record) {
        SItemInfo entry;
        if (!record.GetInt(ItemsKey("id"), entry.classId) || !record.GetInt(ItemsKey("type"), entry.type))
        {
            DebugPrintf("CItemManager: an inventory record without \"id\" or \"type\" in \"%s\", skipped\n",
                        path.c_str());
            return;
        }
        entry.slot = IntOr(record, "slot", 0);
        // Read after "slot" into the same field: it wins.
        entry.slot = IntOr(record, "equip_slot", entry.slot);
        // A missing count becomes -1, which ConsumeItem treats as unlimited.
        entry.count = IntOr(record, "count", -1);
        entry.invPos = IntOr(record, "inv_pos", 0);
        entry.scopeType = IntOr(record, "scope_type", -1);
        entry.ammoType = IntOr(record, "ammo_type", -1);
        entry.name = TextOf(record, "name");
        // Large enough for any counter value: 12 characters of prefix, at most 11 for the number,
        // a space and the terminator make 25.
        char guid[32];
        std::snprintf(guid, sizeof(guid), "_DEBUG_GUID_%d ", int32_t(m_debugGuid++));
        entry.guid = guid;
        AddItem(entry);
    });
    return true;
}

// Fills the table without queueing anything; the entries are not placed until SortAndEquip runs.
bool CItemManager::LoadDefaultInventory()
{
    const bool read = ReadInventoryFile(FullDataPath(kDefaultInventory));
    RebuildGuidIndex();
    return read;
}

bool CItemManager::LoadInventory(const std::string& path)
{
    const bool read = ReadInventoryFile(path);
    RebuildGuidIndex();
    SortAndEquip();
    return read;
}

void CItemManager::ClearQueue()
{
    // A load in progress is cancelled before its index is forgotten, since its callbacks find
    // their entry through m_loadingIndex.
    if (m_loadingIndex != -1)
        CancelLoad();
    m_queue.clear();
    m_queuePosition = 0;
    m_loadingIndex = -1;
    m_loadingFile.clear();
}

void CItemManager::ClearItems()
{
    ClearQueue();
    // Released while m_items is still filled, so items being put away can still look up their
    // entries by index.
    if (m_inventory)
        m_inventory->ReleaseAll();
    m_items.clear();
    m_slots.fill(-1);
    m_guidIndex.clear();
}

void CItemManager::RebuildGuidIndex()
{
    m_guidIndex.clear();
    // With emplace, the first entry keeps a guid that occurs twice.
    for (size_t index = 0; index < m_items.size(); ++index)
        m_guidIndex.emplace(MakeKeyFromString(m_items[index].guid), int32_t(index));
}

void CItemManager::SortAndEquip()
{
    ClearQueue();
    for (size_t index = 0; index < m_items.size(); ++index)
        m_queue.push_back(int32_t(index));
    // Weapons (1) have to be placed before the scopes (2) and ammunition (3) that belong to them.
    // Entries 0, 1 and 2 of types 3, 1 and 2 are queued as 1, 2, 0. The order within one type is
    // not fixed.
    std::sort(m_queue.begin(), m_queue.end(),
              [this](int32_t a, int32_t b) { return m_items[size_t(a)].type < m_items[size_t(b)].type; });
    if (m_inventory)
        m_inventory->ReequipAfterSort();
}

void CItemManager::StartEntryLoad(int32_t index, const SItemClass& itemClass)
{
    // Set before the load starts, because CreateItem and OnEntityLoaded ignore calls without a
    // matching index. A file that cannot be opened is finished at once as failed, so the queue
    // does not wait for it.
    m_loadingIndex = index;
    m_loadingFile = FullDataPath(itemClass.resourceFile);
    if (!SetEntityFile(m_loadingFile))
        OnEntityLoaded(true);
}

// Does one step per call, which spreads the work over many calls. An entry that needs loading
// takes one call to start, one or more to advance and a last one to be placed; a stored or already
// loaded entry is placed straight away.
void CItemManager::ProcessQueue()
{
    if (m_queue.empty())
        return;
    const int32_t index = m_queue[m_queuePosition];
    SItemInfo& entry = m_items[size_t(index)];
    if (index == m_loadingIndex)
    {
        // The archive's item settings build the object as they arrive.
        AdvanceLoad();
        return;
    }
    if ((entry.flags & SItemInfo::kFlagLoaded) == 0 && entry.slot != 0)
    {
        const SItemClass* itemClass = GetItemClass(entry.classIndex);
        if (itemClass && !itemClass->resourceFile.empty())
            StartEntryLoad(index, *itemClass);
        else
            entry.flags |= SItemInfo::kFlagLoaded | SItemInfo::kFlagCreated;
        return;
    }
    // Stored entries are placed too: slot 0 tells the inventory that the item is no longer
    // carried.
    PlaceEntry(index);
    if (entry.slot == 0)
    {
        // A stored entry gives up its resources and both flags, so it is loaded anew when it next
        // gets a slot.
        entry.flags &= uint8_t(~(SItemInfo::kFlagLoaded | SItemInfo::kFlagCreated));
        entry.loadedResources.clear();
        entry.loadedNames.clear();
    }
    if (++m_queuePosition >= m_queue.size())
        FinishQueue();
}

void CItemManager::PlaceEntry(int32_t index)
{
    if (!m_inventory)
        return;
    const SItemInfo& entry = m_items[size_t(index)];
    if (entry.type == 0 && (entry.classId == kCampClassId || entry.classId == kFirstAidClassId))
    {
        // For these counted kinds slot 1 means carried and slot 0 stored; no higher slot applies
        // to them.
        if (entry.slot > 1)
            return;
        if (entry.classId == kCampClassId)
            m_inventory->SetCampCarried(index, entry.slot == 1);
        else
            m_inventory->SetFirstAidCarried(index, entry.slot == 1);
        return;
    }
    switch (entry.type)
    {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
    case 12:
        m_inventory->PlaceObject(index, entry.slot);
        return;
    case 3:
        m_inventory->PlaceAmmunition(index, entry.slot);
        return;
    case 6:
        m_inventory->PlaceAddOn(index, entry.slot);
        return;
    default:
        return;
    }
}

void CItemManager::FinishQueue()
{
    m_queuePosition = 0;
    // Emptied before the inventory is told, so a queue that is filled again during FinishPlacement
    // is not wiped.
    m_queue.clear();
    if (m_inventory)
        m_inventory->FinishPlacement();
}

void CItemManager::OnEntityLoaded(bool failed)
{
    if (!IsValidIndex(m_loadingIndex))
        return;
    SItemInfo& entry = m_items[size_t(m_loadingIndex)];
    if (failed)
        DebugPrintf("CItemManager::OnEntityLoaded: FAILED TO LOAD: index: %d, name: %s, file: %s\n",
                    m_loadingIndex, entry.name.c_str(), m_loadingFile.c_str());
    DebugPrintf("CItemManager::OnEntityLoaded: index: %d, name: %s, file: %s\n", m_loadingIndex,
                entry.name.c_str(), m_loadingFile.c_str());
    std::vector<std::shared_ptr<IResource>>& loaded = GetLoadedResources();
    for (std::shared_ptr<IResource>& resource : loaded)
    {
        // The two lists grow in step: each resource has the name of its file at the same position.
        entry.loadedResources.push_back(std::move(resource));
        entry.loadedNames.push_back(m_loadingFile);
    }
    loaded.clear();
    // Set after a failure as well; otherwise ProcessQueue would start the same load again and
    // never reach the entries behind it.
    entry.flags |= SItemInfo::kFlagLoaded;
    // Cleared last, since the messages and names above still need the index and the file. From
    // here on ProcessQueue no longer advances a load and can place the entry.
    m_loadingIndex = -1;
    m_loadingFile.clear();
}

void CItemManager::CreateItem(const CPropertyContainer& itemFile)
{
    // Only the archive of the entry being loaded builds an item.
    if (m_queue.empty() || m_loadingIndex == -1 || m_queue[m_queuePosition] != m_loadingIndex)
        return;
    const int32_t index = m_queue[m_queuePosition];
    SItemInfo& entry = m_items[size_t(index)];
    const std::string className = TextOf(itemFile, "class");
    const uint32_t settingsKey = ItemsKey("settings");
    const CPropertyContainer& settings = itemFile.GetChild(settingsKey);
    DebugPrintf("CItemManager::CreateItem: index: %d, name: %s, file: %s\n", index, entry.name.c_str(),
                m_loadingFile.c_str());
    if (entry.type == 3)
    {
        // The ammunition type is registered under its class id before the inventory receives the
        // entry, so it can already be looked up by then.
        if (CAmmunitionManager* ammunition = CAmmunitionManager::GetInstance())
            ammunition->AddAmmunitionType(entry.classId, settings);
        if (m_inventory)
            m_inventory->AddAmmunition(index);
    }
    else if (entry.type == 6)
    {
        if (m_inventory)
            m_inventory->AddAddOn(IntOr(settings, "minigame_id", 0), index);
    }
    else if (!IsObjectlessType(entry.type))
    {
        // An unknown class yields null and nothing is handed over, yet the entry still counts as
        // created and the queue moves on.
        std::shared_ptr<CItem> item = CreateItemObject(className, settings, index);
        if (item && m_inventory)
            m_inventory->AddItemObject(item);
    }
    entry.flags |= SItemInfo::kFlagCreated;
}

std::shared_ptr<CItem> CItemManager::CreateItemObject(const std::string& className,
                                                      const CPropertyContainer& settings, int32_t index)
{
    const auto found = m_factories.find(className);
    if (found == m_factories.end())
    {
        DebugPrintf("CItemManager::CreateItemObject: no item class \"%s\"\n", className.c_str());
        return nullptr;
    }
    std::shared_ptr<CItem> item = found->second();
    if (!item)
        return nullptr;
    // Set before Setup, so that the item can already refer to itself while it reads its settings.
    item->SetSelfPointer(item);
    item->Setup(index, settings);
    return item;
}

// Changes the table only; the inventory follows when the queue next runs. The loaded flag stays,
// so a weapon moved from slot 2 to 3 is placed again without a new load.
void CItemManager::AssignSlot(int32_t index, int32_t invPos, int32_t slot)
{
    if (!IsValidIndex(index) || !IsSlot(slot))
        return;
    SItemInfo& entry = m_items[size_t(index)];
    // The old slot is emptied only if it names this entry, as another may have taken it since. The
    // entry that held the new slot keeps its own slot value, so a swap needs a call for each of
    // the two.
    if (IsSlot(entry.slot) && m_slots[size_t(entry.slot)] == index)
        m_slots[size_t(entry.slot)] = -1;
    m_slots[size_t(slot)] = index;
    entry.slot = slot;
    entry.invPos = invPos;
    entry.flags |= SItemInfo::kFlagSlotChanged;
}

bool CItemManager::CanEquipInSlot(int32_t slot, int32_t index) const
{
    if (!IsValidIndex(index) || !IsSlot(slot))
        return false;
    const SItemInfo& entry = m_items[size_t(index)];
    const auto weaponIn = [this](int32_t weaponSlot) -> const SItemInfo* {
        const int32_t weapon = m_slots[size_t(weaponSlot)];
        return IsValidIndex(weapon) ? &m_items[size_t(weapon)] : nullptr;
    };
    switch (slot)
    {
    case 0:
    case 1:
        return true;
    case 2:
    case 3:
        return entry.type == 1;
    case 4:
    case 5:
    {
        // Scope slots 4 and 5 belong to weapon slots 2 and 3, so a scope for slot 5 is checked
        // against the weapon in slot 3. Without a weapon there no scope fits.
        const SItemInfo* weapon = weaponIn(slot - 2);
        return entry.type == 2 && weapon && weapon->scopeType == entry.scopeType;
    }
    case 6:
    case 7:
    {
        // Ammunition slots 6 and 7 lie four above their weapons: slot 7 needs the ammoType of the
        // weapon in slot 3.
        const SItemInfo* weapon = weaponIn(slot - 4);
        return entry.type == 3 && weapon && weapon->ammoType == entry.ammoType;
    }
    case 8:
    case 9:
        // Camps and first-aid kits are type 0 as well but are merely counted, so they are kept out
        // of the equipment slots.
        return (entry.type == 0 && entry.classId != kCampClassId && entry.classId != kFirstAidClassId) ||
               entry.type == 4;
    case 10:
        return entry.type == 5;
    case 11:
        return entry.type == 6;
    default:
        // Only slot 12 is left here, since IsSlot has already turned away values outside 0 to 12.
        return entry.type == 12;
    }
}

void CItemManager::ConsumeItem(int32_t parent, int32_t index, int32_t amount)
{
    if (!IsValidIndex(index))
        return;
    SItemInfo& entry = m_items[size_t(index)];
    // Both values mark an entry that is not counted down: nothing is reported and no message is
    // sent.
    if (entry.count == -1 || entry.count == -2)
        return;
    // Never below 0: a negative count would read as unlimited.
    const int32_t taken = std::clamp(amount, 0, std::max(entry.count, 0));
    if (m_reporter)
        m_reporter->ReportItemQuantity(entry.guid, IsValidIndex(parent) ? m_items[size_t(parent)].guid : "",
                                       taken);
    entry.count -= taken;
    CSendEvent::SendMsg("gui_show_consumable", "", nullptr);
    if (entry.count != 0)
        return;
    // A used-up entry is stored, not erased, because erasing it would shift the indices that
    // items, queue and slots hold.
    entry.slot = 0;
    entry.invPos = 0;
    if (!m_inventory)
        return;
    if (entry.classId == kCampClassId)
        m_inventory->SetCampCarried(index, false);
    else if (entry.classId == kFirstAidClassId)
        m_inventory->SetFirstAidCarried(index, false);
    else
        m_inventory->MarkForRemoval(index);
}

// Sends the current slot, so several AssignSlot calls between two reports count as one change. The
// flag is cleared with or without a reporter and whatever it answers, so no change is sent twice.
void CItemManager::ReportSlotChanges()
{
    for (SItemInfo& entry : m_items)
    {
        if ((entry.flags & SItemInfo::kFlagSlotChanged) == 0)
            continue;
        if (m_reporter)
            m_reporter->ReportItemSlot(entry.guid, entry.invPos, entry.slot);
        entry.flags &= uint8_t(~SItemInfo::kFlagSlotChanged);
    }
}

const char* CItemManager::GetFpsTexture(int32_t id) const
{
    const auto found = m_fpsTextures.find(id);
    // Points into the map's own string, so it is valid until ReadFpsTextures runs again. Null
    // means an unknown id.
    return found == m_fpsTextures.end() ? nullptr : found->second.c_str();
}

// The inverse of the pairing in CanEquipInSlot, as is ScopeSlotOfWeapon; -1 for a slot that holds
// no weapon.
int32_t CItemManager::AmmoSlotOfWeapon(int32_t slot) { return slot == 2 ? 6 : slot == 3 ? 7 : -1; }

int32_t CItemManager::ScopeSlotOfWeapon(int32_t slot) { return slot == 2 ? 4 : slot == 3 ? 5 : -1; }
