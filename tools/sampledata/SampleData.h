#pragma once
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

// The sample data folder the game runs on: the project file and what
// start-up reads next to it.
namespace NSampleData
{
// The sound system's files, under the data folder; the project's media
// folder is "sound", where tools/soundbank writes the sample bank.
inline constexpr const char* kSoundProjectFile = "sound_project.bin";
inline constexpr const char* kSoundModulesFile = "Settings\\sound_modules.bin";
inline constexpr const char* kSoundSfxGroupFile = "Settings\\Sound\\smod_sfx.bin";
inline constexpr const char* kSoundVoiceOverGroupFile = "Settings\\Sound\\smod_voice_over.bin";
inline constexpr const char* kSoundMusicGroupFile = "Settings\\Sound\\smod_music.bin";
inline constexpr const char* kSoundGuiGroupFile = "Settings\\Sound\\smod_gui.bin";
inline constexpr const char* kSoundCrowdsFile = "Settings\\Sound\\smod_crowds.bin";
inline constexpr const char* kSoundUserFile = "Settings\\Sound\\smod_user.bin";
inline constexpr const char* kSoundWeaponFile = "Settings\\Sound\\smod_weapon.bin";
inline constexpr const char* kSoundCharactersFile = "Settings\\Sound\\smod_characters.bin";
inline constexpr const char* kSoundEnvironmentFile = "Settings\\Sound\\smod_environment.bin";
inline constexpr const char* kSoundVehicleFile = "Settings\\Sound\\smod_vehicle.bin";
// The banks the user module lists: "tones", whose sound 0 is the sine;
// "streams", whose sound 0 is the chirp played from a stream; "lookup", whose
// cues "sine" and "chirp" are subsounds of the streamed sample bank.
inline constexpr int32_t kSoundUserBank = 0;
inline constexpr int32_t kSoundStreamBank = 1;
inline constexpr int32_t kSoundLookupBank = 2;
// The music module's bank of five streamed themes with markers, and the
// bank of the world's emitters ("hum", "trickle"), which the user module lists;
// the environment's ambience follows them in the same bank.
inline constexpr int32_t kSoundMusicBank = 3;
inline constexpr int32_t kSoundWorldBank = 4;
// The interface bank the GUI module preloads: "click", "select", the traffic
// bed and a vehicle engine; the voice-over groups speak from it too.
inline constexpr int32_t kSoundInterfaceBank = 25;
// The shooting range's bank: the trap house's clay break is its sound 8.
inline constexpr int32_t kSoundRangeBank = 12;
// The characters' bank the user module lists: the expressions' voices
// (sound 1 pain, 2 breath) and the player's two rustles (7 and 8).
inline constexpr int32_t kSoundCharactersBank = 5;
// The GPS minigames' bank the user module lists: their sound ids 0 to 17.
inline constexpr int32_t kSoundMiniGameBank = 9;
enum ESampleAmbienceSound : int32_t
{
    E_AMBIENCE_WIND = 2,
    E_AMBIENCE_SURF = 3,
    E_AMBIENCE_LAPPING = 4,
    E_AMBIENCE_BIRDSONG = 5,
    E_AMBIENCE_INSECTS = 6,
    E_AMBIENCE_RAIN = 7,
    E_AMBIENCE_THUNDER = 8,
};
// What the sound project's backend section names: tools/soundbank's project
// and sample bank (under the media folder) and the lookup bank's cue file
// (under the data folder).
inline constexpr const char* kSoundEventProjectFile = "generated.sproj";
inline constexpr const char* kSampleBankFile = "generated.fsb";
inline constexpr const char* kSoundLookupFile = "sound\\lookup_cues.bin";

struct SSampleSoundBank
{
    const char* name; // also its event group's name
    int uid;
    int eventGroupId;
    int type; // 0 samples, 1 streaming, 2 lookup
};
// The sound banks of the backend's section.
const std::vector<SSampleSoundBank>& GetSampleSoundBanks();

// The game world's files, under the data folder.
inline constexpr const char* kGlobalLocationsFile = "World\\global_locations.xml";
inline constexpr const char* kWorldFile = "World\\world.xml";
// The vegetation index table the landscape's settings name, and where the
// tools write it.
inline constexpr const char* kVegetationIndexName = "climate\\common\\terrain_mop_pc.bin";
inline constexpr const char* kVegetationIndexFile = "climate/common/terrain_mop_pc.bin";
inline constexpr const char* kGameMaterialFile = "Settings\\game_materials.xml";

// The world's locations: the global one, loaded once at start-up, and the
// world-file ones, square boxes around the world centre (x = z = 0) where
// the camera stands while the game loads.
inline constexpr const char* kSampleGlobalLocation = "camp";
inline constexpr float kSampleLocationHeight = 5000.0f; // boxes span -5000..5000 in y
inline constexpr float kSampleFarPadding = 200.0f;

struct SSampleLocation
{
    const char* name; // as the world file names it
    float size;       // the box's width along x and z
};
const std::vector<SSampleLocation>& GetSampleLocations();

// What each location archive (".bl", ".fl" and ".nl") holds: message objects,
// the first with one child.
inline constexpr int kSampleLocationObjects = 3;
// The global location's rigid objects: a stack of crates beside the start,
// a crate dropped towards the water and a force pulse at the stack.
inline constexpr int kSampleCrateCount = 3;
inline const CVector3f kSampleCrateStack(6.0f, 0.0f, -6.0f);
inline constexpr int kSampleWaterSearch = 48;
inline constexpr float kSampleWaterDropHeight = 350.0f;
// Where the water crate starts.
CVector3f SampleWaterCrateSpot();
// West of the stack: the pane (a window block) lying a little above the
// ground, and a crate dropped onto it from 3 m.
CVector3f SamplePaneSpot();
// A location's archive makes its entries in name order, so the objects of
// its block find only the physics files whose names sort before it. False,
// with the reason, for a file the objects name that sorts after.
inline constexpr const char* kLocationObjectsEntry = "objects.blo";
bool PhysicsFilesPrecedeObjects(const std::vector<std::string>& named, std::string& error);
// Beside the stack, in the pulse's reach: a hut of two levels (an intact
// crate whose death shows a debris crate, whose death shows the rubble)
// inside the include box of a destroy-location manager with a goal of 50 %,
// and an area-damage volume over it that wears down its pieces. West of the
// stack, out of reach: a barrel with a destroyed look.
inline constexpr uint32_t kSampleHutIntactId = 7101;
inline constexpr uint32_t kSampleHutDebrisId = 7102;
inline constexpr uint32_t kSampleHutId = 7103;
inline constexpr float kSampleHutFirstHealth = 2.0f;
inline constexpr float kSampleHutSecondHealth = 40.0f;
inline constexpr int kSampleDestroyGoal = 50;
inline constexpr const char* kSampleHutRazedEvent = "camp_hut_razed";
// Where the hut stands (on the ground).
CVector3f SampleHutSpot();
// The global location's triggers: a clock sending kSampleClockEvent every
// kSampleClockSeconds, counted by a tally whose maximum sends
// kSampleTallyFullEvent to the router, which answers with
// kSampleRouterOffEvent.
inline constexpr float kSampleClockSeconds = 1.0f;
inline constexpr const char* kSampleClockEvent = "camp_clock_tick";
inline constexpr int kSampleTallyMaximum = 3;
inline constexpr const char* kSampleTallyFullEvent = "camp_tally_full";
inline constexpr const char* kSampleRouterOffEvent = "camp_router_off";
// A box around the start position that the player enters, and a look-at
// trigger 40 m ahead of it along -z.
inline constexpr const char* kSampleFenceEnterEvent = "camp_fence_entered";
inline constexpr const char* kSampleLookoutEvent = "camp_lookout_seen";
// A camera object at the camp (enabled, and enabled again when the player
// enters the fence): it takes the view from behind the player when the hut
// is razed (through its entry transition) and gives it back at the next
// clock tick (through its exit transition).
inline constexpr const char* kSampleCameraObjectName = "camp_overlook";
inline constexpr const char* kSampleCameraStartEvent = kSampleHutRazedEvent;
inline constexpr const char* kSampleCameraStopEvent = kSampleClockEvent;
// A spline object and a junction beside the start position, a teleport
// (starting disabled) meant to fire on kSampleTallyFullEvent, and a cutscene
// object within range of the start position whose location archive,
// "Global/cutscenes/" + kSampleCutsceneName, holds its cutscene file.
inline constexpr const char* kSampleSplineName = "camp_trail";
// The hunting tower at the start and the stand on top of it.
inline constexpr const char* kSampleTowerName = "camp_tower_A";
inline constexpr const char* kSampleTowerStandName = "camp_stand_A";
inline constexpr const char* kSampleTowerActionName = "climb_tower";
inline constexpr const char* kSampleTeleportArrivedEvent = "camp_teleport_arrived";
inline constexpr const char* kSampleCutsceneName = "camp_intro";
inline constexpr float kSampleCutsceneRange = 100.0f;
// Beside the start: a crate hanging from the fixed world on a stiff spring
// drawn as a rope, a ping-pong door turning a crate, a mover riding the
// sample spline and a static tube along a curve.
inline constexpr uint32_t kSampleHangingCrateId = 7001;
inline constexpr float kSampleRopeLength = 2.5f;
inline constexpr int kSampleDoorAngle = 90;
inline constexpr float kSampleDoorSpeed = 90.0f; // degrees per second
inline constexpr float kSampleRiderSpeed = 2.0f; // metres per second
// The tube's paint (0xAARRGGBB): a blue that nothing else in the camp shows.
inline constexpr uint32_t kSamplePipeColour = 0xFF2A52C8u;
// Where the rope is fixed: 6 m above the ground west of the start.
CVector3f SampleRopePivot();
// The sample spline's control points (x, y, z, tension each).
std::vector<float> SampleSplinePoints();
// Adds the global location's own objects (the faction objects and the
// triggers above) to its object list.
void AddSampleGlobalObjects(CPropertyContainerIdString& objects, const std::string& archive);
// The faction relations file that CFactionHandler reads.
inline constexpr const char* kFactionRelationsFile = "Settings\\faction_relations.bin";

// Besides its objects each archive holds its own road file (one road north
// of the camp; the camp's own file holds its road network), the physics files of its placed static
// objects, their static collision block and stored tree, and one
// particle-system data entry.
inline constexpr int kSampleLocationRoads = 1;
inline constexpr int kSampleLocationCollisionBodies = 2; // the tree body and the triangle body
// A road file section: tag "ROA2", the roads (name, half width / 2 as an
// integer, kind, control points x, y, z, tension, and 12-byte decoration
// records).
struct SSampleRoad
{
    std::string name;
    uint32_t width;
    uint32_t kind;
    std::vector<std::array<float, 4>> points;
    std::vector<std::array<uint8_t, 12>> decorations = {};
};
std::string SampleRoadFile(const std::vector<SSampleRoad>& roads);

// The archive of a location path ("Locations/ridge") with its suffix
// (".fl"), as streamed: the packed file name + "z".
std::string SampleArchiveFile(const std::string& path, const char* suffix);
// A packed archive written to its file, its folders made first.
bool WritePackedArchive(const std::filesystem::path& file, const std::string& packed, std::string& error);

struct SSampleMaterial
{
    const char* name;
    int uid;
    float density;
    float friction;
    float elasticity;
    // Chances that a bullet stops on the surface and that an impact shows
    // (always on the ground, which the crates' bodies share too, so the
    // demo's holes come in every run).
    float bulletCollideFactor;
    float playEffectFactor;
};
// Foliage: the game material whose collision surfaces projectiles pass
// (bit 5 of a shape's material word).
inline constexpr int kSampleFoliageMaterial = 5;
inline constexpr uint32_t kSamplePassThroughBit = 0x20;
// The ammunition's whiz and ricochet sound sets.
inline constexpr const char* kAmmunitionSettingsFile = "Settings\\ammunition.bin";
// The game material file's records.
const std::vector<SSampleMaterial>& GetSampleMaterials();

struct SSampleMixer
{
    const char* name;
    int uid;
    int parentUid; // -1: a top mixer
};
// The sound project's mixers.
const std::vector<SSampleMixer>& GetSampleMixers();

// The game systems the sample project names, in registration order.
const std::vector<std::string>& GetGameSystemNames();

// Writes folder/Tervok.qzproj (the text property-file form), the key maps
// folder/Settings/keymap_keyboard.bin and keymap_gamepad.bin, the palette
// bitmap folder/Palettes/sample_palette.bmp, the skeletons and clips of the
// player and the deer, the animation state machines (see
// WriteSampleStateMachines), the sample terrain (see NTerrainTool::WriteTerrain),
// the physics settings, the sound project with its module settings, the
// sample UI documents (see WriteSampleGui), the game materials, the
// world's location files and the locations' archives, the textures and the
// gamma-correction list (see NTextureTool::WriteSampleTextures).
// False,
// with a message in error, when the folder cannot be made or a file not
// written.
bool WriteSampleData(const std::string& folder, std::string& error);
// The player definition's "character_controllers" section as the sample
// data writes it.
void FillSampleCharacterControllers(CPropertyContainer& controllers);
} // namespace NSampleData
