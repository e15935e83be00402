/*
 * Writes a sample set of equipment as binary property files and dumps such files back as text.
 * WriteEquipment drives the writing from the two default tables: an items file grouped by type, an
 * archive with settings and models for classes that name a resource file, the inventory, and one
 * device's settings. Each writer fills a CPropertyContainer tree and passes it to SaveBinary, or
 * to BinaryBytes when the bytes go elsewhere. DumpEquipmentFile goes the other way and picks the
 * dump by the path's last letter and the root's keys. Both directions must spell the property
 * names alike.
 */
#include "EquipmentTool.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Matrix.h"
#include "Base/PropertyFileText.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "GameSystem/Resources/SarcFile.h"
#include "ModelWriter.h"
#include "SarcTool.h"
#include "TreeWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace NEquipmentTool
{
namespace
{
using CEquipmentFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Values are stored under a key made from the name, not under the name itself. A misspelt name is
// therefore no error here; the value just lands under a key that the reader does not ask for.
uint32_t EquipKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The index is the item type, so "large equipment" is type 12. Types with a blank key have no
// group, and both the writer and the dump skip them.
const char* const kGroupKeys[] = {
    "equipment", "weapons", "scopes", "ammunition", "callers", "binoculars",      "tmate addons",
    "",          "",        "",       "",           "",        "large equipment", ""};
// Runs parallel to kGroupKeys: the same index must mean the same type in both arrays.
const char* const kGroupNames[] = {
    "Equipment", "Weapons", "Scopes", "Ammunition", "Callers", "Binoculars",      "Add-ons",
    "",          "",        "",       "",           "",        "Large equipment", ""};
// Bounds the loops over both arrays, so a new type past the end means changing all three together.
constexpr int32_t kGroupCount = 14;

// The resource names use backslashes, which are ordinary characters in a POSIX path.
// "Items\bow.ee" below "out" becomes out/Items/bow.ee.
std::filesystem::path BelowFolder(const std::string& folder, std::string relative)
{
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return std::filesystem::path(folder) / relative;
}

// The error code keeps create_directories from throwing and is not looked at: if the folder is
// still missing, the save itself fails and reports the path.
bool SaveBinary(const std::filesystem::path& path, const CPropertyContainer& root, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (!NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CEquipmentFile::WriteBinaryContainer(stream, root);
        }))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// The tree is written into a fixed buffer of 65536 bytes, which does not grow; a failed write is
// reported as settings that do not fit. The string is then cut to the position the stream reached,
// so no padding goes into the archive.
bool BinaryBytes(const CPropertyContainer& root, std::string& bytes, std::string& error)
{
    bytes.assign(1 << 16, '\0');
    NLibrary::CRamStream out(bytes.data(), bytes.size(), "settings.item");
    if (!CEquipmentFile::WriteBinaryContainer(out, root))
    {
        error = "item settings do not fit";
        return false;
    }
    bytes.resize(size_t(out.Tell()));
    return true;
}

// Declared ahead because FillItemSettings calls them and stands before their definitions.
void FillWeaponSettings(int32_t id, CPropertyContainer& settings);
void FillScopeSettings(int32_t id, CPropertyContainer& settings);
void FillCallerAnimation(CPropertyContainer& settings);

// Arrows share type 3 with the rifle rounds, so this id tells them apart, both in FillItemSettings
// and in WriteItemArchive.
constexpr int32_t kArrowsClassId = 41;
// Used for the model setting and for the archive entry that holds the model, so the two names
// cannot drift apart.
constexpr const char* kArrowModel = "CompoundBow01_LOD1-Arrow.rbm";

// The bow's arrows: slow, dropping and drifting, each a model in flight.
void FillArrowSettings(CPropertyContainer& settings)
{
    settings.SetInt(EquipKey("type_id"), 2);
    // The bow's and the arrows' rows in DefaultInventory carry the same 2, where the rifle and its
    // rounds carry 1.
    settings.SetInt(EquipKey("ammo_class"), 2);
    settings.SetFloat(EquipKey("ammo_velocity"), 90.0f);
    settings.SetFloat(EquipKey("ammo_max_range"), 150.0f);
    settings.SetFloat(EquipKey("gravity"), 9.81f);
    settings.SetFloat(EquipKey("wind_falloff"), 0.05f);
    settings.SetFloat(EquipKey("wounding_per_velocity"), 0.5f);
    settings.SetFloat(EquipKey("wounding_constant"), 20.0f);
    settings.SetString(EquipKey("model"), kArrowModel);
}

// The stand climbs the sample tree 4 m up; the blind is a small hide whose
// solid part is a crate.
void FillStandSettings(const std::string& factory, CPropertyContainer& settings)
{
    settings.SetFloat(EquipKey("mount_penalty_threat"), 0.5f);
    settings.SetFloat(EquipKey("mount_penalty_radius"), 50.0f);
    settings.SetFloat(EquipKey("unmount_penalty_threat"), 0.5f);
    settings.SetFloat(EquipKey("unmount_penalty_radius"), 50.0f);
    // The tree stand returns early, so the values below go to the ground blind, the other factory
    // this is called for.
    if (factory == "treestand")
    {
        settings.SetString(EquipKey("stand_model"), "Models\\Sample\\gear.rbm");
        settings.SetFloat(EquipKey("max_tree_angle"), 0.35f);
        // The height is stored under the name of the tree model, so the sample tree must keep
        // using kTreeModel for its 4 m to be found.
        settings.CreateChild(EquipKey("tree_climb_heights")).SetFloat(EquipKey(NModelTool::kTreeModel), 4.0f);
        return;
    }
    settings.SetFloat(EquipKey("blind_radius"), 0.5f);
    settings.SetFloat(EquipKey("max_elevation_diff"), 0.1f);
    settings.SetFloat(EquipKey("wobble_factor"), 0.5f);
    settings.SetFloat(EquipKey("hearing_sense_factor"), 0.5f);
    settings.SetFloat(EquipKey("smell_sense_factor"), 0.5f);
    CPropertyContainer& object = settings.CreateChild(EquipKey("physicsobject"));
    object.SetString(EquipKey("name"), "ground_blind");
    object.SetString(EquipKey("filename"), "Models\\Sample\\gear.rbm");
    object.SetString(EquipKey("collision"), "crate.pfx");
    object.SetMatrix(EquipKey("world"), CMatrix4f());
    object.SetInt(EquipKey("fixed"), 1);
}

// What each kind of item reads from its settings.
void FillItemSettings(const SItemClassSpec& itemClass, CPropertyContainer& settings)
{
    // Rounds show no model of their own: the rifle carries none on its bones.
    if (itemClass.type != 3)
        settings.SetString(EquipKey("model"), "Models\\Sample\\gear.rbm");
    // The class named by kBustThroughAddOnClassId gets 0 and any other add-on gets 1.
    if (itemClass.type == 6)
        settings.SetInt(EquipKey("minigame_id"), itemClass.id == kBustThroughAddOnClassId ? 0 : 1);
    // Must come before the general branch for type 3 and return: falling through would overwrite
    // the arrows' own values, such as the velocity of 90 with 820.
    if (itemClass.type == 3 && itemClass.id == kArrowsClassId)
    {
        FillArrowSettings(settings);
        return;
    }
    if (itemClass.type == 3)
    {
        settings.SetInt(EquipKey("type_id"), 1);
        settings.SetFloat(EquipKey("ammo_velocity"), 820.0f);
        // A rifle's spread: a few centimetres at a hundred metres.
        settings.SetFloat(EquipKey("max_bullet_spread"), 0.0005f);
        // One body hit's wound outlasts a sample deer's critical health.
        settings.SetFloat(EquipKey("wounding_per_velocity"), 0.1f);
        settings.SetFloat(EquipKey("wounding_constant"), 20.0f);
        settings.SetFloat(EquipKey("ammo_max_range"), 900.0f);
        settings.SetFloat(EquipKey("gravity"), 9.81f);
        // At the muzzle's speed a round goes through every organ of a deer.
        settings.SetFloat(EquipKey("penetration"), 0.01f);
        settings.SetFloat(EquipKey("penetration_loss_per_organ_hit"), 2.0f);
    }
    // From here on the factory decides and not the type. The copy into a string makes the
    // comparisons below compare text and not pointers. The blocks are not exclusive: binoculars
    // pass through the zoom block shared with the camera and then through their own.
    const std::string factory = itemClass.factory;
    if (factory == "weapon")
        FillWeaponSettings(itemClass.id, settings);
    if (factory == "treestand" || factory == "groundblind")
        FillStandSettings(factory, settings);
    if (factory == "scope")
        FillScopeSettings(itemClass.id, settings);
    if (factory == "smokebottle" || factory == "urinespray")
    {
        settings.SetInt(EquipKey("spray_effect_id"), 31);
        settings.SetInt(EquipKey("shake_effect_id"), 32);
    }
    if (factory == "smokebottle")
        settings.SetString(EquipKey("smoke_fx"), kSmokeEffect);
    if (factory == "urinespray")
    {
        // Class 10 draws deer; class 12 covers the hunter's scent.
        settings.SetString(EquipKey("animal_type"), "deer");
        settings.SetInt(EquipKey("attracts"), 1);
        settings.SetFloat(EquipKey("initial_radius"), 20.0f);
        settings.SetFloat(EquipKey("max_radius"), 300.0f);
        settings.SetFloat(EquipKey("lifetime"), 120.0f);
        settings.SetVec3(EquipKey("effect_offset"), CVector3f(0.0f, 0.1f, -0.05f));
        settings.SetInt(EquipKey("is_scent_away"), itemClass.id == 12 ? 1 : 0);
        settings.SetFloat(EquipKey("smell_sense_scale"), 0.5f);
    }
    if (factory == "binoculars" || factory == "camera")
    {
        CPropertyContainer& zoom = settings.CreateChild(EquipKey("zoom_settings"));
        zoom.SetString(EquipKey("overlay_id"), "binoculars");
        zoom.SetFloat(EquipKey("min_zoom"), 2.0f);
        zoom.SetFloat(EquipKey("max_zoom"), 8.0f);
        zoom.SetFloat(EquipKey("zoom_speed"), 2.0f);
    }
    if (factory == "binoculars")
    {
        settings.SetInt(EquipKey("range_finder"), 1);
        settings.SetFloat(EquipKey("max_range"), 1500.0f);
        settings.SetFloat(EquipKey("range_check_interval"), 1.0f);
    }
    if (factory == "camera")
    {
        settings.SetInt(EquipKey("screenshot_width"), 640);
        settings.SetInt(EquipKey("screenshot_height"), 480);
    }
    if (factory == "animal_caller")
    {
        // Class 51 gets caller type 1 and class 50 gets 0; the rest of the block is the same for
        // both.
        settings.SetInt(EquipKey("caller_type"), itemClass.id == 51 ? 1 : 0);
        settings.SetFloat(EquipKey("min_call_interval"), 5.0f);
        // The list is keyed by position, so a second animal would go under key 1 with its own
        // sequence and radii.
        CPropertyContainer& deer = settings.CreateChild(EquipKey("attracted_animals")).CreateChild(0u);
        deer.SetString(EquipKey("animal_type"), "deer");
        deer.SetString(EquipKey("optimal_call_sequence"), kDeerCall);
        deer.SetInt(EquipKey("attracts"), 1);
        deer.SetFloat(EquipKey("initial_radius"), 50.0f);
        deer.SetFloat(EquipKey("max_radius"), 400.0f);
        deer.SetFloat(EquipKey("radius_increase"), 2.0f);
        deer.SetFloat(EquipKey("min_radius"), 10.0f);
        deer.SetFloat(EquipKey("lifetime"), 120.0f);
        deer.SetFloat(EquipKey("probability"), 0.8f);
        FillCallerAnimation(settings);
    }
}

// The caller in the hand: its own skeleton, a machine that the caller's acts
// move and a set of two clips.
void FillCallerAnimation(CPropertyContainer& settings)
{
    // Both caller classes get these same three files.
    CPropertyContainer& animation = settings.CreateChild(EquipKey("model_animation"));
    animation.SetString(EquipKey("skeleton"), "Characters\\Caller\\caller.skel");
    animation.SetString(EquipKey("state_machine"), "Animations\\Caller\\caller.afsm");
    animation.SetString(EquipKey("animation_set"), "Caller\\caller.asb");
}

// The rifle holds five rounds shown on five bones, their spent cases beside
// them; the bow draws its arrow as a prop.
void FillWeaponSettings(int32_t id, CPropertyContainer& settings)
{
    CPropertyContainer& weapon = settings.CreateChild(EquipKey("weapon_parameters"));
    // Class 21 is the bow, and any other id gets the rifle's values. A third weapon would thus
    // come out as a second rifle under its own id until it gets a case here.
    const bool bow = id == 21;
    weapon.SetInt(EquipKey("id"), id);
    weapon.SetInt(EquipKey("weapontype"), bow ? 4 : 2);
    weapon.SetString(EquipKey("name"), bow ? "bow" : "rifle");
    weapon.SetString(EquipKey("display_name"), bow ? "Bow" : "Rifle");
    weapon.SetString(EquipKey("model"), "Models\\Sample\\rifle.rbm");
    weapon.SetFloat(EquipKey("ammo_max_damage_player"), bow ? 60.0f : 100.0f);
    weapon.SetInt(EquipKey("magazinesize"), bow ? 1 : 5);
    // The rifle loads its whole magazine in one pass of its reload.
    weapon.SetInt(EquipKey("reload_amount"), bow ? 1 : 5);
    weapon.SetFloat(EquipKey("fire_rate"), bow ? 1.0f : 0.8f);
    weapon.SetFloat(EquipKey("stability"), 0.5f);
    weapon.SetFloat(EquipKey("weight"), bow ? 1.5f : 3.5f);
    weapon.SetInt(EquipKey("firemode"), bow ? 3 : 0);
    weapon.SetString(EquipKey("weapon_anim_modifier"), bow ? "MOD_BOW01" : "MOD_RIFLE01");
    weapon.SetFloat(EquipKey("fireeffectpos_z"), 0.9f);
    // The bow stops here: the machine, skeleton, sounds, scope bone, round bones and bone map
    // below are written for the rifle alone.
    if (bow)
    {
        weapon.SetString(EquipKey("propmodel"), "Models\\Sample\\gear.rbm");
        return;
    }
    weapon.SetInt(EquipKey("requires_cocking"), 1);
    weapon.SetInt(EquipKey("laser_aim"), 1);
    // Its own machine, skeleton and clips. No reload loop times: the rifle
    // loads its magazine in one pass of the clip, so the arms' reload ends
    // with its clip.
    weapon.SetString(EquipKey("state_machine"), "Animations\\Rifle\\rifle.afsm");
    weapon.SetString(EquipKey("animation_set"), "Rifle\\rifle.asb");
    weapon.SetString(EquipKey("skeleton"), "Characters\\Rifle\\rifle.skel");
    // The weapon sound module's sets: a single shot, and the empty click.
    weapon.SetInt(EquipKey("sound_fire_id"), 0);
    weapon.SetInt(EquipKey("sound_empty_id"), 2);
    // The same bone name stands in the bone map at the end of this method, so a rename has to
    // reach both places.
    weapon.SetString(EquipKey("attach_scope_bone"), "scope_mount");
    CPropertyContainer& bones = weapon.CreateChild(EquipKey("ammo_attachment"));
    // Five passes for the magazine size of 5 set above; the two numbers must change together.
    // Index 0 writes attach_bone0 as round_0 and used_attach_bone0 as case_0.
    for (int index = 0; index < 5; ++index)
    {
        const std::string number = std::to_string(index);
        bones.SetString(EquipKey(("attach_bone" + number).c_str()), ("round_" + number).c_str());
        bones.SetString(EquipKey(("used_attach_bone" + number).c_str()), ("case_" + number).c_str());
    }
    // The map is a child of the settings, beside weapon_parameters and not inside it. num_bones
    // has to match the number of bone_name entries that follow.
    CPropertyContainer& boneMap = settings.CreateChild(EquipKey("bone_index_map"));
    boneMap.SetString(EquipKey("name"), "rifle");
    boneMap.SetInt(EquipKey("num_bones"), 2);
    boneMap.SetString(EquipKey("bone_name_0"), "root");
    boneMap.SetString(EquipKey("bone_name_1"), "scope_mount");
}

// Class 30 zooms from 4x to 16x; class 31 steps through 2x, 4x and 8x.
void FillScopeSettings(int32_t id, CPropertyContainer& settings)
{
    settings.SetInt(EquipKey("type_id"), 1);
    settings.SetString(EquipKey("reticle"), id == 31 ? "reticle_mildot" : "reticle_duplex");
    settings.SetFloat(EquipKey("weight"), 0.6f);
    settings.SetString(EquipKey("scope_anim_modifier"), "MOD_SCOPE01");
    // Any id but 31 gets the continuous range and returns, so a scope carries either a range or a
    // list of steps, not both.
    if (id != 31)
    {
        settings.SetInt(EquipKey("min_magnification"), 4);
        settings.SetInt(EquipKey("max_magnification"), 16);
        settings.SetFloat(EquipKey("magnification_increase"), 1.0f);
        return;
    }
    CPropertyContainer& steps = settings.CreateChild(EquipKey("steps"));
    const int32_t magnifications[] = {2, 4, 8};
    // Gives step_0 the magnification 2, step_1 the 4 and step_2 the 8. Another value in the array
    // also needs a higher loop bound.
    for (int index = 0; index < 3; ++index)
        steps.CreateChild(EquipKey(("step_" + std::to_string(index)).c_str()))
            .SetInt(EquipKey("magnification"), magnifications[index]);
}

// Fills the root directly, without the class and settings wrapper that ItemSettingsBytes puts
// around an item. WriteTervokMateSettings and TervokMateSettingsBytes both call it, so the file
// and the bytes in memory hold the same tree.
void FillTervokMateSettings(CPropertyContainer& root)
{
    root.SetString(EquipKey("model"), "Models\\Sample\\gps.rbm");
    root.SetFloat(EquipKey("clue_id_distance"), 25.0f);
    root.SetInt(EquipKey("attach_hand"), 1);
    root.SetFloat(EquipKey("animal_sound_range"), 400.0f);
    root.SetFloat(EquipKey("range_clue_max_radius"), 100.0f);
    // The sample camp's reserve: its lodge and a campsite near the start.
    CPropertyContainer& reserve = root.CreateChild(EquipKey("reserve_1"));
    // One row for each icon on the map; list is the name of the child of the reserve that the icon
    // goes into.
    struct SIcon
    {
        const char* list;
        const char* texture;
        CVector3f position;
        int32_t type;
    };
    const SIcon icons[] = {
        {"lodge_icons", "GPS\\TervokMateIconLodge.dds", CVector3f(120.0f, 0.0f, 80.0f), 0},
        {"campsite_icons", "GPS\\TervokMateIconCampsite.dds", CVector3f(-60.0f, 0.0f, 30.0f), 1}};
    for (const SIcon& icon : icons)
    {
        // Each row names a list of its own, which is why the fixed key icon_0 is enough. Two icons
        // in one list would need different keys.
        CPropertyContainer& entry = reserve.CreateChild(EquipKey(icon.list)).CreateChild(EquipKey("icon_0"));
        entry.SetString(EquipKey("texture"), icon.texture);
        entry.SetVec3(EquipKey("position"), icon.position);
        entry.SetFloat(EquipKey("width"), 0.06f);
        entry.SetFloat(EquipKey("height"), 0.06f);
        // Minus half the width and height: 0.06 / 2 = 0.03. A change of size should carry over to
        // the offsets.
        entry.SetFloat(EquipKey("offsetX"), -0.03f);
        entry.SetFloat(EquipKey("offsetY"), -0.03f);
        entry.SetInt(EquipKey("map_icon_type"), icon.type);
    }
    reserve.SetInt(EquipKey("num_map_view_markers"), 2);
}

// Drops the folders and the last extension: "Items\rifle.ee" gives "rifle.item". The backslashes
// are turned first so that path sees the folders on POSIX too.
std::string EntryName(const std::string& resourceFile)
{
    std::string name = resourceFile;
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string stem = std::filesystem::path(name).stem().string();
    return stem + ".item";
}

// The result of GetString is not checked; text starts out empty to serve as the value for a key
// that is absent.
std::string TextOr(const CPropertyContainer& node, const char* key)
{
    std::string text;
    node.GetString(EquipKey(key), text);
    return text;
}

// Like TextOr, but the caller picks the fallback. DumpInventory passes -1 for most numbers, so a
// missing count is not mistaken for a count of 0.
int32_t IntOr(const CPropertyContainer& node, const char* key, int32_t fallback)
{
    int32_t value = fallback;
    node.GetInt(EquipKey(key), value);
    return value;
}

// The attribute makes GCC and Clang check each call's arguments against its format, argument 2,
// starting at argument 3. It sits on a declaration of its own ahead of the definition.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...)
{
    // A line longer than 1023 characters is cut there, and its line end is lost with the rest.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    out += line;
}

// The names the settings files use, so that the dump shows them.
const char* const kSettingNames[] = {
    "model",       "minigame_id",       "spray_effect_id",   "shake_effect_id",
    "type_id",     "ammo_velocity",     "max_bullet_spread", "ammo_max_range",
    "gravity",     "overlay_id",        "zoom_steps",        "min_zoom",
    "max_zoom",    "zoom_speed",        "attach_hand",       "anim_modifier",
    "smoke_fx",    "animal_type",       "attracts",          "initial_radius",
    "max_radius",  "lifetime",          "is_scent_away",     "smell_sense_scale",
    "caller_type", "min_call_interval", "clue_id_distance",  "model_animation",
    "skeleton",    "state_machine",     "animation_set"};

// A key cannot be turned back into its name, so each known name is hashed and compared. A setting
// that is not in the list still shows up, as its key in hex; adding its name to kSettingNames
// makes it readable.
std::string SettingName(uint32_t key)
{
    for (const char* name : kSettingNames)
        if (EquipKey(name) == key)
            return name;
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08x", key);
    return hex;
}

// The stored type is tested before each getter, so a value is shown as what it is and not as
// something it could be converted to. With %g a float of 820 prints as 820, just as an int would.
// Vectors, matrices and other kinds print as "(other)".
std::string ValueText(const CPropertyValue& value)
{
    int32_t number = 0;
    float real = 0.0f;
    std::string text;
    if (value.GetType() == CPropertyValue::kTypeInt && value.GetInt(number))
        return std::to_string(number);
    if (value.GetType() == CPropertyValue::kTypeFloat && value.GetFloat(real))
    {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%g", double(real));
        return buffer;
    }
    if (value.GetType() == CPropertyValue::kTypeString && value.GetString(text))
        return "\"" + text + "\"";
    return "(other)";
}

// Visits the direct children in the container's own order and does not go deeper; an empty list
// makes no call.
template <class F> void ForEachChild(const CPropertyContainer& list, F&& visit)
{
    for (auto position = list.FirstChild(); position != list.End(); position = list.NextChild(position))
        visit(list.ChildAt(position));
}

// One group key or the fps_textures list is enough. Inventory records sit directly under the root
// by position, so an inventory has none of these names. DumpEquipmentFile treats whatever fails
// this test as an inventory.
bool IsItemsFile(const CPropertyContainer& root)
{
    for (const char* key : kGroupKeys)
        if (*key != '\0' && root.Contains(EquipKey(key)))
            return true;
    return root.Contains(EquipKey("fps_textures"));
}

void DumpItemsFile(const CPropertyContainer& root, std::string& out)
{
    for (int32_t type = 0; type < kGroupCount; ++type)
    {
        const uint32_t key = EquipKey(kGroupKeys[type]);
        // The blank test keeps types without a group from being looked up, and Contains comes
        // before GetChild so that the dump asks for existing groups alone.
        if (*kGroupKeys[type] == '\0' || !root.Contains(key))
            continue;
        const CPropertyContainer& group = root.GetChild(key);
        Append(out, "type %d \"%s\" name \"%s\"\n", type, kGroupKeys[type], TextOr(group, "name").c_str());
        ForEachChild(group, [&](const CPropertyContainer& record) {
            Append(out, "  id %d size %dx%d icon \"%s\" resource \"%s\"\n", IntOr(record, "id", 0),
                   IntOr(record, "size_x", 0), IntOr(record, "size_y", 0),
                   TextOr(record, "icon_file").c_str(), TextOr(record, "resource_file").c_str());
        });
    }
    if (!root.Contains(EquipKey("fps_textures")))
        return;
    ForEachChild(root.GetChild(EquipKey("fps_textures")), [&](const CPropertyContainer& record) {
        Append(out, "fps texture %d \"%s\"\n", IntOr(record, "id", 0), TextOr(record, "texture").c_str());
    });
}

void DumpInventory(const CPropertyContainer& root, std::string& out)
{
    ForEachChild(root, [&](const CPropertyContainer& record) {
        // The inner call reads slot, or 0, and serves as the fallback for equip_slot. A record
        // with slot 1 and equip_slot 9 prints 9; without equip_slot it prints 1.
        const int32_t slot = IntOr(record, "equip_slot", IntOr(record, "slot", 0));
        Append(out, "id %d type %d slot %d count %d inv_pos %d scope_type %d ammo_type %d name \"%s\"\n",
               IntOr(record, "id", -1), IntOr(record, "type", -1), slot, IntOr(record, "count", -1),
               IntOr(record, "inv_pos", 0), IntOr(record, "scope_type", -1), IntOr(record, "ammo_type", -1),
               TextOr(record, "name").c_str());
    });
}

// Inflates the whole archive into content and checks each entry against it. entries is filled at
// the very end, so a failure leaves the caller's table as it was.
bool ReadArchive(const std::string& path, std::string& content, SarcTable& entries, std::string& error)
{
    if (!NSarcTool::InflateFile(path, content, error))
        return false;
    CSarcTable table;
    // The table of contents is read from the first block, and a file shorter than a block offers
    // just the bytes it has.
    const size_t firstBlock = std::min<size_t>(content.size(), kSarcBlockSize);
    if (!table.Read(reinterpret_cast<const uint8_t*>(content.data()), firstBlock, path))
    {
        error = path + " has no readable table of contents";
        return false;
    }
    for (const auto& [name, entry] : table.GetEntries())
    {
        // Widened to 64 bits before adding: in 32 bits an offset of 0xFFFFFFF0 and a size of 0x20
        // would wrap to 0x10 and pass. DumpArchive's substr relies on this check.
        if (uint64_t(entry.offset) + entry.size > content.size())
        {
            error = "entry " + name + " runs past the end of " + path;
            return false;
        }
    }
    entries = table.GetEntries();
    return true;
}

bool DumpArchive(const std::string& path, std::string& out)
{
    std::string content;
    SarcTable entries;
    std::string error;
    if (!ReadArchive(path, content, entries, error))
    {
        // On failure the message replaces the text, here and below, so the caller never gets half
        // a dump.
        out = error;
        return false;
    }
    for (const auto& [name, entry] : entries)
    {
        Append(out, "entry \"%s\" %u bytes\n", name.c_str(), entry.size);
        // The length test comes first because size() - 5 would wrap for a shorter name. Entries
        // with another ending, such as models and textures, are listed by size alone.
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".item") != 0)
            continue;
        std::string text;
        if (!DumpItemSettings(name, content.substr(entry.offset, entry.size), text))
        {
            out = text;
            return false;
        }
        out += text;
    }
    return true;
}
} // namespace

