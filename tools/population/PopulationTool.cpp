/*
 * Writes a complete set of sample population data below a folder: animal types, paper dolls,
 * populations, settings, maps, corpses, clues, antler features and small creatures.
 * WritePopulationData runs the writers in turn and stops at the first that fails. Most writers
 * fill a property container and hand it to SaveBinary, while the maps are laid out byte by byte
 * and go through WriteBytes. The files refer to each other by name, so a type's clue names, paper
 * doll names and map names have to agree with what the other writers put out.
 */
#include "PopulationTool.h"

#include "SampleAntlers.h"

#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/Stream.h"
#include "Base/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <tuple>

namespace NPopulationTool
{
namespace
{
using CPopulationFileWriter = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Containers are addressed by numeric keys, so each name passes through here before it is set or
// looked up.
uint32_t PopKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The format must hold exactly one integer conversion. The longest key made here, "animal_threat_"
// with a number, stays well inside the 48 bytes. Callers use c_str() of the result within the same
// expression, for as long as the temporary lives.
std::string Numbered(const char* format, int32_t n)
{
    char key[48];
    std::snprintf(key, sizeof(key), format, n);
    return key;
}

// Writes one container as a binary property file, making the folders above it first. The
// backslashes of the data's names become slashes, so "AI\x.bin" lands in a folder AI and not in a
// file with a backslash in its name. On failure error holds the full path.
bool SaveBinary(const std::string& folder, std::string relative, const CPropertyContainer& root,
                std::string& error)
{
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path path = std::filesystem::path(folder) / relative;
    std::error_code code;
    // The error code keeps this call from throwing and is not looked at: if the folder could not
    // be made, the save below fails and reports it.
    std::filesystem::create_directories(path.parent_path(), code);
    if (!NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CPopulationFileWriter::WriteBinaryContainer(stream, root);
        }))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Every tuning key without a default, so that the game reads no gaps.
struct STuningValue
{
    const char* key;
    float value;
};
// FillTuning copies this table into each type unchanged, so an entry added here reaches pheasant,
// deer and coyote alike. A value that should differ between animals belongs in STypeSpec, as
// health and the weights do.
constexpr STuningValue kTuning[] = {{"defensive_influence_dist", 40.0f},
                                    {"initialization_dist", 250.0f},
                                    {"min_scale", 0.9f},
                                    {"max_scale", 1.1f},
                                    {"interest_visit_duration", 30.0f},
                                    {"critical_death_health_threshold", 10.0f},
                                    {"critical_injury_damage_threshold", 40.0f},
                                    {"immobilized_at_health_threshold", 5.0f},
                                    {"immobilized_dps", 1.0f},
                                    {"dot_clue_health_threshold", 50.0f},
                                    {"roam_speed", 2.0f},
                                    {"flee_speed", 9.0f},
                                    // Hours: a sleep starts between 0.5 and 1 h and
                                    // lasts 1 to 1.5 h, so every window holds 1 to
                                    // 1.5 h and ends before midnight comes round.
                                    {"tired_start", 0.5f},
                                    {"tired_end", 1.0f},
                                    {"sleep_min", 1.0f},
                                    {"sleep_max", 1.5f},
                                    {"min_clue_dist", 20.0f},
                                    {"max_clue_dist", 60.0f},
                                    {"min_clue_time", 30.0f},
                                    {"max_time_between_animal_calls", 120.0f},
                                    {"min_time_between_animal_calls", 40.0f},
                                    {"prob_select_closest_animal_for_calls", 0.5f},
                                    {"animal_call_volume", 1.0f},
                                    {"clue_highlight_distance", 10.0f},
                                    {"clue_highlight_skill_max_increase", 5.0f},
                                    {"threat_fallof_per_sec", 0.1f},
                                    {"steering_sense_width", 1.5f},
                                    {"steering_sense_offset_start", 0.5f},
                                    {"unchanged_time_walk", 2.0f},
                                    {"unchanged_time_run", 1.0f},
                                    {"no_avoid_time_walk", 1.0f},
                                    {"no_avoid_time_run", 0.5f},
                                    {"max_rotation_speed_walk", 45.0f},
                                    {"max_rotation_speed_run", 120.0f},
                                    {"max_bone_angle_up_slope", 30.0f},
                                    {"max_bone_angle_down_slope", 30.0f},
                                    {"threshold_walking", 10.0f},
                                    {"threshold_running", 20.0f},
                                    {"new_stroll_time", 10.0f},
                                    {"look_at_cooldown_time", 5.0f},
                                    {"water_dist_multiplier", 2.0f},
                                    {"terrain_dist_multiplier", 1.0f},
                                    {"max_water_depth", 0.8f},
                                    {"max_water_depth_idle", 0.4f},
                                    {"raycast_front_offset", 1.0f},
                                    {"magic_joystick_speed_rot", 1.0f},
                                    {"magic_joystick_speed_mag", 1.0f},
                                    {"lean_max_walk", 0.1f},
                                    {"lean_max_run", 0.2f},
                                    {"lean_lerp_speed_walk", 2.0f},
                                    {"lean_lerp_speed_run", 4.0f},
                                    {"max_rot_constant_slow", 1.0f},
                                    {"max_rot_constant_fast", 2.0f}};

void FillTuning(const STypeSpec& spec, CPropertyContainer& node)
{
    node.SetFloat(PopKey("health"), spec.health);
    node.SetFloat(PopKey("min_weight_male"), spec.minWeightMale);
    node.SetFloat(PopKey("max_weight_male"), spec.maxWeightMale);
    node.SetFloat(PopKey("min_weight_female"), spec.minWeightFemale);
    node.SetFloat(PopKey("max_weight_female"), spec.maxWeightFemale);
    for (const STuningValue& tuning : kTuning)
        node.SetFloat(PopKey(tuning.key), tuning.value);
}

// What the character manager's damage tables read: a base record, the heart
// described, the lung left to the base, and two ragdoll parts.
void FillDamageValues(CPropertyContainer& damage)
{
    damage.SetFloat(PopKey("penetration_threshold"), 0.2f);
    damage.SetFloat(PopKey("dot_time"), 10.0f);
    damage.SetFloat(PopKey("dot_damage"), 20.0f);
    damage.SetInt(PopKey("confirmed_kill_image_id"), 1);
    damage.CreateChild(PopKey("ExternalRagdollPartID")).SetString(PopKey("Head"), "[tvk_gui_body_part_head]");
    // The heart carries its own dot_time and dot_damage, 2 and 50, against 10 and 20 in the base
    // record above.
    CPropertyContainer& heart = damage.CreateChild(PopKey("internals")).CreateChild(PopKey("heart"));
    heart.SetFloat(PopKey("multiplier"), 5.0f);
    heart.SetFloat(PopKey("dot_time"), 2.0f);
    heart.SetFloat(PopKey("dot_damage"), 50.0f);
    // The numbered children name the parts. "Head" is also the key of the text under
    // ExternalRagdollPartID; "Torso" has no entry there.
    CPropertyContainer& parts = damage.CreateChild(PopKey("ragdoll_damage_parts"));
    parts.CreateChild(PopKey("0")).SetString(PopKey("name"), "Head");
    parts.CreateChild(PopKey("1")).SetString(PopKey("name"), "Torso");
}

// The deer calls and dies with the sample user bank's (bank 0) chirp, a
// positional event: both sounds play where the deer stands.
void AddDeerSounds(CPropertyContainer& node)
{
    // All three descriptions get the same two ids, so a change to them alters both calls and the
    // death sound together.
    for (const char* name :
         {"sound_description_call_male", "sound_description_call_female", "sound_description_death"})
    {
        CPropertyContainer& sound = node.CreateChild(PopKey(name));
        sound.SetInt(PopKey("sound_id"), 2);
        sound.SetInt(PopKey("soundbank_id"), 0);
    }
}

// Fills one type's node: first what each type has, then extras chosen by name or class. Names are
// compared as std::string because the spec holds C strings, and == on those would compare
// addresses. A new animal gets the common part without any change here, but paper doll files,
// clues and sounds only through a branch of its own.
void FillType(const STypeSpec& spec, CPropertyContainer& node)
{
    node.SetString(PopKey("type_id_name"), spec.name);
    node.SetInt(PopKey("quilm_id"), spec.quilmId);
    node.SetString(PopKey("class_name"), spec.className);
    node.SetString(PopKey("agent_type"), spec.name);
    node.SetString(PopKey("entity_file"), spec.entityFile);
    FillDamageValues(node.CreateChild(PopKey("damage_values")));
    // These must equal the record names WritePaperDollVariants writes; both take them from the
    // same STypeSpec fields.
    node.SetString(PopKey("male_pd_specification"), spec.malePaperDoll);
    node.SetString(PopKey("female_pd_specification"), spec.femalePaperDoll);
    node.SetString(PopKey("speices_name_string_english"), spec.name);
    if (std::string(spec.name) == "deer")
    {
        // The GPS device's clue view: the animal's pictures and species name.
        node.SetString(PopKey("clue_id_icon_male"), "GPS\\deer_clue_male.dds");
        node.SetString(PopKey("clue_id_icon_female"), "GPS\\deer_clue_female.dds");
        node.SetString(PopKey("clue_id_text_species"), "GPS\\deer_species_text.dds");
    }
    CPropertyContainer& maps = node.CreateChild(PopKey("maps"));
    // Each type gets reserve0 to reserve3, and each reserve names two maps, one for density and
    // one for forbidden ground.
    for (int32_t r = 0; r < 4; ++r)
    {
        CPropertyContainer& reserve = maps.CreateChild(PopKey(Numbered("reserve%d", r).c_str()));
        const bool meadow = std::string(spec.name) == "deer" || std::string(spec.name) == "pheasant" ||
                            std::string(spec.name) == "coyote";
        // In the default reserve deer, pheasant and coyote share the one density map that
        // WriteDeerMaps draws. Elsewhere the name comes from the type, so the deer's reserve there
        // names "deer_density".
        const std::string density = meadow && r == kDefaultReserve
                                        ? std::string(kDeerDensityMap)
                                        : std::string(spec.name) + "_density";
        reserve.SetString(PopKey("spawn_density_map"), density.c_str());
        reserve.SetString(PopKey("forbidden_map"), (std::string(spec.name) + "_forbidden").c_str());
    }
    FillTuning(spec, node);
    // Chosen by class, not by name, so another type of class land_bird would get the same flight
    // values and the pheasant's cackle effect.
    if (std::string(spec.className) == "land_bird")
    {
        CPropertyContainer& bird = node.CreateChild(PopKey("land_bird"));
        for (const char* key :
             {"fly_rot_max", "fly_rot_lerp_speed", "height_diff_for_max_rot", "flight_offset_length"})
            bird.SetFloat(PopKey(key), 1.0f);
        for (const char* key : {"male_flush_cackle_effect_id", "female_flush_cackle_effect_id"})
            bird.SetInt(PopKey(key), kPheasantCackleEffect);
    }
    if (std::string(spec.name) == "deer")
    {
        // The clue names here and below must exist in WriteClueTypes. The children are keyed by
        // the numbers 1 to 3 themselves, not by PopKey of their digits. The bed and the blood are
        // left out of the random list and named under keys of their own.
        CPropertyContainer& random = node.CreateChild(PopKey("random_clue_types"));
        random.SetString(1u, "deer_tracks");
        random.SetString(2u, "deer_droppings");
        random.SetString(3u, "deer_scrape");
        node.SetString(PopKey("bedding_clue_type"), "deer_bed");
        node.SetFloat(PopKey("bedding_clue_size"), 0.8f);
        node.SetString(PopKey("fleeing_clue_type"), "deer_tracks");
        node.CreateChild(PopKey("dot_clue_types")).SetString(1u, "deer_blood");
    }
    if (std::string(spec.name) == "coyote")
    {
        // Both sexes share one doll file; what tells them apart is the paper doll variant named
        // above.
        node.SetString(PopKey("male_paperdoll_file"), kCoyotePaperDollFile);
        node.SetString(PopKey("female_paperdoll_file"), kCoyotePaperDollFile);
    }
    if (std::string(spec.name) == "pheasant")
    {
        node.SetString(PopKey("male_paperdoll_file"), kPheasantPaperDollFile);
        node.SetString(PopKey("female_paperdoll_file"), kPheasantPaperDollFile);
    }
    if (std::string(spec.name) == "deer")
    {
        // Both sexes wear the deer's paper doll, which its spawn doll brings.
        node.SetString(PopKey("male_paperdoll_file"), "Characters\\Deer\\deer.cdoll");
        node.SetString(PopKey("female_paperdoll_file"), "Characters\\Deer\\deer.cdoll");
        AddDeerSounds(node);
        // The online service's ids of the textures the deer's paper dolls
        // wear, one per sex.
        CPropertyContainer& textures = node.CreateChild(PopKey("texture_variations"));
        // Index 0 is the male and 1 the female, the order of kDeerCoats. WritePaperDollVariants
        // reads the same entries, which keeps the quilm_id of a texture equal in both files.
        for (size_t sex = 0; sex < 2; ++sex)
        {
            CPropertyContainer& entry =
                textures.CreateChild(PopKey(sex == 0 ? "male" : "female")).CreateChild(PopKey("0"));
            entry.SetString(PopKey("texture"), kDeerCoats[sex].texture);
            entry.SetInt(PopKey("quilm_id"), kDeerCoats[sex].quilmId);
        }
    }
    // Threats are numbered from 0 without gaps: the deer's one entry, the coyote, becomes
    // animal_threat_0. A type with an empty list gets no such child.
    for (size_t number = 0; number < spec.threats.size(); ++number)
    {
        const STypeSpec::SThreat& entry = spec.threats[number];
        CPropertyContainer& threat =
            node.CreateChild(PopKey(Numbered("animal_threat_%d", int32_t(number)).c_str()));
        threat.SetString(PopKey("animal_type"), entry.animal);
        threat.SetFloat(PopKey("male_threat_distance"), entry.male);
        threat.SetFloat(PopKey("female_threat_distance"), entry.female);
    }
}
} // namespace

