#include "SampleData.h"
#include "SampleCreatures.h"
#include "BuildingWriter.h"
#include "ModelWriter.h"
#include "SampleAreaSets.h"
#include "SampleAI.h"
#include "SampleEffects.h"
#include "SampleEquipment.h"
#include "SampleGps.h"
#include "SampleGui.h"
#include "SampleNightAnimals.h"
#include "SampleOnline.h"
#include "SampleParticles.h"
#include "SampleRoads.h"
#include "SampleSecondDay.h"
#include "SampleSky.h"
#include "SampleWater.h"
#include "SampleWorldKinds.h"
#include "SampleVehicles.h"
#include "SkinnedWriter.h"

#include "AIPatchTool.h"
#include "AIRoadTool.h"
#include "PfxTool.h"
#include "PopulationTool.h"
#include "SampleAnimationScripts.h"
#include "SampleAnimationSets.h"
#include "SampleAnimations.h"
#include "SampleAntlers.h"
#include "SampleStateMachines.h"
#include "TerrainTool.h"
#include "TextureTool.h"
#include "TreeWriter.h"
#include "WorldWriter.h"

#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/PropertyValue.h"
#include "Base/Vector.h"
#include "GameSystem/Input/TrackIR.h"
#include "GameSystem/Resources/SarcFile.h"
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/World/WorldObject.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace
{
using CNamedContainer = CPropertyContainerIdString;
using CNamedFile = TPropertyFile<CNamedContainer, NullPropertyExtender<CNamedContainer>>;

PropertyIdString Key(const char* name) { return CNamedContainer::MakeKey(name); }

void FillProjectInfo(CNamedContainer& info)
{
    info.SetInt(Key("project_file_version"), 1);
    info.SetString(Key("project_name"), "Tervok");
    // The page a crash opens in the browser; empty: none.
    info.SetString(Key("troubleshooting_url"), "");
}

// The head tracker's program identity, as its maker issued it.
void FillInputDeviceSettings(CNamedContainer& params)
{
    Input::CTrackIR::ReadProgramIdentity(nullptr);
    uint32_t keyHigh = 0;
    uint32_t keyLow = 0;
    Input::CTrackIR::GetDataKey(keyHigh, keyLow);
    char key[17];
    std::snprintf(key, sizeof(key), "%08X%08X", keyHigh, keyLow);
    params.SetInt(Key("trackir_profile_id"), Input::CTrackIR::GetProfileNumber());
    params.SetString(Key("trackir_data_key"), key);
}

// One child per game system: its registration name, on, and its settings.
void FillSystemList(CNamedContainer& list)
{
    for (const std::string& name : NSampleData::GetGameSystemNames())
    {
        CNamedContainer& system = list.CreateChild(Key(name.c_str()));
        system.SetString(Key("name"), name.c_str());
        system.SetInt(Key("enabled"), 1);
        CNamedContainer& params = system.CreateChild(Key("params"));
        if (name == "CInputDeviceManager")
            FillInputDeviceSettings(params);
        if (name == "CPhysicsSystem")
            params.SetString(Key("settings_file"), "physics_settings.xml");
        if (name == "CLandscapeManager")
        {
            params.SetString(Key("terrain_settings"), "terrain_settings");
            params.SetString(Key("landscape_effects_settings"), NTerrainTool::kLandscapeEffectsFile);
            params.SetString(Key("terrain_mop_pc"), NSampleData::kVegetationIndexName);
        }
        if (name == "CGameWorld")
        {
            params.SetString(Key("global_locations_file"), NSampleData::kGlobalLocationsFile);
            params.SetString(Key("world_file"), NSampleData::kWorldFile);
            params.SetString(Key("game_material_file"), NSampleData::kGameMaterialFile);
        }
        if (name == "CEffectSystem")
            params.SetString(Key("settings_file"), NSampleData::kEffectSystemFile);
        if (name == "CLocator")
            params.SetString(Key("settings_file"), NSampleData::kLocatorSettingsFile);
        // The sample files are little-endian like everything else here.
        if (name == "CRoadManager")
        {
            CNamedContainer& meshes = params.CreateChild(Key("road_mesh_params"));
            meshes.SetInt(Key("swap_endian"), 0);
            meshes.SetString(Key("road_file"), NSampleData::kRoadSettingsFile);
            meshes.SetString(Key("decoration_file"), NSampleData::kRoadDecorationFile);
        }
        if (name == "CCharacterManager")
        {
            params.SetInt(Key("character_enable_range"), 300);
            params.SetString(Key("base_state_machine"), "Animations\\Player\\player_full_body.afsm");
            params.SetString(Key("upperbody_state_machine"), "Animations\\Player\\player_upper_body.afsm");
            params.SetString(Key("right_arm_state_machine"), "Animations\\Player\\player_right_arm.afsm");
            params.SetString(Key("left_arm_state_machine"), "Animations\\Player\\player_left_arm.afsm");
            params.SetString(Key("player_definition_file"), "settings\\player.bin");
            params.SetString(Key("ragdoll_description_file"), "Settings\\ragdoll_description.bin");
        }
        if (name == "CCameraControlManager")
            params.SetString(Key("settings"), "settings\\cameras.bin");
        if (name == "CFactionHandler")
            params.SetString(Key("faction_relations"), NSampleData::kFactionRelationsFile);
        if (name == "CAreaSetsManager")
            params.SetString(Key("area_sets_file_name"), NSampleData::kAreaSetsFile);
        if (name == "CItemManager")
            params.SetString(Key("items_file"), NSampleData::kItemsFile);
        if (name == "CVireoGui")
            params.SetString(Key("input_file"), "gui/gui_input.xml");
        // The local stand-in's authority, written beside its data at build time.
        if (name == "CQuilmClient")
            params.SetString(Key("ca_file"), "quilm/ca.pem");
        if (name == "CAnimalPopulationManager")
            params.SetString(Key("settings_file"), NPopulationTool::kSettingsFile);
        if (name == "CCreatureManager")
            params.SetString(Key("settings_file"), NPopulationTool::kCreaturesFile);
        if (name == "CAISystem")
            params.SetString(Key(NAIRoadTool::kRoadNetworkSetting), NAIRoadTool::kRoadNetworkFileName);
        if (name == "CSoundSystem")
        {
            params.SetString(Key("core_initfile"), NSampleData::kSoundProjectFile);
            params.SetString(Key("smod_initfile"), NSampleData::kSoundModulesFile);
        }
    }
}

// The physics system's contact thresholds, at their usual values.
bool WritePhysicsSettings(const std::filesystem::path& folder, std::string& error)
{
    CNamedContainer root;
    CNamedContainer& settings = root.CreateChild(Key("physics_settings"));
    settings.SetFloat(Key("separation_vel"), 0.9f);
    settings.SetFloat(Key("threshold_scrape"), 1.2f);
    settings.SetFloat(Key("threshold_rolling"), 0.2f);
    settings.SetFloat(Key("threshold_com_rolling"), 0.5f);
    const std::string path = (folder / "Settings" / "physics_settings.xml").string();
    CNamedFile file;
    if (!file.Save(path, root))
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// The key maps the player steering loads, in the binary form.
bool WriteKeyMaps(const std::filesystem::path& folder, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(folder / "Settings", code);
    const std::pair<const char*, TKeyMap> maps[] = {
        {"keymap_keyboard.bin", NActionMap::GetBuiltInKeyboardKeyMap()},
        {"keymap_gamepad.bin", NActionMap::GetBuiltInGamePadKeyMap()},
    };
    for (const auto& [name, map] : maps)
    {
        const std::string path = (folder / "Settings" / name).string();
        if (!NActionMap::SaveKeyMapFile(path, map))
        {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

void PutLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A 4 x 4 BMP of 8 bits per pixel whose 256 palette entries run from black
// to white: what a palette resource names.
std::vector<uint8_t> MakePaletteBitmap()
{
    constexpr uint32_t kHeaderBytes = 14 + 40 + 256 * 4;
    constexpr uint32_t kPixelBytes = 4 * 4;
    std::vector<uint8_t> bytes{'B', 'M'};
    PutLittleEndian(bytes, kHeaderBytes + kPixelBytes, 4);
    PutLittleEndian(bytes, 0, 4); // two reserved words
    PutLittleEndian(bytes, kHeaderBytes, 4);
    for (const auto& [value, width] : {std::pair<uint32_t, int>{40, 4},
                                       {4, 4},
                                       {4, 4},
                                       {1, 2},
                                       {8, 2},
                                       {0, 4},
                                       {kPixelBytes, 4},
                                       {2835, 4},
                                       {2835, 4},
                                       {0, 4},
                                       {0, 4}})
        PutLittleEndian(bytes, value, width);
    for (uint32_t entry = 0; entry < 256; ++entry)
        PutLittleEndian(bytes, entry | entry << 8 | entry << 16, 4);
    for (uint32_t pixel = 0; pixel < kPixelBytes; ++pixel)
        bytes.push_back(uint8_t(pixel * 16));
    return bytes;
}

bool WritePaletteBitmap(const std::filesystem::path& folder, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(folder / "Palettes", code);
    const std::filesystem::path path = folder / "Palettes" / "sample_palette.bmp";
    const std::vector<uint8_t> bytes = MakePaletteBitmap();
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// The 4 x 2 model palette, top row first: what the palette manager must give back.
constexpr uint8_t kSamplePaletteRgb[8][3] = {{255, 0, 0}, {0, 255, 0},    {0, 0, 255},   {255, 255, 255},
                                             {0, 0, 0},   {64, 128, 192}, {255, 255, 0}, {10, 20, 30}};

bool WriteModelPalette(const std::filesystem::path& folder, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(folder / "Models" / "Palettes", code);
    const std::filesystem::path path = folder / "Models" / "Palettes" / "sample.bmp";
    FIBITMAP* image = FreeImage_Allocate(4, 2, 24);
    if (!image)
    {
        error = "cannot allocate the palette image";
        return false;
    }
    for (unsigned row = 0; row < 2; ++row)
    {
        // FreeImage keeps the bottom row first.
        BYTE* line = FreeImage_GetScanLine(image, int(1 - row));
        for (unsigned x = 0; x < 4; ++x)
        {
            const uint8_t* rgb = kSamplePaletteRgb[row * 4 + x];
            line[x * 3 + FI_RGBA_RED] = rgb[0];
            line[x * 3 + FI_RGBA_GREEN] = rgb[1];
            line[x * 3 + FI_RGBA_BLUE] = rgb[2];
        }
    }
    const bool saved = FreeImage_Save(FIF_BMP, image, path.string().c_str(), BMP_DEFAULT) != 0;
    FreeImage_Unload(image);
    if (!saved)
        error = "cannot write " + path.string();
    return saved;
}

using CHashedFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Writes root in the binary form to folder/relative (with "\\" as separators).
bool WriteBinarySettings(const std::filesystem::path& folder, std::string relative,
                         const CPropertyContainer& root, std::string& error)
{
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path path = folder / relative;
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (!NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CHashedFile::WriteBinaryContainer(stream, root);
        }))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// A sound bank of the backend's section: its event group and sample banks.
CPropertyContainer& AddSoundBank(CPropertyContainer& banks, const NSampleData::SSampleSoundBank& bank)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer& entry = banks.CreateChild(key(bank.name));
    entry.SetInt(key("uid"), bank.uid);
    entry.SetInt(key("project_id"), 0);
    entry.SetInt(key("eventgroup_id"), bank.eventGroupId);
    entry.SetString(key("eventgroup_name"), bank.name);
    entry.SetInt(key("type"), bank.type);
    if (bank.type != 1)
        entry.CreateChild(key("samplebanks")).SetString(key("bank_0"), NSampleData::kSampleBankFile);
    return entry;
}

// The backend's section: the generated project (loaded at start-up), its
// sample bank, and a bank of each type; the "tones" group and the lookup bank
// share the one sample bank. The lookup bank finds its two cues through the
// lookup file.
void FillBackendSection(CPropertyContainer& fmod)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    fmod.SetInt(key("nof_virtual_channels"), 64);
    fmod.SetInt(key("nof_audible_channels"), 32);
    // A stream's file buffer holds seconds of the 48 kHz themes, so a
    // headless run's long frames do not outrun it.
    fmod.SetInt(key("stream_buffer_size"), 256 * 1024);
    CPropertyContainer& generated = fmod.CreateChild(key("projects")).CreateChild(key("generated"));
    generated.SetInt(key("id"), 0);
    generated.SetString(key("name"), NSampleData::kSoundEventProjectFile);
    CPropertyContainer& fsb = fmod.CreateChild(key("fsb_files")).CreateChild(key("generated"));
    fsb.SetString(key("name"), NSampleData::kSampleBankFile);
    fsb.SetInt(key("static_resource"), 0);
    CPropertyContainer& banks = fmod.CreateChild(key("soundbanks"));
    for (const NSampleData::SSampleSoundBank& bank : NSampleData::GetSampleSoundBanks())
    {
        CPropertyContainer& entry = AddSoundBank(banks, bank);
        if (bank.type == 2)
            entry.SetString(key("lookup_file"), NSampleData::kSoundLookupFile);
    }
}

// The lookup bank's cues: subsounds of the generated sample bank.
bool WriteSoundLookupFile(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& cues = root.CreateChild(key("lookup_file"));
    CPropertyContainer& sine = cues.CreateChild(key("sine"));
    sine.SetString(key("cue_name"), "sine");
    sine.SetInt(key("sound_id"), 0);
    sine.SetInt(key("mode_2d"), 1);
    CPropertyContainer& chirp = cues.CreateChild(key("chirp"));
    chirp.SetString(key("cue_name"), "chirp");
    chirp.SetInt(key("sound_id"), 2);
    chirp.SetInt(key("mode_3d"), 1);
    return WriteBinarySettings(folder, NSampleData::kSoundLookupFile, root, error);
}

// The crowds: one kind of crowd sound, the sine tone, whose connections 0
// and 1 drive its first two parameters.
bool WriteCrowdsModule(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& settings = root.CreateChild(key("sound_module_settings"));
    settings.CreateChild(key("mixer_settings")).SetInt(key("mixer_id"), 2);
    settings.CreateChild(key("focus_settings")).SetInt(key("focus_target_id"), 0);
    CPropertyContainer& setup = settings.CreateChild(key("connection_setups")).CreateChild(key("crowd"));
    setup.SetInt(key("id"), 0);
    CPropertyContainer& connections = setup.CreateChild(key("connections"));
    connections.SetString(key("focus"), "0:0");
    connections.SetString(key("size"), "1:1");
    CPropertyContainer& description =
        settings.CreateChild(key("sound_descriptions")).CreateChild(key("herd"));
    description.SetInt(key("uid"), 0);
    CPropertyContainer& set = description.CreateChild(key("sound_set"));
    set.SetInt(key("sound_bank_id"), 0);
    set.SetInt(key("sound_id"), 0);
    set.SetInt(key("connection_setup_id"), 0);
    set.SetFloat(key("audible_range"), 80.0f);
    set.SetInt(key("max_size"), 20);
    return WriteBinarySettings(folder, NSampleData::kSoundCrowdsFile, root, error);
}

// The user module: the banks the game may play one-off sounds from, on the
// effects mixer.
bool WriteUserModule(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& settings = root.CreateChild(key("sound_module_settings"));
    settings.CreateChild(key("mixer_settings")).SetInt(key("mixer_id"), 2);
    CPropertyContainer& banks = settings.CreateChild(key("soundbanks"));
    banks.SetInt(key("tones"), NSampleData::kSoundUserBank);
    banks.SetInt(key("streams"), NSampleData::kSoundStreamBank);
    banks.SetInt(key("lookup"), NSampleData::kSoundLookupBank);
    banks.SetInt(key("world"), NSampleData::kSoundWorldBank);
    banks.SetInt(key("range"), NSampleData::kSoundRangeBank);
    banks.SetInt(key("characters"), NSampleData::kSoundCharactersBank);
    banks.SetInt(key("minigames"), NSampleData::kSoundMiniGameBank);
    return WriteBinarySettings(folder, NSampleData::kSoundUserFile, root, error);
}

// The music: the streamed themes on the music mixer, two tracks kept, and
// adaptive music over them: input 0 (size 3) picks the theme within a group,
// input 1 (size 2) which groups may play; three groups, the first two for
// the calm condition, the third for the tense one.
bool WriteMusicModule(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& settings = root.CreateChild(key("sound_module_settings"));
    settings.CreateChild(key("mixer_settings")).SetInt(key("mixer_id"), 1);
    settings.SetInt(key("fifo_size"), 2);
    settings.SetInt(key("soundbank_id"), NSampleData::kSoundMusicBank);
    CPropertyContainer& adaptive = settings.CreateChild(key("adaptive_music"));
    adaptive.SetFloat(key("system_hold"), 4.0f);
    adaptive.SetFloat(key("state_hold"), 2.0f);
    adaptive.SetInt(key("priority"), 64);
    CPropertyContainer& inputs = adaptive.CreateChild(key("inputs"));
    CPropertyContainer& track = inputs.CreateChild(0);
    track.SetInt(key("uid"), 0);
    track.SetInt(key("size"), 3);
    track.SetInt(key("target_track"), 1);
    CPropertyContainer& mood = inputs.CreateChild(1);
    mood.SetInt(key("uid"), 1);
    mood.SetInt(key("size"), 2);
    mood.SetInt(key("target_track_group_selection"), 1);
    // Array entries are keyed by their index, so that they keep their order.
    CPropertyContainer& groups = adaptive.CreateChild(key("track_groups"));
    const int32_t themes[3][3] = {{0, 1, 2}, {2, 3, 4}, {4, 0, 3}};
    for (uint32_t group = 0; group < 3; ++group)
    {
        CPropertyContainer& slots = groups.CreateChild(group);
        for (uint32_t slot = 0; slot < 3; ++slot)
        {
            CPropertyContainer& entry = slots.CreateChild(slot);
            entry.SetString(key("slot_id"), std::to_string(slot).c_str());
            entry.SetInt(key("sound_id"), themes[group][slot]);
        }
    }
    CPropertyContainer& selections = adaptive.CreateChild(key("track_groups_selections"));
    CPropertyContainer& calm = selections.CreateChild(0);
    calm.SetString(key("conditions"), "0");
    CPropertyValue calmGroups;
    calmGroups.SetIntList(std::vector<int32_t>{0, 1});
    calm.SetValue(key("track_groups"), calmGroups);
    CPropertyContainer& tense = selections.CreateChild(1);
    tense.SetString(key("conditions"), "1");
    CPropertyValue tenseGroups;
    tenseGroups.SetIntList(std::vector<int32_t>{2});
    tense.SetValue(key("track_groups"), tenseGroups);
    return WriteBinarySettings(folder, NSampleData::kSoundMusicGroupFile, root, error);
}

// The weapons: set 0 a single shot (the chirp, again as its tail 0.2 s later
// and as its release), set 1 a looping noise, set 2 the empty click; the
// distance reaches the noise's "distance" parameter. Only the tones' 3D
// sounds are placed.
bool WriteWeaponModule(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& settings = root.CreateChild(key("sound_module_settings"));
    settings.CreateChild(key("mixer_settings")).SetInt(key("mixer_id"), 2);
    settings.CreateChild(key("focus_settings")).SetInt(key("focus_target_id"), 1);
    CPropertyContainer& values = settings.CreateChild(key("settings"));
    values.SetInt(key("focus_condition"), 1);
    values.SetFloat(key("focus_condition_gain"), 0.5f);
    values.SetFloat(key("focus_secondary_gain"), 1.0f);
    values.SetInt(key("active_sounds_per_weapon"), 2);
    CPropertyContainer& setup = settings.CreateChild(key("connection_setups")).CreateChild(key("noise"));
    setup.SetInt(key("id"), 0);
    setup.CreateChild(key("connections")).SetString(key("distance"), "2:0");
    CPropertyContainer& hardness = settings.CreateChild(key("ground_hardness_maps"));
    hardness.SetFloat(key("default"), 0.5f);
    CPropertyContainer& rock = hardness.CreateChild(key("rock"));
    rock.SetInt(key("material_id"), 2);
    rock.SetFloat(key("ground_hardness"), 1.0f);
    CPropertyContainer& sets = settings.CreateChild(key("sound_sets"));
    struct SSampleWeaponSound
    {
        const char* name;
        int32_t soundId;
        int32_t eventType;
        bool looping;
        float offsetMs;
    };
    auto addSet = [&](const char* name, int32_t id, float holdMs, std::initializer_list<SSampleWeaponSound> sounds) {
        CPropertyContainer& set = sets.CreateChild(key(name));
        set.SetInt(key("sound_set_id"), id);
        set.SetFloat(key("hold_ms"), holdMs);
        for (const SSampleWeaponSound& sound : sounds)
        {
            CPropertyContainer& entry = set.CreateChild(key(sound.name));
            entry.SetInt(key("soundbank_id"), NSampleData::kSoundUserBank);
            entry.SetInt(key("sound_id"), sound.soundId);
            entry.SetInt(key("event_type"), sound.eventType);
            entry.SetInt(key("looping"), sound.looping ? 1 : 0);
            entry.SetFloat(key("offset_time_ms"), sound.offsetMs);
            if (sound.looping)
                entry.SetInt(key("setup_id"), 0);
        }
    };
    addSet("rifle", 0, 300.0f,
           {{"shot", 2, 0, false, 0.0f}, {"tail", 2, 1, false, 200.0f}, {"release", 2, 2, false, 0.0f}});
    addSet("automatic", 1, 0.0f, {{"burst", 1, 0, true, 0.0f}});
    addSet("click", 2, 0.0f, {{"click", 2, 0, false, 0.0f}});
    return WriteBinarySettings(folder, NSampleData::kSoundWeaponFile, root, error);
}

// The characters: footsteps on "deer_step", the chirp pitched by the speed,
// on rock (ground material 2) at its own pitch, with a breath for the
// player's own steps while moving; the nearest characters are heard, each
// next at half focus.
bool WriteCharactersModule(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& settings = root.CreateChild(key("sound_module_settings"));
    settings.CreateChild(key("mixer_settings")).SetInt(key("mixer_id"), 2);
    settings.CreateChild(key("focus_settings")).SetInt(key("focus_target_id"), 2);
    CPropertyContainer& values = settings.CreateChild(key("settings"));
    values.SetFloat(key("focus_gain"), 0.5f);
    values.SetFloat(key("focus_min"), 0.1f);
    CPropertyContainer& setup = settings.CreateChild(key("connection_setups")).CreateChild(key("steps"));
    setup.SetInt(key("id"), 0);
    setup.CreateChild(key("connections")).SetString(key("speed"), "1:0");
    CPropertyContainer& descriptions = settings.CreateChild(key("sound_descriptions"));
    CPropertyContainer& breath = descriptions.CreateChild(key("secondary_sounds")).CreateChild(key("breath"));
    breath.SetInt(key("uid"), 0);
    breath.SetInt(key("control_id"), 1);
    breath.SetInt(key("sound_bank_id"), NSampleData::kSoundUserBank);
    breath.SetInt(key("sound_id"), 2);
    CPropertyContainer& step = descriptions.CreateChild(key("primary_sounds")).CreateChild(key("footstep"));
    step.SetInt(key("uid"), 0);
    CPropertyContainer& idSetMap = step.CreateChild(key("id_set_map"));
    CPropertyContainer& fallback = idSetMap.CreateChild(key("default"));
    fallback.SetInt(key("sound_bank_id"), NSampleData::kSoundUserBank);
    fallback.SetInt(key("sound_id"), 2);
    fallback.SetInt(key("connection_setup_id"), 0);
    CPropertyContainer& onRock = idSetMap.CreateChild(key("map")).CreateChild(key("rock"));
    onRock.SetInt(key("map_slot_id"), 2);
    onRock.SetInt(key("sound_bank_id"), NSampleData::kSoundUserBank);
    onRock.SetInt(key("sound_id"), 2);
    step.CreateChild(key("secondaries")).SetInt(key("breath"), 0);
    CPropertyContainer& event = settings.CreateChild(key("event_lookup_table")).CreateChild(key("hooves"));
    event.SetString(key("event_name"), "deer_step");
    event.SetInt(key("sound_set_id"), 0);
    return WriteBinarySettings(folder, NSampleData::kSoundCharactersFile, root, error);
}

// The ambience around the listener, all on the world bank: three sets
// ("meadow" the climate's default, "forest" on game zone 2, "shore" on game
// zone 3), each with its reverb and rain; a water loop on game zone 4 and
// below the water level; thunder and two rains; a zone box and a water
// plane. Connection 5 (the focus or gain) drives each sound's "focus".
bool WriteEnvironmentModule(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& settings = root.CreateChild(key("sound_module_settings"));
    settings.CreateChild(key("mixer_settings")).SetInt(key("mixer_id"), 2);
    settings.CreateChild(key("focus_settings")).SetInt(key("focus_target_id"), 3);
    CPropertyContainer& scan = settings.CreateChild(key("scanpoints_settings"));
    scan.SetInt(key("circle_count"), 3);
    scan.SetInt(key("direction_count"), 8);
    scan.SetFloat(key("scaling"), 10.0f);
    scan.SetFloat(key("growth"), 2.0f);
    scan.SetFloat(key("offset"), 5.0f);
    scan.SetFloat(key("offset_front"), 5.0f);
    scan.SetFloat(key("scan_point_deviation"), 0.5f);
    CPropertyContainer& setup = settings.CreateChild(key("connection_setups")).CreateChild(key("ambience"));
    setup.SetInt(key("id"), 0);
    setup.CreateChild(key("connections")).SetString(key("focus"), "5:0");
    CPropertyContainer& values = settings.CreateChild(key("settings"));
    values.SetFloat(key("focus_gain"), 0.5f);
    values.SetFloat(key("focus_min_speed"), 10.0f);
    values.SetFloat(key("focus_max_speed"), 50.0f);
    values.SetFloat(key("input_wind_max_delta"), 0.5f);

    CPropertyContainer& weather = settings.CreateChild(key("weather_content"));
    CPropertyContainer& thunder = weather.CreateChild(key("thunder"));
    thunder.SetInt(key("sound_bank_id"), NSampleData::kSoundWorldBank);
    thunder.SetInt(key("sound_id"), NSampleData::E_AMBIENCE_THUNDER);
    thunder.SetInt(key("connection_setup"), 0);
    thunder.SetInt(key("max_playing"), 2);
    thunder.SetInt(key("max_pending"), 4);
    thunder.SetFloat(key("distance_to_delay"), 0.003f);
    thunder.SetFloat(key("max_distance"), 5000.0f);
    CPropertyContainer& rains = weather.CreateChild(key("rain")).CreateChild(key("sound_sets"));
    const char* rainNames[] = {"light_rain", "heavy_rain"};
    for (uint32_t i = 0; i < 2; ++i)
    {
        CPropertyContainer& rain = rains.CreateChild(i);
        rain.SetString(key("name"), rainNames[i]);
        rain.SetInt(key("sound_bank_id"), NSampleData::kSoundWorldBank);
        rain.SetInt(key("sound_id"), NSampleData::E_AMBIENCE_RAIN);
        rain.SetInt(key("connection_setup"), 0);
    }

    CPropertyContainer& waterContent = settings.CreateChild(key("water_content"));
    waterContent.SetInt(key("sound_bank_id"), NSampleData::kSoundWorldBank);
    waterContent.SetInt(key("sound_id"), NSampleData::E_AMBIENCE_LAPPING);
    waterContent.SetInt(key("connection_setup"), 0);
    waterContent.SetFloat(key("trigger_radius"), 60.0f);
    waterContent.SetFloat(key("min_focus"), 0.01f);
    waterContent.SetString(key("rain_sound_set"), "heavy_rain");
    CPropertyValue waterZones;
    waterZones.SetIntList(std::vector<int32_t>{4});
    settings.SetValue(key("water_zones"), waterZones);

    CPropertyContainer& zones = settings.CreateChild(key("zones"));
    CPropertyContainer& pool = zones.CreateChild(key("settings"));
    pool.SetInt(key("pool_size"), 4);
    pool.SetInt(key("pool_max_playing"), 3);
    pool.SetFloat(key("max_gradient_value"), 3.0f);
    struct SSampleAmbienceSet
    {
        const char* name;
        int32_t main;
        int32_t looping;
        int32_t nonLooping;
        int32_t reverb;
        const char* rain;
    };
    using namespace NSampleData;
    const SSampleAmbienceSet ambienceSets[] = {
        {"meadow", E_AMBIENCE_WIND, E_AMBIENCE_INSECTS, E_AMBIENCE_BIRDSONG, 1, "light_rain"},
        {"forest", E_AMBIENCE_WIND, -1, E_AMBIENCE_BIRDSONG, 1, "light_rain"},
        {"shore", E_AMBIENCE_SURF, -1, -1, 0, "heavy_rain"},
    };
    CPropertyContainer& sets = zones.CreateChild(key("sound_sets"));
    uint32_t index = 0;
    for (const SSampleAmbienceSet& ambience : ambienceSets)
    {
        CPropertyContainer& set = sets.CreateChild(index++);
        set.SetString(key("name"), ambience.name);
        set.SetInt(key("sound_bank_id"), NSampleData::kSoundWorldBank);
        set.SetInt(key("sound_id"), ambience.main);
        set.SetInt(key("connection_setup"), 0);
        set.SetFloat(key("trigger_radius"), 120.0f);
        set.SetFloat(key("min_focus"), 0.01f);
        CPropertyContainer& looping = set.CreateChild(key("detail_looping"));
        looping.SetInt(key("sound_id"), ambience.looping);
        looping.SetInt(key("spawn_instance_limit"), 1);
        looping.SetFloat(key("spawn_dt"), 4.0f);
        looping.SetFloat(key("spawn_dt_deviation"), 1.0f);
        looping.SetFloat(key("spawn_distance"), 15.0f);
        looping.SetFloat(key("spawn_distance_min"), 5.0f);
        looping.SetFloat(key("spawn_distance_max"), 40.0f);
        looping.SetFloat(key("spawn_distance_deviation"), 5.0f);
        looping.SetFloat(key("spawn_lifetime"), 6.0f);
        looping.SetFloat(key("spawn_spread"), 0.5f);
        CPropertyContainer& nonLooping = set.CreateChild(key("detail_non_looping"));
        nonLooping.SetInt(key("sound_id"), ambience.nonLooping);
        nonLooping.SetInt(key("spawn_instance_limit"), 2);
        nonLooping.SetFloat(key("spawn_dt"), 3.0f);
        nonLooping.SetFloat(key("spawn_dt_deviation"), 1.0f);
        nonLooping.SetFloat(key("spawn_distance"), 20.0f);
        nonLooping.SetFloat(key("spawn_distance_min"), 5.0f);
        nonLooping.SetFloat(key("spawn_distance_max"), 40.0f);
        nonLooping.SetFloat(key("spawn_distance_deviation"), 10.0f);
        set.SetFloat(key("occlusion"), 0.4f);
        set.SetFloat(key("occlusion_box_scale"), 30.0f);
        set.SetInt(key("reverb_id"), ambience.reverb);
        set.SetString(key("rain_sound_set"), ambience.rain);
    }
    // The landscape's second climate zone is all forest.
    CPropertyContainer& lookupTable = zones.CreateChild(key("lookup_table"));
    CPropertyContainer& woods = lookupTable.CreateChild(1u);
    woods.SetString(key("default_sound_set"), "forest");
    woods.SetInt(key("climate_zone_id"), 1);
    CPropertyContainer& lookup = lookupTable.CreateChild(0u);
    lookup.SetString(key("default_sound_set"), "meadow");
    lookup.SetInt(key("climate_zone_id"), 0);
    CPropertyContainer& gameZones = lookup.CreateChild(key("game_zone_sound_sets"));
    const std::pair<const char*, int32_t> zoneSets[] = {{"forest", 2}, {"shore", 3}};
    for (uint32_t i = 0; i < 2; ++i)
    {
        CPropertyContainer& zone = gameZones.CreateChild(i);
        zone.SetString(key("sound_set"), zoneSets[i].first);
        zone.SetInt(key("game_zone_id"), zoneSets[i].second);
    }

    CPropertyContainer& geometry = settings.CreateChild(key("environment_geometry"));
    CPropertyContainer& box = geometry.CreateChild(key("zone_box"));
    box.SetFloat(key("box_width"), 2.0f);
    box.SetFloat(key("box_height"), 1.0f);
    box.SetFloat(key("box_depth"), 2.0f);
    CPropertyContainer& plane = geometry.CreateChild(key("water_planes")).CreateChild(0u);
    plane.SetFloat(key("occlusion"), 0.6f);
    plane.SetFloat(key("plane_size"), 400.0f);
    plane.SetInt(key("double_sided"), 1);
    plane.SetFloat(key("offset_y"), 0.0f);
    return WriteBinarySettings(folder, NSampleData::kSoundEnvironmentFile, root, error);
}

// The focus targets (the player, weapons, animals, the surroundings, in
// rank order) and a director whose input 0 turns the weapons' focus up.
void FillFocusSystem(CPropertyContainer& focus)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    focus.SetFloat(key("default_focus"), 0.75f);
    CPropertyContainer& targets = focus.CreateChild(key("focus_targets"));
    const std::pair<const char*, int32_t> ranks[] = {{"player", 5}, {"weapons", 4}, {"animals", 3}, {"ambience", 1}};
    int32_t id = 0;
    for (const auto& [name, rank] : ranks)
    {
        CPropertyContainer& target = targets.CreateChild(key(name));
        target.SetInt(key("id"), id++);
        target.SetInt(key("rank"), rank);
    }
    CPropertyContainer& director = focus.CreateChild(key("focus_director"));
    CPropertyContainer& controller = director.CreateChild(key("controllers")).CreateChild(key("shots"));
    controller.SetInt(key("uid"), 0);
    controller.SetInt(key("focus_target_id"), 1);
    controller.SetFloat(key("attack_time"), 0.1f);
    controller.SetFloat(key("release_time"), 1.0f);
    CPropertyContainer& input = director.CreateChild(key("inputs")).CreateChild(key("alert"));
    input.SetInt(key("uid"), 0);
    input.SetInt(key("type_id"), 0);
    CPropertyContainer& gate = input.CreateChild(key("highpass_gates")).CreateChild(key("alerted"));
    gate.SetFloat(key("cut_off"), 0.5f);
    gate.SetInt(key("value"), 0);
}

// The GUI group: the interface bank preloaded (the device's sounds come from
// the tones, which the game's selection loads), the effects mixer with the
// music mixer beside it; layer 0 plays menu clicks one a frame, the device
// layer 3 queues its sounds for a quarter of a second, at most three starts
// a frame and one every 50 ms; the music layer 2 keeps one track.
bool WriteGuiModule(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& settings = root.CreateChild(key("sound_module_settings"));
    CPropertyContainer& mixer = settings.CreateChild(key("mixer_settings"));
    mixer.SetInt(key("mixer_id"), 2);
    mixer.SetInt(key("mixer_id_music"), 1);
    CPropertyContainer& layers = settings.CreateChild(key("layers"));
    layers.SetInt(key("default_layer"), 0);
    CPropertyContainer& menu = layers.CreateChild(key("menu"));
    menu.SetInt(key("layer_id"), 0);
    menu.SetInt(key("max_sounds"), 3);
    CPropertyContainer& music = layers.CreateChild(key("music"));
    music.SetInt(key("layer_id"), 2);
    music.SetInt(key("max_sounds"), 1);
    music.SetInt(key("mixer_id"), 1);
    CPropertyContainer& device = layers.CreateChild(key("device"));
    device.SetInt(key("layer_id"), 3);
    device.SetInt(key("queueable"), 1);
    device.SetFloat(key("max_laytency"), 0.25f);
    device.SetInt(key("max_triggers_per_frame"), 3);
    device.SetFloat(key("min_trigger_dt"), 0.05f);
    device.SetFloat(key("force_focus"), 1.0f);
    CPropertyContainer& banks = settings.CreateChild(key("preloaded_soundbanks"));
    banks.SetInt(key("interface"), NSampleData::kSoundInterfaceBank);
    return WriteBinarySettings(folder, NSampleData::kSoundGuiGroupFile, root, error);
}

// The voice-over group: the three named groups speak from the interface
// bank, one dialogue line at a time, and a fourth group from the tones; the
// radio effect wraps a line in a click (key-on) and a select (key-off).
bool WriteVoiceOverModule(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& settings = root.CreateChild(key("sound_module_settings"));
    settings.CreateChild(key("mixer_settings")).SetInt(key("mixer_id"), 2);
    CPropertyContainer& banks = settings.CreateChild(key("preloaded_soundbanks"));
    for (const char* name : {"dialog_missionspecific", "dialog_exclaimation", "dialog_vocal"})
        banks.SetInt(key(name), NSampleData::kSoundInterfaceBank);
    CPropertyContainer& limits = settings.CreateChild(key("voice_over_settings"));
    limits.SetInt(key("max_playing_dialogues"), 1);
    limits.SetInt(key("max_playing_exclaimations"), 2);
    limits.SetInt(key("max_playing_exertions"), 2);
    CPropertyContainer& group = settings.CreateChild(key("voice_over_groups")).CreateChild(key("guide"));
    group.SetInt(key("group_id"), 3);
    group.SetInt(key("soundbank_id"), NSampleData::kSoundUserBank);
    group.SetInt(key("var_id_focus"), -1);
    group.SetInt(key("max_playing"), 1);
    CPropertyContainer& radio = settings.CreateChild(key("voice_over_effects")).CreateChild(key("radio"));
    radio.SetInt(key("group_id"), 0);
    radio.SetInt(key("soundbank_id"), NSampleData::kSoundInterfaceBank);
    radio.SetInt(key("sound_id_key_on"), 0);
    radio.SetInt(key("sound_id_key_off"), 1);
    radio.SetInt(key("var_id_focus"), -1);
    return WriteBinarySettings(folder, NSampleData::kSoundVoiceOverGroupFile, root, error);
}

// The vehicles: one engine component from the interface bank that starts
// at 2 m/s and sounds for the two best-ranked vehicles, two presets (a
// click or a select to start and stop), its speed on the engine's pitch;
// the traffic bed's level follows the number of vehicles heard.
bool WriteVehicleModule(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& settings = root.CreateChild(key("sound_module_settings"));
    settings.CreateChild(key("mixer_settings")).SetInt(key("mixer_id"), 2);
    CPropertyContainer& focus = settings.CreateChild(key("focus_settings"));
    focus.SetInt(key("focus_target_id"), 0);
    focus.SetInt(key("focus_target_id_player"), 0);
    focus.SetFloat(key("focus_falloff"), 0.75f);
    CPropertyContainer& traffic = settings.CreateChild(key("traffic_module"));
    traffic.SetInt(key("soundbank_id"), NSampleData::kSoundInterfaceBank);
    traffic.SetInt(key("sound_id"), 2);
    traffic.CreateChild(key("connection_setup")).SetString(key("count"), "0:0");
    CPropertyContainer& engine = settings.CreateChild(key("component_list")).CreateChild(key("engine"));
    engine.SetInt(key("uid"), 0);
    engine.SetFloat(key("trigger_on_speed"), 2.0f);
    engine.SetFloat(key("focus_threshold_play"), 0.75f);
    CPropertyContainer& presets = engine.CreateChild(key("presets"));
    presets.SetString(key("preset_00"), "idle");
    presets.SetString(key("preset_01"), "busy");
    auto sound = [&key](CPropertyContainer& parent, const char* name, int32_t first, int32_t second) {
        CPropertyContainer& description = parent.CreateChild(key(name));
        description.SetInt(key("soundbank_id"), NSampleData::kSoundInterfaceBank);
        CPropertyContainer& ids = description.CreateChild(key("presets"));
        ids.SetInt(key("preset_00"), first);
        CPropertyContainer& timed = ids.CreateChild(key("preset_01"));
        timed.SetInt(key("sound_id"), second);
        timed.SetFloat(key("min_duration_ms"), 200.0f);
        CPropertyContainer& outputs = description.CreateChild(key("outputs"));
        for (const char* output : {"focus", "intensity", "duration", "distance", "damage", "rpm", "load"})
            outputs.SetInt(key(output), -1);
        outputs.SetInt(key("speed"), 0);
    };
    CPropertyContainer& primary = engine.CreateChild(key("primary_sound"));
    sound(primary, "key_on", 0, 1);
    sound(primary, "sustain", 3, 3);
    sound(primary, "key_off", 1, 0);
    return WriteBinarySettings(folder, NSampleData::kSoundVehicleFile, root, error);
}

// The module tree: the root names a settings file for every group; the SFX
// group names the environment, the weapons, the vehicles, the characters,
// the crowds and the user module. Selection 0 (the interface) loads at start-up,
// selection 1 (the game's groups) when the game loads.
bool WriteSoundModules(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer sfx;
    CPropertyContainer& subModules = sfx.CreateChild(key("smod_settings")).CreateChild(key("sub_modules"));
    subModules.SetString(key("environment"), NSampleData::kSoundEnvironmentFile);
    subModules.SetString(key("weapon"), NSampleData::kSoundWeaponFile);
    subModules.SetString(key("vehicle"), NSampleData::kSoundVehicleFile);
    subModules.SetString(key("characters"), NSampleData::kSoundCharactersFile);
    subModules.SetString(key("crowds"), NSampleData::kSoundCrowdsFile);
    subModules.SetString(key("user"), NSampleData::kSoundUserFile);
    if (!WriteCrowdsModule(folder, error) || !WriteUserModule(folder, error) ||
        !WriteEnvironmentModule(folder, error) ||
        !WriteWeaponModule(folder, error) || !WriteCharactersModule(folder, error) ||
        !WriteBinarySettings(folder, NSampleData::kSoundSfxGroupFile, sfx, error) ||
        !WriteVehicleModule(folder, error) || !WriteVoiceOverModule(folder, error) ||
        !WriteMusicModule(folder, error) || !WriteGuiModule(folder, error))
        return false;

    CPropertyContainer modules;
    CPropertyContainer& settings = modules.CreateChild(key("smod_settings"));
    settings.CreateChild(key("mixer_settings")).SetInt(key("mixer_id"), 0);
    FillFocusSystem(settings.CreateChild(key("focus_system")));
    CPropertyContainer& groups = settings.CreateChild(key("sub_modules"));
    groups.SetString(key("sfx"), NSampleData::kSoundSfxGroupFile);
    groups.SetString(key("voice_over"), NSampleData::kSoundVoiceOverGroupFile);
    groups.SetString(key("music"), NSampleData::kSoundMusicGroupFile);
    groups.SetString(key("gui"), NSampleData::kSoundGuiGroupFile);
    CPropertyContainer& selections = settings.CreateChild(key("module_selections"));
    selections.SetInt(key("use_selective_loading"), 1);
    CPropertyContainer& start = selections.CreateChild(key("start"));
    start.SetInt(key("uid"), 0);
    start.CreateChild(key("modules")).SetString(key("interface"), "gui");
    CPropertyContainer& game = selections.CreateChild(key("game"));
    game.SetInt(key("uid"), 1);
    CPropertyContainer& gameModules = game.CreateChild(key("modules"));
    gameModules.SetString(key("effects"), "sfx");
    gameModules.SetString(key("voices"), "voice_over");
    gameModules.SetString(key("music"), "music");
    return WriteBinarySettings(folder, NSampleData::kSoundModulesFile, modules, error);
}

// The sound project: its media folder, the log levels, three mixers (the
// file lists "music" and "effects" before their parent "master") and the
// backend's section.
bool WriteSoundProject(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& project = root.CreateChild(key("kolvenard_sound_project"));
    project.SetString(key("type"), "FMOD");
    project.SetString(key("media_path"), "Sound");
    project.SetInt(key("print_errors"), 1);
    project.SetInt(key("print_warnings"), 1);
    project.SetInt(key("print_info"), 1);
    FillBackendSection(project.CreateChild(key("FMOD")));
    CPropertyContainer& mixers = project.CreateChild(key("mixers"));
    for (const NSampleData::SSampleMixer& mixer : NSampleData::GetSampleMixers())
    {
        CPropertyContainer& entry = mixers.CreateChild(key(mixer.name));
        entry.SetInt(key("uid"), mixer.uid);
        entry.SetString(key("name"), mixer.name);
        if (mixer.parentUid >= 0)
            entry.SetInt(key("parent_uid"), mixer.parentUid);
    }
    if (!WriteBinarySettings(folder, NSampleData::kSoundProjectFile, root, error) ||
        !WriteSoundLookupFile(folder, error))
        return false;

    return WriteSoundModules(folder, error);
}

// Writes root in the text form to folder/relative (with "\\" as separators).
bool WriteTextSettings(const std::filesystem::path& folder, std::string relative, const CNamedContainer& root,
                       std::string& error)
{
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path path = folder / relative;
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    CNamedFile file;
    if (!file.Save(path.string(), root))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// The factions' starting relations: each faction is allied with itself and
// no other (0 allied, 1 not).
bool WriteFactionRelations(const std::filesystem::path& folder, std::string& error)
{
    CPropertyContainer root;
    CPropertyContainer& factions = root.CreateChild(CPropertyContainer::MakeKey("Factions"));
    const char* const names[] = {"Predators", "Prey", "NPC"};
    const char* const relations[] = {"Rel_Predators", "Rel_Prey", "Rel_NPC"};
    for (int i = 0; i < 3; ++i)
    {
        CPropertyContainer& faction = factions.CreateChild(CPropertyContainer::MakeKey(names[i]));
        for (int j = 0; j < 3; ++j)
            faction.SetInt(CPropertyContainer::MakeKey(relations[j]), i == j ? 0 : 1);
    }
    return WriteBinarySettings(folder, NSampleData::kFactionRelationsFile, root, error);
}

// The look of the post chain: every key, a light warm tint and no blur.
bool WritePostEffectsSettings(const std::filesystem::path& folder, std::string& error)
{
    static constexpr std::pair<const char*, float> kValues[] = {
        {"bloom_saturation", 1.0f},
        {"bloom_contrast", 1.0f},
        {"bloom_lighten", 0.5f},
        {"bloom_darken", 0.5f},
        {"blur", 0.0f},
        {"focal_distance", 0.0f},
        {"static_exposure", 1.0f},
        {"dynamic_exposure_offset", 0.0f},
        {"dynamic_exposure", 1.0f},
        {"dynamic_exposure_key", 0.22f},
        {"color_tint_red", 1.0f},
        {"color_tint_green", 0.95f},
        {"color_tint_blue", 0.9f},
        {"saturation", 1.0f},
        {"saturation_mask_bias", 0.0f},
        {"saturation_mask_factor", 0.0f},
        {"saturation_mask_cap", 0.0f},
        {"max_dof", 1.0f},
        {"motion_blur_amount", 0.03f},
        {"max_motion_blur", 0.006f},
        {"radial_blur_amount", 0.0f},
        {"radial_blur_offset", 0.0f},
    };
    CPropertyContainer root;
    for (const auto& [name, value] : kValues)
        root.SetFloat(CPropertyContainer::MakeKey(name), value);
    return WriteBinarySettings(folder, "Settings\\post_effects.bin", root, error);
}

// The player's controllers: the first-person one with every look mode
// (degrees in the file) and one override, and the animals' and the trophy
// camera's ids.
void FillCharacterControllers(CPropertyContainer& controllers)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer& fps = controllers.CreateChild(key("FPS"));
    fps.CreateChild(key("CharacterController")).SetInt(key("camera_id"), 0);
    fps.SetVec4(key("spine_offset_from_head"), CVector4f(0.0f, -0.5f, 0.2f, 0.0f));
    fps.SetFloat(key("stance_switch_fatigue_penalty"), 0.1f);
    // Standing, crouched, prone and in a tree stand; aiming moves slower.
    const char* modes[] = {"wieldpose_stand", "wieldpose_crouch", "wieldpose_prone", "wieldpose_treestand",
                           "aimpose_stand",   "aimpose_crouch",   "aimpose_prone",   "aimpose_treestand"};
    const std::pair<const char*, float> settings[] = {{"run_velocity", 5.0f},
                                                      {"run_anim_speed", 1.0f},
                                                      {"run_headbob_amount", 0.05f},
                                                      {"walk_velocity", 1.6f},
                                                      {"walk_anim_speed", 1.0f},
                                                      {"walk_headbob_amount", 0.02f},
                                                      {"feet_yaw_dead_zone", 10.0f},
                                                      {"feet_yaw_limit", 90.0f},
                                                      {"feet_yaw_speed_abs", 180.0f},
                                                      {"feet_yaw_speed_rel", 4.0f},
                                                      {"spine_yaw_dead_zone", 5.0f},
                                                      {"spine_yaw_limit", 45.0f},
                                                      {"spine_yaw_speed_abs", 180.0f},
                                                      {"spine_yaw_speed_rel", 4.0f},
                                                      {"spine_pitch_speed_abs", 90.0f},
                                                      {"spine_pitch_speed_rel", 4.0f},
                                                      {"spine_pitch_speed_limit", 2.0f},
                                                      {"spine_pitch_ground_track", 0.5f},
                                                      {"spine_pitch_head_track", 0.5f},
                                                      {"spine_pitch_min", -60.0f},
                                                      {"spine_pitch_max", 60.0f},
                                                      {"head_yaw_speed", 30.0f},
                                                      {"head_pitch_speed", 30.0f},
                                                      {"head_pitch_min", -80.0f},
                                                      {"head_pitch_max", 80.0f},
                                                      {"free_look_feet_yaw_limit", 120.0f},
                                                      {"free_look_roll_limit", 20.0f},
                                                      {"free_look_offset_x_min", -0.3f},
                                                      {"free_look_offset_x_max", 0.3f},
                                                      {"free_look_offset_y_min", -0.2f},
                                                      {"free_look_offset_y_max", 0.1f},
                                                      {"free_look_offset_z_min", -0.1f},
                                                      {"free_look_offset_z_max", 0.2f}};
    CPropertyContainer& lookModes = fps.CreateChild(key("look_modes"));
    for (size_t m = 0; m < std::size(modes); ++m)
    {
        CPropertyContainer& mode = lookModes.CreateChild(key(modes[m]));
        const float speed = m < 4 ? 1.0f : 0.5f;
        for (const auto& [name, value] : settings)
            mode.SetFloat(key(name), std::strstr(name, "velocity") ? value * speed : value);
    }
    CPropertyContainer& overrides = fps.CreateChild(key("look_mode_overrides"));
    CPropertyContainer& heavy = overrides.CreateChild(key("heavy_rifle"));
    heavy.SetString(key("name"), "aimpose_stand");
    heavy.SetFloat(key("head_yaw_speed"), 20.0f);
    for (const char* animal : {"Animal", "LandBird", "Trophy"})
        controllers.CreateChild(key(animal))
            .CreateChild(key("CharacterController"))
            .SetInt(key("camera_id"), -1);
    controllers.CreateChild(key("FloatingAnimal")).SetInt(key("camera_id"), -1);
    // The trophy photo's orbit: a little higher than straight over the body,
    // photos kept at full HD at most.
    CPropertyContainer& trophy = controllers.GetChild(key("Trophy"));
    trophy.SetFloat(key("MinPitch"), -80.0f);
    trophy.SetFloat(key("MaxPitch"), -5.0f);
    trophy.SetFloat(key("MinDistance"), 1.5f);
    trophy.SetFloat(key("MaxDistance"), 8.0f);
    trophy.SetFloat(key("ZoomSpeed"), 0.1f);
    trophy.SetFloat(key("RotationSpeed"), 2.0f);
    trophy.SetInt(key("MaxPhotoWidth"), 1920);
}

// The character manager's files: the player's and the deer's skeletons and machines preloaded,
// the internal organs, the six hit zones and the player definition.
// The ragdolls: the deer's and the player's files in the pool, the
// parameter sets and when they apply, the hit groups of the bodies and the
// deer's floating parts.
void FillRagdollDescription(CPropertyContainer& ragdoll)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    constexpr const char* kDeerFile = "Characters\\Deer\\deer_ragdoll.rag";
    constexpr const char* kPlayerFile = "Characters\\Player\\player_ragdoll.rag";
    ragdoll.SetString(key("default_params"), "default");
    ragdoll.SetString(key("default_group"), "Deer");
    CPropertyContainer& sets = ragdoll.CreateChild(key("RagdollParams"));
    CPropertyContainer& driven = sets.CreateChild(key("default"));
    driven.SetString(key("name"), "default");
    driven.CreateChild(key("parameters")).SetString(key("controller_type"), "RIGID_BODY");
    // The dead lie free; the spine of a hit body keeps to the animation.
    CPropertyContainer& limp = sets.CreateChild(key("dead"));
    limp.SetString(key("name"), "dead");
    CPropertyContainer& limpValues = limp.CreateChild(key("parameters"));
    limpValues.SetString(key("controller_type"), "DISABLE");
    limpValues.SetInt(key("map_anim_to_physics"), 0);
    CPropertyContainer& spine = sets.CreateChild(key("keyframed_spine"));
    spine.SetString(key("name"), "keyframed_spine");
    CPropertyContainer& spineValues = spine.CreateChild(key("parameters"));
    spineValues.SetString(key("controller_type"), "POWERED_CONSTRAINT");
    spineValues.SetFloat(key("position_gain"), 0.5f);
    spine.CreateChild(key("keyframed_parts")).SetString(key("part_0"), "Spine");

    CPropertyContainer& types = ragdoll.CreateChild(key("RagdollTypeMap"));
    const std::pair<const char*, const char*> groups[] = {{"Deer", kDeerFile}, {"Player", kPlayerFile}};
    for (const auto& [name, file] : groups)
    {
        CPropertyContainer& group = types.CreateChild(key(name));
        group.SetString(key("ragdoll_group_name"), name);
        for (const char* set : {"default", "dead", "keyframed_spine"})
        {
            CPropertyContainer& entry = group.CreateChild(key(set));
            entry.SetString(key("setting name"), set);
            entry.SetString(key("ragdoll file"), file);
        }
    }
    CPropertyContainer& states = ragdoll.CreateChild(key("StateToRagdollDesc"));
    const std::pair<const char*, const char*> stateSets[] = {{"S_DEAD", "dead"}, {"S_HIT_REACTION", "keyframed_spine"}};
    for (const auto& [state, set] : stateSets)
    {
        CPropertyContainer& entry = states.CreateChild(key(state));
        entry.SetString(key("state_id"), state);
        entry.SetString(key("ragdoll_desc"), set);
    }
    CPropertyContainer& hitGroups = ragdoll.CreateChild(key("RigidBodyGroups"));
    const std::pair<const char*, std::vector<const char*>> members[] = {
        {"Head", {"ragdoll_Head", "ragdoll_Neck"}},
        {"Torso", {"ragdoll_Body", "ragdoll_Pelvis", "ragdoll_Spine", "ragdoll_Chest"}}};
    for (const auto& [group, bodies] : members)
    {
        CPropertyContainer& entry = hitGroups.CreateChild(key(group));
        entry.SetString(key("group_id"), group);
        CPropertyContainer& list = entry.CreateChild(key("RigidBodies"));
        for (size_t i = 0; i < bodies.size(); ++i)
            list.SetString(key(("body_" + std::to_string(i)).c_str()), bodies[i]);
    }
    CPropertyContainer& floating = ragdoll.CreateChild(key("BoyancySettings"));
    CPropertyContainer& deerFloat = floating.CreateChild(key("deer_float"));
    deerFloat.SetString(key("name"), "deer_float");
    CPropertyContainer& parts = deerFloat.CreateChild(key("floating_body_parts"));
    const std::pair<const char*, float> floats[] = {{"Body", 1.2f}, {"Head", 0.4f}};
    for (const auto& [part, scale] : floats)
    {
        CPropertyContainer& entry = parts.CreateChild(key(part));
        entry.SetString(key("body_part"), part);
        entry.SetFloat(key("boyancy_mass_scale"), scale);
    }

    ragdoll.SetInt(key("ragdoll_type_amount"), 2);
    CPropertyContainer& files = ragdoll.CreateChild(key("RagdollFiles"));
    CPropertyContainer& deer = files.CreateChild(key("deer"));
    deer.SetString(key("file"), kDeerFile);
    deer.SetInt(key("amount"), 4);
    deer.SetInt(key("player_reservation"), 0);
    deer.SetString(key("boyancy_setting"), "deer_float");
    CPropertyContainer& player = files.CreateChild(key("player"));
    player.SetString(key("file"), kPlayerFile);
    player.SetInt(key("amount"), 2);
    player.SetInt(key("player_reservation"), 1);
    // The deer's organs, found by the body's doll model and size percent
    // ("%s_%d"): every sample deer body is made at 100.
    CPropertyContainer& internals = ragdoll.CreateChild(key("InternalRagdollFiles"));
    CPropertyContainer& organs = internals.CreateChild(key("deer_internals"));
    organs.SetString(key("file"), "Characters\\Deer\\deer_internals.rag");
    organs.SetString(key("ragdoll_group"), (std::string(NModelTool::kDeerBodyModel) + "_100").c_str());
}

bool WriteCharacterSettings(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const std::string& name) { return CPropertyContainer::MakeKey(name.c_str()); };
    CPropertyContainer sync;
    CPropertyContainer& skeletons = sync.CreateChild(key("skeletons"));
    skeletons.SetString(key("skeleton0"), "Characters\\Player\\player.skel");
    skeletons.SetString(key("skeleton1"), "Characters\\Deer\\deer.skel");
    // The rifle's skeleton and machine, which it takes when first equipped.
    skeletons.SetString(key("skeleton2"), "Characters\\Rifle\\rifle.skel");
    // The pheasants' ground bird.
    skeletons.SetString(key("skeleton3"), "Characters\\Bird\\bird.skel");
    // The coyote's.
    skeletons.SetString(key("skeleton4"), "Characters\\Coyote\\coyote.skel");
    CPropertyContainer& machines = sync.CreateChild(key("state_machines"));
    const char* machineNames[] = {"player_full_body", "player_upper_body", "player_right_arm",
                                  "player_left_arm"};
    for (size_t i = 0; i < std::size(machineNames); ++i)
        machines.SetString(key("afsm" + std::to_string(i)),
                           ("Animations\\Player\\" + std::string(machineNames[i]) + ".afsm").c_str());
    machines.SetString(key("afsm4"), "Animations\\Deer\\deer.afsm");
    machines.SetString(key("afsm5"), "Animations\\Rifle\\rifle.afsm");
    machines.SetString(key("afsm6"), "Animations\\Bird\\bird.afsm");
    machines.SetString(key("afsm7"), "Animations\\Coyote\\coyote.afsm");

    CPropertyContainer internals;
    CPropertyContainer& organs = internals.CreateChild(key("internals"));
    const char* organNames[] = {"heart", "lung", "liver"};
    for (size_t i = 0; i < std::size(organNames); ++i)
        organs.CreateChild(key("internal_id_" + std::to_string(i + 1))).SetString(key("name"), organNames[i]);

    CPropertyContainer groups;
    CPropertyContainer& zones = groups.CreateChild(key("ragdoll_groups"));
    const char* zoneNames[] = {"Head", "Torso", "LeftArm", "RightArm", "LeftLeg", "RightLeg"};
    for (size_t i = 0; i < std::size(zoneNames); ++i)
        zones.CreateChild(key("group_id_" + std::to_string(i + 1))).SetString(key("name"), zoneNames[i]);

    CPropertyContainer player;
    CPropertyContainer& body = player.CreateChild(key("player"));
    body.SetFloat(key("Head_DmgMulti"), 4.0f);
    // The player character's description: its skeleton, animation set
    // (under the animation folder) and the four layers' machines.
    body.SetString(key("skeleton"), "Characters\\Player\\player.skel");
    body.SetString(key("char_animset"), "Player\\player.asb");
    body.SetString(key("upper_animset"), "Player\\player_upper.asb");
    const char* machineKeys[] = {"base_state_machine", "upperbody_state_machine", "right_arm_state_machine",
                                 "left_arm_state_machine"};
    for (size_t i = 0; i < std::size(machineKeys); ++i)
        body.SetString(key(machineKeys[i]),
                       ("Animations\\Player\\" + std::string(machineNames[i]) + ".afsm").c_str());
    body.SetString(key("effect_filename"), "");
    // The deepest water the player walks, crouches and crawls in.
    body.SetFloat(key("max_water_depth_stand"), 1.0f);
    body.SetFloat(key("max_water_depth_crouch"), 0.5f);
    body.SetFloat(key("max_water_depth_prone"), 0.0f);
    // The player's health model, aim fatigue per stance and camping limits.
    CPropertyContainer& health = body.CreateChild(key("HealthSystem"));
    health.SetFloat(key("health_max"), 100.0f);
    health.SetFloat(key("resistance_max"), 20.0f);
    health.SetFloat(key("resistance_regen_rate"), 2.0f);
    health.SetVec3(key("resist_color"), CVector3f(0.3f, 0.6f, 1.0f));
    health.SetFloat(key("resist_alpha_min"), 0.2f);
    health.SetFloat(key("resist_alpha_max"), 0.8f);
    health.SetVec3(key("hit_color"), CVector3f(0.8f, 0.0f, 0.0f));
    health.SetFloat(key("hit_alpha_min"), 0.4f);
    health.SetFloat(key("hit_alpha_max"), 0.8f);
    health.SetFloat(key("hit_fade_time"), 0.5f);
    health.SetVec3(key("healthbar_offset"), CVector3f(0.0f, 0.3f, 0.0f));
    health.SetFloat(key("resistance_effect_min_resistance"), 5.0f);
    // Every damage kind taken in full, through the subtractive table.
    CPropertyContainer& armor = body.CreateChild(key("Armor"));
    for (const char* kind : {"damage_bullet", "damage_explosion", "damage_explosion_evading", "damage_impact",
                             "damage_fire", "damage_melee", "damage_electricity"})
    {
        CPropertyContainer& entry = armor.CreateChild(key(kind));
        entry.SetInt(key("armor_type"), 1);
        entry.SetFloat(key("protection"), 0.0f);
        entry.SetFloat(key("damage_factor"), 1.0f);
    }
    CPropertyContainer& fatigue = body.CreateChild(key("fatigue"));
    fatigue.SetFloat(key("hold_breath_cool_down_time"), 10.0f);
    // A breath heard once a hold has lasted two seconds, stopped at release.
    CPropertyContainer& breathSound = fatigue.CreateChild(key("sound_description"));
    breathSound.SetInt(key("soundbank_id"), NSampleData::kSoundUserBank);
    breathSound.SetInt(key("sound_id"), 2);
    breathSound.SetInt(key("timeline_var_id"), -1);
    breathSound.SetFloat(key("trigger_threshold"), 2.0f);
    CPropertyContainer& layers = fatigue.CreateChild(key("fatigue_data_layers"));
    for (int32_t stance = 0; stance < 3; ++stance)
    {
        CPropertyContainer& layer = layers.CreateChild(key(("layer_" + std::to_string(stance)).c_str()));
        layer.SetInt(key("layer"), stance);
        layer.SetFloat(key("min_fatigue"), 0.3f - 0.1f * float(stance));
        layer.SetFloat(key("max_fatigue"), 2.0f);
        layer.SetFloat(key("penalty_decrease"), 0.2f);
        layer.SetFloat(key("aim_start_increase"), 0.5f);
        layer.SetFloat(key("aim_start_stabilizing_time"), 1.5f);
        layer.SetFloat(key("hold_breath_time"), 6.0f);
        layer.SetFloat(key("hold_breath_gain"), 0.2f);
        layer.SetFloat(key("hold_breath_penalty"), 0.8f);
    }
    body.SetString(key("tervok_skills_file"), "Settings\\skills.bin");
    // The aim assistance locks on inside 5 degrees and lets go past 7; the
    // aim recovers its accuracy at half its range a second after a shot.
    body.SetFloat(key("targetsystem_max_autotarget_distance"), 50.0f);
    body.SetFloat(key("targetsystem_lock_on_angle_console"), 5.0f);
    body.SetFloat(key("targetsystem_lock_on_release_angle_console"), 7.0f);
    body.SetFloat(key("targetsystem_hold_target_time"), 2.0f);
    body.SetFloat(key("accuracy_increase_rate"), 0.5f);
    body.SetFloat(key("no_target_accuracy"), 0.8f);
    // The aim's wander: a new pull every 0.4 s, damped, smaller with skill.
    CPropertyContainer& wobble = body.CreateChild(key("wobble"));
    wobble.SetFloat(key("acceleration_change"), 0.6f);
    wobble.SetFloat(key("update_speed"), 0.4f);
    wobble.SetFloat(key("velocity_dampening"), 2.0f);
    wobble.SetFloat(key("acceleration_dampening"), 1.5f);
    wobble.SetFloat(key("scaling"), 0.02f);
    wobble.SetFloat(key("min_skill_scaling"), 0.25f);
    wobble.SetFloat(key("max_skill_scaling"), 1.0f);
    CPropertyContainer& camping = body.CreateChild(key("camping"));
    camping.SetFloat(key("fatigue_warning_at"), 8000.0f);
    camping.SetFloat(key("tiredness_warning_at"), 12000.0f);
    CPropertyContainer& indicators = player.CreateChild(key("target_indicators"));
    indicators.SetVec4(key("target_outline_color"), CVector4f(1.0f, 1.0f, 1.0f, 0.8f));
    indicators.SetFloat(key("target_outline_fade_in_time"), 0.5f);
    indicators.SetFloat(key("target_outline_fade_out_time"), 0.25f);
    indicators.SetFloat(key("target_hit_indication_fade_time"), 1.0f);

    FillCharacterControllers(player.CreateChild(key("character_controllers")));
    player.CreateChild(key("cameras")).SetInt(key("FPS"), 0);

    // The skill ranges: the rifle's weapon skill, a tracking and a spotting
    // skill for each animal type of the sample reserve (the profile from the
    // online service sets the values), and how spotting counts.
    CPropertyContainer skills;
    CPropertyContainer& weapon = skills.CreateChild(key("weapon_skills")).CreateChild(key("rifle"));
    weapon.SetInt(key("type"), NSampleData::kSampleRifleClassId);
    weapon.SetInt(key("min_skill"), 0);
    weapon.SetInt(key("max_skill"), 5);
    for (const char* table : {"tracking_skills", "spotting_skills"})
    {
        CPropertyContainer& list = skills.CreateChild(key(table));
        for (const char* animal : {"deer", "pheasant", "coyote"})
        {
            CPropertyContainer& entry = list.CreateChild(key(animal));
            entry.SetInt(key("min_skill"), 0);
            entry.SetInt(key("max_skill"), 5);
        }
    }
    CPropertyContainer& spotting = skills.CreateChild(key("spotting_settings"));
    spotting.SetFloat(key("spotting_counter_distance"), 250.0f);
    spotting.SetFloat(key("screen_coverage_percentage_threshold"), 0.05f);
    spotting.SetFloat(key("spotting_success_time"), 4.0f);
    spotting.SetFloat(key("spotting_success_multiplier"), 2.0f);
    spotting.SetFloat(key("spotting_reset_time"), 6.0f);
    spotting.SetFloat(key("spotting_reset_multiplier"), 3.0f);
    // The clue hints' random error, wide for a beginner and narrow for an
    // expert tracker; a track tells the gender from skill 3 on.
    CPropertyContainer& tracking = skills.CreateChild(key("tracking_settings"));
    tracking.SetFloat(key("angle_offset_at_zero_skill"), 30.0f);
    tracking.SetFloat(key("angle_offset_at_max_skill"), 5.0f);
    tracking.SetFloat(key("range_offset_at_zero_skill"), 80.0f);
    tracking.SetFloat(key("range_offset_at_max_skill"), 10.0f);
    tracking.SetFloat(key("audio_offset_at_zero_skill"), 60.0f);
    tracking.SetFloat(key("audio_offset_at_max_skill"), 5.0f);
    tracking.SetFloat(key("audio_offset_reference_distance"), 200.0f);
    tracking.SetInt(key("gender_tracking_skill_level"), 3);

    CPropertyContainer ragdolls;
    FillRagdollDescription(ragdolls.CreateChild(key("ragdoll")));

    return WriteBinarySettings(folder, "Settings\\ragdoll_description.bin", ragdolls, error) &&
           WriteBinarySettings(folder, "Settings\\sync_load.bin", sync, error) &&
           WriteBinarySettings(folder, "Settings\\internals_list.bin", internals, error) &&
           WriteBinarySettings(folder, "Settings\\ragdoll_groups_list.bin", groups, error) &&
           WriteBinarySettings(folder, "Settings\\player.bin", player, error) &&
           WriteBinarySettings(folder, "Settings\\skills.bin", skills, error);
}