// Built once, on the first call, and shared by reference afterwards. Within a type the row order
// sets the record's position in the items file: type 0 lists 10, 11, 75, 122 and 12 as records 0
// to 4. The rows 75 and 122 name no resource file, so they get a record but no archive.
const std::vector<SItemClassSpec>& DefaultClasses()
{
    static const std::vector<SItemClassSpec> classes = {
        {0, 10, "urinespray", "Items\\scent_bottle.ee"},
        {0, 11, "smokebottle", "Items\\smoke_bottle.ee"},
        {0, 75, "", ""},
        {0, 122, "", ""},
        {0, 12, "urinespray", "Items\\cover_scent.ee"},
        {1, 20, "weapon", "Items\\rifle.ee"},
        {1, 21, "weapon", "Items\\bow.ee"},
        {2, 30, "scope", "Items\\scope.ee"},
        {2, 31, "scope", "Items\\stepped_scope.ee"},
        {3, 40, "", "Items\\rifle_rounds.ee"},
        {3, kArrowsClassId, "", "Items\\arrows.ee"},
        {4, 50, "animal_caller", "Items\\caller.ee"},
        {4, 51, "animal_caller", "Items\\answer_caller.ee"},
        {5, 60, "binoculars", "Items\\binoculars.ee"},
        {5, 61, "camera", "Items\\camera.ee"},
        {6, kLaneBanditAddOnClassId, "", "Items\\addon.ee"},
        {6, kBustThroughAddOnClassId, "", "Items\\bust_through.ee"},
        {12, 80, "treestand", "Items\\tree_stand.ee"},
        {12, 81, "groundblind", "Items\\ground_blind.ee"},
    };
    return classes;
}