// The list is built on the first call and shared by reference afterwards. Entries are positional,
// so a field put into the middle of STypeSpec shifts the values after it. WritePopulationData
// passes this list to both the type writer and the paper doll writer, which keeps the two files in
// step.
const std::vector<STypeSpec>& DefaultTypes()
{
    static const std::vector<STypeSpec> types = {
        {"pheasant",
         1,
         "land_bird",
         "pheasant.cdoll",
         "pheasant_male",
         "pheasant_female",
         20.0f,
         1.0f,
         1.5f,
         0.8f,
         1.2f,
         {}},
        {"deer",
         0,
         "quadruped",
         "deer.cdoll",
         "deer_male",
         "deer_female",
         100.0f,
         60.0f,
         130.0f,
         45.0f,
         80.0f,
         {{"coyote", kCoyoteThreatDistance[0], kCoyoteThreatDistance[1]}}},
        {"coyote",
         2,
         "wolf",
         "coyote.cdoll",
         "coyote_male",
         "coyote_female",
         60.0f,
         12.0f,
         20.0f,
         10.0f,
         16.0f,
         {}},
    };
    return types;
}

// Each group reads males, females, radius, x, z. Population 101 has 2 males and 3 females within
// 300 of the origin, then 1 and 2 within 30 of x 80, which makes 3 males and 5 females in all. The
// order of the groups counts, since the first definition is treated differently from the later
// ones; an all-zero first entry keeps that place without adding animals.
const std::vector<SPopulationSpec>& DefaultPopulations()
{
    static const std::vector<SPopulationSpec> populations = {
        {101, "deer", 1, {{2, 3, 300, 0, 0}, {1, 2, 30, 80, 0}}},
        {102, "deer", 1, {{0, 0, 200, 1000, 0}, {2, 2, 30, 1000, 0}}},
        // The first definition forms no group; the pair lives with population 102.
        {kCoyotePopulation, "coyote", 1, {{0, 0, 0, 0, 0}, {1, 1, 10, kPredatorPenX + 40, kPredatorPenZ + 40}}},
        {215, "pheasant", 1, {{3, 3, 100, 0, 0}}},
        // The first definition forms no group; the second sits on the demo's way.
        {kPheasantPopulation, "pheasant", 1, {{0, 0, 0, 0, 0}, {2, 2, 15, 160, 60}}},
    };
    return populations;
}