// The expressions the characters give off: the throttle's timings and the
// events that set them off (a pain grunt on a hard hit, forced; a breath on
// a stance change); a cue entry and a bad sound id show what is dropped.
bool WriteCharacterExpressions(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& expressions = root.CreateChild(key("character_expressions"));
    expressions.SetFloat(key("min_dt_local"), 20.0f);
    expressions.SetFloat(key("min_dt_global"), 4.0f);
    expressions.SetFloat(key("min_dt_deviation_local"), 8.0f);
    expressions.SetFloat(key("min_dt_deviation_global"), 1.0f);
    expressions.SetFloat(key("min_range"), 10.0f);
    expressions.SetFloat(key("max_range"), 50.0f);
    expressions.SetFloat(key("perception_loss_per_expression"), 0.5f);
    expressions.SetFloat(key("perception_regain_per_second"), 0.1f);
    CPropertyContainer& table = expressions.CreateChild(key("event_lookup_table"));
    struct SEntry
    {
        const char* name;
        int32_t type;
        int32_t soundId;
        const char* event;
        int32_t force;
    };
    const SEntry entries[] = {
        {"entry_0", 2, 1, "player_hurt_grunt", 1},
        {"entry_1", 2, 2, "character_stance_breath", 0},
        {"entry_2", 0, -1, "character_cue", 0},
        {"entry_3", 2, -1, "character_broken_sound", 0},
    };
    for (const SEntry& e : entries)
    {
        CPropertyContainer& entry = table.CreateChild(key(e.name));
        entry.SetInt(key("type_id"), e.type);
        entry.SetString(key("event_name"), e.event);
        entry.SetInt(key("force_execute"), e.force);
        if (e.type == 2)
            entry.SetInt(key("sound_id"), e.soundId);
        else
            entry.SetString(key("cue_name"), "breath_cue");
    }
    return WriteBinarySettings(folder, "Settings\\character_expressions.bin", root, error);
}

