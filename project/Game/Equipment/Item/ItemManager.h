#pragma once
#include "Base/AppSystem.h"
#include "Base/PropertyContainerFwd.h"
#include "GameSystem/Resources/EntityLoader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CItem;
class IItemInventory;
class IItemReporter;

// One kind of item as the items file lists it.
struct SItemClass
{
    int32_t id = 0;
    int32_t sizeX = 0;
    int32_t sizeY = 0;
    std::string iconFile;
    // The item's settings file; empty for items without an object.
    std::string resourceFile;
};

struct SItemClassGroup
{
    std::string name;
    std::vector<SItemClass> classes;
};

// One owned item.
struct SItemInfo
{
    static constexpr uint8_t kFlagLoaded = 1u << 0;
    static constexpr uint8_t kFlagCreated = 1u << 1;
    static constexpr uint8_t kFlagSlotChanged = 1u << 2;

    int32_t classId = 0;
    int32_t type = 0;
    // -1 and -2: unlimited.
    int32_t count = -1;
    int32_t invPos = 0;
    int32_t slot = 0;
    int32_t scopeType = -1;
    int32_t ammoType = -1;
    std::string name;
    std::string guid;
    uint8_t flags = 0;
    int32_t classIndex = -1;
    // What was loaded for the entry, kept while it is carried.
    std::vector<std::shared_ptr<IResource>> loadedResources;
    std::vector<std::string> loadedNames;
};

// Knows every kind of item and every item the player owns: the class groups
// of the items file, the item table, the slot table, and the queue that
// brings the table's entries into the player's inventory one per frame.
class CItemManager : public IAppSystem, public CSingle<CItemManager>, public CEntityLoader
{
public:
    static constexpr int32_t kGroupCount = 14;
    static constexpr int32_t kSlotCount = 13;
    static constexpr int32_t kCampClassId = 75;
    static constexpr int32_t kFirstAidClassId = 122;
    static constexpr const char* kDefaultInventory = "settings//inventory.bin";

    using ItemFactory = std::function<std::shared_ptr<CItem>()>;

    CItemManager();
    ~CItemManager() override;

    const char* GetName() const override { return "CItemManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // Not owned; null for none.
    void SetInventory(IItemInventory* inventory) { m_inventory = inventory; }
    IItemInventory* GetInventory() const { return m_inventory; }
    void SetReporter(IItemReporter* reporter) { m_reporter = reporter; }

    // Class groups; the group key of a type ("" for types without classes).
    static const char* GetGroupKey(int32_t type);
    const SItemClassGroup& GetGroup(int32_t type) const { return m_groups[size_t(type)]; }
    const SItemClass* GetItemClass(int32_t packedIndex) const;
    bool FindItemClassById(int32_t id, int32_t& packedIndex) const;
    static int32_t PackClassIndex(int32_t type, int32_t position) { return (type << 16) | position; }

    // The item table.
    bool IsValidIndex(int32_t index) const { return index >= 0 && size_t(index) < m_items.size(); }
    const SItemInfo& GetItemInfo(int32_t index) const { return m_items[size_t(index)]; }
    size_t GetItemCount() const { return m_items.size(); }
    int32_t FindItemByTypeId(int32_t classId) const;
    void GetCategoryItems(std::vector<int32_t>& out, int32_t type) const;
    int32_t GetSlotEntry(int32_t slot) const;
    // The entry of the guid's hash, or -1.
    int32_t FindItemByGuid(const std::string& guid) const;

    void AddItem(const SItemInfo& entry);
    // False when the file cannot be read.
    bool ReadInventoryFile(const std::string& path);
    bool LoadDefaultInventory();
    bool LoadInventory(const std::string& path);
    void ClearItems();
    void RebuildGuidIndex();
    void SortAndEquip();
    void ProcessQueue();
    bool IsQueueEmpty() const { return m_queue.empty(); }
    const std::vector<int32_t>& GetQueue() const { return m_queue; }

    void AssignSlot(int32_t index, int32_t invPos, int32_t slot);
    bool CanEquipInSlot(int32_t slot, int32_t index) const;
    void ConsumeItem(int32_t parent, int32_t index, int32_t amount);
    void ReportSlotChanges();
    // Null when the id has no texture.
    const char* GetFpsTexture(int32_t id) const;

    // The settings of the entry being loaded have arrived: builds its object.
    void CreateItem(const CPropertyContainer& itemFile);
    // The load of the entry being loaded has ended.
    void OnEntityLoaded(bool failed) override;
    std::shared_ptr<CItem> CreateItemObject(const std::string& className, const CPropertyContainer& settings,
                                            int32_t index);
    // Replaces or adds a factory (tests and later item classes).
    void RegisterFactory(const std::string& name, ItemFactory factory);

    static int32_t AmmoSlotOfWeapon(int32_t slot);
    static int32_t ScopeSlotOfWeapon(int32_t slot);

private:
    void ReadGroups(const CPropertyContainer& root);
    void ReadFpsTextures(const CPropertyContainer& root);
    void ClearQueue();
    void StartEntryLoad(int32_t index, const SItemClass& itemClass);
    void PlaceEntry(int32_t index);
    void FinishQueue();
    void RegisterDefaultFactories();

    std::array<SItemClassGroup, kGroupCount> m_groups;
    std::unordered_map<int32_t, int32_t> m_classIndex;
    std::vector<SItemInfo> m_items;
    std::array<int32_t, kSlotCount> m_slots;
    std::unordered_map<uint32_t, int32_t> m_guidIndex;
    std::map<int32_t, std::string> m_fpsTextures;
    std::map<std::string, ItemFactory> m_factories;
    std::vector<int32_t> m_queue;
    size_t m_queuePosition = 0;
    int32_t m_loadingIndex = -1;
    std::string m_loadingFile;
    IItemInventory* m_inventory = nullptr;
    IItemReporter* m_reporter = nullptr;
    // Debug guids of inventory files: the first prints as -268435441.
    uint32_t m_debugGuid = 0xF000000Fu;
};
