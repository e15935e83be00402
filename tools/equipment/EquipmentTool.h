#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes and prints the equipment files the item manager reads: the items
// file (class groups), inventory files and item archives (a streamed
// resource file holding one ".item" settings file).
namespace NEquipmentTool
{
inline constexpr const char* kItemsFile = "Settings\\items.bin";
inline constexpr const char* kInventoryFile = "Settings\\inventory.bin";
inline constexpr const char* kTervokMateFile = "Settings\\tervokmate.bin";
// The smoke bottle's cloud: a particle effect of the sample locations.
inline constexpr const char* kSmokeEffect = "box_emitter";
// The GPS device's add-ons: the lane game's (minigame 1) and the ball game's
// (minigame 0) item classes.
inline constexpr int32_t kLaneBanditAddOnClassId = 70;
inline constexpr int32_t kBustThroughAddOnClassId = 71;
// The deer caller's rhythm: note, pause, note (seconds).
inline constexpr const char* kDeerCall = "0.5, 0.3, 0.5";

struct SItemClassSpec
{
    int32_t type;
    int32_t id;
    // The factory name; empty for classes without an object.
    const char* factory;
    // The resource file (the archive is this name + "z"); empty for none.
    const char* resourceFile;
};

struct SInventorySpec
{
    int32_t id;
    int32_t type;
    int32_t slot;
    int32_t count;
    int32_t scopeType;
    int32_t ammoType;
    const char* name;
    // Also written as "equip_slot" when not -1.
    int32_t equipSlot;
};

// Every factory once, camps and first-aid kits without a file.
const std::vector<SItemClassSpec>& DefaultClasses();
// A full kit, in file order (not sorted by type).
const std::vector<SInventorySpec>& DefaultInventory();

// Paths below folder, with "\" or "/" between folder names.
bool WriteItemsFile(const std::string& folder, const std::string& relative,
                    const std::vector<SItemClassSpec>& classes, std::string& error);
bool WriteInventoryFile(const std::string& folder, const std::string& relative,
                        const std::vector<SInventorySpec>& records, std::string& error);
// The ".item" bytes of one class: its "class" and its "settings".
bool ItemSettingsBytes(const SItemClassSpec& itemClass, std::string& bytes, std::string& error);
// The archive of one class: resourceFile + "z" holding "<file name>.item".
bool WriteItemArchive(const std::string& folder, const SItemClassSpec& itemClass, std::string& error);
// The GPS device's settings file.
bool TervokMateSettingsBytes(std::string& bytes, std::string& error);
bool WriteTervokMateSettings(const std::string& folder, const std::string& relative, std::string& error);
// The items file, an archive per class with a file, the inventory and the
// GPS device's settings.
bool WriteEquipment(const std::string& folder, std::string& error);

// The item settings of ".item" bytes as text; false when damaged.
bool DumpItemSettings(const std::string& name, const std::string& bytes, std::string& out);
// An items file, an inventory file or an item archive (by a name ending in
// "z") as text. False, with out holding the reason, when it cannot be read.
bool DumpEquipmentFile(const std::string& path, std::string& out);
} // namespace NEquipmentTool