// The default populations with one more group, a pair that is switched off, added to the
// scenario's deer population. The list is a copy, so DefaultPopulations stays as it is, and the
// lambda runs once, when the static is first needed. If no population has that index, the copy is
// left unchanged.
const std::vector<SPopulationSpec>& ScenarioPopulations()
{
    static const std::vector<SPopulationSpec> populations = [] {
        std::vector<SPopulationSpec> list = DefaultPopulations();
        for (SPopulationSpec& population : list)
            if (population.index == kScenarioDeerPopulation)
                population.groups.push_back({1, 1, 30, 0, 0, false});
        return list;
    }();
    return populations;
}

// Population 101 holds two groups of 5 and 5, which makes 20 deer; 102 holds two of 20 and 20,
// which makes 80. The list is written to a populations file of its own, which the crowded settings
// name.
const std::vector<SPopulationSpec>& CrowdedPopulations()
{
    // Twenty deer within the spawn distance of the start, eighty more far off
    // (the reserve keeps deer only). A population's first definition forms no
    // group (its animals start wherever the density map puts them), so every
    // deer here belongs to one of the placed groups after an empty first one.
    static const std::vector<SPopulationSpec> populations = {
        {101, "deer", 1, {{0, 0, 0, 0, 0}, {5, 5, 60, 40, 40}, {5, 5, 60, -40, -60}}},
        {102, "deer", 1, {{0, 0, 0, 0, 0}, {20, 20, 200, 900, 0}, {20, 20, 200, -900, 0}}},
    };
    return populations;
}

