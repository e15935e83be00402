/*
 * Builds the data a game service hands out for two sample sessions, a normal hunt and a scenario
 * hunt, and writes it to the quilm directory as service.json with a scenario package and a notice
 * picture under files. WriteSampleServiceData drives the work: the package is built first, because
 * service.json carries the CRC of its bytes, and BuildSampleServiceData then assembles the JSON
 * from the small Sample functions. The scenario itself is a tree of property nodes that refer to
 * one another through event names, plain strings that have to be spelled alike wherever they meet.
 * The deer group ties the two halves together: the JSON appends it as an inactive group and the
 * scenario's deer spawn names it by population and group.
 */
#include "SampleOnline.h"

#include "SampleEquipment.h"

#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "GameSystem/Resources/SarcFile.h"
#include "PopulationTool.h"
#include "ScnPack.h"
#include "TerrainTool.h"

#include <FreeImage.h>
#include <json/writer.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <type_traits>

namespace NSampleData
{
namespace
{
// The service's list holds the sample's default inventory, so that an online
// hunt carries what an offline one does, and a licence the game leaves to
// the service.
Json::Value SampleInventory()
{
    // Starts as an explicit array so that the result is a list even when there are no records.
    Json::Value inventory(Json::arrayValue);
    // The serial gives each record its own guid: the first is "f0000010", the next "f0000011". The
    // licence below has the fixed guid "f0000fff", which the serial would reach only at the 4080th
    // record.
    uint32_t serial = 0x10u;
    for (const SSampleInventoryItem& record : GetSampleInventory())
    {
        // The text is "f" and seven hex digits, eight characters and the terminating zero, so 16
        // bytes are enough. Json::Value copies the string, so the buffer may go out of scope with
        // each pass.
        char guid[16];
        std::snprintf(guid, sizeof(guid), "f%07x", serial++);
        Json::Value item;
        item["guid"] = guid;
        // An equipSlot of -1 means the item is not equipped; then the record's own slot is sent
        // instead.
        item["slot"] = record.equipSlot != -1 ? record.equipSlot : record.slot;
        item["item_id"] = record.id;
        item["cat"] = record.type;
        item["type"] = record.type;
        item["name"] = record.name;
        item["units"] = record.count;
        item["data1"] = 0;
        item["scope_interface"] = record.scopeType;
        item["ammo_type"] = record.ammoType;
        // Type 3 records alone get the three factors, and 100 hundredths is a factor of 1. Other
        // types are sent without these members, not with zeros.
        if (record.type == 3)
        {
            // Hundredths: the game divides them back.
            item["velocity_falloff"] = 100;
            item["penetration_factor"] = 100;
            item["wounding_factor"] = 100;
        }
        inventory.append(item);
    }
    // Not part of the sample inventory table, so it is added by hand after the loop and is the
    // last item of the list.
    Json::Value licence;
    licence["guid"] = "f0000fff";
    licence["slot"] = 0;
    licence["item_id"] = 9001;
    licence["cat"] = 9;
    licence["type"] = 9;
    licence["name"] = "Hunting licence";
    licence["units"] = 1;
    inventory.append(licence);
    return inventory;
}

Json::Value SampleSkills()
{
    // The weapon levels are an object keyed by the class id as text; indexing with the integer
    // itself would make jsoncpp build an array padded up to that index. The tracking and spotting
    // lists start as null and become arrays with the first append, so the order of the loop values
    // is the order in the file.
    Json::Value skills;
    skills["weapon"][std::to_string(kSampleRifleClassId)] = 3;
    for (int level : {1, 2, 2})
        skills["tracking"].append(level);
    for (int level : {1, 1})
        skills["spotting"].append(level);
    return skills;
}

// A normal expedition in reserve 1: on the ground at the world's centre
// (whole metres, rounded up) facing +z, from 8:00 to 16:00 in clear weather.
Json::Value SampleExpedition()
{
    Json::Value expedition;
    expedition["mode"] = 0;
    expedition["expedition_id"] = 1;
    expedition["lodge"] = 100;
    expedition["x"] = 0;
    // Coordinates are sent as whole numbers, so the height is rounded up to keep the start from
    // lying below the ground: a height of 12.3 is sent as 13, and -3.7 as -3.
    expedition["y"] = int(std::ceil(NTerrainTool::HeightAt(0.0f, 0.0f)));
    expedition["z"] = 0;
    expedition["dir_x"] = 0;
    expedition["dir_y"] = 0;
    // The direction is in whole numbers too: only z is set, which gives +z.
    expedition["dir_z"] = 1000;
    // Times are minutes after midnight: 480 is 8 * 60 and 960 is 16 * 60.
    expedition["start_time"] = 480;
    expedition["end_time"] = 960;
    expedition["weather"] = 0;
    expedition["tutorial"] = 0;
    // Set to an empty array so that the member is written as [] and not as null.
    // SampleScenarioExpedition appends its entry to this same list.
    expedition["tutorial_data"] = Json::Value(Json::arrayValue);
    return expedition;
}

// A group at (x, z) in metres stays there; at (0, 0) the density map places it.
Json::Value MakeGroup(int32_t males, int32_t females, int32_t minWeight, int32_t maxWeight,
                      int32_t radius = 30, int32_t x = 0, int32_t z = 0)
{
    // Groups start active; a caller that wants a waiting one sets "active" to 0 on the result, as
    // BuildSampleServiceData does. The feature range is the same 1 to 4 for each group, while the
    // weight range comes from the caller.
    Json::Value group;
    group["active"] = 1;
    group["radius"] = radius;
    group["x"] = x;
    group["z"] = z;
    group["male_count"] = males;
    group["female_count"] = females;
    group["min_feature"] = 1;
    group["max_feature"] = 4;
    group["min_weight"] = minWeight;
    group["max_weight"] = maxWeight;
    return group;
}

Json::Value SampleSpawn()
{
    // Reserve 1's deer definitions 101 (a group 80 m east of the start) and
    // 102 (a group 1 km east); spawn map 0 is the deer's own density map.
    Json::Value spawn(Json::arrayValue);
    // Both populations have the same layout: the first group is left to the density map and the
    // second has a fixed place. The groups are appended before the population goes into the list,
    // because append stores a copy and later changes to the local value would not reach it.
    Json::Value near;
    near["population_id"] = 101;
    near["species"] = 0;
    near["spawn_map_id"] = 0;
    near["min_feature"] = 1;
    near["max_feature"] = 4;
    near["min_weight"] = 60000;
    near["max_weight"] = 110000;
    near["group"].append(MakeGroup(2, 3, 60000, 110000, 300));
    near["group"].append(MakeGroup(1, 2, 70000, 100000, 30, 80, 0));
    spawn.append(near);
    Json::Value far;
    far["population_id"] = 102;
    far["species"] = 0;
    far["spawn_map_id"] = 0;
    far["min_feature"] = 1;
    far["max_feature"] = 3;
    far["min_weight"] = 55000;
    far["max_weight"] = 95000;
    // A group without animals. It keeps the first position filled, so the fixed group has index 1
    // here as it does in population 101.
    far["group"].append(MakeGroup(0, 0, 55000, 95000, 200));
    far["group"].append(MakeGroup(2, 2, 55000, 95000, 30, 1000, 0));
    spawn.append(far);
    return spawn;
}

Json::Value SampleGlobal()
{
    // The smell, hearing and vision lists hold three falling values each, and their order is kept
    // in the JSON. The first append turns the null member into an array.
    Json::Value global;
    global["slot_delta"] = 1;
    global["hand_texture"] = 0;
    global["body_texture"] = 0;
    for (int value : {100, 80, 60})
        global["smell"].append(value);
    for (int value : {100, 90, 70})
        global["hearing"].append(value);
    for (int value : {100, 75, 50})
        global["vision"].append(value);
    return global;
}

// Makes an update with just its kind; the caller adds the members that belong to that kind. The
// kinds used below are 1 for an objective, 2 for a mission, 3 for a message, 5 for a group and 6
// for a trophy.
Json::Value MakeUpdate(int32_t kind)
{
    Json::Value update;
    update["update"] = kind;
    return update;
}

// A small green and brown JPEG, the picture of the sample notice.
bool WriteSampleNoticePicture(const std::string& path)
{
    // 24 bits per pixel gives three bytes per pixel, which the x * 3 below relies on. A null
    // result means the image could not be allocated, and nothing has to be released then.
    FIBITMAP* image = FreeImage_Allocate(32, 16, 24);
    if (!image)
        return false;
    for (unsigned y = 0; y < 16; ++y)
    {
        // FreeImage counts scan lines from the bottom, so rows 0 to 7, the green ones, are the
        // lower half of the picture and the brown ones the upper half.
        BYTE* line = FreeImage_GetScanLine(image, int(y));
        for (unsigned x = 0; x < 32; ++x)
        {
            // The FI_RGBA constants give each channel's byte position, which differs between
            // platforms, so the colours come out right with either byte order.
            line[x * 3 + FI_RGBA_RED] = BYTE(y < 8 ? 60 : 120);
            line[x * 3 + FI_RGBA_GREEN] = BYTE(y < 8 ? 140 : 80);
            line[x * 3 + FI_RGBA_BLUE] = BYTE(y < 8 ? 50 : 40);
        }
    }
    const bool saved = FreeImage_Save(FIF_JPEG, image, path.c_str(), JPEG_QUALITYGOOD) != 0;
    // Released whether or not the save succeeded, which is why the result is kept in a variable
    // first.
    FreeImage_Unload(image);
    return saved;
}

// One list per sent heartbeat, handed out in order.
Json::Value SampleHeartbeatUpdates()
{
    // The outer array has one entry per heartbeat and each entry is itself an array of updates.
    // The first list starts mission 1 before it names objective 1 of that mission.
    Json::Value lists(Json::arrayValue);
    Json::Value first(Json::arrayValue);
    Json::Value mission = MakeUpdate(2);
    mission["mission"] = 1;
    first.append(mission);
    Json::Value objective = MakeUpdate(1);
    objective["mission"] = 1;
    objective["objective"] = 1;
    first.append(objective);
    lists.append(first);

    // A friend comes online and writes, and a notice for the player comes
    // with its picture: a short run sees only the first two lists.
    Json::Value second(Json::arrayValue);
    Json::Value online = MakeUpdate(3);
    online["type"] = 1;
    online["destination"] = kSampleFriendName;
    online["text"] = std::string(kSampleFriendName) + " is online";
    second.append(online);
    Json::Value message = MakeUpdate(3);
    message["type"] = 0;
    message["destination"] = kSampleFriendName;
    message["text"] = "Deer were seen by the lake";
    // An unsigned value above the range of a signed 32-bit integer: the JSON holds the positive
    // number 4294956800, not a negative one.
    message["colour"] = 0xFFFFD700u;
    message["timer"] = 500;
    second.append(message);
    Json::Value group = MakeUpdate(5);
    group["population_id"] = 101;
    group["group"] = 1;
    second.append(group);
    Json::Value notice = MakeUpdate(3);
    notice["type"] = 100;
    // For this type the destination is the picture's URL, not a person. The file name has to be
    // the one WriteSampleServiceData saves under files, hence the shared constant. The {port} mark
    // goes into the JSON as it stands; no port is known here.
    notice["destination"] = std::string("https://127.0.0.1:{port}/files/") + kSampleNoticePicture;
    notice["text"] = "Welcome to the reserve";
    notice["colour"] = 0xFFFFFFFFu;
    notice["timer"] = 800;
    second.append(notice);
    lists.append(second);

    Json::Value third(Json::arrayValue);
    Json::Value trophy = MakeUpdate(6);
    // The score is sent as text, unlike the two numbers after it.
    trophy["score"] = "120";
    trophy["individual"] = 7;
    trophy["trophy_shot"] = 1;
    third.append(trophy);
    lists.append(third);
    return lists;
}
} // namespace

// The scenario expedition: the sample scenario, started beside the camp.
Json::Value SampleScenarioExpedition(uint32_t scenarioCrc)
{
    // Takes the normal expedition's place, direction, times and weather, and changes just the mode
    // and the tutorial list, which was empty and now gets one entry. The CRC must be that of the
    // exact bytes of the .scn file the URL names, so a rebuilt package needs a new service.json as
    // well.
    Json::Value expedition = SampleExpedition();
    expedition["mode"] = 1;
    expedition["tutorial"] = 0;
    Json::Value entry;
    entry["crc32"] = scenarioCrc;
    entry["id"] = kSampleScenarioName;
    entry["url"] = std::string("https://127.0.0.1:{port}/files/") + kSampleScenarioName + ".scn";
    entry["x"] = 0;
    entry["y"] = 0;
    entry["z"] = 0;
    expedition["tutorial_data"].append(entry);
    return expedition;
}

// Returns an object with two sessions that differ in session id, expedition and one extra deer
// group. Only the second session uses scenarioCrc.
Json::Value BuildSampleServiceData(uint32_t scenarioCrc)
{
    Json::Value connect;
    Json::Value account;
    account["user_id"] = kSampleUserId;
    account["handle"] = "sample_hunter";
    connect["account"] = account;
    connect["inventory"] = SampleInventory();
    connect["skills"] = SampleSkills();
    connect["expedition"] = SampleExpedition();
    connect["spawn"] = SampleSpawn();
    connect["global"] = SampleGlobal();
    // By animal type: the deer and the coyotes take full part, the
    // pheasants are not reported.
    for (int license : {1, 0, 1})
        connect["spawn_licenses"].append(license);

    Json::Value session;
    session["session_id"] = kSampleSessionId;
    session["connect"] = connect;
    session["heartbeat_updates"] = SampleHeartbeatUpdates();

    Json::Value data;
    data["sessions"].append(session);

    // A deep copy, so the changes below leave the normal session as it is. New members meant for
    // both sessions therefore belong above this line.
    Json::Value scenario = session;
    scenario["session_id"] = kSampleScenarioSessionId;
    scenario["connect"]["expedition"] = SampleScenarioExpedition(scenarioCrc);
    // The service's groups replace the populations file's: the scenario's
    // deer group is among them, waiting (inactive) for its animal spawn.
    for (Json::Value& population : scenario["connect"]["spawn"])
        if (population["population_id"].asInt() == NPopulationTool::kScenarioDeerPopulation)
        {
            // MakeGroup returns an active group at (0, 0), so the flag is cleared before the
            // append. SampleSpawn gives each population two groups, so this one gets index 2. A
            // group added there would shift it, while the deer spawn object goes on naming its
            // group by kScenarioDeerGroup.
            Json::Value waiting = MakeGroup(1, 1, 70000, 100000, 30);
            waiting["active"] = 0;
            population["group"].append(waiting);
        }
    data["sessions"].append(scenario);
    return data;
}

namespace NSampleScenarioObjects
{
using CNamedContainer = CPropertyContainerIdString;
PropertyIdString NamedKey(const char* name) { return CNamedContainer::MakeKey(name); }

// A property of the scenario objects known only by its key: the text form
// names it "0x" and the key's eight hex digits.
template <class T> void SetHashed(CNamedContainer& node, uint32_t key, const T& value)
{
    // The name is ten characters and a zero, for example "0x3921e2ec" for 0x3921E2EC. The branch
    // is chosen at compile time by the exact type: a bool is stored as the integer 1 or 0, and
    // whatever is not a bool, int32_t or float goes to SetString. A number therefore needs the
    // right type at the call, such as 2.0f and not 2.0, which would be a double.
    char name[16];
    std::snprintf(name, sizeof(name), "0x%08x", key);
    CPropertyValue stored;
    if constexpr (std::is_same_v<T, bool>)
        stored.SetInt(value ? 1 : 0);
    else if constexpr (std::is_same_v<T, int32_t>)
        stored.SetInt(value);
    else if constexpr (std::is_same_v<T, float>)
        stored.SetFloat(value);
    else
        stored.SetString(value);
    node.SetValue(NamedKey(name), stored);
}

CMatrix4f GroundAt(float x, float z)
{
    // Takes y from the terrain, so objects placed with this follow the ground when the terrain's
    // heights change.
    CMatrix4f at;
    at.SetTranslation(CVector3f(x, NTerrainTool::HeightAt(x, z), z));
    return at;
}

// Returns the new node inside the tree, not a copy, so properties set on it land in the scenario
// directly. The parent may itself be an object, which is how the rifle check nests its weapon and
// rounds.
CNamedContainer& AddObject(CNamedContainer& objects, const char* name, const char* className)
{
    CNamedContainer& node = objects.CreateChild(NamedKey(name));
    node.SetString(NamedKey("_class"), className);
    return node;
}

// The tutorial steps: running only until the player stands at the start,
// where a relay welcomes them and opens the input again and a walk-and-look
// task starts; two seconds after it, the objective comes and the rifle is
// checked.
void AddSampleTutorialObjects(CNamedContainer& objects)
{
    // The steps are chained by event names alone. The distance trigger gives at_start, the relay
    // turns it into welcome, the task answers welcome with moved, and the timer turns moved into
    // objective, which the second message and the rifle check share. A name changed in one place
    // has to be changed in the others, since the compiler cannot notice a broken link.
    CNamedContainer& lock = AddObject(objects, "sample_hunt_lock", "CScnInputActionMapLock");
    lock.SetInt(NamedKey("run"), 1);
    SetHashed(lock, 0x3921E2ECu, "scenario.start");
    SetHashed(lock, 0x8B9ACB75u, "sample_hunt.welcome");

    // Centred on the point where the player spawns, with a distance of 10, so a player starting
    // there is already within it.
    CNamedContainer& start = AddObject(objects, "sample_hunt_at_start", "CScnDistanceTrigger");
    start.SetMatrix(NamedKey("world"), GroundAt(0.0f, 0.0f));
    start.SetFloat(NamedKey("distance"), 10.0f);
    SetHashed(start, 0x29C53381u, false);
    SetHashed(start, 0x2272C9FDu, "sample_hunt.at_start");

    CNamedContainer& relay = AddObject(objects, "sample_hunt_relay", "CScnEventRelay");
    relay.SetInt(NamedKey("enabled_from_start"), 1);
    SetHashed(relay, 0x63F8BEC3u, "sample_hunt.at_start");
    SetHashed(relay, 0x200DAD70u, "sample_hunt.welcome");

    CNamedContainer& welcome = AddObject(objects, "sample_hunt_welcome", "CScnMessage");
    SetHashed(welcome, 0xB26B8220u, int32_t(0));
    welcome.SetString(NamedKey("text"), "Walk a few steps and look around");
    SetHashed(welcome, 0xB25A210Eu, "sample_hunt.welcome");
    // The task below carries the same event, so the welcome text is tied to the moment the
    // walk-and-look task is done.
    SetHashed(welcome, 0x5A63856Fu, "sample_hunt.moved");

    CNamedContainer& task = AddObject(objects, "sample_hunt_task", "CScnMoveTurn");
    task.SetInt(NamedKey("enabled"), 1);
    SetHashed(task, 0x1ACA783Du, 2.0f);
    SetHashed(task, 0x7F1DB391u, 30.0f);
    SetHashed(task, 0x8D181B27u, "sample_hunt.welcome");
    SetHashed(task, 0xFFCDF08Cu, "sample_hunt.moved");

    // Two seconds after the task is done.
    CNamedContainer& timer = AddObject(objects, "sample_hunt_timer", "CScnTimeTrigger");
    timer.SetFloat(NamedKey("time"), 2.0f);
    SetHashed(timer, 0x97D71F1Eu, false);
    SetHashed(timer, 0xA0B7C5F3u, "sample_hunt.moved");
    SetHashed(timer, 0x5A38C224u, "sample_hunt.objective");

    CNamedContainer& objective = AddObject(objects, "sample_hunt_objective", "CScnMessage");
    SetHashed(objective, 0xB26B8220u, int32_t(1));
    objective.SetString(NamedKey("text"), "Follow the deer tracks");
    SetHashed(objective, 0xB25A210Eu, "sample_hunt.objective");

    // The sample rifle in its weapon slot with its rounds.
    CNamedContainer& items = AddObject(objects, "sample_hunt_rifle_check", "CScnRequiredItems");
    // Tied to the same event as the objective message, so both follow the timer. The outcome has
    // two separate events, one for the rifle being ready and one for it missing.
    SetHashed(items, 0x284C2513u, "sample_hunt.objective");
    SetHashed(items, 0x3EDAE0EDu, "sample_hunt.rifle_ready");
    SetHashed(items, 0x80A0A67Du, "sample_hunt.rifle_missing");
    // The requirements are nested: the weapon is a child of the check and the ammunition a child
    // of the weapon. The item ids are lists with one id each, so further accepted ids would go
    // into the same list.
    CNamedContainer& rifle = AddObject(items, "rifle", "SScnRequiredWeapon");
    rifle.SetInt(NamedKey("item_slot"), 1);
    CPropertyValue rifleIds;
    rifleIds.SetIntList(std::vector<int32_t>{20});
    rifle.SetValue(NamedKey("item_id"), rifleIds);
    CNamedContainer& rounds = AddObject(rifle, "rounds", "SScnRequiredAmmunition");
    CPropertyValue roundIds;
    roundIds.SetIntList(std::vector<int32_t>{40});
    rounds.SetValue(NamedKey("item_id"), roundIds);
}

// The sample hunt's objects: the deer group of reserve 1 walking a path
// ahead of the start with a clue beside it and a marker over the first
// deer; the player's start with a stance check; the time and weather.
void AddSampleScenarioObjects(CNamedContainer& objects)
{
    // The deer node owns the path, the tracks and the marker as children. Its first two hashed
    // properties name the population and the group, and they have to agree with the group that
    // BuildSampleServiceData adds to the scenario session.
    CNamedContainer& deer = objects.CreateChild(NamedKey("sample_hunt_deer"));
    deer.SetString(NamedKey("_class"), "CScnAnimalSpawn");
    deer.SetMatrix(NamedKey("world"), CMatrix4f());
    SetHashed(deer, 0x19CCDB6Fu, NPopulationTool::kScenarioDeerPopulation);
    SetHashed(deer, 0x664A58CDu, NPopulationTool::kScenarioDeerGroup);
    SetHashed(deer, 0xCA9C825Cu, "sample_hunt.deer_spotted");
    SetHashed(deer, 0x2AAC8605u, "sample_hunt.deer_died");
    SetHashed(deer, 0xA255CFF4u, "sample_hunt.deer_path_end");
    SetHashed(deer, 0x3549742Bu, "sample_hunt.deer_hit");
    SetHashed(deer, 0x7AC30114u, "sample_hunt.deer_killed");
    SetHashed(deer, 0x3BC6BDD7u, "sample_hunt.deer_alarmed");
    SetHashed(deer, 0xE6C7C411u, "sample_hunt.deer_tagged");
    SetHashed(deer, 0xB6BD35DBu, "sample_hunt.deer_clue_examined");
    // The group waits at the path's start; asked to call, the lead deer
    // answers with its voiced call, and then they walk.
    SetHashed(deer, 0x5D0FB382u, true);
    SetHashed(deer, 0x2B92430Du, "sample_hunt.deer_call");
    // Two properties hold the same event on purpose: one gives it when the lead deer has called,
    // the other waits for it to start the walk. With different names the group would stay at the
    // start of its path.
    SetHashed(deer, 0x5C108611u, "sample_hunt.deer_answered");
    SetHashed(deer, 0x6E3EFA94u, "sample_hunt.deer_answered");
    // Each child is listed under its own numbered key, since one key holds one value. The three
    // values have to match the names given to CreateChild below.
    deer.SetString(NamedKey("_child_objects"), "path");
    deer.SetString(NamedKey("_child_objects1"), "tracks");
    deer.SetString(NamedKey("_child_objects2"), "marker");

    CNamedContainer& path = deer.CreateChild(NamedKey("path"));
    path.SetString(NamedKey("_class"), "CScnAnimalSpline");
    path.SetString(NamedKey("name"), "sample_hunt_path");
    path.SetMatrix(NamedKey("world"), CMatrix4f());
    // The spline is a flat list of four floats per point: x, terrain height, z and 0. Four points
    // make 16 floats, beginning with 30, the height at (30, -60), -60 and 0. Only the first point
    // spells out std::pair; the others take their type from it.
    std::vector<float> points;
    for (const auto& [x, z] : {std::pair{30.0f, -60.0f}, {30.0f, -90.0f}, {10.0f, -120.0f}, {-20.0f, -140.0f}})
        for (const float value : {x, NTerrainTool::HeightAt(x, z), z, 0.0f})
            points.push_back(value);
    CPropertyValue list;
    list.SetFloatList(points);
    path.SetValue(NamedKey("spline"), list);

    CNamedContainer& tracks = deer.CreateChild(NamedKey("tracks"));
    tracks.SetString(NamedKey("_class"), "CScnAnimalClueSpawn");
    tracks.SetInt(NamedKey("clue_type"), 1);
    tracks.SetMatrix(NamedKey("world"), GroundAt(10.6f, -3.4f));
    // The deer node uses this same key for deer_spotted. Keys belong to their node, so the two
    // events do not collide.
    SetHashed(tracks, 0xCA9C825Cu, "sample_hunt.tracks_found");

    CNamedContainer& marker = deer.CreateChild(NamedKey("marker"));
    marker.SetString(NamedKey("_class"), "CScnTargetIndicator");
    marker.SetMatrix(NamedKey("world"), CMatrix4f());
    // Raises the marker two metres above the point it follows, so that it stands over the animal
    // and not inside it.
    marker.SetVec3(NamedKey("offset"), CVector3f(0.0f, 2.0f, 0.0f));
    SetHashed(marker, 0xAF2C988Fu, "sample_hunt.deer_died");

    // Placed at the world's centre, the same spot as the distance trigger of the tutorial and the
    // x and z of the expedition.
    CNamedContainer& player = objects.CreateChild(NamedKey("sample_hunt_player"));
    player.SetString(NamedKey("_class"), "CScnPlayerSpawn");
    player.SetMatrix(NamedKey("world"), GroundAt(0.0f, 0.0f));
    SetHashed(player, 0x67701B47u, "sample_hunt.fired");
    SetHashed(player, 0xCDCA299Cu, "sample_hunt.crouched");
    SetHashed(player, 0xD18C6293u, "sample_hunt.caller_blown");
    SetHashed(player, 0x2CCD55CDu, "sample_hunt.call_given");
    SetHashed(player, 0xB6BD35DBu, "sample_hunt.clue_examined");
    SetHashed(player, 0x5CC34B1Bu, "sample_hunt.gps_main_page");
    CNamedContainer& crouch = player.CreateChild(NamedKey("crouch_check"));
    // Links the stance check to the deer: the event the deer node gives as deer_spotted is the one
    // that asks for the check, and crouching is reported once it is complete.
    crouch.SetString(NamedKey("check_state_event"), "sample_hunt.deer_spotted");
    crouch.SetString(NamedKey("complete_msg"), "sample_hunt.crouching");
    crouch.SetInt(NamedKey("enabled_from_start"), 1);
    crouch.SetInt(NamedKey("test_until_complete"), 1);
    crouch.SetInt(NamedKey("state"), 1);

    // The ground around the tracks, switched on when the scenario starts:
    // the player stepping in is told.
    CNamedContainer& area = AddObject(objects, "sample_hunt_tracks_area", "CScnShapeTrigger");
    // Centred 0.4 m in x and 1.4 m in z from the tracks at (10.6, -3.4), so the box of size 6
    // contains them. The player's start at (0, 0) lies outside, so the area has to be walked into.
    area.SetMatrix(NamedKey("world"), GroundAt(11.0f, -2.0f));
    area.SetInt(NamedKey("enabled"), 0);
    area.SetInt(NamedKey("enabled_from_start"), 1);
    area.SetInt(NamedKey("player"), 1);
    area.SetString(NamedKey("enter_event"), "sample_hunt.at_tracks");
    CNamedContainer& box = area.CreateChild(NamedKey("box"));
    box.SetString(NamedKey("_class"), "CShapeTriggerComponent");
    box.SetInt(NamedKey("type"), 0);
    box.SetVec3(NamedKey("size"), CVector3f(6.0f, 6.0f, 6.0f));

    AddSampleTutorialObjects(objects);

    CNamedContainer& settings = objects.CreateChild(NamedKey("sample_hunt_settings"));
    settings.SetString(NamedKey("_class"), "CScnWorldSettings");
    // Hours as a decimal number: 9.5 is 9:30.
    settings.SetFloat(NamedKey("time_of_day"), 9.5f);
    // The package's settings entry, made in BuildSampleScenarioPackage, holds the same 0.2; change
    // both together.
    settings.SetFloat(NamedKey("severity"), 0.2f);
    SetHashed(settings, 0xB7309270u, 45.0f);
    SetHashed(settings, 0x6CA60537u, true);
}
} // namespace NSampleScenarioObjects

// Fills package with the bytes of the .scn file and writes nothing lasting itself: the two files
// it makes under quilm are steps on the way and are removed once read. On false, error holds the
// reason and package must not be used.
bool BuildSampleScenarioPackage(const std::string& folder, std::string& package, std::string& error)
{
    // Each entry's name is this prefix and a suffix that tells its part, so the parts of one
    // scenario share one stem.
    const std::string name = std::string("web_") + kSampleScenarioName;
    NScnPack::Entries entries;
    // The location: the scenario's objects.
    CPropertyContainerIdString root;
    // The objects go through three forms: the property tree under "world", its XML text, and a
    // compressed archive with that text as objects.blo, which becomes the .blz entry.
    NSampleScenarioObjects::AddSampleScenarioObjects(root.CreateChild(CPropertyContainerIdString::MakeKey("world")));
    std::string objects;
    TPropertyFile<CPropertyContainerIdString, NullPropertyExtender<CPropertyContainerIdString>> text;
    text.WriteXml(root, objects, 0);
    CSarcWriter writer;
    std::string location;
    // The archive is built only if the file was added; either call leaves its own message in
    // error.
    if (!writer.Add("objects.blo", objects, error) || !writer.BuildCompressed(location, 6, error))
        return false;
    entries.emplace_back(name + ".blz", location);
    // The settings: a light weather severity and the scenario's frame.
    CPropertyContainer settings;
    // This container type has its own keys, so they come from CPropertyContainer::MakeKey and not
    // from NamedKey, which serves the containers with string ids.
    CPropertyContainer& values = settings.CreateChild(CPropertyContainer::MakeKey("settings"));
    values.SetFloat(CPropertyContainer::MakeKey("severity"), 0.2f);
    CMatrix4f world;
    world.SetTranslation(CVector3f(0.0f, 0.0f, 0.0f));
    values.SetMatrix(CPropertyContainer::MakeKey("world"), world);
    // The binary writer works on a stream that SaveReplacing opens on a path, so the settings are
    // saved to a file, read back as bytes and then deleted.
    const std::string settingsPath = (std::filesystem::path(folder) / "quilm" / "scenario_settings.bin").string();
    std::string settingsBytes;
    std::error_code code;
    // The error_code form does not throw. A failure here is not tested by itself; it shows when
    // the save below cannot create its file.
    std::filesystem::create_directories(std::filesystem::path(settingsPath).parent_path(), code);
    if (!NPropertyFileText::SaveReplacing(settingsPath,
                                          [&settings](NLibrary::CStream& stream) {
                                              return TPropertyFile<CPropertyContainer,
                                                                   NullPropertyExtender<CPropertyContainer>>::
                                                  WriteBinaryContainer(stream, settings);
                                          }) ||
        !NScnPack::ReadFile(settingsPath, settingsBytes))
    {
        error = "cannot write " + settingsPath;
        return false;
    }
    std::filesystem::remove(settingsPath, code);
    entries.emplace_back(name + "_settings.bin", settingsBytes);
    // The populations with the scenario's own deer group.
    const char* scenarioPopulations = "quilm/scenario_populations.bin";
    // The scenario's populations are written only for a folder that has a populations file of its
    // own. Without it this step is skipped and is no error.
    const bool havePopulations = std::filesystem::exists(std::filesystem::path(folder) / "Settings/populations.bin");
    if (havePopulations && !NPopulationTool::WritePopulations(folder, scenarioPopulations,
                                                               NPopulationTool::ScenarioPopulations(), error))
        return false;
    for (const auto& [from, suffix] : {std::pair{scenarioPopulations, "_populations.bin"},
                                       std::pair{"Settings/inventory.bin", "_inventory.bin"}})
    {
        // A folder without them (a test's) makes a package without them.
        std::string bytes;
        // A file that cannot be read just leaves its entry out, so success does not mean that the
        // package holds both the populations and the inventory.
        if (NScnPack::ReadFile((std::filesystem::path(folder) / from).string(), bytes))
            entries.emplace_back(name + suffix, bytes);
    }
    // Done after the loop has read the bytes. With the error_code form it is harmless when the
    // file was never made.
    std::filesystem::remove(std::filesystem::path(folder) / scenarioPopulations, code);
    return NScnPack::BuildPackage(entries, package, error);
}

bool WriteSampleServiceData(const std::string& folder, std::string& error)
{
    // The order matters: directories, package, picture, and service.json last, since it needs the
    // finished package's CRC. A failure returns at once and leaves the files already written in
    // place.
    const std::filesystem::path directory = std::filesystem::path(folder) / "quilm";
    std::error_code code;
    // Creates quilm and files in one call; directories that already exist are no error. The code
    // is looked at only at the end, before service.json is written.
    std::filesystem::create_directories(directory / "files", code);
    std::string package;
    if (!BuildSampleScenarioPackage(folder, package, error))
        return false;
    const std::filesystem::path packagePath = directory / "files" / (std::string(kSampleScenarioName) + ".scn");
    // Writes the same string that Crc32 is taken of below, so the checksum in service.json belongs
    // to the file on disk.
    if (!NScnPack::WriteFile(packagePath.string(), package))
    {
        error = "cannot write " + packagePath.string();
        return false;
    }
    const std::filesystem::path picture = directory / "files" / kSampleNoticePicture;
    if (!WriteSampleNoticePicture(picture.string()))
    {
        error = "cannot write " + picture.string();
        return false;
    }
    const std::filesystem::path path = directory / "service.json";
    std::ofstream file(path, std::ios::binary);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    // The conditions run from left to right, so the JSON is built and written only when the
    // directories were made and the file is open.
    if (code || !file ||
        !(file << Json::writeString(builder, BuildSampleServiceData(NScnPack::Crc32(package))) << '\n'))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}
} // namespace NSampleData