// Records are keyed by position and not by id, so the two equal "Camp" rows become two separate
// records. The row order also sets inv_pos, which WriteInventoryFile counts from 1.
const std::vector<SInventorySpec>& DefaultInventory()
{
    // Scopes and ammunition come first so that the sort has work to do.
    static const std::vector<SInventorySpec> records = {
        {40, 3, 6, 20, -1, 1, "Rifle rounds", -1},  {30, 2, 4, -1, 1, -1, "Rifle scope", -1},
        {20, 1, 2, -1, 1, 1, "Rifle", -1},          {60, 5, 10, -1, -1, -1, "Binoculars", -1},
        {50, 4, 8, -1, -1, -1, "Deer caller", -1},  {10, 0, 1, 5, -1, -1, "Scent bottle", 9},
        {80, 12, 12, -1, -1, -1, "Tree stand", -1}, {70, 6, 11, -1, -1, -1, "Add-on", -1},
        {75, 0, 1, 1, -1, -1, "Camp", -1},          {75, 0, 1, 1, -1, -1, "Camp", -1},
        {11, 0, 1, 3, -1, -1, "Smoke bottle", -1}, {61, 5, 10, -1, -1, -1, "Camera", -1},
        {81, 12, 1, -1, -1, -1, "Ground blind", -1},
        // Carried, not in the device: the inventory screen swaps it in.
        {kBustThroughAddOnClassId, 6, 1, -1, -1, -1, "Bust Through", -1},
        // The second weapon and its ammunition: the rifle stays the first.
        {21, 1, 3, -1, -1, 2, "Bow", -1},           {kArrowsClassId, 3, 7, 12, -1, 2, "Arrows", -1},
    };
    return records;
}