// The player's start in each reserve: at the world's centre on the ground,
// facing +z.
bool WriteReserveStarts(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    // Reserve 1, the population's, starts at the same place.
    for (const char* name : {"reserve_0", "reserve_1"})
    {
        CPropertyContainer& start = root.CreateChild(key(name));
        start.SetVec3(key("pos"), CVector3f(0.0f, NTerrainTool::HeightAt(0.0f, 0.0f), 0.0f));
        start.SetVec3(key("dir"), CVector3f(0.0f, 0.0f, 1.0f));
    }
    return WriteBinarySettings(folder, "Settings\\reserves.bin", root, error);
}

// The camera settings: camera 0 at the player's eyes looking ahead and
// kept above the water, camera 2 behind the player (smoothed, kept out of
// walls, lifted as it looks down), camera 5 standing still, and a fade
// between 0 and 2. The set-up keys are the hashed ones the reader looks for. Offsets
// are in the target's frame: the player's forward is its negated z axis, the
// eye bone's its z axis.
bool WriteCameraSettings(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    constexpr uint32_t kCameraId = 0xc7a62efe, kFocusId = 0x3e727c53, kFocusOffset = 0x15ed1fea;
    constexpr uint32_t kAttachId = 0x0a4c2bdc, kAttachOffset = 0x80cf2614, kMovementType = 0xf2166f3a;
    constexpr uint32_t kFromId = 0x2552591e, kToId = 0x122090c8, kType = 0xc21dce93, kDuration = 0xe380ec1d;
    constexpr uint32_t kAttachSmoothingType = 0x50692f83, kFocusSmoothingType = 0x308000fd;
    constexpr uint32_t kCollisionType = 0x294585fd, kPitchFilterEyeShift = 0xa3479047;
    struct SSampleCamera
    {
        const char* name;
        int32_t id, attach, focus;
        CVector3f attachOffset, focusOffset;
        int32_t movement;
    };
    const SSampleCamera cameras[] = {
        // The eyes' focus half a metre ahead keeps the near plane at 0.1 m.
        {"AttachCameraPos", 0, 8, 8, CVector3f(), CVector3f(0.0f, 0.0f, 0.5f), 2},
        {"BehindPlayer", 2, 2, 2, CVector3f(0.0f, 2.2f, 4.0f), CVector3f(0.0f, 1.6f, 0.0f), 2},
        {"StaticView", 5, 2, 2, CVector3f(0.0f, 3.0f, -6.0f), CVector3f(0.0f, 1.0f, 0.0f), 4},
    };
    CPropertyContainer root;
    CPropertyContainer& list = root.CreateChild(key("cameras"));
    for (const SSampleCamera& camera : cameras)
    {
        CPropertyContainer& child = list.CreateChild(key(camera.name));
        child.SetInt(kCameraId, camera.id);
        child.SetInt(kAttachId, camera.attach);
        child.SetInt(kFocusId, camera.focus);
        child.SetVec3(kAttachOffset, camera.attachOffset);
        child.SetVec3(kFocusOffset, camera.focusOffset);
        child.SetInt(kMovementType, camera.movement);
    }
    // The eyes keep above the water and take their turning from the
    // character, whose controller reads the look actions itself.
    CPropertyContainer& eyes = list.GetChild(key("AttachCameraPos"));
    eyes.SetInt(key("PositionFilterType_0"), 4);
    eyes.SetInt(key("Input"), 0);
    // Behind the player: smoothed, kept out of walls, lifted when looking down.
    CPropertyContainer& behind = list.GetChild(key("BehindPlayer"));
    behind.SetInt(kAttachSmoothingType, 1);
    behind.SetInt(kFocusSmoothingType, 1);
    behind.SetInt(kCollisionType, 1);
    behind.SetInt(key("OffsetFilterType_0"), 1);
    behind.SetVec3(kPitchFilterEyeShift, CVector3f(0.0f, 1.0f, 0.0f));
    CPropertyContainer& fade = root.CreateChild(key("transitions")).CreateChild(key("EyesAndBehind"));
    fade.SetInt(kType, 1);
    fade.SetFloat(kDuration, 1.0f);
    CPropertyContainer& mapping = fade.CreateChild(key("Mapping"));
    for (const auto& [from, to] : {std::pair{0, 2}, std::pair{2, 0}})
    {
        CPropertyContainer& pair = mapping.CreateChild(key(("pair_" + std::to_string(from)).c_str()));
        pair.SetInt(kFromId, from);
        pair.SetInt(kToId, to);
    }
    return WriteBinarySettings(folder, "Settings\\cameras.bin", root, error);
}

