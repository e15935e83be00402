#include "SampleEquipment.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{
using CItemsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t ItemKey(const char* name) { return CPropertyContainer::MakeKey(name); }

struct SSampleClass
{
    int32_t type;
    int32_t id;
    // Empty: the class has no object (camps, first-aid kits).
    const char* factory;
    const char* file;
};

// Every factory once, camps and first-aid kits without a file.
const SSampleClass kClasses[] = {
    {0, 10, "urinespray", "Items\\scent_bottle.item"},
    {0, 11, "smokebottle", "Items\\smoke_bottle.item"},
    {0, 75, "", ""},
    {0, 122, "", ""},
    {1, 20, "weapon", "Items\\rifle.item"},
    {2, 30, "scope", "Items\\scope.item"},
    {3, 40, "", "Items\\rifle_rounds.item"},
    {4, 50, "animal_caller", "Items\\caller.item"},
    {5, 60, "binoculars", "Items\\binoculars.item"},
    {5, 61, "camera", "Items\\camera.item"},
    {6, 70, "", "Items\\addon.item"},
    {12, 80, "treestand", "Items\\tree_stand.item"},
    {12, 81, "groundblind", "Items\\ground_blind.item"},
};

const char* const kGroupKeys[] = {
    "equipment", "weapons", "scopes", "ammunition", "callers", "binoculars",      "tmate addons",
    "",          "",        "",       "",           "",        "large equipment", ""};
const char* const kGroupNames[] = {
    "Equipment", "Weapons", "Scopes", "Ammunition", "Callers", "Binoculars",      "Add-ons",
    "",          "",        "",       "",           "",        "Large equipment", ""};

bool SaveBinary(const std::filesystem::path& folder, std::string relative, const CPropertyContainer& root,
                std::string& error)
{
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path path = folder / relative;
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (!NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CItemsFile::WriteBinaryContainer(stream, root);
        }))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

void FillItemsFile(CPropertyContainer& root)
{
    for (uint32_t type = 0; type < 14; ++type)
    {
        if (*kGroupKeys[type] == '\0')
            continue;
        CPropertyContainer& group = root.CreateChild(ItemKey(kGroupKeys[type]));
        group.SetString(ItemKey("name"), kGroupNames[type]);
        uint32_t position = 0;
        for (const SSampleClass& sample : kClasses)
        {
            if (uint32_t(sample.type) != type)
                continue;
            CPropertyContainer& record = group.CreateChild(position++);
            record.SetInt(ItemKey("id"), sample.id);
            record.SetInt(ItemKey("size_x"), 2);
            record.SetInt(ItemKey("size_y"), 1);
            record.SetString(ItemKey("icon_file"), "Textures\\icon_item.dds");
            record.SetString(ItemKey("resource_file"), sample.file);
        }
    }
    CPropertyContainer& textures = root.CreateChild(ItemKey("fps_textures"));
    const std::pair<int32_t, const char*> fps[] = {{22, "Textures\\fps_hands.dds"},
                                                   {28, "Textures\\fps_sleeves.dds"}};
    for (uint32_t index = 0; index < 2; ++index)
    {
        CPropertyContainer& record = textures.CreateChild(index);
        record.SetInt(ItemKey("id"), fps[index].first);
        record.SetString(ItemKey("texture"), fps[index].second);
    }
}

bool WriteItemSettings(const std::filesystem::path& folder, const SSampleClass& sample, std::string& error)
{
    CPropertyContainer root;
    root.SetString(ItemKey("class"), sample.factory);
    CPropertyContainer& settings = root.CreateChild(ItemKey("settings"));
    settings.SetString(ItemKey("model"), "Models\\Sample\\crate.rbm");
    if (sample.type == 6)
        settings.SetInt(ItemKey("minigame_id"), 1);
    return SaveBinary(folder, sample.file, root, error);
}

void FillInventory(CPropertyContainer& root)
{
    uint32_t index = 0;
    for (const NSampleData::SSampleInventoryItem& item : NSampleData::GetSampleInventory())
    {
        CPropertyContainer& record = root.CreateChild(index++);
        record.SetInt(ItemKey("id"), item.id);
        record.SetInt(ItemKey("type"), item.type);
        record.SetInt(ItemKey("slot"), item.slot);
        if (item.equipSlot != -1)
            record.SetInt(ItemKey("equip_slot"), item.equipSlot);
        record.SetInt(ItemKey("count"), item.count);
        record.SetInt(ItemKey("scope_type"), item.scopeType);
        record.SetInt(ItemKey("ammo_type"), item.ammoType);
        record.SetInt(ItemKey("inv_pos"), int32_t(index));
        record.SetString(ItemKey("name"), item.name);
    }
}
} // namespace

namespace NSampleData
{
const std::vector<SSampleInventoryItem>& GetSampleInventory()
{
    // Scopes and ammunition come first so that the sort has work to do.
    static const std::vector<SSampleInventoryItem> items = {
        {40, 3, 6, 20, -1, 1, "Rifle rounds", -1},  {30, 2, 4, -1, 1, -1, "Rifle scope", -1},
        {20, 1, 2, -1, 1, 1, "Rifle", -1},          {60, 5, 10, -1, -1, -1, "Binoculars", -1},
        {50, 4, 8, -1, -1, -1, "Deer caller", -1},  {10, 0, 1, 5, -1, -1, "Scent bottle", 9},
        {80, 12, 12, -1, -1, -1, "Tree stand", -1}, {70, 6, 11, -1, -1, -1, "Add-on", -1},
        {75, 0, 1, 1, -1, -1, "Camp", -1},          {75, 0, 1, 1, -1, -1, "Camp", -1},
    };
    return items;
}

bool WriteSampleEquipment(const std::string& folder, std::string& error)
{
    CPropertyContainer items;
    FillItemsFile(items);
    if (!SaveBinary(folder, kItemsFile, items, error))
        return false;
    for (const SSampleClass& sample : kClasses)
    {
        if (*sample.file != '\0' && !WriteItemSettings(folder, sample, error))
            return false;
    }
    CPropertyContainer inventory;
    FillInventory(inventory);
    return SaveBinary(folder, kInventoryFile, inventory, error);
}
} // namespace NSampleData