bool WriteItemsFile(const std::string& folder, const std::string& relative,
                    const std::vector<SItemClassSpec>& classes, std::string& error)
{
    CPropertyContainer root;
    for (int32_t type = 0; type < kGroupCount; ++type)
    {
        if (*kGroupKeys[type] == '\0')
            continue;
        // The group and its name are written even when no class has this type, so a reader finds
        // an empty group and not a missing one.
        CPropertyContainer& group = root.CreateChild(EquipKey(kGroupKeys[type]));
        group.SetString(EquipKey("name"), kGroupNames[type]);
        // Counts the matching classes alone, so the record keys of each group run from 0 without
        // gaps: scope 30 is record 0 and scope 31 is record 1, wherever they stand in the table.
        uint32_t position = 0;
        for (const SItemClassSpec& itemClass : classes)
        {
            if (itemClass.type != type)
                continue;
            CPropertyContainer& record = group.CreateChild(position++);
            record.SetInt(EquipKey("id"), itemClass.id);
            record.SetInt(EquipKey("size_x"), 2);
            record.SetInt(EquipKey("size_y"), 1);
            record.SetString(EquipKey("icon_file"), "Textures\\icon_item.dds");
            record.SetString(EquipKey("resource_file"), itemClass.resourceFile);
        }
    }
    CPropertyContainer& textures = root.CreateChild(EquipKey("fps_textures"));
    const std::pair<int32_t, const char*> fps[] = {{22, "Textures\\fps_hands.dds"},
                                                   {28, "Textures\\fps_sleeves.dds"}};
    // The bound is the number of rows in fps and has to grow with it.
    for (uint32_t index = 0; index < 2; ++index)
    {
        CPropertyContainer& record = textures.CreateChild(index);
        record.SetInt(EquipKey("id"), fps[index].first);
        record.SetString(EquipKey("texture"), fps[index].second);
    }
    return SaveBinary(BelowFolder(folder, relative), root, error);
}