// The RUN state's night light: on from 20 h to 4 h, a little above the view.
bool WriteRunStateSettings(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& light = root.CreateChild(key("night_light"));
    light.SetFloat(key("dawn_start"), 4.0f);
    light.SetFloat(key("dawn_end"), 5.5f);
    light.SetFloat(key("dusk_start"), 18.5f);
    light.SetFloat(key("dusk_end"), 20.0f);
    light.SetFloat(key("above_cam"), 1.0f);
    light.SetFloat(key("range"), 6.0f);
    light.SetVec4(key("color"), CVector4f(1.0f, 0.9f, 0.7f, 1.0f));
    return WriteBinarySettings(folder, "Settings\\GameStateRun.bin", root, error);
}

// A mission rule comparing the two constants, sending its event when it
// holds; the operator and variable names sit under keys known by their hash
// only.
void AddSampleRule(CPropertyContainer& rules, const char* name, const char* event)
{
    auto key = [](const char* text) { return CPropertyContainer::MakeKey(text); };
    constexpr uint32_t kOperatorKey = 0x9520c110u;
    constexpr uint32_t kVariableKey = 0x6d3999c5u;
    CPropertyContainer& rule = rules.CreateChild(key(name));
    rule.SetString(key("name"), name);
    rule.SetInt(key("prio"), 1);
    rule.SetInt(key("inputs"), 2);
    CPropertyContainer& operation = rule.CreateChild(key("operation"));
    operation.SetString(key("type"), "OPERATION");
    operation.SetString(kOperatorKey, "AND");
    const char* const sides[] = {"left", "right"};
    const char* const variables[] = {"TRUE", "FALSE"};
    for (int i = 0; i < 2; ++i)
    {
        CPropertyContainer& side = operation.CreateChild(key(sides[i]));
        side.SetString(key("type"), "INPUT");
        side.SetString(kVariableKey, variables[i]);
    }
    CPropertyContainer& output = rule.CreateChild(key("outputs")).CreateChild(key("0"));
    output.SetString(key("type"), "EVENT");
    output.SetString(key("event"), event);
}

// "rules.brfc" names two rule files of one rule each.
bool WriteMissionRules(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer first;
    AddSampleRule(first.CreateChild(key("rules")), "sample_both_true", "mission_sample_done");
    CPropertyContainer second;
    AddSampleRule(second.CreateChild(key("rules")), "sample_checked", "mission_sample_checked");
    CPropertyContainer index;
    index.SetString(key("file_0"), "Rules\\sample_mission.brf");
    index.SetString(key("file_1"), "Rules\\sample_checks.brf");
    return WriteBinarySettings(folder, "Rules\\sample_mission.brf", first, error) &&
           WriteBinarySettings(folder, "Rules\\sample_checks.brf", second, error) &&
           WriteBinarySettings(folder, "rules.brfc", index, error);
}

// The game materials: ground, rock, foliage and water, at uids 0, 3, 5 and
// 7, so that the table holds eight records and the four between are the
// default. Each gives the chances that a bullet stops and shows an impact.
bool WriteGameMaterials(const std::filesystem::path& folder, std::string& error)
{
    CNamedContainer root;
    CNamedContainer& materials = root.CreateChild(Key("game_materials"));
    for (const NSampleData::SSampleMaterial& sample : NSampleData::GetSampleMaterials())
    {
        CNamedContainer& material = materials.CreateChild(Key(sample.name));
        material.SetInt(Key("uid"), sample.uid);
        material.SetString(Key("name"), sample.name);
        material.SetFloat(Key("density"), sample.density);
        material.SetFloat(Key("friction"), sample.friction);
        material.SetFloat(Key("elasticity"), sample.elasticity);
        material.SetFloat(Key("bullet_collide_factor"), sample.bulletCollideFactor);
        material.SetFloat(Key("play_effect_factor"), sample.playEffectFactor);
    }
    return WriteTextSettings(folder, NSampleData::kGameMaterialFile, root, error);
}

// The ammunition's sound sets: three whiz sets and the ricochet set.
bool WriteAmmunitionSettings(const std::filesystem::path& folder, std::string& error)
{
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& ammunition = root.CreateChild(key("ammunition"));
    int32_t sound = 0;
    for (const char* name : {"whiz_sounds", "whiz_sounds_burst", "whiz_sounds_high_speed", "ricochet_sounds"})
    {
        CPropertyContainer& set = ammunition.CreateChild(key(name));
        set.SetInt(key("sound_id"), sound++);
        set.SetInt(key("soundbank_id"), NSampleData::kSoundUserBank);
        set.SetInt(key("max_sounds"), 4);
        set.SetFloat(key("min_dt"), 0.1f);
        set.SetFloat(key("min_dt_deviation"), 0.05f);
    }
    return WriteBinarySettings(folder, NSampleData::kAmmunitionSettingsFile, root, error);
}

// The global location's faction objects: an event router that answers
// the tally's "camp_tally_full" with "camp_router_off" (its state starts
// off), a setter that makes predators and prey enemies on "camp_hunt", and
// a health control that offers the player health on the full tally.
void AddSampleFactionObjects(CNamedContainer& objects, const std::string& archive)
{
    const std::string router = archive + "_router";
    CNamedContainer& routerNode = objects.CreateChild(Key(router.c_str()));
    routerNode.SetString(Key("_class"), "CEventRouter");
    routerNode.SetInt(Key("initial_state"), 0);
    routerNode.SetString(Key("check"), NSampleData::kSampleTallyFullEvent);
    routerNode.SetString(Key("on_true"), "camp_router_on");
    routerNode.SetString(Key("on_false"), NSampleData::kSampleRouterOffEvent);
    const std::string setterName = archive + "_hunt";
    CNamedContainer& setter = objects.CreateChild(Key(setterName.c_str()));
    setter.SetString(Key("_class"), "CFactionRelationSetter");
    setter.SetInt(Key("faction_1"), 0);
    setter.SetInt(Key("faction_2"), 1);
    setter.SetInt(Key("relation"), 1);
    setter.SetString(Key("event"), "camp_hunt");
    // A first-aid post: the full tally offers the player health.
    const std::string healthName = archive + "_first_aid";
    CNamedContainer& health = objects.CreateChild(Key(healthName.c_str()));
    health.SetString(Key("_class"), "CHealthControl");
    health.SetFloat(Key("health_boost"), 10.0f);
    health.SetString(Key("boost_health"), NSampleData::kSampleTallyFullEvent);
    health.SetString(Key("on_boost_health"), "camp_first_aid_given");
    health.SetString(Key("on_not_boost_health"), "camp_first_aid_unneeded");
    health.SetString(Key("enable"), "camp_first_aid_on");
    health.SetString(Key("disable"), "camp_first_aid_off");
    // The player watcher: the camp hears of the player's death, hurts, aim
    // and crouch. Its properties are known by key alone.
    const std::string watcherName = archive + "_player_settings";
    CNamedContainer& watcher = objects.CreateChild(Key(watcherName.c_str()));
    watcher.SetString(Key("_class"), "CPlayerSettings");
    const std::pair<const char*, const char*> watched[] = {
        {"0xa80f0efd", "camp_player_died"},   {"0x358235df", "camp_player_revived"},
        {"0x31772e59", "camp_player_hurt"},   {"0x89f1e364", "camp_player_healed"},
        {"0xb2a58fcb", "camp_player_aims"},   {"0xb4c81525", "camp_player_lowers"},
        {"0x3bbe1bda", "camp_player_crouches"}, {"0x7ac07a62", "camp_player_rises"},
    };
    // Written as "0x" keys, which the world's reader takes as they stand.
    for (const auto& [key, name] : watched)
        watcher.SetString(Key(key), name);
}

// The global location's triggers: a looping one-second clock (on the HUD
// timer) ticking a tally (on the HUD counter) that loops at 3 and then tells
// the router, a creation trigger, a player distance trigger and a player
// shape trigger around the start position, and a look-at trigger ahead of it.
void AddSampleTriggers(CNamedContainer& objects, const std::string& archive)
{
    const std::string clockName = archive + "_clock";
    CNamedContainer& clock = objects.CreateChild(Key(clockName.c_str()));
    clock.SetString(Key("_class"), "CTimeTrigger");
    clock.SetInt(Key("active"), 1);
    clock.SetInt(Key("loop"), 1);
    clock.SetInt(Key("visible"), 1);
    clock.SetString(Key("text"), "camp_clock");
    CNamedContainer& tick = clock.CreateChild(Key("tick"));
    tick.SetString(Key("_class"), "STimerComponent");
    tick.SetFloat(Key("timer"), NSampleData::kSampleClockSeconds);
    tick.SetString(Key("timer_event"), NSampleData::kSampleClockEvent);

    const std::string tallyName = archive + "_tally";
    CNamedContainer& tally = objects.CreateChild(Key(tallyName.c_str()));
    tally.SetString(Key("_class"), "CCountTrigger");
    tally.SetInt(Key("enabled"), 1);
    tally.SetInt(Key("loop"), 1);
    tally.SetInt(Key("visible"), 1);
    tally.SetString(Key("text"), "camp_tally");
    tally.SetInt(Key("max_count"), NSampleData::kSampleTallyMaximum);
    tally.SetString(Key("up_event"), NSampleData::kSampleClockEvent);
    tally.SetString(Key("max_event"), NSampleData::kSampleTallyFullEvent);

    const std::string creationName = archive + "_created";
    objects.CreateChild(Key(creationName.c_str())).SetString(Key("_class"), "CCreationTrigger");

    const std::string startName = archive + "_start_area";
    CNamedContainer& start = objects.CreateChild(Key(startName.c_str()));
    start.SetString(Key("_class"), "CDistanceTrigger");
    start.SetInt(Key("enabled"), 1);
    start.SetInt(Key("player_trigger"), 1);
    start.SetInt(Key("ignore_y"), 1);
    start.SetFloat(Key("trigger_distance"), 10.0f);
    start.SetMatrix(Key("world"), CMatrix4f());

    const std::string fenceName = archive + "_start_fence";
    CNamedContainer& fence = objects.CreateChild(Key(fenceName.c_str()));
    fence.SetString(Key("_class"), "CShapeTrigger");
    fence.SetInt(Key("player"), 1);
    fence.SetString(Key("enter_event"), NSampleData::kSampleFenceEnterEvent);
    // On the ground, where the player stands.
    CMatrix4f ground;
    ground.m[3][1] = NTerrainTool::HeightAt(0.0f, 0.0f);
    fence.SetMatrix(Key("world"), ground);
    CNamedContainer& box = fence.CreateChild(Key("box"));
    box.SetString(Key("_class"), "CShapeTriggerComponent");
    box.SetInt(Key("type"), 0);
    box.SetVec3(Key("size"), CVector3f(5.0f, 5.0f, 5.0f));

    const std::string lookoutName = archive + "_lookout";
    CNamedContainer& lookout = objects.CreateChild(Key(lookoutName.c_str()));
    lookout.SetString(Key("_class"), "CLookAtTrigger");
    lookout.SetFloat(Key("angle"), 30.0f);
    lookout.SetFloat(Key("range"), 200.0f);
    lookout.SetString(Key("enter_event"), NSampleData::kSampleLookoutEvent);
    CMatrix4f ahead;
    ahead.m[3][2] = -40.0f;
    lookout.SetMatrix(Key("world"), ahead);
}

// A spline, a junction, a teleport and a cutscene object near the start.
void AddSampleWorldFurniture(CNamedContainer& objects, const std::string& archive)
{
    const std::string splineName = archive + "_trail";
    CNamedContainer& spline = objects.CreateChild(Key(splineName.c_str()));
    spline.SetString(Key("_class"), "CSplineObject");
    spline.SetString(Key("register_name"), NSampleData::kSampleSplineName);
    CPropertyValue points;
    points.SetFloatList(NSampleData::SampleSplinePoints());
    spline.SetValue(Key("spline_points"), points);
    spline.SetMatrix(Key("world"), CMatrix4f());

    const std::string junctionName = archive + "_junction";
    CNamedContainer& junction = objects.CreateChild(Key(junctionName.c_str()));
    junction.SetString(Key("_class"), "CJunctionObject");
    junction.SetString(Key("name"), "camp_crossing");
    CMatrix4f crossing;
    crossing.m[3][0] = 20.0f;
    junction.SetMatrix(Key("world"), crossing);
    junction.SetVec3(Key("size"), CVector3f(6.0f, 2.0f, 6.0f));

    // Its event keys are known by hash only, which the text form cannot hold.
    const std::string teleportName = archive + "_teleport";
    CNamedContainer& teleport = objects.CreateChild(Key(teleportName.c_str()));
    teleport.SetString(Key("_class"), "CTeleport");
    teleport.SetInt(Key("enabled"), 0);
    CMatrix4f target;
    target.m[3][2] = 30.0f;
    teleport.SetMatrix(Key("world"), target);

    const std::string cutsceneName = archive + "_cutscene";
    CNamedContainer& cutscene = objects.CreateChild(Key(cutsceneName.c_str()));
    cutscene.SetString(Key("_class"), "CCutsceneObject");
    cutscene.SetString(Key("filename"),
                       (std::string("cutscenes/") + NSampleData::kSampleCutsceneName).c_str());
    cutscene.SetFloat(Key("range"), NSampleData::kSampleCutsceneRange);
    // On the ground, so that the loading view 2 m above the centre is in range.
    CMatrix4f stage;
    stage.m[3][0] = -20.0f;
    stage.m[3][1] = NTerrainTool::HeightAt(-20.0f, -20.0f);
    stage.m[3][2] = -20.0f;
    cutscene.SetMatrix(Key("world"), stage);

    // Two points the aim assistance locks onto: on the crate stack and by the hut.
    const CVector3f crates = NSampleData::kSampleCrateStack;
    const CVector3f aimPoints[2] = {CVector3f(crates.x, NTerrainTool::HeightAt(crates.x, crates.z) + 1.5f, crates.z),
                                    NSampleData::SampleHutSpot() + CVector3f(0.0f, 1.0f, 0.0f)};
    for (size_t i = 0; i < std::size(aimPoints); ++i)
    {
        const std::string name = archive + "_aim_target_" + std::to_string(i);
        CNamedContainer& aim = objects.CreateChild(Key(name.c_str()));
        aim.SetString(Key("_class"), "CAimTarget");
        CMatrix4f at;
        at.SetTranslation(aimPoints[i]);
        aim.SetMatrix(Key("world"), at);
    }
}

// Texts whose keys are the area's half-extents and margins keys: its
// description carries only the keys.
constexpr const char* kAreaHalfExtentsText = "e0zoi4g";
constexpr const char* kAreaMarginsText = "dfyw7va";
// The navigation-mesh marker's half-extents key.
constexpr const char* kNavMeshHalfExtentsText = "dsp7m2c";

CMatrix4f OnSampleGround(float x, float z)
{
    CMatrix4f at;
    at.SetTranslation(CVector3f(x, NTerrainTool::HeightAt(x, z), z));
    return at;
}

// AI data east of the camp: an area of operations with a child box, a named
// point, a patrol route with a side segment, cover with a corner and a fire
// line on the ground, and a navigation-mesh marker.
void AddSampleAIObjects(CNamedContainer& objects, const std::string& archive)
{
    const std::string areaName = archive + "_ai_area";
    CNamedContainer& area = objects.CreateChild(Key(areaName.c_str()));
    area.SetString(Key("_class"), "CAOOBoxGameObject");
    area.SetString(Key("name"), "camp_area");
    area.SetMatrix(Key("world"), OnSampleGround(40.0f, 0.0f));
    area.SetVec3(Key(kAreaHalfExtentsText), CVector3f(20.0f, 10.0f, 20.0f));
    area.SetVec3(Key(kAreaMarginsText), CVector3f(5.0f, 5.0f, 5.0f));
    CNamedContainer& childBox = area.CreateChild(Key("north_pen"));
    childBox.SetString(Key("_class"), "sAIAOOChildBox");
    CMatrix4f north;
    north.SetTranslation(CVector3f(0.0f, 0.0f, 30.0f));
    childBox.SetMatrix(Key("world"), north);
    childBox.SetVec3(Key(kAreaHalfExtentsText), CVector3f(10.0f, 10.0f, 10.0f));

    const std::string pointName = archive + "_ai_point";
    CNamedContainer& point = objects.CreateChild(Key(pointName.c_str()));
    point.SetString(Key("_class"), "CNamedPoint");
    point.SetString(Key("name"), "camp_lookout");
    point.SetMatrix(Key("world"), OnSampleGround(35.0f, 10.0f));
    point.SetFloat(Key("radius"), 2.0f);

    const std::string routeName = archive + "_ai_route";
    CNamedContainer& route = objects.CreateChild(Key(routeName.c_str()));
    route.SetString(Key("_class"), "CPatrolRouteGameObject");
    route.SetString(Key("name"), "camp_round");
    route.SetMatrix(Key("world"), OnSampleGround(40.0f, 0.0f));
    route.SetFloat(Key("max_radius"), 4.0f);
    route.SetInt(Key("max_occupants"), 2);
    CPropertyValue routePoints;
    routePoints.SetFloatList({-10, 0, -10, 0.5f, 10, 0, -10, 0.5f, 10, 0, 10, 0.5f, -10, 0, 10, 0.5f});
    route.SetValue(Key("route"), routePoints);
    CNamedContainer& segment = route.CreateChild(Key("spur"));
    segment.SetString(Key("_class"), "sPatrolRouteSegment");
    CPropertyValue spurPoints;
    spurPoints.SetFloatList({10, 0, 10, 0.5f, 20, 0, 20, 0.5f});
    segment.SetValue(Key("route"), spurPoints);
    segment.SetFloat(Key("probability_to_enter"), 0.25f);

    // Corner points: left wall end, base, right wall end, top; a fire line:
    // the edge's two ends, then a point on the ground behind it.
    const std::string coverName = archive + "_ai_cover";
    CNamedContainer& cover = objects.CreateChild(Key(coverName.c_str()));
    cover.SetString(Key("_class"), "CAICoverGameObject");
    cover.SetMatrix(Key("world"), OnSampleGround(45.0f, -5.0f));
    cover.SetInt(Key("adjust_to_terrain"), 1);
    CNamedContainer& corner = cover.CreateChild(Key("corner"));
    corner.SetInt(Key("_internal_type"), 1);
    CPropertyValue cornerPoints;
    cornerPoints.SetFloatList({0, 0, -2, 1, 0, 0, 0, 1, 2, 0, 0, 1, 0, 2, 0, 1});
    corner.SetValue(Key("points"), cornerPoints);
    corner.SetInt(Key("use_left_stretch"), 1);
    corner.SetInt(Key("use_right_stretch"), 1);
    CNamedContainer& fireLine = cover.CreateChild(Key("fire_line"));
    fireLine.SetInt(Key("_internal_type"), 2);
    CPropertyValue linePoints;
    linePoints.SetFloatList({4, 1, 4, 1, 6, 1, 4, 1, 5, 0, 3.9f, 1});
    fireLine.SetValue(Key("points"), linePoints);

    const std::string navName = archive + "_ai_navmesh";
    CNamedContainer& nav = objects.CreateChild(Key(navName.c_str()));
    nav.SetString(Key("_class"), "CNavMeshShape");
    nav.SetMatrix(Key("world"), OnSampleGround(40.0f, 0.0f));
    nav.SetVec3(Key(kNavMeshHalfExtentsText), CVector3f(25.0f, 8.0f, 25.0f));
}