// Writes one child per spec under "animal_types", keyed by the type's name. PopulationDump reads
// the result back through the same file constant when the default path is used.
bool WriteAnimalTypes(const std::string& folder, const std::string& relative,
                      const std::vector<STypeSpec>& types, std::string& error)
{
    CPropertyContainer root;
    CPropertyContainer& list = root.CreateChild(PopKey("animal_types"));
    for (const STypeSpec& spec : types)
        FillType(spec, list.CreateChild(PopKey(spec.name)));
    return SaveBinary(folder, relative, root, error);
}

// Writes two records per type, male then female, each keyed by its doll name, and one for the
// sample paper doll. With the three default types that gives seven. Each type's record replaces
// one body texture with a named material layer.
bool WritePaperDollVariants(const std::string& folder, const std::string& relative,
                            const std::vector<STypeSpec>& types, std::string& error)
{
    CPropertyContainer root;
    CPropertyContainer& list = root.CreateChild(PopKey("pd_specifications"));
    for (const STypeSpec& spec : types)
        for (size_t sex = 0; sex < 2; ++sex)
        {
            const char* name = sex == 0 ? spec.malePaperDoll : spec.femalePaperDoll;
            CPropertyContainer& child = list.CreateChild(PopKey(name));
            child.SetString(PopKey("pd_specification_name"), name);
            CPropertyContainer& material =
                child.CreateChild(PopKey("base_materials")).CreateChild(PopKey("0"));
            // Only the deer's records carry a quilm_id; the other branches leave it out.
            if (std::string(spec.name) == "deer")
            {
                // The deer doll's coat of this sex, by its layer name, with
                // the online service's id of its texture.
                material.SetString(PopKey("replaced_texture"), kDeerBodyTexture);
                material.SetString(PopKey("material_layer_name"), kDeerCoats[sex].layer);
                material.SetInt(PopKey("quilm_id"), kDeerCoats[sex].quilmId);
                continue;
            }
            // The body texture is the same for both sexes, and the plumage layer is picked by sex.
            if (std::string(spec.name) == "pheasant")
            {
                material.SetString(PopKey("replaced_texture"), kPheasantBodyTexture);
                material.SetString(PopKey("material_layer_name"), kPheasantPlumages[sex]);
                continue;
            }
            // One coat serves both sexes, so the two coyote records differ only in their name.
            if (std::string(spec.name) == "coyote")
            {
                material.SetString(PopKey("replaced_texture"), kCoyoteBodyTexture);
                material.SetString(PopKey("material_layer_name"), kCoyoteCoat);
                continue;
            }
            // The fallback for a type without a branch above: a type named "fox" would replace
            // "fox_body" with a layer named after the doll itself.
            material.SetString(PopKey("replaced_texture"), (std::string(spec.name) + "_body").c_str());
            material.SetString(PopKey("material_layer_name"), name);
        }
    // The sample paper doll's record: the pale skin and the coat.
    CPropertyContainer& sample = list.CreateChild(PopKey(kSamplePaperDollVariant));
    sample.SetString(PopKey("pd_specification_name"), kSamplePaperDollVariant);
    CPropertyContainer& skin = sample.CreateChild(PopKey("base_materials")).CreateChild(PopKey("0"));
    skin.SetString(PopKey("replaced_texture"), "Models\\Sample\\skin.dds");
    skin.SetString(PopKey("material_layer_name"), "skin_pale");
    CPropertyContainer& coat = sample.CreateChild(PopKey("props")).CreateChild(PopKey("0"));
    coat.SetString(PopKey("category_name"), "outfit");
    coat.SetString(PopKey("prop_name"), "coat");
    return SaveBinary(folder, relative, root, error);
}

// Writes one child per population, such as "population_101", with its groups as group0, group1 and
// so on. The number in the key keeps the order of the list, which matters because a population's
// first definition forms no group.
bool WritePopulations(const std::string& folder, const std::string& relative,
                      const std::vector<SPopulationSpec>& populations, std::string& error)
{
    CPropertyContainer root;
    for (const SPopulationSpec& spec : populations)
    {
        CPropertyContainer& node = root.CreateChild(PopKey(Numbered("population_%d", spec.index).c_str()));
        node.SetInt(PopKey("index"), spec.index);
        node.SetString(PopKey("animal"), spec.animal);
        // Holds the animal's name, not a map path; the paths stand in the type's "maps" node,
        // written by FillType.
        node.SetString(PopKey("density_map"), spec.animal);
        node.SetInt(PopKey("spawn_license"), spec.spawnLicense);
        for (size_t n = 0; n < spec.groups.size(); ++n)
        {
            const SGroupSpec& group = spec.groups[n];
            CPropertyContainer& child = node.CreateChild(PopKey(Numbered("group%d", int32_t(n)).c_str()));
            child.SetInt(PopKey("males"), group.males);
            child.SetInt(PopKey("females"), group.females);
            child.SetInt(PopKey("radius"), group.radius);
            child.SetInt(PopKey("pos_x"), group.x);
            child.SetInt(PopKey("pos_z"), group.z);
            // A group that is switched off is still written, with 0 here, so it keeps its number
            // and the groups after it keep theirs.
            child.SetInt(PopKey("enabled"), group.enabled ? 1 : 0);
        }
    }
    return SaveBinary(folder, relative, root, error);
}

bool WriteSettings(const std::string& folder, const std::string& relative, int32_t reserve,
                   std::string& error, const std::string& populationsFile, int32_t spawnTargetLimit)
{
    CPropertyContainer root;
    CPropertyContainer& settings = root.CreateChild(PopKey("animal_population_settings"));
    settings.CreateChild(PopKey("startup_settings")).SetInt(PopKey("reserve"), reserve);
    settings.SetInt(PopKey("spawn_target_limit"), spawnTargetLimit);
    // Left out when no name is given, so the plain settings file has no such key and only the
    // crowded one names its populations.
    if (!populationsFile.empty())
        settings.SetString(PopKey("populations_file"), populationsFile.c_str());
    CPropertyContainer& animal = settings.CreateChild(PopKey("animal_settings"));
    // The despawn distance must stay above the spawn distance. The 20 between them keeps an animal
    // near the border from coming and going with each small step of the player.
    animal.SetFloat(PopKey("animal_spawn_dist"), 200.0f);
    animal.SetFloat(PopKey("animal_despawn_dist"), 220.0f);
    settings.SetFloat(PopKey("min_dist_between_clues"), 5.0f);
    settings.SetFloat(PopKey("min_clue_indicator_distance"), 3.0f);
    CPropertyContainer& indicators = settings.CreateChild(PopKey("indicator_settings"));
    indicators.SetFloat(PopKey("size"), 0.25f);
    CPropertyContainer& colours = indicators.CreateChild(PopKey("color0"));
    colours.SetVec4(PopKey("indicator_color"), CVector4f(0.75f, 0.14f, 0.11f, 1.0f));
    colours.SetVec4(PopKey("outline_color"), CVector4f(1.0f, 0.2f, 0.1f, 1.0f));
    return SaveBinary(folder, relative, root, error);
}