bool WriteInventoryFile(const std::string& folder, const std::string& relative,
                        const std::vector<SInventorySpec>& records, std::string& error)
{
    CPropertyContainer root;
    uint32_t index = 0;
    for (const SInventorySpec& item : records)
    {
        CPropertyContainer& record = root.CreateChild(index++);
        record.SetInt(EquipKey("id"), item.id);
        record.SetInt(EquipKey("type"), item.type);
        record.SetInt(EquipKey("slot"), item.slot);
        // -1 means that the item has no equip slot of its own. The key is then left out
        // altogether, so that a reader such as DumpInventory falls back on slot.
        if (item.equipSlot != -1)
            record.SetInt(EquipKey("equip_slot"), item.equipSlot);
        record.SetInt(EquipKey("count"), item.count);
        record.SetInt(EquipKey("scope_type"), item.scopeType);
        record.SetInt(EquipKey("ammo_type"), item.ammoType);
        // index has already moved on when the record was created, so the record under key 0 gets
        // inv_pos 1.
        record.SetInt(EquipKey("inv_pos"), int32_t(index));
        record.SetString(EquipKey("name"), item.name);
    }
    return SaveBinary(BelowFolder(folder, relative), root, error);
}

// The root holds the class name and one child, settings, which is the layout DumpItemSettings
// expects. A class without a factory is written as "none".
bool ItemSettingsBytes(const SItemClassSpec& itemClass, std::string& bytes, std::string& error)
{
    CPropertyContainer root;
    root.SetString(EquipKey("class"), *itemClass.factory ? itemClass.factory : "none");
    FillItemSettings(itemClass, root.CreateChild(EquipKey("settings")));
    return BinaryBytes(root, bytes, error);
}