// A hunting tower at the start: a trigger box whose climbing action leads to
// the tower, a ladder top where the climber is held, and a hand rail for
// the climber's IK; beside it the stand on top, an area.
void AddSampleTower(CNamedContainer& objects, const std::string& archive)
{
    const std::string towerName = archive + "_tower";
    CNamedContainer& tower = objects.CreateChild(Key(towerName.c_str()));
    tower.SetString(Key("_class"), "CSmartObject");
    tower.SetString(Key("name"), NSampleData::kSampleTowerName);
    CMatrix4f at;
    at.m[3][1] = NTerrainTool::HeightAt(0.0f, 0.0f);
    tower.SetMatrix(Key("world"), at);
    CNamedContainer& trigger = tower.CreateChild(Key("trigger"));
    trigger.SetString(Key("_class"), "CSmartObjectTrigger");
    CNamedContainer& climb = trigger.CreateChild(Key("climb"));
    climb.SetString(Key("_class"), "CSmartObjectAction");
    climb.SetString(Key("name"), NSampleData::kSampleTowerActionName);
    CNamedContainer& ladder = tower.CreateChild(Key("ladder"));
    ladder.SetString(Key("_class"), "CHelperPoint");
    ladder.SetString(Key("name"), "ladder_A_DST");
    CMatrix4f top;
    top.m[3][1] = 4.0f;
    ladder.SetMatrix(Key("local"), top);
    CNamedContainer& rail = tower.CreateChild(Key("rail"));
    rail.SetString(Key("_class"), "CIKTarget");
    rail.SetString(Key("name"), "hand_rail");
    CMatrix4f railAt;
    railAt.m[3][1] = 4.8f;
    railAt.m[3][2] = -0.4f;
    rail.SetMatrix(Key("local"), railAt);

    const std::string standName = archive + "_tower_stand";
    CNamedContainer& stand = objects.CreateChild(Key(standName.c_str()));
    stand.SetString(Key("_class"), "CSmartArea");
    stand.SetString(Key("name"), NSampleData::kSampleTowerStandName);
    CMatrix4f standAt = at;
    standAt.m[3][1] += 4.0f;
    stand.SetMatrix(Key("world"), standAt);
    stand.SetVec3(Key("area_min"), CVector3f(-1.0f, 0.0f, -1.0f));
    stand.SetVec3(Key("area_max"), CVector3f(1.0f, 2.0f, 1.0f));
}

// A text whose key is the reserve outline's key: the description carries
// only the key.
constexpr const char* kReserveBoundaryText = "pnunpue";

// The outline of reserve 1 (the animal population's): a square 2.4 km
// across around the start, wide enough for the run script's walk and its
// teleport 1 km east.
void AddSampleReserve(CNamedContainer& objects, const std::string& archive)
{
    const std::string name = archive + "_reserve";
    CNamedContainer& reserve = objects.CreateChild(Key(name.c_str()));
    reserve.SetString(Key("_class"), "CReserveObject");
    reserve.SetInt(Key("reserve"), 1);
    reserve.SetMatrix(Key("world"), CMatrix4f());
    constexpr float h = 1200.0f;
    const std::vector<float> corners = {-h, 0.0f, -h, 0.5f, h,  0.0f, -h, 0.5f,
                                        h,  0.0f, h,  0.5f, -h, 0.0f, h,  0.5f};
    CPropertyValue points;
    points.SetFloatList(corners);
    reserve.SetValue(Key(kReserveBoundaryText), points);
}

// Texts whose keys are the trap's "double" flag and the ring target's
// display name: the descriptions carry only the keys.
constexpr const char* kTrapDoubleText = "canmc06";
constexpr const char* kTargetNameText = "agn86pa";

// The target range around the ring target: inside it the player's shots
// spend no round and its misses go unreported.
void AddSampleTargetRange(CNamedContainer& objects, const std::string& archive, const CMatrix4f& at)
{
    // The shape trigger's exit-event key; the description carries only the key.
    constexpr uint32_t kShapeExitKey = 0x13c874d9u;
    const std::string name = archive + "_target_range";
    CNamedContainer& range = objects.CreateChild(Key(name.c_str()));
    range.SetString(Key("_class"), "CShapeTrigger");
    range.SetInt(Key("player"), 1);
    range.SetString(Key("enter_event"), "player_enter_target_range");
    range.SetString(PropertyKeyFromBits<PropertyIdString>(kShapeExitKey), "player_exit_target_range");
    range.SetMatrix(Key("world"), at);
    CNamedContainer& box = range.CreateChild(Key("box"));
    box.SetString(Key("_class"), "CShapeTriggerComponent");
    box.SetInt(Key("type"), 0);
    box.SetVec3(Key("size"), CVector3f(10.0f, 6.0f, 20.0f));
}

// The camp's shooting range beside the crates: a single and a double trap
// that throw on "camp_trap_pull" / "camp_trap_double_pull", and a ring target
// of three rings (10, 5 and 1 points).
void AddSampleShootingRange(CNamedContainer& objects, const std::string& archive)
{
    const CVector3f stack = NSampleData::kSampleCrateStack;
    const auto placedAt = [&](float dx, float dy, float dz) {
        CMatrix4f world;
        const float x = stack.x + dx, z = stack.z + dz;
        world.SetTranslation(CVector3f(x, NTerrainTool::HeightAt(x, z) + dy, z));
        return world;
    };
    for (const bool isDouble : {false, true})
    {
        const std::string name = archive + (isDouble ? "_trap_double" : "_trap");
        CNamedContainer& trap = objects.CreateChild(Key(name.c_str()));
        trap.SetString(Key("_class"), "CTrapHouse");
        trap.SetString(Key("name"), name.c_str());
        trap.SetMatrix(Key("world"), placedAt(isDouble ? 14.0f : 10.0f, 0.5f, 12.0f));
        trap.SetString(Key("fire_event"), isDouble ? "camp_trap_double_pull" : "camp_trap_pull");
        trap.SetString(Key("enable_event"), "camp_trap_on");
        trap.SetString(Key("disable_event"), "camp_trap_off");
        trap.SetInt(Key("enabled_from_start"), 1);
        trap.SetFloat(Key("delay"), 1.0f);
        trap.SetFloat(Key("impulse"), 25.0f);
        trap.SetString(Key("filename"), "Models\\Sample\\box.rbm");
        trap.SetString(Key("collision"), "clay.pfx");
        trap.SetInt(Key(kTrapDoubleText), isDouble ? 1 : 0);
    }
    const std::string name = archive + "_ring_target";
    CNamedContainer& target = objects.CreateChild(Key(name.c_str()));
    target.SetString(Key("_class"), "CShootingRangeTarget");
    target.SetString(Key("name"), name.c_str());
    target.SetMatrix(Key("world"), placedAt(12.0f, 1.2f, 30.0f));
    target.SetString(Key(kTargetNameText), "Camp target");
    const float widths[] = {0.1f, 0.15f, 0.25f};
    const int32_t points[] = {10, 5, 1};
    for (int i = 0; i < 3; ++i)
    {
        target.SetFloat(Key(("target_radius" + std::to_string(i)).c_str()), widths[i]);
        target.SetInt(Key(("target_points" + std::to_string(i)).c_str()), points[i]);
    }
    AddSampleTargetRange(objects, archive, placedAt(12.0f, 0.0f, 30.0f));
}

// One crate of the sample: a dynamic rigid object with the crate's model and body.
CNamedContainer& AddSampleCrate(CNamedContainer& objects, const std::string& name, const CVector3f& at)
{
    CNamedContainer& crate = objects.CreateChild(Key(name.c_str()));
    crate.SetString(Key("_class"), "CSimpleRigidObject");
    crate.SetString(Key("name"), name.c_str());
    crate.SetString(Key("filename"), "Models\\Sample\\crate.lod");
    crate.SetString(Key("collision"), "crate.pfx");
    crate.SetInt(Key("dynamic"), 1);
    crate.SetInt(Key("visible"), 1);
    CMatrix4f world;
    world.SetTranslation(at);
    crate.SetMatrix(Key("world"), world);
    return crate;
}

// Near the start: a stack of crates on the ground, the top one carrying an
// animated texture, a crate dropped across the water line where the ground
// lies below it, and a force pulse at the stack that the clock enables and
// fires.
void AddSampleRigidObjects(CNamedContainer& objects, const std::string& archive)
{
    const CVector3f stack = NSampleData::kSampleCrateStack;
    const float ground = NTerrainTool::HeightAt(stack.x, stack.z);
    for (int i = 0; i < NSampleData::kSampleCrateCount; ++i)
    {
        const std::string name = archive + "_crate" + std::to_string(i);
        CNamedContainer& crate =
            AddSampleCrate(objects, name, CVector3f(stack.x, ground + 0.55f + 1.05f * float(i), stack.z));
        if (i + 1 != NSampleData::kSampleCrateCount)
            continue;
        crate.SetString(Key("_child_objects"), "label");
        CNamedContainer& texture = crate.CreateChild(Key("label"));
        texture.SetString(Key("_class"), "CAnimatedTexture");
        texture.SetString(Key("DiffuseTexture"), "Models\\Sample\\crate.dds");
        texture.SetString(Key("0"), "cells");
        CNamedContainer& serie = texture.CreateChild(Key("cells"));
        serie.SetString(Key("_class"), "SAnimTextureSerie");
        serie.SetString(Key("name"), "cells");
        serie.SetInt(Key("Width"), 2);
        serie.SetInt(Key("Height"), 2);
        serie.SetFloat(Key("Frequency"), 4.0f);
        serie.SetString(Key("Serie"), "0, 3,1");
    }
    const CVector3f water = NSampleData::SampleWaterCrateSpot();
    CNamedContainer& waterCrate = AddSampleCrate(objects, archive + "_water_crate", water);
    waterCrate.SetString(Key("_child_objects"), "outline");
    CNamedContainer& outline = waterCrate.CreateChild(Key("outline"));
    outline.SetString(Key("_class"), "COutline");
    outline.SetVec3(Key("color"), CVector3f(255.0f, 200.0f, 40.0f));
    outline.SetFloat(Key("opacity"), 0.8f);
    outline.SetInt(Key("width"), 2);
    outline.SetInt(Key("visible"), 1);
    outline.SetString(Key("show_event"), NSampleData::kSampleLookoutEvent);
    // Beside the stack, out of the pulse's reach: the skinned sample standing
    // in its bind pose.
    CNamedContainer& skinned =
        AddSampleCrate(objects, archive + "_skinned", CVector3f(stack.x - 6.0f, ground + 0.5f, stack.z));
    skinned.SetString(Key("filename"), "Models\\Sample\\skinned.rbm");
    skinned.SetInt(Key("dynamic"), 0);
    skinned.SetInt(Key("fixed"), 1);
    // West of the stack: the pane, a window block of its own, on the morph
    // mesh of the location's "glass_pane.pfx" that dents.
    static_assert(NPfxTool::kPaneCells == NModelTool::kPaneCells &&
                  NPfxTool::kPaneSize == NModelTool::kPaneSize &&
                  NPfxTool::kPaneDentDepth == NModelTool::kPaneDentDepth);
    CNamedContainer& pane = AddSampleCrate(objects, archive + "_pane", NSampleData::SamplePaneSpot());
    pane.SetString(Key("filename"), NModelTool::kPaneModel);
    pane.SetString(Key("collision"), "glass_pane.pfx");
    pane.SetInt(Key("dynamic"), 0);
    // A crate dropped onto the pane: its landing dents the glass.
    AddSampleCrate(objects, archive + "_pane_weight", NSampleData::SamplePaneSpot() + CVector3f(0.0f, 3.0f, 0.0f));
    // West of the pane, on dry ground: a wall with a window in it. Their boxes
    // stand partly in the ground, so they are fixed: a moving body placed in
    // the ground falls through it. (The car parks on the east road.)
    const float streetX = stack.x - 16.0f;
    const float streetGround = NTerrainTool::HeightAt(streetX, stack.z);
    const struct
    {
        const char* name;
        const char* model;
        CVector3f at;
    } street[] = {
        {"_facade", NModelTool::kFacadeModel, CVector3f(streetX, streetGround - 0.2f, stack.z - 4.0f)},
        {"_window", NModelTool::kWindowModel, CVector3f(streetX, streetGround + 1.0f, stack.z - 3.98f)},
    };
    for (const auto& part : street)
    {
        CNamedContainer& object = AddSampleCrate(objects, archive + part.name, part.at);
        object.SetString(Key("filename"), part.model);
        object.SetInt(Key("dynamic"), 0);
        object.SetInt(Key("fixed"), 1);
    }

    const std::string pulseName = archive + "_pulse";
    CNamedContainer& pulse = objects.CreateChild(Key(pulseName.c_str()));
    pulse.SetString(Key("_class"), "CForcePulse");
    pulse.SetFloat(Key("force_power"), 40.0f);
    pulse.SetFloat(Key("physic_impulse"), 60.0f);
    // The texts whose keys are the pulse's enable and fire event keys; its
    // descriptions carry only the keys.
    pulse.SetString(Key("xjedio"), NSampleData::kSampleClockEvent);
    pulse.SetString(Key("explode_event"), NSampleData::kSampleClockEvent);
    CMatrix4f box;
    box.m[0][0] = box.m[1][1] = box.m[2][2] = 4.0f;
    box.SetTranslation(CVector3f(stack.x + 1.0f, ground, stack.z));
    pulse.SetMatrix(Key("world"), box);
}

// The camp's lights and props of the effects area: a dim lamp and a flasher
// beside the crate stack, an outline on the water crate, a cloth flag above
// the stack and a day cycle that keeps the clock's pace on every tick.
void AddSampleEffectObjects(CNamedContainer& objects, const std::string& archive)
{
    const CVector3f stack = NSampleData::kSampleCrateStack;
    const float ground = NTerrainTool::HeightAt(stack.x, stack.z);
    auto place = [](CNamedContainer& node, const CVector3f& at) {
        CMatrix4f world;
        world.SetTranslation(at);
        node.SetMatrix(Key("world"), world);
    };
    const std::string lampName = archive + "_lamp";
    CNamedContainer& lamp = objects.CreateChild(Key(lampName.c_str()));
    lamp.SetString(Key("_class"), "CDynamicLightObject");
    lamp.SetVec4(Key("diffuse"), CVector4f(0.3f, 0.25f, 0.15f, 1.0f));
    lamp.SetInt(Key("priority"), 1);
    lamp.SetString(Key("disable_on_event"), "camp_lamp_off");
    lamp.SetString(Key("enable_on_event"), "camp_lamp_on");
    place(lamp, CVector3f(stack.x - 3.0f, ground + 2.5f, stack.z + 3.0f));

    const std::string flasherName = archive + "_flasher";
    CNamedContainer& flasher = objects.CreateChild(Key(flasherName.c_str()));
    flasher.SetString(Key("_class"), "CDynamicLightFlasher");
    flasher.SetVec4(Key("diffuse"), CVector4f(0.3f, 0.05f, 0.05f, 1.0f));
    flasher.SetFloat(Key("duration"), 0.5f);
    place(flasher, CVector3f(stack.x + 3.0f, ground + 3.0f, stack.z - 3.0f));

    const std::string flagName = archive + "_flag";
    CNamedContainer& flag = objects.CreateChild(Key(flagName.c_str()));
    flag.SetString(Key("_class"), "CClothObject");
    flag.SetFloat(Key("width"), 2.0f);
    flag.SetFloat(Key("height"), 1.2f);
    flag.SetInt(Key("grid_width"), 12);
    flag.SetInt(Key("grid_height"), 8);
    flag.SetString(Key("diffuse_texture"), "flag.dds");
    place(flag, CVector3f(stack.x, ground + 6.0f, stack.z));

    const std::string cycleName = archive + "_day_cycle";
    CNamedContainer& cycle = objects.CreateChild(Key(cycleName.c_str()));
    cycle.SetString(Key("_class"), "CDayCycle");
    cycle.SetString(Key("apply_on_event"), NSampleData::kSampleClockEvent);
    place(cycle, CVector3f(stack.x, ground, stack.z));
}

// Texts whose keys are the destruction classes' keys: their descriptions
// carry only the keys.
constexpr const char* kGuardHideLevelText = "1bl2i0e";
constexpr const char* kGuardEnableChildrenText = "bry3j2";
constexpr const char* kGuardIntactRefText = "2nkkqfd";
constexpr const char* kManagerRequiredText = "pynaiue";
constexpr const char* kManagerMinHealthText = "cqyjsba";
constexpr const char* kDestroyedModelText = "z3rbyhc";
constexpr const char* kDestroyedCollisionText = "i41ztqh";

// One crate piece of the hut at its place in the hut.
CNamedContainer& AddSampleHutPiece(CNamedContainer& parent, const char* slot, const std::string& name,
                                   const CVector3f& local, bool visible)
{
    parent.SetString(Key(slot), name.c_str());
    CNamedContainer& piece = parent.CreateChild(Key(name.c_str()));
    piece.SetString(Key("_class"), "CSimpleRigidObject");
    piece.SetString(Key("name"), name.c_str());
    piece.SetString(Key("filename"), "Models\\Sample\\crate.lod");
    piece.SetString(Key("collision"), "crate.pfx");
    piece.SetInt(Key("dynamic"), 1);
    piece.SetInt(Key("visible"), visible ? 1 : 0);
    CMatrix4f at;
    at.SetTranslation(local);
    piece.SetMatrix(Key("world"), at);
    return piece;
}

CNamedContainer& AddSampleHutGuard(CNamedContainer& parent, const char* slot, const std::string& name,
                                   float health, const std::string& intactName, uint32_t intactId)
{
    parent.SetString(Key(slot), name.c_str());
    CNamedContainer& guard = parent.CreateChild(Key(name.c_str()));
    guard.SetString(Key("_class"), "CDamageControl");
    guard.SetFloat(Key("max_health"), health);
    guard.SetInt(Key(kGuardHideLevelText), 1);
    guard.SetInt(Key(kGuardEnableChildrenText), 1);
    std::string reference;
    MakeObjectIdName(intactName, intactName, intactId, 1, reference);
    guard.SetString(Key(kGuardIntactRefText), reference.c_str());
    return guard;
}

// The hut, its destroy-location manager, the area-damage volume over it and
// the barrel.
void AddSampleDestruction(CNamedContainer& objects, const std::string& archive)
{
    const CVector3f spot = NSampleData::SampleHutSpot();
    const std::string hutName = archive + "_hut";
    CNamedContainer& hut = objects.CreateChild(Key(hutName.c_str()));
    hut.SetString(Key("_class"), "CGeometryObject");
    hut.SetInt(Key("_object_id"), int32_t(NSampleData::kSampleHutId));
    hut.SetInt(Key("_instance_id"), 1);
    CMatrix4f world;
    world.SetTranslation(spot);
    hut.SetMatrix(Key("world"), world);
    const std::string intactName = hutName + "_intact";
    CNamedContainer& intact =
        AddSampleHutPiece(hut, "_child_objects", intactName, CVector3f(0.0f, 0.55f, 0.0f), true);
    intact.SetInt(Key("_object_id"), int32_t(NSampleData::kSampleHutIntactId));
    intact.SetInt(Key("_instance_id"), 1);
    CNamedContainer& first =
        AddSampleHutGuard(hut, "_child_objects1", hutName + "_level0", NSampleData::kSampleHutFirstHealth,
                          intactName, NSampleData::kSampleHutIntactId);
    const std::string debrisName = hutName + "_debris";
    CNamedContainer& debris =
        AddSampleHutPiece(first, "_child_objects", debrisName, CVector3f(0.0f, 0.55f, 0.0f), false);
    debris.SetInt(Key("_object_id"), int32_t(NSampleData::kSampleHutDebrisId));
    debris.SetInt(Key("_instance_id"), 1);
    CNamedContainer& second =
        AddSampleHutGuard(first, "_child_objects1", hutName + "_level1", NSampleData::kSampleHutSecondHealth,
                          debrisName, NSampleData::kSampleHutDebrisId);
    AddSampleHutPiece(second, "_child_objects", hutName + "_rubble", CVector3f(0.0f, 0.55f, 0.0f), false);
    NSampleData::AddSampleHutCompanions(hut, hutName);

    const std::string managerName = archive + "_destroy_goal";
    CNamedContainer& manager = objects.CreateChild(Key(managerName.c_str()));
    manager.SetString(Key("_class"), "CDestroyLocationManager");
    manager.SetMatrix(Key("world"), world);
    manager.SetInt(Key("enabled"), 1);
    manager.SetInt(Key(kManagerRequiredText), NSampleData::kSampleDestroyGoal);
    manager.SetInt(Key(kManagerMinHealthText), 0);
    manager.SetString(Key("location_destroyed"), NSampleData::kSampleHutRazedEvent);
    manager.SetString(Key("_child_objects"), "include");
    CNamedContainer& include = manager.CreateChild(Key("include"));
    include.SetString(Key("_class"), "CIncludeTrigger");
    include.SetMatrix(Key("world"), CMatrix4f());
    include.SetVec3(Key("size"), CVector3f(3.0f, 3.0f, 3.0f));
    NSampleData::AddSampleExcludedWoodpile(objects, manager, archive);

    const std::string areaName = archive + "_hut_area";
    CNamedContainer& area = objects.CreateChild(Key(areaName.c_str()));
    area.SetString(Key("_class"), "CAreaDamage");
    area.SetMatrix(Key("world"), world);
    area.SetFloat(Key("radius"), 2.0f);
    area.SetFloat(Key("min_damage"), 0.25f);
    area.SetFloat(Key("max_damage"), 0.5f);
    area.SetFloat(Key("interval"), 1.0f);
    area.SetInt(Key("enabled"), 1);
    // Any object: the hut's pieces pass the damage to their level's guard.
    area.SetInt(Key("vehicle"), 1);

    const std::string barrelName = archive + "_barrel";
    CNamedContainer& barrel = objects.CreateChild(Key(barrelName.c_str()));
    barrel.SetString(Key("_class"), "CDamageableObject");
    barrel.SetString(Key("name"), barrelName.c_str());
    barrel.SetString(Key("filename"), "Models\\Sample\\crate.lod");
    barrel.SetString(Key("collision"), "crate.pfx");
    barrel.SetString(Key(kDestroyedModelText), "Models\\Sample\\crate.lod");
    barrel.SetString(Key(kDestroyedCollisionText), "crate.pfx");
    barrel.SetFloat(Key("max_health"), 30.0f);
    const CVector3f stack = NSampleData::kSampleCrateStack;
    CMatrix4f barrelAt;
    barrelAt.SetTranslation(CVector3f(
        stack.x - 4.0f, NTerrainTool::HeightAt(stack.x - 4.0f, stack.z + 3.0f) + 0.5f, stack.z + 3.0f));
    barrel.SetMatrix(Key("world"), barrelAt);
}