namespace
{
// The counterpart of SaveBinary for raw bytes, with the same treatment of paths and folders. A
// short write counts as failure, because the number of bytes written is compared with the size
// asked for.
bool WriteBytes(const std::string& folder, std::string relative, const std::vector<uint8_t>& bytes,
                std::string& error)
{
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path path = std::filesystem::path(folder) / relative;
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (!NPropertyFileText::SaveReplacing(path.string(), [&bytes](NLibrary::CStream& stream) {
            size_t written = 0;
            stream.Write(bytes.data(), 1, bytes.size(), &written);
            return written == bytes.size();
        }))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Lowest byte first whatever the machine's own order: 0x12345678 goes out as 78 56 34 12.
void PutLe32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void PutLe16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
} // namespace

// Writes a header of four 32-bit numbers, namely columns, rows, cells per layer and layer count,
// then the layers one after another with one bit per cell. Cells run row by row, so a cell's
// number is row * columns + column, the index WriteDeerMaps uses when it fills the layers.
bool WriteBinaryMap(const std::string& folder, const std::string& relative, uint32_t columns, uint32_t rows,
                    const std::vector<std::vector<bool>>& layers, std::string& error)
{
    const uint32_t width = columns * rows;
    std::vector<uint8_t> bytes;
    PutLe32(bytes, columns);
    PutLe32(bytes, rows);
    PutLe32(bytes, width);
    PutLe32(bytes, uint32_t(layers.size()));
    for (const std::vector<bool>& layer : layers)
    {
        // A layer has to fill whole bytes, so columns times rows must be a multiple of 8: 16 by 16
        // cells take 32 bytes.
        std::vector<uint8_t> bits(width / 8, 0);
        // Cell 13 is bit 5 of byte 1, counted from the lowest bit. A layer shorter than the map
        // leaves its remaining cells clear, and entries beyond the map are ignored.
        for (uint32_t n = 0; n < width && n < layer.size(); ++n)
            if (layer[n])
                bits[n / 8] = uint8_t(bits[n / 8] | (1u << (n % 8)));
        bytes.insert(bytes.end(), bits.begin(), bits.end());
    }
    return WriteBytes(folder, relative, bytes, error);
}

// Writes an uncompressed BMP with 8 bits a pixel and a grey palette, so that a pixel's byte is its
// brightness. The input has its top row first, and the file stores the rows the other way round.
bool WriteGreyBitmap(const std::string& folder, const std::string& relative, uint32_t width, uint32_t height,
                     const std::vector<uint8_t>& topFirst, std::string& error)
{
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives a stride of 8, a width
    // of 8 stays 8.
    const uint32_t stride = (width + 3) / 4 * 4;
    // The pixels start after the 14-byte file header, the 40-byte info header and 256 palette
    // entries of 4 bytes, at byte 1078.
    const uint32_t offset = 14 + 40 + 256 * 4;
    std::vector<uint8_t> bytes;
    bytes.push_back('B');
    bytes.push_back('M');
    PutLe32(bytes, offset + stride * height);
    PutLe32(bytes, 0);
    PutLe32(bytes, offset);
    PutLe32(bytes, 40);
    PutLe32(bytes, width);
    // A positive height tells readers that the bottom row comes first, which the pixel loop below
    // has to match.
    PutLe32(bytes, height);
    PutLe16(bytes, 1);
    PutLe16(bytes, 8);
    PutLe32(bytes, 0);
    PutLe32(bytes, stride * height);
    PutLe32(bytes, 2835);
    PutLe32(bytes, 2835);
    PutLe32(bytes, 256);
    PutLe32(bytes, 0);
    // Entry i is i in blue, green and red with a zero fourth byte, so index 128 shows as mid grey.
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(k < 3 ? uint8_t(i) : 0);
    // Stored bottom-up.
    for (uint32_t row = height; row-- > 0;)
        for (uint32_t x = 0; x < stride; ++x)
        {
            // Padding columns, and pixels beyond the end of the input, are written as 0.
            const size_t at = size_t(row) * width + x;
            bytes.push_back(x < width && at < topFirst.size() ? topFirst[at] : 0);
        }
    return WriteBytes(folder, relative, bytes, error);
}

namespace
{
// The map cell (row, column) of a world point; rows run from the north.
int32_t MapRow(float z) { return int32_t(std::floor((0.5f - z / 32768.0f) * float(kSampleMapSize))); }
// The world is 32768 wide with its origin in the middle. On a map of 256 cells a side a cell is
// 128 wide, so x 40 falls in column 128 and x -1 in column 127. Rounding down instead of towards
// zero keeps a point just past the western edge out of column 0.
int32_t MapColumn(float x) { return int32_t(std::floor((x / 32768.0f + 0.5f) * float(kSampleMapSize))); }

// The pen of population 102 and the coyotes: a ring of blocked cells round
// two by two open ones (256 m a side) about the pen's centre, which the
// abstract walks of the animals inside never cross.
bool InPenWall(uint32_t row, uint32_t column)
{
    // The pen is a four by four square. The centre's own cell lies at r 2, c 1, so the open cells
    // are its row and the one before, and its column and the one after.
    const int32_t top = MapRow(float(kPredatorPenZ)) - 2;
    const int32_t left = MapColumn(float(kPredatorPenX)) - 1;
    // Signed differences: a cell before the square gives a negative number and is turned away
    // below, where unsigned values would wrap.
    const int32_t r = int32_t(row) - top;
    const int32_t c = int32_t(column) - left;
    if (r < 0 || r > 3 || c < 0 || c > 3)
        return false;
    // Only the outer cells are wall, 12 of the 16; r and c of 1 or 2 are the open middle.
    return r == 0 || r == 3 || c == 0 || c == 3;
}

// A lake south-west of the start, an attract patch east of it, and a density
// that is dark near the start (the world's middle) and bright further out.
bool WriteDeerMaps(const std::string& folder, std::string& error)
{
    // Layer 0 marks blocked ground, the lake and the pen wall, and layer 1 the attract patch. The
    // density image is filled in the same pass over the cells.
    const uint32_t size = kSampleMapSize;
    std::vector<std::vector<bool>> layers(2, std::vector<bool>(size_t(size) * size, false));
    std::vector<uint8_t> density(size_t(size) * size, 0);
    const float middle = float(size) / 2.0f;
    for (uint32_t row = 0; row < size; ++row)
        for (uint32_t column = 0; column < size; ++column)
        {
            const size_t cell = size_t(row) * size + column;
            const float lakeRow = float(row) - 100.0f;
            const float lakeColumn = float(column) - 100.0f;
            // A disc of radius 20 cells round cell (100, 100), compared in squares to do without a
            // root. The edge is left out: in row 100, column 119 is lake and column 120 is not.
            layers[0][cell] = lakeRow * lakeRow + lakeColumn * lakeColumn < 20.0f * 20.0f;
            // A square of 16 by 16 cells, rows 120 to 135 and columns 160 to 175.
            layers[1][cell] = row >= 120 && row < 136 && column >= 160 && column < 176;
            layers[0][cell] = layers[0][cell] || InPenWall(row, column);
            // Image row 0 is map row size - 1.
            const float dy = float(size - 1 - row) - middle;
            const float dx = float(column) - middle;
            const float distance = std::sqrt(dx * dx + dy * dy);
            // Brightness grows by 2 per cell of distance: 10 cells out gives 20, and from 127.5
            // cells on it stays at 255. The cap has to come before the cast, because larger values
            // do not fit a byte. The distance and the index use the same flipped row, so each
            // pixel holds the distance of its own place in the image.
            density[size_t(size - 1 - row) * size + column] = uint8_t(std::min(255.0f, distance * 2.0f));
        }
    // Under the folder the other AI files use: names resolve case-insensitively
    // to the first match.
    const std::string forbidden = std::string("AI") + (kDeerForbiddenMap + 2);
    const std::string densityMap = std::string("AI") + (kDeerDensityMap + 2);
    // The three animals get files of their own with identical content, so the lake and the pen
    // hold for pheasants and coyotes too.
    return WriteBinaryMap(folder, forbidden, size, size, layers, error) &&
           WriteBinaryMap(folder, std::string("AI") + (kPheasantForbiddenMap + 2), size, size, layers, error) &&
           WriteBinaryMap(folder, std::string("AI") + (kCoyoteForbiddenMap + 2), size, size, layers, error) &&
           WriteGreyBitmap(folder, densityMap, size, size, density, error);
}
} // namespace

namespace
{
// Two carcass places with three feeding slots each around the corpse.
bool WriteCorpseSettings(const std::string& folder, const std::string& relative, std::string& error)
{
    CPropertyContainer root;
    root.SetFloat(PopKey("player_distance"), 150.0f);
    root.SetFloat(PopKey("spawn_distance"), 120.0f);
    root.SetFloat(PopKey("corpse_delay"), 2.0f);
    root.SetFloat(PopKey("corpse_distance"), 100.0f);
    root.SetFloat(PopKey("corpse_probability"), 0.5f);
    for (int32_t place = 0; place < 2; ++place)
    {
        CPropertyContainer& node = root.CreateChild(PopKey(Numbered("corpse_%d", place).c_str()));
        node.SetString(PopKey("entity_file"), "Entities\\carcass.eez");
        CPropertyContainer& slots = node.CreateChild(PopKey("feeding_slots"));
        for (int32_t slot = 0; slot < 3; ++slot)
        {
            // A third of a full turn per slot, in radians. At 1.5 from the corpse the slots lie at
            // x, z of about (1.5, 0), (-0.75, 1.3) and (-0.75, -1.3). The second position is the
            // centre, the same for all three.
            const float angle = 2.0943951f * float(slot);
            CPropertyContainer& child = slots.CreateChild(PopKey(Numbered("slot_%d", slot).c_str()));
            child.SetVec3(PopKey("pos1"), CVector3f(1.5f * std::cos(angle), 0.0f, 1.5f * std::sin(angle)));
            child.SetVec3(PopKey("pos2"), CVector3f(0.0f, 0.0f, 0.0f));
        }
    }
    return SaveBinary(folder, relative, root, error);
}
} // namespace

namespace
{
// The name is stored as a value as well as used for the key, and the decal entries made by
// AddClueType refer to it by that text. Width and length are the first two components of the size.
void AddDecalType(CPropertyContainer& list, const char* name, const char* texture, float width, float length)
{
    CPropertyContainer& node = list.CreateChild(PopKey(name));
    node.SetString(PopKey("decal_type_id_name"), name);
    CPropertyContainer& description = node.CreateChild(PopKey("description"));
    description.SetString(PopKey("texture0"), texture);
    description.SetVec4(PopKey("size"), CVector4f(width, length, 0.1f, 0.0f));
    description.SetFloat(PopKey("lifetime"), 60.0f);
    description.SetInt(PopKey("prio"), 1);
}

// Adds one clue type with its decals, given as pairs of a decal name and an offset along the first
// axis. It returns the new node so that a caller can add keys only one type needs, as the scrape
// does with its entity.
CPropertyContainer& AddClueType(CPropertyContainer& list, const char* name, const char* indicator,
                                const char* visual, float probability,
                                const std::vector<std::pair<const char*, float>>& decals)
{
    CPropertyContainer& node = list.CreateChild(PopKey(name));
    node.SetString(PopKey("clue_type_id_name"), name);
    // The low 16 bits of the name's key serve as the id, so it lies between 0 and 65535 and
    // changes whenever the clue is renamed.
    node.SetInt(PopKey("quilm_id"), int32_t(PopKey(name) & 0xffff));
    node.SetString(PopKey("indicator"), indicator);
    node.SetString(PopKey("visual"), visual);
    node.SetFloat(PopKey("probability"), probability);
    node.SetInt(PopKey("clue_type"), 1);
    CPropertyContainer& entries = node.CreateChild(PopKey("decals"));
    uint32_t number = 1;
    for (const auto& [decal, forward] : decals)
    {
        // Decals are keyed by plain numbers from 1, like the deer's random clue list.
        CPropertyContainer& entry = entries.CreateChild(number++);
        entry.SetString(PopKey("decal_type_id_name"), decal);
        entry.SetVec4(PopKey("pos"), CVector4f(forward, 0.0f, 0.0f, 0.0f));
    }
    return node;
}
} // namespace

bool WriteClueTypes(const std::string& folder, const std::string& relative, std::string& error)
{
    CPropertyContainer root;
    // The decal types and the clue types that use them share one file. Their names are kept apart
    // by list, not by spelling: "deer_bed" is both a decal and a clue, while the decal
    // "deer_track" belongs to the clue "deer_tracks".
    CPropertyContainer& decals = root.CreateChild(PopKey("decal_types"));
    AddDecalType(decals, "deer_track", "Textures\\Decals\\deer_track_dif.dds", 0.08f, 0.1f);
    AddDecalType(decals, "deer_droppings", "Textures\\Decals\\deer_droppings_dif.dds", 0.15f, 0.15f);
    AddDecalType(decals, "deer_bed", "Textures\\Decals\\deer_bed_dif.dds", 0.8f, 1.4f);
    AddDecalType(decals, "deer_blood", "Textures\\Decals\\deer_blood_dif.dds", 0.2f, 0.2f);
    CPropertyContainer& types = root.CreateChild(PopKey("clue_types"));
    // Three prints in a line, 0.7 apart. The probabilities of tracks, droppings and scrape, the
    // three in the deer's random list, add up to 0.6 + 0.3 + 0.1 = 1.
    AddClueType(types, "deer_tracks", "dir", "decals", 0.6f,
                {{"deer_track", 0.0f}, {"deer_track", 0.7f}, {"deer_track", 1.4f}});
    AddClueType(types, "deer_droppings", "range", "decals", 0.3f, {{"deer_droppings", 0.0f}});
    // Probability 0, as for the blood: neither is in the deer's random list, and FillType names
    // the bed under bedding_clue_type.
    AddClueType(types, "deer_bed", "dir_and_range", "bedding", 0.0f, {{"deer_bed", 0.0f}});
    // Left where a wounded deer bleeds.
    AddClueType(types, "deer_blood", "range", "decals", 0.0f, {{"deer_blood", 0.0f}});
    // The scrape is shown by an entity instead of decals, so its decal list is empty and the
    // entity file is set on the returned node.
    AddClueType(types, "deer_scrape", "range", "entity", 0.1f, {})
        .SetString(PopKey("entity"), "Entities\\deer_scrape.eez");
    // The GPS device's clue view shows each type's icon.
    for (const char* name : {"deer_tracks", "deer_droppings", "deer_bed", "deer_blood", "deer_scrape"})
        types.GetChild(PopKey(name)).SetString(PopKey("clue_id_icon"), ("GPS\\" + std::string(name) + "_icon.dds").c_str());
    // Added after the icon loop, as this clue has no icon, indicator or decals. Its id is a fixed
    // number, not one taken from the name.
    CPropertyContainer& sound = types.CreateChild(PopKey("sound_clue"));
    sound.SetString(PopKey("clue_type_id_name"), "sound_clue");
    sound.SetInt(PopKey("quilm_id"), 9001);
    return SaveBinary(folder, relative, root, error);
}

// Writes the deer's feature file and then the antler settings it goes with; the second is not
// attempted if the first fails. The features come from the same AddDeerFeatures that the antler
// tool loads in memory, so both see the same deer.
bool WriteAnimalFeatures(const std::string& folder, const std::string& relative, std::string& error)
{
    CPropertyContainer root;
    NSampleAntlers::AddDeerFeatures(root.CreateChild(PopKey("deer")));
    return SaveBinary(folder, relative, root, error) && NSampleAntlers::WriteSettings(folder, error);
}

namespace
{
// Starts one creature kind's section with its weather limits and its maximum amount, and returns
// it for the species to be added as children.
CPropertyContainer& CreatureSection(CPropertyContainer& root, const char* name, float severity, float precipitation,
                                    int32_t amount)
{
    CPropertyContainer& section = root.CreateChild(PopKey(name));
    section.SetFloat(PopKey("WeatherSeverityThreshold"), severity);
    section.SetFloat(PopKey("PrecipitationThreshold"), precipitation);
    section.SetInt(PopKey("MaxAmount"), amount);
    return section;
}

CPropertyContainer& AddBird(CPropertyContainer& birds, const char* name, float size, int32_t row, bool flock)
{
    CPropertyContainer& bird = birds.CreateChild(PopKey(name));
    bird.SetFloat(PopKey("BodySize"), size);
    // The wings follow from the body: the crow's 0.4 gives 0.36 and the swallow's 0.2 gives 0.18.
    bird.SetFloat(PopKey("WingLength"), size * 0.9f);
    bird.SetInt(PopKey("Index"), row);
    bird.SetFloat(PopKey("Frequency"), 0.5f);
    bird.SetFloat(PopKey("MinRelativeAltitude"), 4.0f);
    bird.SetFloat(PopKey("MaxRelativeAltitude"), 50.0f);
    bird.SetInt(PopKey("Flock"), flock ? 1 : 0);
    return bird;
}
} // namespace

// Writes the small creatures in four sections: birds, insects, fishes and rats. Birds and insects
// carry an Index, counted on across both sections as 0, 1 and 2, while the fish and the rat name
// models instead.
bool WriteCreatures(const std::string& folder, const std::string& relative, std::string& error)
{
    CPropertyContainer root;
    CPropertyContainer& birds = CreatureSection(root, "Birds", 10.0f, 0.5f, 24);
    AddBird(birds, "crow", 0.4f, 0, true);
    // The swallow alone gets a top speed, set on the node AddBird returns; the crow has no such
    // key.
    AddBird(birds, "swallow", 0.2f, 1, false).SetFloat(PopKey("MaxVelocity"), 6.0f);

    CPropertyContainer& insects = CreatureSection(root, "Insects", 10.0f, 0.2f, 32);
    CPropertyContainer& midge = insects.CreateChild(PopKey("midge"));
    midge.SetFloat(PopKey("BodySize"), 0.04f);
    midge.SetInt(PopKey("Index"), 2);
    midge.SetFloat(PopKey("SpawnFrequency"), 0.5f);
    // The data's own spelling of the wing-beat key.
    midge.SetFloat(PopKey("WingBeatm_SpawnFrequency"), 9.0f);
    midge.SetInt(PopKey("AllowOverSpawnzone"), 1);
    midge.SetInt(PopKey("GameZone_0"), 1);

    CPropertyContainer& fishes = CreatureSection(root, "Fishes", 10.0f, 1.0f, 24);
    CPropertyContainer& trout = fishes.CreateChild(PopKey("trout"));
    trout.SetString(PopKey("ModelName"), kFishModel);
    // The Min and Max keys come in pairs, and each minimum has to stay at or below its maximum.
    trout.SetFloat(PopKey("VelocityMin"), 0.5f);
    trout.SetFloat(PopKey("VelocityMax"), 1.5f);
    trout.SetFloat(PopKey("SizeFactorMin"), 0.8f);
    trout.SetFloat(PopKey("SizeFactorMax"), 1.2f);
    trout.SetInt(PopKey("NumSpawnsMin"), 3);
    trout.SetInt(PopKey("NumSpawnsMax"), 6);
    trout.SetFloat(PopKey("SpawnCooldownMin"), 2.0f);
    trout.SetFloat(PopKey("SpawnCooldownMax"), 6.0f);
    trout.SetFloat(PopKey("DepthMin"), 0.5f);
    trout.SetFloat(PopKey("DepthMax"), 4.0f);
    trout.SetFloat(PopKey("SpawnFrequency"), 0.5f);
    trout.SetFloat(PopKey("RequiredSpawnDepth"), 1.0f);
    trout.SetFloat(PopKey("DrawDistance"), 60.0f);

    CPropertyContainer& rats = CreatureSection(root, "Rats", 10.0f, 0.5f, 6);
    CPropertyContainer& rat = rats.CreateChild(PopKey("rat"));
    rat.SetString(PopKey("ModelName"), kRatModel);
    rat.SetString(PopKey("LegModelName"), kRatLegModel);
    rat.SetFloat(PopKey("SpawnDistance"), 3.0f);
    rat.SetFloat(PopKey("DespawnDistance"), 20.0f);
    rat.SetFloat(PopKey("SpawnFrequency"), 0.1f);
    rat.SetFloat(PopKey("SpawnCooldownMin"), 1.0f);
    rat.SetFloat(PopKey("SpawnCooldownMax"), 3.0f);
    rat.SetFloat(PopKey("HitDistance"), 0.5f);
    rat.SetInt(PopKey("FullStopFrequency"), 6);
    for (int32_t leg = 0; leg < 4; ++leg)
    {
        // Odd legs go to positive x and even ones to negative, with legs 0 and 1 at positive z.
        // Leg 0 sits at (-0.04, 0.05, 0.07) and leg 3 at (0.04, 0.05, -0.07).
        const float side = (leg % 2) ? 0.04f : -0.04f;
        const float along = leg < 2 ? 0.07f : -0.07f;
        rat.SetVec3(PopKey(Numbered("Leg%d_Offset", leg).c_str()), CVector3f(side, 0.05f, along));
        rat.SetVec3(PopKey(Numbered("Leg%d_Angle", leg).c_str()), CVector3f());
    }
    // Describes the body for a dead rat as a game object with a class, a model file and a
    // collision file. ModelName above is given without an extension, whereas filename here needs
    // ".rbm" added.
    CPropertyContainer& body = rat.CreateChild(PopKey("DeathPhysicsObject"));
    body.SetString(PopKey("_class"), "CSimpleRigidObject");
    body.SetString(PopKey("name"), "rat_body");
    body.SetString(PopKey("filename"), (std::string(kRatModel) + ".rbm").c_str());
    body.SetString(PopKey("collision"), "crate.pfx");
    body.SetInt(PopKey("dynamic"), 1);
    body.SetInt(PopKey("visible"), 0);
    body.SetMatrix(PopKey("world"), CMatrix4f());
    return SaveBinary(folder, relative, root, error);
}

// The && chain keeps the error of the writer that failed, since no later one runs to overwrite it.
// Files written before the failure stay in the folder. The population and settings writers each
// run twice, once for the normal set and once for the crowded one, whose settings also carry their
// own spawn target limit.
bool WritePopulationData(const std::string& folder, std::string& error)
{
    return WriteAnimalTypes(folder, kAnimalTypesFile, DefaultTypes(), error) &&
           WritePaperDollVariants(folder, kPaperDollVariantsFile, DefaultTypes(), error) &&
           WritePopulations(folder, kPopulationsFile, DefaultPopulations(), error) &&
           WriteSettings(folder, kSettingsFile, kDefaultReserve, error) &&
           WritePopulations(folder, kCrowdedPopulationsFile, CrowdedPopulations(), error) &&
           WriteSettings(folder, kCrowdedSettingsFile, kDefaultReserve, error, kCrowdedPopulationsFile,
                         kCrowdedSpawnTargetLimit) &&
           WriteDeerMaps(folder, error) &&
           WriteCorpseSettings(folder, kCorpsesFile, error) &&
           WriteClueTypes(folder, kClueTypesFile, error) &&
           WriteAnimalFeatures(folder, kAnimalFeaturesFile, error) &&
           WriteCreatures(folder, kCreaturesFile, error);
}
} // namespace NPopulationTool