bool WriteItemArchive(const std::string& folder, const SItemClassSpec& itemClass, std::string& error)
{
    std::string bytes, packed;
    CSarcWriter writer;
    if (!ItemSettingsBytes(itemClass, bytes, error) || !writer.Add(EntryName(itemClass.resourceFile), bytes, error))
        return false;
    // The item's models and their texture come with the item, as it is made
    // while the game runs. The loader creates entries in name order: the
    // capitals put the texture first, then the models, then the settings
    // that make the item (model names are looked up in lower case).
    if (itemClass.type == 3 && itemClass.id == kArrowsClassId)
    {
        const std::vector<uint8_t> arrow = NModelTool::SampleItemModelBytes("compoundbow01_lod1-arrow.rbm");
        const std::vector<uint8_t> texture = NModelTool::SampleGearTextureBytes();
        if (!writer.Add("Gear.dds", std::string(texture.begin(), texture.end()), error) ||
            !writer.Add(kArrowModel, std::string(arrow.begin(), arrow.end()), error))
            return false;
    }
    if (itemClass.type != 3)
    {
        // Capitals sort before small letters in ASCII, so Gear.dds, Gear.rbm and Rifle.rbm all
        // come before an entry such as rifle.item or bow.item.
        std::vector<std::string> files = {"Gear.dds", "Gear.rbm"};
        // Both weapons need this file, since FillWeaponSettings names rifle.rbm as the model for
        // the bow as well.
        if (itemClass.type == 1)
            files.push_back("Rifle.rbm");
        for (const std::string& file : files)
        {
            std::string lower = file;
            // Lowers the first letter, the one capital in these names, so the model is asked for
            // as "gear.rbm" while its entry stays "Gear.rbm". The cast matters because tolower is
            // undefined for negative values.
            lower[0] = char(std::tolower(static_cast<unsigned char>(lower[0])));
            const std::vector<uint8_t> data = file == "Gear.dds" ? NModelTool::SampleGearTextureBytes()
                                                                 : NModelTool::SampleItemModelBytes(lower);
            if (!writer.Add(file, std::string(data.begin(), data.end()), error))
                return false;
        }
    }
    if (!writer.BuildCompressed(packed, 6, error))
        return false;
    // The added z turns "Items\rifle.ee" into Items/rifle.eez, and this last letter is how
    // DumpEquipmentFile knows an archive.
    const std::filesystem::path path = BelowFolder(folder, std::string(itemClass.resourceFile) + "z");
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream out(path, std::ios::binary);
    out.write(packed.data(), std::streamsize(packed.size()));
    // One test covers both steps: if the open failed, the write does nothing and the stream is
    // still in its failed state.
    if (!out)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Stops at the first failure and leaves the files written so far in place. The items file comes
// first, then the archives it refers to, then the inventory and the device's settings.
bool WriteEquipment(const std::string& folder, std::string& error)
{
    if (!WriteItemsFile(folder, kItemsFile, DefaultClasses(), error))
        return false;
    for (const SItemClassSpec& itemClass : DefaultClasses())
    {
        if (*itemClass.resourceFile != '\0' && !WriteItemArchive(folder, itemClass, error))
            return false;
    }
    return WriteInventoryFile(folder, kInventoryFile, DefaultInventory(), error) &&
           WriteTervokMateSettings(folder, kTervokMateFile, error);
}

// Gives the tree in memory, within the buffer size of BinaryBytes, for callers that want no file.
bool TervokMateSettingsBytes(std::string& bytes, std::string& error)
{
    CPropertyContainer root;
    FillTervokMateSettings(root);
    return BinaryBytes(root, bytes, error);
}

bool WriteTervokMateSettings(const std::string& folder, const std::string& relative, std::string& error)
{
    CPropertyContainer root;
    FillTervokMateSettings(root);
    return SaveBinary(BelowFolder(folder, relative), root, error);
}

// Appends to out on success but replaces it with a message on failure, which is why DumpArchive
// passes a fresh string for each entry. Empty input is refused before the loader sees it.
bool DumpItemSettings(const std::string& name, const std::string& bytes, std::string& out)
{
    CPropertyContainer root;
    CEquipmentFile file;
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), name);
    if (bytes.empty() || !file.LoadBinary(stream, root))
    {
        out = name + " holds damaged item settings";
        return false;
    }
    Append(out, "  class \"%s\"\n", TextOr(root, "class").c_str());
    const uint32_t settingsKey = EquipKey("settings");
    // Settings that hold a class and nothing else are still intact, so the class line alone counts
    // as success.
    if (!root.Contains(settingsKey))
        return true;
    const CPropertyContainer& settings = root.GetChild(settingsKey);
    // Lists the direct values alone. Nested children such as zoom_settings or weapon_parameters
    // are not printed, so a weapon's dump is much shorter than its settings.
    for (auto position = settings.FirstValue(); position != settings.End();
         position = settings.NextValue(position))
    {
        Append(out, "  %s = %s\n", SettingName(CPropertyContainer::KeyAt(position)).c_str(),
               ValueText(settings.ValueAt(position)).c_str());
    }
    return true;
}

bool DumpEquipmentFile(const std::string& path, std::string& out)
{
    out.clear();
    // The last letter alone decides, so rifle.eez is inflated as an archive while rifle.ee would
    // be loaded as a property file.
    if (!path.empty() && path.back() == 'z')
        return DumpArchive(path, out);
    std::error_code code;
    // Keeps folders and other special files away from the stream below; the error code form
    // reports a missing path as false and does not throw.
    if (!std::filesystem::is_regular_file(path, code))
    {
        out = "cannot read " + path;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this line from being parsed as the
    // declaration of a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CPropertyContainer root;
    CEquipmentFile file;
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), path);
    if (!file.LoadBinary(stream, root))
    {
        out = path + " is not an intact property file";
        return false;
    }
    if (IsItemsFile(root))
        DumpItemsFile(root, out);
    else
        DumpInventory(root, out);
    return true;
}
} // namespace NEquipmentTool