// Texts whose keys are the tube's and the movers' keys: their descriptions
// carry only the keys.
constexpr const char* kTubeInUseText = "extrude";
constexpr const char* kTubeSidesText = "sides";
constexpr const char* kMoverLoopModeText = "loop_mode";
constexpr const char* kMoverSpeedText = "eivxcaa";
constexpr const char* kMoverEaseText = "eipbnfxu";
constexpr const char* kMoverSplineNameText = "xgflpce";
// The tube's first texture is known by its key alone, written as the key.
constexpr const char* kTubeTextureText = "0xdd74dbb8";
constexpr const char* kSamplePipeTexture = "pipe_dif.dds";

void SetSampleTube(CNamedContainer& node, int sides, float radius)
{
    node.SetInt(Key(kTubeInUseText), 1);
    node.SetInt(Key(kTubeSidesText), sides);
    node.SetFloat(Key("radius"), radius);
}

// The rope: a crate hanging from the fixed world on a stiff spring.
void AddSampleRope(CNamedContainer& objects, const std::string& archive)
{
    const CVector3f pivot = NSampleData::SampleRopePivot();
    const float rope = NSampleData::kSampleRopeLength;
    const std::string crateName = archive + "_hanging_crate";
    CNamedContainer& crate =
        AddSampleCrate(objects, crateName, CVector3f(pivot.x, pivot.y - rope - 0.5f, pivot.z));
    crate.SetInt(Key("_object_id"), int32_t(NSampleData::kSampleHangingCrateId));
    crate.SetInt(Key("_instance_id"), 1);

    const std::string ropeName = archive + "_rope";
    CNamedContainer& constraint = objects.CreateChild(Key(ropeName.c_str()));
    constraint.SetString(Key("_class"), "CConstraint");
    constraint.SetInt(Key("enabled"), 1);
    constraint.SetInt(Key("object_collision"), 1);
    std::string reference;
    MakeObjectIdName(crateName, crateName, NSampleData::kSampleHangingCrateId, 1, reference);
    constraint.SetString(Key("object1"), reference.c_str());
    constraint.SetString(Key("object2"), "");
    constraint.SetMatrix(Key("world"), CMatrix4f());
    CNamedContainer& spring = constraint.CreateChild(Key("spring"));
    spring.SetString(Key("_class"), "CConstraintStiffSpringData");
    CMatrix4f top;
    top.SetTranslation(CVector3f(pivot.x, pivot.y - rope, pivot.z));
    spring.SetMatrix(Key("world"), top);
    CMatrix4f up;
    up.SetTranslation(CVector3f(0.0f, rope, 0.0f));
    spring.SetMatrix(Key("pivot2"), up);
    spring.SetFloat(Key("min_length"), 1.0f);
    spring.SetFloat(Key("max_length"), 4.0f);
    spring.SetFloat(Key("reel_speed"), 0.5f);
    SetSampleTube(spring, 6, 0.03f);
}

// A door turning 90 degrees there and back, a crate on it; a rider on the
// sample spline; a static tube along a curve.
void AddSampleMovers(CNamedContainer& objects, const std::string& archive)
{
    const std::string doorName = archive + "_door";
    CNamedContainer& door = objects.CreateChild(Key(doorName.c_str()));
    door.SetString(Key("_class"), "CAnimRotation");
    door.SetInt(Key("enabled_from_start"), 1);
    door.SetInt(Key(kMoverLoopModeText), 2);
    door.SetInt(Key(kMoverEaseText), 50);
    door.SetFloat(Key(kMoverSpeedText), NSampleData::kSampleDoorSpeed);
    door.SetInt(Key("angle"), NSampleData::kSampleDoorAngle);
    door.SetInt(Key("rotation_axis"), 1);
    CMatrix4f hinge;
    hinge.SetTranslation(CVector3f(-10.0f, NTerrainTool::HeightAt(-10.0f, 0.0f) + 1.0f, 0.0f));
    door.SetMatrix(Key("world"), hinge);
    door.SetString(Key("_child_objects"), "leaf");
    CNamedContainer& leaf = door.CreateChild(Key("leaf"));
    leaf.SetString(Key("_class"), "CSimpleRigidObject");
    leaf.SetString(Key("name"), "door_leaf");
    leaf.SetString(Key("filename"), "Models\\Sample\\crate.lod");
    leaf.SetString(Key("collision"), "crate.pfx");
    leaf.SetInt(Key("visible"), 1);
    CMatrix4f out;
    out.SetTranslation(CVector3f(1.5f, 0.0f, 0.0f));
    leaf.SetMatrix(Key("world"), out);

    const std::string riderName = archive + "_rider";
    CNamedContainer& rider = objects.CreateChild(Key(riderName.c_str()));
    rider.SetString(Key("_class"), "CAnimSpline");
    rider.SetInt(Key("enabled_from_start"), 1);
    rider.SetFloat(Key(kMoverSpeedText), NSampleData::kSampleRiderSpeed);
    rider.SetString(Key(kMoverSplineNameText), NSampleData::kSampleSplineName);
    rider.SetMatrix(Key("world"), CMatrix4f());

    const std::string tubeName = archive + "_pipe";
    CNamedContainer& tube = objects.CreateChild(Key(tubeName.c_str()));
    tube.SetString(Key("_class"), "CExtrudeSplineObject");
    std::vector<float> curve;
    for (int i = 0; i < 6; ++i)
    {
        const float x = -15.0f + 6.0f * float(i);
        const float z = 8.0f + 2.0f * std::sin(float(i));
        curve.insert(curve.end(), {x, NTerrainTool::HeightAt(x, z) + 0.3f, z, 0.5f});
    }
    CPropertyValue points;
    points.SetFloatList(curve);
    tube.SetValue(Key("spline"), points);
    tube.SetMatrix(Key("world"), CMatrix4f());
    tube.SetInt(Key("segments"), 24);
    SetSampleTube(tube, 8, 0.2f);
    // Painted blue.
    tube.SetString(Key(kTubeTextureText), kSamplePipeTexture);
}

// The pipe's paint, in the texture folder.
bool WritePipeTexture(const std::filesystem::path& folder, std::string& error)
{
    const std::vector<uint8_t> bytes = NTextureTool::BuildFlatDds(8, 8, NSampleData::kSamplePipeColour);
    const std::filesystem::path path = folder / "Textures" / kSamplePipeTexture;
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// The cutscene file of the sample cutscene: one camera track of ten seconds.
std::string SampleCutsceneText()
{
    CNamedContainer root;
    root.SetString(Key("preload_event"), "camp_intro_ready");
    root.CreateChild(Key("duration")).SetFloat(Key("duration"), 10.0f);
    root.CreateChild(Key("tracks"))
        .CreateChild(Key("track_0"))
        .SetString(Key("_class"), "CCutsceneTrackCamera");
    std::string text;
    CNamedFile file;
    file.WriteXml(root, text, 0);
    return text;
}

// The world-object file of one archive: message objects named after the
// archive, the first with a child; the global one also has its own objects.
std::string LocationObjectsText(const std::string& archive, bool global)
{
    CNamedContainer root;
    CNamedContainer& objects = root.CreateChild(Key("world"));
    if (global)
    {
        NSampleData::AddSampleGlobalObjects(objects, archive);
        // The sample paper doll, whose type the location's own entry made.
        CNamedContainer& doll = objects.CreateChild(Key((archive + "_doll").c_str()));
        doll.SetString(Key("_class"), "CResourceObject");
        doll.SetString(Key("resource_file"), NModelTool::kSamplePaperDollFile);
        // The model palette, loaded when the location loads.
        CNamedContainer& palette = objects.CreateChild(Key((archive + "_palette").c_str()));
        palette.SetString(Key("_class"), "CResourceObject");
        palette.SetString(Key("resource_file"), "sample.bmp");
    }
    for (int i = 0; i < NSampleData::kSampleLocationObjects; ++i)
    {
        const std::string name = archive + "_message" + std::to_string(i);
        CNamedContainer& object = objects.CreateChild(Key(name.c_str()));
        object.SetString(Key("_class"), "CMessageObject");
        if (i != 0)
            continue;
        object.SetString(Key("_child_objects"), "beacon");
        object.CreateChild(Key("beacon")).SetString(Key("_class"), "CMessageObject");
    }
    std::string text;
    CNamedFile file;
    file.WriteXml(root, text, 0);
    return text;
}

std::string SampleBytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The entries a location hands to its systems. Entries are created in name
// order: the stored tree and the physics files come before the block. The
// road file is the location's own (its name is the location's path + ".rds")
// in the global archive and in the far variant, which is loaded whenever the
// near one is; the near variant's copy has a second name, so it only fills
// the road cache and its roads are not laid twice.
std::string LocationRoadEntry(const std::string& path, const char* suffix)
{
    return path + (std::string(suffix) == ".nl" ? ".near.rds" : ".rds");
}

bool AddLocationEntries(CSarcWriter& writer, const std::string& path, const char* suffix, std::string& error)
{
    const bool start = std::string(suffix) == ".bl";
    CMatrix4f east, west, north;
    east.SetTranslation(CVector3f(12.0f, 0.0f, 4.0f));
    west.SetTranslation(CVector3f(-12.0f, 0.0f, -4.0f));
    // A bush that bullets pass through.
    north.SetTranslation(CVector3f(0.0f, 0.0f, -14.0f));
    std::vector<uint8_t> block, tree, crate, rock, bush, cameraBox, pane, clay, door, floating;
    // The death camera's box body comes with every location (the factory
    // finds it by file name, folders dropped).
    if (!NPfxTool::BuildStaticCollision({{"crate", east}, {"rock", west}, {"bush", north}}, block, tree,
                                        error) ||
        !NPfxTool::BuildSample("crate", 4, crate) || !NPfxTool::BuildSample("rock", 4, rock) ||
        !NPfxTool::BuildSample("bush", 4, bush) || !NPfxTool::BuildSample("prop", 4, cameraBox) ||
        !NPfxTool::BuildSample("glass_pane", 4, pane) || !NPfxTool::BuildSample("clay", 4, clay) ||
        !NPfxTool::BuildSample("door_breaking", 4, door) || !NPfxTool::BuildSample("floating_crate", 4, floating))
        return false;
    const std::string roads = NSampleData::SampleRoadFile(start ? NSampleData::SampleCampRoads()
                                                                : NSampleData::SampleLocationRoads(path));
    std::vector<std::pair<std::string, std::string>> entries = NSampleData::SampleParticleFiles();
    entries.emplace_back("bush.pfx", SampleBytes(bush));
    entries.emplace_back("clay.pfx", SampleBytes(clay));
    entries.emplace_back("collision.pfs", SampleBytes(tree));
    entries.emplace_back("crate.pfx", SampleBytes(crate));
    entries.emplace_back("door_breaking.pfx", SampleBytes(door));
    entries.emplace_back("floating_crate.pfx", SampleBytes(floating));
    entries.emplace_back("glass_pane.pfx", SampleBytes(pane));
    entries.emplace_back("camerabox_lod1-box_col.pfx", SampleBytes(cameraBox));
        entries.emplace_back("pieces.smm", SampleBytes(NModelTool::SampleMergeModelFile()));
    entries.emplace_back(LocationRoadEntry(path, suffix), roads);
    entries.emplace_back("rock.pfx", SampleBytes(rock));
    entries.emplace_back("static.pfi", SampleBytes(block));
    if (start && !NSampleData::SampleVehicleFiles(entries, error))
        return false;
    std::sort(entries.begin(), entries.end());
    // The files the block's objects name as their collision.
    if (!NSampleData::PhysicsFilesPrecedeObjects(
            {"crate.pfx", "glass_pane.pfx", "door_breaking.pfx", "floating_crate.pfx"}, error))
        return false;
    for (const auto& [name, bytes] : entries)
        if (!writer.Add(name, bytes, error))
            return false;
    return true;
}

// The player's clips ride in the global location, held for the whole game:
// a clip first asked for while playing (an idle variation) cannot be read
// from disk then.
bool AddFolderFiles(CSarcWriter& writer, const std::filesystem::path& source, const char* extension,
                    std::string& error)
{
    std::vector<std::filesystem::path> clips;
    std::error_code code;
    for (const auto& entry : std::filesystem::directory_iterator(source, code))
        if (entry.path().extension() == extension)
            clips.push_back(entry.path());
    std::sort(clips.begin(), clips.end());
    for (const std::filesystem::path& clip : clips)
    {
        std::ifstream in(clip, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
        {
            error = "cannot read " + clip.string();
            return false;
        }
        if (!writer.Add(clip.filename().string(), bytes, error))
            return false;
    }
    return true;
}

bool AddPlayerClips(CSarcWriter& writer, const std::filesystem::path& folder, std::string& error)
{
    // With the player's constraint scripts and track events (files are not
    // read once the game runs, and a held item's use first plays then), and
    // the rifle's clip and set, which the rifle takes when first equipped.
    return AddFolderFiles(writer, folder / "Animations" / "Player", ".ban", error) &&
           AddFolderFiles(writer, folder / "Animations" / "Player", ".acsb", error) &&
           AddFolderFiles(writer, folder / "Animations" / "Player", ".event_trackb", error) &&
           AddFolderFiles(writer, folder / "Animations" / "Rifle", ".ban", error) &&
           AddFolderFiles(writer, folder / "Animations" / "Rifle", ".asb", error);
}

bool WriteLocationArchive(const std::filesystem::path& folder, const std::string& path, const char* suffix,
                          std::string& error)
{
    const std::string archive = std::filesystem::path(path).filename().string() + suffix;
    CSarcWriter writer;
    std::string packed;
    // The start location brings the animal team file.
    const bool start = std::string(suffix) == ".bl";
    // It also places the crates of its cull grid (with the rope's gallows)
    // and its model batch.
    const CVector3f pivot = NSampleData::SampleRopePivot();
    const float ropePivot[3] = {pivot.x, pivot.y, pivot.z};
    if (!writer.Add(NSampleData::kLocationObjectsEntry, LocationObjectsText(archive, start), error) ||
        (start && !writer.Add(NSampleData::kAnimalTeamFile, NSampleData::SampleAnimalTeamFile(), error)) ||
        !AddLocationEntries(writer, path, suffix, error) ||
        (start && !writer.Add("placed.batchlod",
                              SampleBytes(NModelTool::SampleBatchFile(&NTerrainTool::HeightAt)), error)) ||
        (start && !writer.Add("placed.cgd", SampleBytes(NModelTool::SampleCullGrid(&NTerrainTool::HeightAt, ropePivot)),
                              error)) ||
        (start && !AddPlayerClips(writer, folder, error)) ||
        // Named before "objects.blo", so its type is made and kept before the
        // location's resource object asks for it.
        (start && !writer.Add("hunter.cdoll", SampleBytes(NModelTool::SamplePaperDollBytes()), error)) ||
        !writer.BuildCompressed(packed, 6, error))
        return false;
    return NSampleData::WritePackedArchive(folder / NSampleData::SampleArchiveFile(path, suffix), packed, error);
}

// The cutscene location: an empty object list and the cutscene file.
bool WriteCutsceneArchive(const std::filesystem::path& folder, std::string& error)
{
    CNamedContainer root;
    root.CreateChild(Key("world"));
    std::string objects;
    CNamedFile file;
    file.WriteXml(root, objects, 0);
    const std::string name = NSampleData::kSampleCutsceneName;
    CSarcWriter writer;
    std::string packed;
    if (!writer.Add(name + ".seq", SampleCutsceneText(), error) ||
        !writer.Add("objects.blo", objects, error) || !writer.BuildCompressed(packed, 6, error))
        return false;
    return NSampleData::WritePackedArchive(folder / NSampleData::SampleArchiveFile("Global/cutscenes/" + name, ".bl"),
                              packed, error);
}

// The vegetation property files of a zone: zone 0 grows the sample tree and
// bush on its "meadow" ground and grass in the camp, zone 1 adds a grass of
// its own.
bool WriteVegetationZoneFiles(const std::filesystem::path& folder, int zone, std::string& error)
{
    const std::string number = std::to_string(zone);
    const std::string base = "climate\\zone_" + number + "\\";
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };

    CPropertyContainer types;
    CPropertyContainer& typeList = types.CreateChild(key("vegetation_types"));
    if (zone == 0)
    {
        CPropertyContainer& tree = typeList.CreateChild(key("sample_tree"));
        tree.SetString(key("name"), "sample_tree");
        tree.SetString(key("lodfile"), NModelTool::kTreeModel);
        tree.SetVec2(key("slope_range"), CVector2f(0.0f, 35.0f));
        tree.SetVec2(key("height_range"), CVector2f(0.0f, 2200.0f));
        tree.SetInt(key("has_collision"), 1);
        tree.SetInt(key("vegetation_type"), 3);
        tree.SetInt(key("leaf_type"), 0);
        tree.SetInt(key("billboard"), 0);
        tree.SetFloat(key("sway_factor"), 0.5f);
        // Stands of trees with room between them.
        tree.SetFloat(key("safe_radius"), 4.0f);
        tree.SetFloat(key("cluster_radius"), 90.0f);
        tree.SetFloat(key("cluster_density"), 0.4f);
        CPropertyContainer& bush = typeList.CreateChild(key("sample_bush"));
        bush.SetString(key("name"), "sample_bush");
        bush.SetString(key("lodfile"), NModelTool::kBushModel);
        bush.SetVec2(key("slope_range"), CVector2f(0.0f, 45.0f));
        bush.SetInt(key("has_collision"), 1);
        bush.SetInt(key("terrain_normal"), 1);
        bush.SetInt(key("vegetation_type"), 4);
        bush.SetFloat(key("safe_radius"), 2.0f);
        bush.SetFloat(key("cluster_radius"), 40.0f);
        bush.SetFloat(key("cluster_density"), 0.3f);
    }
    CPropertyContainer grass;
    CPropertyContainer& grassList = grass.CreateChild(key("grass_types"));
    CPropertyContainer& blade = grassList.CreateChild(key(zone == 0 ? "meadow" : "tussock"));
    blade.SetString(key("name"), zone == 0 ? "meadow" : "tussock");
    blade.SetFloat(key("width"), 0.4f);
    blade.SetFloat(key("height"), zone == 0 ? 0.5f : 0.8f);
    blade.SetFloat(key("scale_range_begin"), 0.8f);
    blade.SetFloat(key("scale_range_end"), 1.2f);
    blade.SetFloat(key("sway_factor"), 0.6f);
    blade.SetFloat(key("max_growth_angle"), 30.0f);
    blade.SetFloat(key("tex_rect_x1"), 0.0f);
    blade.SetFloat(key("tex_rect_y1"), 0.0f);
    blade.SetFloat(key("tex_rect_x2"), 0.25f);
    blade.SetFloat(key("tex_rect_y2"), 0.25f);

    CPropertyContainer leaves;
    CPropertyContainer& leafList = leaves.CreateChild(key("leaf_types"));
    CPropertyContainer& leaf = leafList.CreateChild(key("leaf"));
    leaf.SetInt(key("type"), zone);
    leaf.SetFloat(key("tex_rect_x2"), 1.0f);
    leaf.SetFloat(key("tex_rect_y2"), 1.0f);
    // Large leaves: they fall within 300 sizes (75 m) of the camera, so
    // the meadow's trees shed them into the view from the camp's clearing.
    leaf.SetFloat(key("size"), 0.25f);
    leaf.SetFloat(key("weight"), 0.2f);

    CPropertyContainer sets;
    auto addGroup = [&](const char* name) -> CPropertyContainer& {
        CPropertyContainer& group = sets.CreateChild(key(name));
        group.SetString(key("name"), name);
        return group.CreateChild(key("types"));
    };
    auto addEntry = [&](CPropertyContainer& entries, const char* name, const char* kind, const char* type,
                        float probability) {
        CPropertyContainer& entry = entries.CreateChild(key(name));
        entry.SetString(key("group"), kind);
        entry.SetString(key("type"), type);
        entry.SetFloat(key("probability"), probability);
    };
    if (zone == 0)
    {
        // The meadow ground grows the trees and bushes; the camp's clearing
        // only grass, so that the view from the start keeps its crate.
        CPropertyContainer& meadow = addGroup("meadow");
        addEntry(meadow, "tree", "tree", "sample_tree", 0.3f);
        addEntry(meadow, "bush", "bush", "sample_bush", 0.2f);
        addEntry(meadow, "grass", "grass", "meadow", 1.0f);
        addEntry(addGroup("camp"), "grass", "grass", "meadow", 1.0f);
    }
    else
    {
        CPropertyContainer& heath = addGroup("heath");
        addEntry(heath, "tree", "tree", "sample_tree", 0.3f);
        addEntry(heath, "bush", "bush", "sample_bush", 0.5f);
        addEntry(heath, "grass", "grass", "tussock", 1.0f);
    }

    return WriteBinarySettings(folder, base + "vegetation_types_" + number + ".bin", types, error) &&
           WriteBinarySettings(folder, base + "vegetation_types_" + number + "_LOW.bin", types, error) &&
           WriteBinarySettings(folder, base + "grass_types_" + number + ".bin", grass, error) &&
           WriteBinarySettings(folder, base + "leaf_types_" + number + ".bin", leaves, error) &&
           WriteBinarySettings(folder, base + "vegetation_set_" + number + ".bin", sets, error);
}

// The tree impostor file with its three textures, and the vegetation index
// table, one word per terrain patch.
bool WriteVegetationCommonFiles(const std::filesystem::path& folder, std::string& error)
{
    CPropertyContainer impostors;
    const struct
    {
        const char* key;
        const char* file;
        uint32_t colour;
    } textures[] = {{"TopTexture", "impostor_top.dds", 0xFF3C8C2C},
                    {"TrunkTexture", "impostor_trunk.dds", 0xFF6B4A2B},
                    {"TrunkTextureFullAlpha", "impostor_trunk.dds", 0xFF6B4A2B},
                    {"TrunkNormalMap", "impostor_trunk_normal.dds", 0xFF8080FF}};
    for (const auto& texture : textures)
    {
        impostors.SetString(CPropertyContainer::MakeKey(texture.key), texture.file);
        // The top card shows a round crown; trunks fill their narrow card.
        const bool top = std::string(texture.key) == "TopTexture";
        const std::vector<uint8_t> bytes =
            top ? NModelTool::BuildDiscDds(16, texture.colour) : NTextureTool::BuildFlatDds(8, 8, texture.colour);
        const std::filesystem::path path = folder / "Textures" / texture.file;
        std::error_code code;
        std::filesystem::create_directories(path.parent_path(), code);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
        {
            error = "cannot write " + path.string();
            return false;
        }
    }
    // The falling leaves' picture: an autumn leaf on a transparent ground.
    {
        const std::vector<uint8_t> bytes = NModelTool::BuildDiscDds(16, 0xFFB8742A);
        const std::filesystem::path path = folder / "Textures" / "leaves_dif.dds";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
        {
            error = "cannot write " + path.string();
            return false;
        }
    }
    // Impostor 0 is the sample tree (4.5 m, its crown from 2 m up and 2.6 m
    // across): a crown card and a tapered trunk card from a uv file.
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer& top = impostors.CreateChild(key("tree_top_impostors")).CreateChild(key("sample_tree"));
    top.SetInt(key("id"), 0);
    top.SetVec2(key("center"), CVector2f(1.3f, 1.25f));
    top.SetVec4(key("first_impostor_frame"), CVector4f(0.0f, 0.0f, 1.0f, 1.0f));
    top.SetVec3(key("offset"), CVector3f(0.0f, 3.25f, 0.0f));
    CPropertyContainer& trunk = impostors.CreateChild(key("tree_trunk_impostors")).CreateChild(key("sample_tree"));
    trunk.SetInt(key("id"), 0);
    trunk.SetVec2(key("center"), CVector2f(0.18f, 1.25f));
    trunk.SetVec4(key("first_impostor_frame"), CVector4f(0.0f, 0.0f, 1.0f, 1.0f));
    trunk.SetVec3(key("offset"), CVector3f(0.0f, 1.25f, 0.0f));
    trunk.SetString(key("uv_file"), "trunk_card.uv");
    CPropertyContainer card;
    CPropertyValue uvs, indices;
    uvs.SetFloatList({0.3f, 0.0f, 0.7f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f});
    indices.SetIntList({0, 1, 2, 0, 2, 3});
    card.SetValue(key("uv_values"), uvs);
    card.SetValue(key("indices"), indices);
    if (!WriteBinarySettings(folder, "climate/common/trunk_card.bin", card, error))
        return false;
    if (!WriteBinarySettings(folder, "climate/common/TreeImpostors.bin", impostors, error))
        return false;
    std::string table(4 * 4096, '\0');
    const std::filesystem::path index = folder / NSampleData::kVegetationIndexFile;
    std::error_code code;
    std::filesystem::create_directories(index.parent_path(), code);
    std::ofstream out(index, std::ios::binary | std::ios::trunc);
    out.write(table.data(), std::streamsize(table.size()));
    if (!out)
    {
        error = "cannot write " + index.string();
        return false;
    }
    return true;
}

// Each climate zone's vegetation archive, loaded as the landscape enters the
// zone: zone 0's carries the sample tree and bush and their collision.
bool WriteVegetationArchives(const std::filesystem::path& folder, std::string& error)
{
    if (!WriteVegetationCommonFiles(folder, error))
        return false;
    for (int zone = 0; zone < NTerrainTool::kSampleZoneCount; ++zone)
    {
        if (!WriteVegetationZoneFiles(folder, zone, error))
            return false;
        CSarcWriter writer;
        std::string packed;
        if (zone == 0)
        {
            std::vector<uint8_t> treeCollision, bushCollision;
            if (!NPfxTool::BuildSample("prop", 4, treeCollision) || !NPfxTool::BuildSample("bush", 4, bushCollision))
            {
                error = "cannot build the vegetation collision";
                return false;
            }
            // The models go under their data folder: a bare name would empty
            // the texture folder stack while they read, and they (and the
            // camp's trees, which share the file name) would draw in the
            // missing-texture colour.
            if (!writer.Add("Models\\Sample\\tree.rbm", SampleBytes(NModelTool::SampleTreeModel()), error) ||
                !writer.Add("Models\\Sample\\bush.rbm", SampleBytes(NModelTool::SampleBushModel()), error) ||
                !writer.Add("tree_COL.pfx", SampleBytes(treeCollision), error) ||
                !writer.Add("bush_COL.pfx", SampleBytes(bushCollision), error))
                return false;
        }
        if (!writer.BuildCompressed(packed, 6, error))
            return false;
        const std::string number = std::to_string(zone);
        if (!NSampleData::WritePackedArchive(folder / NSampleData::SampleArchiveFile(
                                             "climate/zone_" + number + "/vegetation_" + number, ".bl"),
                                packed, error))
            return false;
    }
    return true;
}

// The world's location files and the archives they name.
bool WriteWorldFiles(const std::filesystem::path& folder, std::string& error)
{
    CNamedContainer world;
    CNamedContainer& locations = world.CreateChild(Key("world"));
    for (const NSampleData::SSampleLocation& location : NSampleData::GetSampleLocations())
    {
        CNamedContainer& entry = locations.CreateChild(Key(location.name));
        const float half = location.size * 0.5f;
        entry.SetString(Key("file"), location.name);
        entry.SetVec3(Key("MinWorldPos"), CVector3f(-half, -NSampleData::kSampleLocationHeight, -half));
        entry.SetVec3(Key("MaxWorldPos"), CVector3f(half, NSampleData::kSampleLocationHeight, half));
        entry.SetFloat(Key("FarPadding"), NSampleData::kSampleFarPadding);
        const std::string path = std::string("Locations/") + location.name;
        if (!WriteLocationArchive(folder, path, ".fl", error) ||
            !WriteLocationArchive(folder, path, ".nl", error))
            return false;
    }
    CNamedContainer global;
    global.CreateChild(Key("global_locations"))
        .CreateChild(Key(NSampleData::kSampleGlobalLocation))
        .SetString(Key("file"), NSampleData::kSampleGlobalLocation);
    return WriteLocationArchive(folder, std::string("Global/") + NSampleData::kSampleGlobalLocation, ".bl",
                                error) &&
           WriteCutsceneArchive(folder, error) && WriteVegetationArchives(folder, error) &&
           WriteTextSettings(folder, NSampleData::kWorldFile, world, error) &&
           WriteTextSettings(folder, NSampleData::kGlobalLocationsFile, global, error);
}

// The defaults, spelled out so that the file shows where each folder lives.
void FillPaths(CNamedContainer& paths)
{
    paths.SetString(Key("model_directory"), "Models\\");
    paths.SetString(Key("texture_directory"), "Textures\\");
    paths.SetString(Key("settings_directory"), "Settings\\");
}
// A rack beside the start carrying a rifle no one holds: the holder takes
// the weapon linked under it and switches it with "camp_rack_owner".
void AddSampleWeaponHolder(CNamedContainer& objects, const std::string& archive)
{
    const std::string rackName = archive + "_rack";
    CNamedContainer& rack = objects.CreateChild(Key(rackName.c_str()));
    rack.SetString(Key("_class"), "CWeaponHolder");
    CMatrix4f world;
    world.SetTranslation(CVector3f(3.0f, NTerrainTool::HeightAt(3.0f, 3.0f) + 1.0f, 3.0f));
    rack.SetMatrix(Key("world"), world);
    rack.SetInt(Key("sequence_index"), 0);
    rack.SetString(Key("owner_event"), "camp_rack_owner");
    rack.SetString(Key("_child_objects"), "rifle");
    CNamedContainer& rifle = rack.CreateChild(Key("rifle"));
    rifle.SetString(Key("_class"), "CWeapon");
    rifle.SetMatrix(Key("world"), world);
    rifle.SetString(Key("fire_event"), "camp_rack_fire");
}

// The camp's camera object and its two transition children, which keep the
// default transition (a blend of half a second). The set-up's keys are those
// whose hashes the set-up reader looks for.
void AddSampleCameraObject(CNamedContainer& objects, const std::string& archive)
{
    const std::string name = archive + "_overlook";
    CNamedContainer& camera = objects.CreateChild(Key(name.c_str()));
    camera.SetString(Key("_class"), "CCameraObject");
    camera.SetMatrix(Key("world"), CMatrix4f());
    camera.SetInt(Key("enabled"), 1);
    camera.SetString(Key("enable_event"), NSampleData::kSampleFenceEnterEvent);
    camera.SetString(Key("start_event"), NSampleData::kSampleCameraStartEvent);
    camera.SetString(Key("stop_event"), NSampleData::kSampleCameraStopEvent);
    // Above and behind the player, looking at its head.
    camera.SetInt(Key("AttachType"), 2);
    camera.SetInt(Key("FocusType"), 2);
    camera.SetVec3(Key("AttachOffset"), CVector3f(0.0f, 3.0f, 6.0f));
    camera.SetVec3(Key("FocusOffset"), CVector3f(0.0f, 1.6f, 0.0f));
    camera.SetInt(Key("Movement"), 4);
    camera.SetString(Key("_child_objects"), "entry");
    camera.SetString(Key("_child_objects1"), "exit");
    for (const auto& [child, exit] : {std::pair{"entry", 0}, std::pair{"exit", 1}})
    {
        CNamedContainer& transition = camera.CreateChild(Key(child));
        transition.SetString(Key("_class"), "CCameraTransitionObject");
        transition.SetMatrix(Key("world"), CMatrix4f());
        transition.SetInt(Key("enabled"), 1);
        transition.SetInt(Key("Type"), exit);
    }
}

// The camp's effect emitters beside the crate stack: a point emitter playing
// the camp's dust on every clock tick, and a particle object running the box
// emitter once from its first update. The particle object's keys are known
// by hash only; these texts hash to them.
constexpr const char* kParticleObjectNameText = "particle_system_name";

void AddSampleEffectEmitters(CNamedContainer& objects, const std::string& archive)
{
    const CVector3f stack = NSampleData::kSampleCrateStack;
    const std::string pointName = archive + "_dust_emitter";
    CNamedContainer& point = objects.CreateChild(Key(pointName.c_str()));
    point.SetString(Key("_class"), "CEffectPointEmitter");
    point.SetInt(Key("enabled"), 1);
    point.SetString(Key("event_play"), NSampleData::kSampleClockEvent);
    point.SetInt(Key("effect_id"), NSampleData::kSampleCampDustEffect);
    CMatrix4f at;
    at.SetTranslation(CVector3f(stack.x + 2.0f, NTerrainTool::HeightAt(stack.x + 2.0f, stack.z - 2.0f),
                                stack.z - 2.0f));
    point.SetMatrix(Key("world"), at);

    const std::string particleName = archive + "_sparks";
    CNamedContainer& sparks = objects.CreateChild(Key(particleName.c_str()));
    sparks.SetString(Key("_class"), "CParticleObject");
    // The object cuts a four-letter ending: the designer's source name.
    sparks.SetString(Key(kParticleObjectNameText), "Particles\\box_emitter.xml");
    at.SetTranslation(CVector3f(stack.x - 2.0f, NTerrainTool::HeightAt(stack.x - 2.0f, stack.z - 2.0f),
                                stack.z - 2.0f));
    sparks.SetMatrix(Key("world"), at);
}

// The camp's sounds: a hum at the hut (heard within 40 m), a trickle along
// a little ditch, the hut's walls as an occlusion box, and the camp's theme,
// which waits for its own play event.
void AddSampleSoundObjects(CNamedContainer& objects, const std::string& archive)
{
    const CVector3f hut = NSampleData::SampleHutSpot();
    CMatrix4f atHut;
    atHut.SetTranslation(hut);
    const std::string humName = archive + "_hum";
    CNamedContainer& hum = objects.CreateChild(Key(humName.c_str()));
    hum.SetString(Key("_class"), "CSoundPointEmitter");
    hum.SetInt(Key("bank_id"), NSampleData::kSoundWorldBank);
    hum.SetInt(Key("sound_id"), 0);
    hum.SetInt(Key("play_on_enabled"), 1);
    hum.SetMatrix(Key("world"), atHut);
    hum.SetInt(Key("enabled"), 1);

    const std::string ditchName = archive + "_ditch";
    CNamedContainer& ditch = objects.CreateChild(Key(ditchName.c_str()));
    ditch.SetString(Key("_class"), "CSoundLineEmitter");
    ditch.SetInt(Key("bank_id"), NSampleData::kSoundWorldBank);
    ditch.SetInt(Key("sound_id"), 1);
    ditch.SetInt(Key("play_on_enabled"), 1);
    CMatrix4f atDitch;
    atDitch.SetTranslation(CVector3f(-8.0f, NTerrainTool::HeightAt(-8.0f, -4.0f), -4.0f));
    ditch.SetMatrix(Key("world"), atDitch);
    ditch.SetInt(Key("number_of_vertices"), 3);
    ditch.SetVec3(Key("line_vertex_0"), CVector3f(0.0f, 0.0f, -6.0f));
    ditch.SetVec3(Key("line_vertex_1"), CVector3f(1.0f, 0.0f, 0.0f));
    ditch.SetVec3(Key("line_vertex_2"), CVector3f(0.0f, 0.0f, 6.0f));
    ditch.SetInt(Key("enabled"), 1);

    const std::string wallsName = archive + "_hut_walls";
    CNamedContainer& walls = objects.CreateChild(Key(wallsName.c_str()));
    walls.SetString(Key("_class"), "CSoundOcclusionBox");
    walls.SetInt(Key("enabled"), 1);
    walls.SetFloat(Key("occlusion_direct_path"), 0.7f);
    walls.SetFloat(Key("occlusion_reverb_mix"), 0.5f);
    walls.SetMatrix(Key("world"), atHut);
    walls.SetFloat(Key("size_x"), 3.0f);
    walls.SetFloat(Key("size_y"), 2.5f);
    walls.SetFloat(Key("size_z"), 3.0f);

    const std::string themeName = archive + "_theme";
    CNamedContainer& theme = objects.CreateChild(Key(themeName.c_str()));
    theme.SetString(Key("_class"), "CMusicTrack");
    theme.SetInt(Key("enabled"), 1);
    theme.SetInt(Key("track_id"), 2);
    theme.SetInt(Key("priority"), 100);
    theme.SetInt(Key("has_markers"), 1);
    // The demo plays the theme a while, then stops it.
    theme.SetString(Key("event_play"), "camp_theme_play");
    theme.SetString(Key("event_stop"), "camp_theme_stop");
    theme.SetString(Key("event_finished_playing"), "camp_theme_finished");
}
} // namespace

namespace NSampleData
{
bool WritePackedArchive(const std::filesystem::path& file, const std::string& packed, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(file.parent_path(), code);
    std::ofstream out(file, std::ios::binary);
    out.write(packed.data(), static_cast<std::streamsize>(packed.size()));
    if (!out)
    {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

void FillSampleCharacterControllers(CPropertyContainer& controllers)
{
    FillCharacterControllers(controllers);
}

void AddSampleGlobalObjects(CPropertyContainerIdString& objects, const std::string& archive)
{
    AddSampleFactionObjects(objects, archive);
    AddSampleTriggers(objects, archive);
    AddSampleWorldFurniture(objects, archive);
    AddSampleRigidObjects(objects, archive);
    AddSampleEffectObjects(objects, archive);
    AddSampleRope(objects, archive);
    AddSampleMovers(objects, archive);
    AddSampleTower(objects, archive);
    AddSampleWeaponHolder(objects, archive);
    AddSampleCameraObject(objects, archive);
    AddSampleReserve(objects, archive);
    AddSampleShootingRange(objects, archive);
    AddSampleDestruction(objects, archive);
    AddSampleAIObjects(objects, archive);
    AddSampleEffectEmitters(objects, archive);
    AddSampleSoundObjects(objects, archive);
    AddSampleRoadObjects(objects, archive);
    AddSampleJoints(objects, archive);
    AddSampleLift(objects, archive);
    AddSampleSwitches(objects, archive);
    AddSampleRigidKinds(objects, archive);
    AddSampleVehicles(objects);
}

CVector3f SampleHutSpot()
{
    const float x = kSampleCrateStack.x + 3.0f, z = kSampleCrateStack.z + 1.5f;
    return CVector3f(x, NTerrainTool::HeightAt(x, z), z);
}

CVector3f SampleRopePivot()
{
    constexpr float x = -6.0f, z = 6.0f;
    return CVector3f(x, NTerrainTool::HeightAt(x, z) + 6.0f, z);
}

std::vector<float> SampleSplinePoints()
{
    return {0.0f,   0.0f, 0.0f,  1.0f, 10.0f, 0.0f, -10.0f, 1.0f, 20.0f, 0.0f,
            -10.0f, 1.0f, 30.0f, 0.0f, 0.0f,  1.0f, 40.0f,  0.0f, 0.0f,  1.0f};
}

bool PhysicsFilesPrecedeObjects(const std::vector<std::string>& named, std::string& error)
{
    for (const std::string& name : named)
        if (!(name < kLocationObjectsEntry))
        {
            error = "the location's physics file \"" + name + "\" would load after \"" + kLocationObjectsEntry +
                    "\": its objects could not find it";
            return false;
        }
    return true;
}

CVector3f SamplePaneSpot()
{
    const float x = kSampleCrateStack.x - 10.0f, z = kSampleCrateStack.z;
    // Above the highest ground under it, so that no hill pokes through.
    float ground = -1e9f;
    for (float dx : {-1.0f, 0.0f, 1.0f})
        for (float dz : {-1.0f, 0.0f, 1.0f})
            ground = std::max(ground, NTerrainTool::HeightAt(x + dx, z + dz));
    return CVector3f(x, ground + 0.3f, z);
}

CVector3f SampleWaterCrateSpot()
{
    // The lowest ground of a grid around the start. The crate starts high
    // above the water line there, so that it still falls when the world
    // starts updating its objects (the bodies fall while the world loads).
    CVector3f lowest(0.0f, 1e9f, 0.0f);
    for (int x = -kSampleWaterSearch; x <= kSampleWaterSearch; x += 4)
        for (int z = -kSampleWaterSearch; z <= kSampleWaterSearch; z += 4)
            if (const float h = NTerrainTool::HeightAt(float(x), float(z)); h < lowest.y)
                lowest = CVector3f(float(x), h, float(z));
    lowest.y = std::max(lowest.y + 2.0f, kSampleWaterDropHeight);
    return lowest;
}

const std::vector<SSampleSoundBank>& GetSampleSoundBanks()
{
    static const std::vector<SSampleSoundBank> banks = {
        {"tones", 0, 0, 0}, {"streams", 1, 1, 1}, {"lookup", 2, 2, 2}, {"music", 3, 3, 1}, {"world", 4, 4, 0},
        {"interface", kSoundInterfaceBank, 5, 0}, {"range", kSoundRangeBank, 6, 0},
        {"characters", kSoundCharactersBank, 7, 0}, {"minigames", kSoundMiniGameBank, 8, 0}};
    return banks;
}

const std::vector<SSampleMixer>& GetSampleMixers()
{
    static const std::vector<SSampleMixer> mixers = {{"master", 0, -1}, {"music", 1, 0}, {"effects", 2, 0}};
    return mixers;
}

std::string SampleRoadFile(const std::vector<SSampleRoad>& roads)
{
    std::string out = "ROA2";
    auto put16 = [&](uint32_t v) { out += {char(v & 0xff), char((v >> 8) & 0xff)}; };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    put16(uint32_t(roads.size()));
    for (const SSampleRoad& road : roads)
    {
        put16(uint32_t(road.name.size()));
        out += road.name;
        put32(road.width);
        put32(0);
        put32(0);
        put32(road.kind);
        put32(0);
        put16(uint32_t(road.points.size()));
        for (const auto& point : road.points)
            for (float value : point)
            {
                uint32_t bits = 0;
                std::memcpy(&bits, &value, 4);
                put32(bits);
            }
        put16(uint32_t(road.decorations.size()));
        for (const auto& record : road.decorations)
            out.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    return out;
}

const std::vector<SSampleLocation>& GetSampleLocations()
{
    static const std::vector<SSampleLocation> locations = {{"ridge.location", 3000.0f},
                                                           {"lake.location", 1500.0f}};
    return locations;
}

std::string SampleArchiveFile(const std::string& path, const char* suffix)
{
    std::string name = path;
    const size_t cut = name.rfind(".location");
    if (cut != std::string::npos)
        name.erase(cut);
    return name + suffix + "z";
}

const std::vector<SSampleMaterial>& GetSampleMaterials()
{
    static const std::vector<SSampleMaterial> materials = {{"ground", 0, 1500.0f, 0.8f, 0.1f, 0.9f, 1.0f},
                                                           {"rock", 3, 2600.0f, 0.6f, 0.4f, 1.0f, 1.0f},
                                                           {"foliage", 5, 300.0f, 0.9f, 0.0f, 0.0f, 0.3f},
                                                           {"water", 7, 1000.0f, 0.1f, 0.0f, 1.0f, 1.0f}};
    return materials;
}

const std::vector<std::string>& GetGameSystemNames()
{
    // The core systems read their settings from the same list.
    static const std::vector<std::string> names = {
        "CPhysicsSystem",
        "CConstraintFactory",
        "CContextActionFactory",
        "CInputDeviceManager",
        "CSoundSystem",
        "CWorldTime",
        "CLandscapeManager",
        "CLocator",
        "CSpawnSystem",
        "CItemManager",
        "CPaletteManager",
        "CParticleManager",
        "IAnimationManager",
        "CAnimatedSkeletonManager",
        "CAnimationSetManager",
        "CAnimationInstanceManager",
        "CAISystem",
        "CPDManager",
        "CCharacterManager",
        "CCameraControlManager",
        "CAmmunitionManager",
        "CExportedEntityManager",
        "CTargetSystem",
        "CRoadManager",
        "CMotionBlur",
        "CCloudShadowManager",
        "CStorageDeviceManager",
        "CAreaSetsManager",
        "CEffectSystem",
        "CRuleSystem",
        "CFactionHandler",
        "CGameWorld",
        "CSaveManager",
        "CCreatureManager",
        "CScenarioManager",
        "CAnimalPopulationManager",
        "CVireoGui",
        "CQuilmClient",
    };
    return names;
}

bool AddAntlerModels(CSarcWriter& writer, std::string& error)
{
    for (const NSampleAntlers::SMesh& mesh : NSampleAntlers::Meshes())
    {
        NModelTool::SMergeModelDesc model;
        std::copy(mesh.boundsMin, mesh.boundsMin + 3, model.boundsMin);
        std::copy(mesh.boundsMax, mesh.boundsMax + 3, model.boundsMax);
        model.value = mesh.radius;
        NModelTool::SMergePieceDesc piece;
        piece.streamA = mesh.streamA;
        for (size_t v = 0; v < mesh.weights.size() / 4; ++v)
        {
            for (size_t i = 0; i < 4; ++i)
            {
                uint32_t bits = 0;
                std::memcpy(&bits, &mesh.weights[v * 4 + i], sizeof(bits));
                piece.streamB.push_back(bits);
            }
            piece.streamB.insert(piece.streamB.end(), mesh.bones.begin() + std::ptrdiff_t(v * 4),
                                 mesh.bones.begin() + std::ptrdiff_t(v * 4 + 4));
        }
        piece.indices = mesh.indices;
        model.pieces.push_back(std::move(piece));
        model.listA = mesh.attach;
        if (!writer.Add(mesh.name, SampleBytes(NModelTool::WriteSkinnedMergeFile(model)), error))
            return false;
    }
    return true;
}

// The spawner's doll of the pheasant type ("pheasant.cdoll"): its paper-doll
// type, body model, plumages, the ground bird's clips and set.
bool WritePheasantDoll(const std::filesystem::path& folder, std::string& error)
{
    CSarcWriter writer;
    std::string packed;
    // Entries in name order, as the deer's.
    if (!writer.Add("pheasant.epe",
                    "<object name=\"pheasant\" type=\"CDoll\">\n"
                    "<value name=\"_class\" type=\"string\">CDoll</value>\n</object>\n",
                    error) ||
        !writer.Add("pheasant.cdoll", SampleBytes(NModelTool::PheasantPaperDollBytes()), error) ||
        !writer.Add(NModelTool::kPheasantBaseTexture,
                    SampleBytes(NTextureTool::BuildFlatDds(8, 8, NModelTool::kPheasantBaseColour)), error) ||
        !writer.Add(NModelTool::kPheasantPlumages[1].texture,
                    SampleBytes(NTextureTool::BuildFlatDds(8, 8, NModelTool::kPheasantPlumages[1].colour)), error) ||
        !writer.Add(NModelTool::kPheasantPlumages[0].texture,
                    SampleBytes(NTextureTool::BuildFlatDds(8, 8, NModelTool::kPheasantPlumages[0].colour)), error) ||
        !writer.Add(NModelTool::kPheasantBodyModel, SampleBytes(NModelTool::PheasantBodyModelFile()), error) ||
        !AddFolderFiles(writer, folder / "Animations" / "Bird", ".ban", error) ||
        !AddFolderFiles(writer, folder / "Animations" / "Bird", ".asb", error) ||
        !AddFolderFiles(writer, folder / "Animations" / "Bird", ".event_trackb", error) ||
        !writer.BuildCompressed(packed, 6, error))
        return false;
    return WritePackedArchive(folder / "Entities" / "exported" / "cdoll" / "pheasant.cdollz", packed, error);
}

// The spawner's doll of the coyote type ("coyote.cdoll"): its paper-doll
// type, body model, coat, clips and set.
bool WriteCoyoteDoll(const std::filesystem::path& folder, std::string& error)
{
    CSarcWriter writer;
    std::string packed;
    // Entries in name order, as the deer's.
    if (!writer.Add(NModelTool::kCoyoteBaseTexture,
                    SampleBytes(NTextureTool::BuildFlatDds(8, 8, NModelTool::kCoyoteBaseColour)), error) ||
        !writer.Add(NModelTool::kCoyoteBodyModel, SampleBytes(NModelTool::CoyoteBodyModelFile()), error) ||
        !writer.Add(NModelTool::kCoyoteCoat.texture,
                    SampleBytes(NTextureTool::BuildFlatDds(8, 8, NModelTool::kCoyoteCoat.colour)), error) ||
        !writer.Add("coyote.cdoll", SampleBytes(NModelTool::CoyotePaperDollBytes()), error) ||
        !writer.Add("coyote.epe",
                    "<object name=\"coyote\" type=\"CDoll\">\n"
                    "<value name=\"_class\" type=\"string\">CDoll</value>\n</object>\n",
                    error) ||
        !AddFolderFiles(writer, folder / "Animations" / "Coyote", ".ban", error) ||
        !AddFolderFiles(writer, folder / "Animations" / "Coyote", ".asb", error) ||
        !writer.BuildCompressed(packed, 6, error))
        return false;
    return WritePackedArchive(folder / "Entities" / "exported" / "cdoll" / "coyote.cdollz", packed, error);
}

// The spawner's doll of the deer type ("deer.cdoll" of the animal types):
// the spawn system's types wait for it before any deer gets a body. It
// brings the deer's paper-doll type, clips and animation set.
bool WriteAnimalDolls(const std::filesystem::path& folder, std::string& error)
{
    CSarcWriter writer;
    std::string packed;
    if (!writer.Add("deer.epe",
                    "<object name=\"deer\" type=\"CDoll\">\n"
                    "<value name=\"_class\" type=\"string\">CDoll</value>\n</object>\n",
                    error) ||
        // The deer's paper-doll type, kept made while deer are about: their
        // bodies take their character definition from it.
        !writer.Add("deer.cdoll", SampleBytes(NModelTool::DeerPaperDollBytes()), error) ||
        // The body model the doll names and its coats, under their data
        // folder: nothing is read from disk when a body is made. Entries are
        // made in name order, so the coat's name sorts before the body's.
        !writer.Add("Characters\\Deer\\deer_base_coat.dds",
                    SampleBytes(NTextureTool::BuildFlatDds(8, 8, NModelTool::kDeerCoatColour)), error) ||
        !writer.Add(NModelTool::kDeerBodyModel, SampleBytes(NModelTool::DeerBodyModelFile()), error) ||
        // The doll's two coats, female's name first.
        !writer.Add(NModelTool::kDeerCoats[1].texture,
                    SampleBytes(NTextureTool::BuildFlatDds(8, 8, NModelTool::kDeerCoats[1].colour)), error) ||
        !writer.Add(NModelTool::kDeerCoats[0].texture,
                    SampleBytes(NTextureTool::BuildFlatDds(8, 8, NModelTool::kDeerCoats[0].colour)), error) ||
        // And their clips and animation set: files are no longer read at
        // once when a body is made.
        !AddFolderFiles(writer, folder / "Animations" / "Deer", ".ban", error) ||
        !AddFolderFiles(writer, folder / "Animations" / "Deer", ".asb", error) ||
        !AddFolderFiles(writer, folder / "Animations" / "Deer", ".event_trackb", error) ||
        // The antler models their antlers are built from.
        !AddAntlerModels(writer, error) || !writer.BuildCompressed(packed, 6, error))
        return false;
    return WritePackedArchive(folder / "Entities" / "exported" / "cdoll" / "deer.cdollz", packed, error) &&
           WritePheasantDoll(folder, error) && WriteCoyoteDoll(folder, error);
}

// The deer's scrape clue ("deer_scrape" of the clue types): an entity
// archive whose one object shows the sample crate's model where the clue is
// placed; the clue table asks the spawn system's entity loader for it. The
// loader reads a name's packed form, the name with a "z" added.
bool WriteClueEntities(const std::filesystem::path& folder, std::string& error)
{
    CSarcWriter writer;
    std::string packed;
    if (!writer.Add("deer_scrape.epe",
                    "<object name=\"deer_scrape\" type=\"CSimpleRigidObject\">\n"
                    "<value name=\"_class\" type=\"string\">CSimpleRigidObject</value>\n"
                    "<value name=\"name\" type=\"string\">deer_scrape</value>\n"
                    "<value name=\"filename\" type=\"string\">Models\\Sample\\crate.lod</value>\n"
                    "<value name=\"visible\" type=\"int\">1</value>\n"
                    "<value name=\"world\" type=\"mat\">1 0 0 0 1 0 0 0 1 0 0 0</value>\n"
                    "</object>\n",
                    error) ||
        !writer.BuildCompressed(packed, 6, error))
        return false;
    return WritePackedArchive(folder / "Entities" / "deer_scrape.eezz", packed, error);
}

// While the camera comes down, the deer caller in public slot 3 is raised
// to the mouth (its animated model goes call-ready), blown once (it calls,
// then is call-ready again) and lowered, before the rifle is taken.
const char* DemoCallerLines()
{
    return "# the deer caller in public slot 3 is raised, blown once and lowered\n"
           "equip 3\n"
           "wait 10 frames\n"
           "key MOUSE1 down\n"
           "wait 2 frames\n"
           "key MOUSE1 up\n"
           "wait 5 frames\n"
           "key MOUSE1 down\n"
           "wait 12 frames\n"
           "key MOUSE1 up\n"
           "wait 2 frames\n"
           "key MOUSE2 down\n"
           "wait 2 frames\n"
           "key MOUSE2 up\n"
           "wait 10 frames\n";
}

// The README's run script: the deer group beside the start gets its
// characters, the view from the start and the one after the shot are
// captured, the player walks, turns, runs a stretch, crouches and stands, raises
// and lowers the rifle, shoots the nearest deer with the rifle, goes beside the nearest deer scrape, faces it
// and turns away from it, goes a kilometre east to population 102 and
// comes back to the start; debug drawing is on from the shot to the return.
// The demo's shot at the camp's breakable door: the panel's middle.
std::string SampleDoorShotLine()
{
    const CVector3f aim = NSampleData::SampleBreakingDoorAim();
    char line[96];
    std::snprintf(line, sizeof(line), "shoot_at %.2f %.2f %.2f\n", double(aim.x), double(aim.y), double(aim.z));
    return line;
}

bool WriteDemoScript(const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path path = folder / "demo.script";
    std::ofstream file(path, std::ios::binary);
    file << "# the camp's lift, breakable joint, button, bell and restart point\n"
            "# report their events\n"
            "listen camp_lift_top\n"
            "listen camp_joint_broke\n"
            "listen camp_button_done\n"
            "listen camp_bell_two\n"
            "listen gui.savemanager.checkpoint.saved\n"
            "# wait for the deer group 80 m east of the start\n"
            "wait_spawned 3 30\n"
            "# 17 m from the camp's single trap house the player calls for a\n"
            "# clay and lets it fall (it lands within 6 s): the volley is scored\n"
            "# missed\n"
            "send camp_trap_pull\n"
            "# the settings' anisotropic filtering x8 for the start picture, as the\n"
            "# option /anisotropic=4 would set it\n"
            "anisotropic 4\n"
            "# the view from the start: sky, hills and the camp\n"
            "# with TERVOK_DEBUG, the view pass by pass under passes/ (the\n"
            "# frame in flight is drawn before the capture starts)\n"
            "capture_passes passes/start\n"
            "wait 2 frames\n"
            "capture start.png\n"
            "# back to x1: the software rasteriser of headless runs pays for\n"
            "# every anisotropic sample\n"
            "anisotropic 1\n"
            "# the start lies in the meadows' area set, whose location brings its text\n"
            "text [tvk_area_meadows]\n"
            "# the camp's theme streams from the music bank until it is stopped\n"
            "listen camp_theme_finished\n"
            "send camp_theme_play\n"
            "# a pulse under the crate on the breakable joint knocks it off\n"
            "send camp_crate_knock\n"
            "wait_event camp_joint_broke 2\n"
            "# the view turned level to the sun: its beams and lens flare in\n"
            "# sun.png, and with TERVOK_DEBUG pass by pass under passes/\n"
            "face_sun\n"
            "wait 2 frames\n"
            "capture_passes passes/sun\n"
            "wait 2 frames\n"
            "capture sun.png\n"
            "# a hill hides the group from the start: the player goes 70 m east\n"
            "teleport 70 0\n"
            "# the inventory screen closes: the table's items are placed\n"
            "inventory\n"
            "# the scent bottle in public slot 4 is used up: it leaves its slot\n"
            "use_up 4\n"
            "# the camera in public slot 5 is raised to the eye, facing the\n"
            "# nearest deer, and takes a photo once steady\n"
            "equip 5\n"
            "aim\n"
            "wait 10 frames\n"
            "key MOUSE1 down\n"
            "wait 2 frames\n"
            "key MOUSE1 up\n"
            "wait 1.5\n"
            "key MOUSE1 down\n"
            "wait 2 frames\n"
            "key MOUSE1 up\n"
            "wait 30 frames\n"
            "# the camera comes down from the eye before the rifle is taken\n"
            "key MOUSE2 down\n"
            "wait 2 frames\n"
            "key MOUSE2 up\n"
         << DemoCallerLines()
         << "# the rifle in public slot 1 shoots the nearest deer; taken up empty,\n"
            "# it is loaded first\n"
            "equip 1\n"
            "wait 2.5\n"
            "# the aim rests on the deer a moment: it gets its ragdoll; the\n"
            "# player's ballistics text tells how the round went into it\n"
            "debug_player ballistics on\n"
            "aim\n"
            "wait 10 frames\n"
            "shoot\n"
            "wait 2 frames\n"
            "capture shot.png\n"
            "debug_player position on\n"
            "wait 1 frames\n"
            "debug_player position off\n"
            "# the animals' look points and the spawn probes are drawn for a while\n"
            "debug_draw on\n"
            "wait 3\n"
            "debug_player ballistics off\n"
            "# the player walks ahead, turns and walks on\n"
            "key W down\n"
            "wait 120 frames\n"
            "key W up\n"
            "mouse 200 0\n"
            "key W down\n"
            "wait 120 frames\n"
            "key W up\n"
            "# lowers the rifle from the aim, then runs a stretch (the walk key\n"
            "# toggles walking off and on again): the clothes rustle, and fade\n"
            "# once the player stands; the walk key is refused until the rifle\n"
            "# is down. The walks above head for the deer shot, wherever it\n"
            "# was; the run starts on open ground away from the deer, so no\n"
            "# body lying on the way stops it\n"
            "key MOUSE2 down\n"
            "wait 2 frames\n"
            "key MOUSE2 up\n"
            "wait 60 frames\n"
            "teleport 70 30\n"
            "face 70 100\n"
            "wait 2 frames\n"
            "key LSHIFT down\n"
            "wait 2 frames\n"
            "key LSHIFT up\n"
            "key W down\n"
            "wait 90 frames\n"
            "key W up\n"
            "key LSHIFT down\n"
            "wait 2 frames\n"
            "key LSHIFT up\n"
            "# crouches and stands up again: the camp's button trigger\n"
            "# completes its sequence\n"
            "key C down\n"
            "wait 2 frames\n"
            "key C up\n"
            "wait 30 frames\n"
            "key X down\n"
            "wait 2 frames\n"
            "key X up\n"
            "wait 30 frames\n"
            "# raises the rifle to the eye (reloading it first: the shot emptied\n"
            "# it), the head turning with the aim, and lowers it again\n"
            "key MOUSE1 down\n"
            "wait 2 frames\n"
            "key MOUSE1 up\n"
            "wait 60 frames\n"
            "key MOUSE2 down\n"
            "wait 2 frames\n"
            "key MOUSE2 up\n"
            "wait 30 frames\n"
            "# the player goes beside the deer scrape nearest it and waits for\n"
            "# the scrape to be placed: seen when faced, not when turned away from\n"
            "goto_clue deer_scrape 10\n"
            "face_clue deer_scrape\n"
            "wait 5 frames\n"
            "clue_view deer_scrape\n"
            "# the GPS device in slot 0 identifies the scrape in front of the\n"
            "# player (its use clip raises \"use_item\" a third of a second in)\n"
            "# and shows it on its clue view\n"
            "equip 0\n"
            "wait 10 frames\n"
            "face_clue deer_scrape\n"
            "key MOUSE1 down\n"
            "wait 2 frames\n"
            "key MOUSE1 up\n"
            "wait 8 frames\n"
            "face_clue deer_scrape away\n"
            "wait 5 frames\n"
            "clue_view deer_scrape\n"
            "# beside the shot deer the device, looking at its body, confirms\n"
            "# the kill, which pauses the game until the page is left\n"
            "goto_kill\n"
            "wait 3 frames\n"
            "key MOUSE1 down\n"
            "wait 2 frames\n"
            "key MOUSE1 up\n"
            "wait 8 frames\n"
            "send resume_game\n"
            "# a trophy photo of the confirmed kill through the trophy shot's\n"
            "# screen: the camera orbits the body, the photo is kept and uploaded\n"
            "trophy_photo\n"
            "equip 1\n"
            "# the theme stops before the player leaves the camp's world\n"
            "send camp_theme_stop\n"
            "wait_event camp_theme_finished 5\n"
            "teleport 1000 0\n"
            "# the group left behind goes, population 102 comes; its deer keep\n"
            "# away from the coyotes they share their pen with\n"
            "wait_spawned 4 10\n"
            "wait 3\n"
            "# a kill left unconfirmed has gone with its group: its ragdoll is\n"
            "# back in the pool, and none lies where the deer fell\n"
            "ragdolls\n"
            "debug_draw off\n"
            "# back at the start, the last frame shows the camp; the fence's\n"
            "# entry makes the camp's restart point current and saves\n"
            "teleport 0 0\n"
            "wait_event gui.savemanager.checkpoint.saved 2\n"
            "# the rifle fires along the view at the breakable door's panel\n"
         << SampleDoorShotLine() << "wait 30 frames\n"
            "# with its back to the crate stack (the pulse knocks its crates\n"
            "# about, at times to within a step of the player), the rifle fires\n"
            "# along the view into the ground a step ahead (a hole cut out of\n"
            "# the terrain); then, facing the stack, into the middle crate (a\n"
            "# hole cut out of the crate by a worker job)\n"
            "face -6 6\n"
            "wait 2 frames\n"
            "shoot_view 60\n"
            "wait 10 frames\n"
            "face 6 -6\n"
            "wait 2 frames\n"
            "shoot_view\n"
            "wait 20 frames\n"
            "capture holes.png\n"
            "wait 2 frames\n"
            "# a confirmed kill's body has faded out after its photo, near the\n"
            "# player again: its ragdoll is back in the pool, and none lies where\n"
            "# the deer fell\n"
            "wait 2\n"
            "ragdolls\n"
            "quit\n";
    if (!file)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// The scenario target indicator's model (a scenario's marker over its
// animal): the sample crate, from its first distance on.
bool WriteScenarioMarker(const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path path = folder / "Scenario" / "TargetIndicator-A.lod";
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream file(path, std::ios::binary);
    file << "Models\\Sample\\crate.rbm\n-\n-\n-\n-\n1\n";
    if (!file)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// The scenario session's run script (Main.online.scenario): the sample
// hunt's tutorial played through, its events listened to as they come, the
// tracks' area entered, the lead deer asked to call, then spotted and shot.
bool WriteScenarioScript(const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path path = folder / "scenario.script";
    std::ofstream file(path, std::ios::binary);
    file << "# the tutorial's steps, the deer's and the player's scenario events\n";
    for (const char* name :
         {"at_start", "welcome", "moved", "objective", "rifle_ready", "at_tracks", "deer_answered",
          "deer_spotted", "fired", "deer_hit", "deer_killed", "deer_died"})
        file << "listen sample_hunt." << name << "\n";
    file << "# ten RUN frames after the location has loaded the scenario starts;\n"
            "# the player stands at the start, so the welcome follows at once\n"
            "wait_event sample_hunt.welcome 120\n"
            "# the walk-and-look task: a few steps ahead and a turn\n"
            "key W down\n"
            "wait 40 frames\n"
            "key W up\n"
            "mouse 300 0\n"
            "wait_event sample_hunt.moved 10\n"
            "# two seconds later the objective comes and the rifle is checked\n"
            "wait_event sample_hunt.rifle_ready 10\n"
            "# the player steps onto the ground around the tracks\n"
            "teleport 11 -3\n"
            "wait_event sample_hunt.at_tracks 5\n"
            "# once the scenario's deer have their bodies, the lead deer is asked\n"
            "# to call and answers with its voice\n"
            "wait_spawned 5 60\n"
            "send sample_hunt.deer_call\n"
            "wait_event sample_hunt.deer_answered 20\n"
            "# west of the deer's path, the rifle comes up and the aim turns the\n"
            "# player to the nearest deer\n"
            "teleport 0 -70\n"
            "equip 1\n"
            "# the rifle loads as it comes up\n"
            "wait 2.5\n"
            "aim\n"
            "wait_event sample_hunt.deer_spotted 20\n"
            "# a deer behind cover is not spotted: aim again once the herd moved\n"
            "aim\n"
            "wait_event sample_hunt.deer_spotted 20\n"
            "wait 10 frames\n"
            "shoot\n"
            "wait_event sample_hunt.deer_died 10\n"
            "wait 10 frames\n"
            "quit\n";
    if (!file)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

bool WriteSampleData(const std::string& folder, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code)
    {
        error = "cannot make " + folder + ": " + code.message();
        return false;
    }
    CNamedContainer root;
    CNamedContainer& project = root.CreateChild(Key("kolvenard_engine_project"));
    FillProjectInfo(project.CreateChild(Key("project_info")));
    // The registry reads the first child of "systems".
    FillSystemList(project.CreateChild(Key("systems")).CreateChild(Key("system_list")));
    FillPaths(project.CreateChild(Key("paths")));

    if (!WriteFactionRelations(folder, error) || !WriteRunStateSettings(folder, error) ||
        !WritePostEffectsSettings(folder, error) || !WriteMissionRules(folder, error) ||
        !WriteCharacterSettings(folder, error))
        return false;
    const std::string path = (std::filesystem::path(folder) / "Tervok.qzproj").string();
    CNamedFile file;
    if (!file.Save(path, root))
    {
        error = "cannot write " + path;
        return false;
    }
    return WriteKeyMaps(folder, error) && WritePaletteBitmap(folder, error) &&
           WriteModelPalette(folder, error) && WriteSampleAnimations(folder, error) &&
           WriteSampleAnimationSets(folder, error) && WriteSampleAnimationScripts(folder, error) &&
           WriteSampleStateMachines(folder, error) && NTerrainTool::WriteTerrain(folder, error) &&
           NTerrainTool::WriteClimate(folder, error) && WritePhysicsSettings(folder, error) &&
           WriteSoundProject(folder, error) && WriteSampleGui(folder, error) &&
           WriteGameMaterials(folder, error) && WriteWorldFiles(folder, error) && WritePipeTexture(folder, error) &&
           NSampleData::WriteSampleEquipment(folder, error) &&
           NTextureTool::WriteSampleTextures(folder, error) &&
           NPfxTool::WriteSamples((std::filesystem::path(folder) / "Physics").string(), error) &&
           NAIRoadTool::WriteSampleRoadNetwork(folder, error) &&
           NAIPatchTool::WriteSamplePatches(folder, error) && WriteSampleAISettings(folder, error) &&
           NModelTool::WriteSampleModels(folder, error) &&
           NModelTool::WriteSampleBatchModels(folder, error) && NModelTool::WriteSampleTree(folder, error) &&
           NPopulationTool::WritePopulationData(folder, error) &&
           NSampleData::WriteCreatureAssets(folder, error) &&
           NSampleData::WriteSampleEffects(folder, error) && NSampleData::WriteSampleSky(folder, error) &&
           NSampleData::WriteSampleWater(folder, error) && NSampleData::WriteSampleRoads(folder, error) &&
           NSampleData::WriteSampleGps(folder, error) && WriteCameraSettings(folder, error) &&
           WriteDemoScript(folder, error) && WriteScenarioScript(folder, error) &&
           NSampleData::WriteNightAnimalsScript(folder, error) &&
           NSampleData::WriteSecondDayScript(folder, error) && NSampleData::WriteSecondDayTextures(folder, error) &&
           WriteScenarioMarker(folder, error) && WriteReserveStarts(folder, error) &&
           WriteCharacterExpressions(folder, error) && WriteAmmunitionSettings(folder, error) &&
           WriteAnimalDolls(folder, error) && WriteClueEntities(folder, error) &&
           NSampleData::WriteLooseParticleFiles(folder, error) &&
           NSampleData::WriteSampleAreaSets(folder, error) &&
           NSampleData::WriteSampleEditorRoads(folder, error) &&
           // Last: the scenario package carries the populations and inventory.
           WriteSampleServiceData(folder, error);
}
} // namespace NSampleData
