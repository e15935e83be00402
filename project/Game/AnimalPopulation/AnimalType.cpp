/*
 * Builds the animal type records from a property tree and hands them to the population manager.
 * LoadAnimalTypes comes first: it orders the type names by quilm_id, interns them and sets the
 * type count. ReadAnimalType then walks the ids 1 to that count, finds each type's node by name
 * and lets ReadOneType fill a record through the small section readers. Clue names are resolved
 * through the manager, so its clue types must be known before that second pass. Most values keep
 * the record's own default when their key is absent, while required ones are reported.
 */
#include "Game/AnimalPopulation/AnimalType.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Gui/LocalizedFileName.h"
#include "Graphics/PaperDollVariant.h"
#include "Graphics/TextureManager.h"
#include "Online/QuilmClient.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace
{
uint32_t TypeKey(const char* name) { return CPropertyContainer::MakeKey(name); }

constexpr float kTypeDegreesToRadians = std::numbers::pi_v<float> / 180.0f;

// Reads one type's child; keys without a default read 0 and are named once.
class CTypeReader
{
public:
    // Holds a reference and a plain pointer, so the node and the name must outlive the reader.
    CTypeReader(const CPropertyContainer& node, const char* typeName) : m_node(node), m_typeName(typeName) {}

    // A key without a default.
    void Required(const char* key, float& out)
    {
        // A missing key is reported and loading goes on; one gap in the data does not reject the
        // type.
        if (!m_node.GetFloat(TypeKey(key), out))
            ReportMissing(key);
    }
    // The result of the read is ignored in these overloads, so the value the field already holds
    // serves as its default.
    void Optional(const char* key, float& out) { m_node.GetFloat(TypeKey(key), out); }
    void Optional(const char* key, bool& out) { m_node.GetBool(TypeKey(key), out); }
    void Optional(const char* key, int32_t& out) { m_node.GetInt(TypeKey(key), out); }
    void Optional(const char* key, std::string& out) { m_node.GetString(TypeKey(key), out); }
    void Optional(const char* key, CVector3f& out) { m_node.GetVec3(TypeKey(key), out); }

    // Data in degrees, field in radians: 90 is stored as about 1.571.
    void RequiredDegrees(const char* key, float& out)
    {
        Required(key, out);
        out *= kTypeDegreesToRadians;
    }
    // Scales by the same 32768 as the normalised speeds in ReadTuning, so 16384 is stored as 0.5.
    void RequiredNormalised(const char* key, float& out)
    {
        Required(key, out);
        out /= 32768.0f;
    }

private:
    // Prints but writes nothing, so a required field has to start out at 0 for the message to
    // hold.
    void ReportMissing(const char* key)
    {
        DebugPrintf("Animal type %s: no \"%s\", read as 0.\n", m_typeName, key);
    }

    const CPropertyContainer& m_node;
    const char* m_typeName;
};

// Matched by position with the steering pointers in ReadTuning: an entry added, removed or moved
// here needs the same change there. The spelling is that of the data keys.
const char* const kRequiredSteeringKeys[] = {
    "threat_fallof_per_sec", "steering_sense_width", "steering_sense_offset_start",
    "unchanged_time_walk",   "unchanged_time_run",   "no_avoid_time_walk",
    "no_avoid_time_run"};

// Takes the land_bird child, not the type's own node, and needs the type name for messages about
// missing keys. Keys read as Optional fall back on the defaults in SLandBirdParameters.
void ReadLandBird(const CPropertyContainer& node, SLandBirdParameters& bird, const char* typeName)
{
    CTypeReader reader(node, typeName);
    reader.Optional("mating_cycle_time", bird.matingCycleTime);
    reader.Optional("not_feathers_amount", bird.notFeathersAmount);
    reader.Optional("walking_speed_diff_min", bird.walkingSpeedDiffMin);
    reader.Optional("walking_speed_diff_max", bird.walkingSpeedDiffMax);
    reader.Optional("walking_speed_next_val_time_min", bird.walkingSpeedNextValTimeMin);
    reader.Optional("walking_speed_next_val_time_max", bird.walkingSpeedNextValTimeMax);
    reader.Required("fly_rot_max", bird.flyRotMax);
    reader.Required("fly_rot_lerp_speed", bird.flyRotLerpSpeed);
    reader.Required("height_diff_for_max_rot", bird.heightDiffForMaxRot);
    reader.Optional("flight_height", bird.flightHeight);
    reader.Optional("flight_max_height", bird.flightMaxHeight);
    reader.Required("flight_offset_length", bird.flightOffsetLength);
    reader.Optional("is_flying_height_over_ground", bird.isFlyingHeightOverGround);
    reader.Optional("male_flush_cackle_effect_id", bird.maleFlushCackleEffectId);
    reader.Optional("female_flush_cackle_effect_id", bird.femaleFlushCackleEffectId);
}

// Sets the class and, for a land bird, its extra parameters. An unknown or absent name is
// reported, and animalClass keeps its initial value.
void ReadClass(const CPropertyContainer& node, CAnimalType& type)
{
    std::string name;
    node.GetString(TypeKey("class_name"), name);
    if (name == "quadruped")
        type.animalClass = CAnimalType::E_CLASS_QUADRUPED;
    else if (name == "wolf")
        type.animalClass = CAnimalType::E_CLASS_WOLF;
    else if (name == "land_bird")
    {
        type.animalClass = CAnimalType::E_CLASS_LAND_BIRD;
        // Allocated in this branch alone; the other classes get no landBird from here, so code
        // using it must check the class or the pointer first.
        type.landBird = std::make_unique<SLandBirdParameters>();
        ReadLandBird(node.GetChild(TypeKey("land_bird")), *type.landBird, type.GetName());
    }
    else
        DebugPrintf("Incorrect animal class for animal type %s.\n", type.GetName());
}

void ReadMapName(const CPropertyContainer& node, const char* key, CAnimalType::MapName& out,
                 const char* typeName)
{
    std::string name;
    // The copy runs only if the key was found, so an absent map leaves the buffer as it was. A
    // name that is too long is stored cut and reported, and loading continues.
    if (node.GetString(TypeKey(key), name) && !NAnimalTypes::CopyMapName(out, name))
        DebugPrintf("Animal type %s: \"%s\" longer than %zu characters, cut.\n", typeName, key,
                    CAnimalType::kMapNameSize - 1);
}

void ReadMaps(const CPropertyContainer& node, CAnimalType& type)
{
    const CPropertyContainer& maps = node.GetChild(TypeKey("maps"));
    for (int32_t r = 0; r < CAnimalType::kReserveCount; ++r)
    {
        // Builds the keys reserve0, reserve1 and so on up to kReserveCount - 1; the same number
        // indexes both map arrays, which GetDensityMap and GetForbiddenMap read.
        char key[64];
        std::snprintf(key, sizeof(key), "reserve%d", r);
        const CPropertyContainer& reserve = maps.GetChild(TypeKey(key));
        ReadMapName(reserve, "spawn_density_map", type.densityMaps[size_t(r)], type.GetName());
        ReadMapName(reserve, "forbidden_map", type.forbiddenMaps[size_t(r)], type.GetName());
    }
    // One layer for the whole type, read beside the reserves and not inside them.
    maps.GetInt(TypeKey("path_finding_layer"), type.pathFindingLayer);
}

void ReadAttractMaps(const CPropertyContainer& node, CAnimalType& type)
{
    const CPropertyContainer& attract = node.GetChild(TypeKey("attract_maps"));
    attract.GetFloat(TypeKey("attract_map_probability"), type.attractMapProbability);
    attract.GetFloat(TypeKey("attract_map_check_interval"), type.attractMapCheckInterval);
    // The array's size decides how many keys are looked up, starting with use_attract_map_0. A
    // missing number does not end the loop, unlike in ReadHitEffects.
    for (size_t i = 0; i < type.useAttractMap.size(); ++i)
    {
        char key[64];
        std::snprintf(key, sizeof(key), "use_attract_map_%zu", i);
        attract.GetBool(TypeKey(key), type.useAttractMap[i]);
    }
}

void ReadFloatingParameters(const CPropertyContainer& node, CAnimalType& type)
{
    const CPropertyContainer& floating = node.GetChild(TypeKey("floating_parameters"));
    floating.GetFloat(TypeKey("floating_speed_mean"), type.floatingSpeedMean);
    floating.GetFloat(TypeKey("floating_speed_amplitude"), type.floatingSpeedAmplitude);
    floating.GetFloat(TypeKey("floating_acceleration"), type.floatingAcceleration);
    // Also bounded by the array, so each index has its own numbered key and gaps are allowed.
    for (size_t i = 0; i < type.floatingForceBoneLoIndex.size(); ++i)
    {
        char key[64];
        std::snprintf(key, sizeof(key), "floating_force_bone_lo_index_%zu", i);
        floating.GetInt(TypeKey(key), type.floatingForceBoneLoIndex[i]);
    }
}

// Fills the numeric tuning fields through the caller's reader. Angles end up in radians, and the
// initialization and clue distances are divided by 32768, so code using these fields must not
// convert them again.
void ReadTuning(CTypeReader& reader, CAnimalType& type)
{
    reader.RequiredNormalised("initialization_dist", type.initializationDist);
    reader.Required("health", type.health);
    reader.Required("min_weight_male", type.minWeightMale);
    reader.Required("max_weight_male", type.maxWeightMale);
    reader.Required("min_weight_female", type.minWeightFemale);
    reader.Required("max_weight_female", type.maxWeightFemale);
    reader.Required("min_scale", type.minScale);
    reader.Required("max_scale", type.maxScale);
    reader.Optional("trot_on_open_areas", type.trotOnOpenAreas);
    reader.Optional("trot_to_interest", type.trotToInterest);
    reader.Required("interest_visit_duration", type.interestVisitDuration);
    reader.Required("critical_death_health_threshold", type.criticalDeathHealthThreshold);
    reader.Required("critical_injury_damage_threshold", type.criticalInjuryDamageThreshold);
    reader.Required("immobilized_at_health_threshold", type.immobilizedAtHealthThreshold);
    reader.Required("immobilized_dps", type.immobilizedDps);
    reader.Required("dot_clue_health_threshold", type.dotClueHealthThreshold);
    reader.Required("roam_speed", type.roamSpeed);
    // The speed is kept in both forms. The scaled one is derived here once, so changing roamSpeed
    // later means updating it too; 8.192 gives 0.00025.
    type.roamSpeedNormalised = type.roamSpeed / 32768.0f;
    reader.Required("flee_speed", type.fleeSpeed);
    type.fleeSpeedNormalised = type.fleeSpeed / 32768.0f;
    reader.Required("tired_start", type.tiredStart);
    reader.Required("tired_end", type.tiredEnd);
    reader.Required("sleep_min", type.sleepMin);
    reader.Required("sleep_max", type.sleepMax);
    reader.RequiredNormalised("min_clue_dist", type.minClueDist);
    reader.RequiredNormalised("max_clue_dist", type.maxClueDist);
    reader.Required("min_clue_time", type.minClueTime);
    reader.Required("max_time_between_animal_calls", type.maxTimeBetweenAnimalCalls);
    reader.Required("min_time_between_animal_calls", type.minTimeBetweenAnimalCalls);
    reader.Required("prob_select_closest_animal_for_calls", type.probSelectClosestAnimalForCalls);
    reader.Required("animal_call_volume", type.animalCallVolume);
    reader.Required("clue_highlight_distance", type.clueHighlightDistance);
    reader.Required("clue_highlight_skill_max_increase", type.clueHighlightSkillMaxIncrease);
    // Same order as kRequiredSteeringKeys; the loop below pairs the two by index and takes its
    // length from this array, so a longer list here would read past the keys.
    float* const steering[] = {
        &type.threatFalloffPerSec, &type.steeringSenseWidth, &type.steeringSenseOffsetStart,
        &type.unchangedTimeWalk,   &type.unchangedTimeRun,   &type.noAvoidTimeWalk,
        &type.noAvoidTimeRun};
    for (size_t i = 0; i < std::size(steering); ++i)
        reader.Required(kRequiredSteeringKeys[i], *steering[i]);
    reader.RequiredDegrees("max_rotation_speed_walk", type.maxRotationSpeedWalk);
    reader.RequiredDegrees("max_rotation_speed_run", type.maxRotationSpeedRun);
    // The default is set in degrees and converted after the optional read, so file value and
    // default take the same path. Converting first would leave a file value in degrees. Without
    // the key the result is about 1.571.
    type.maxRotationSpeedCharge = 90.0f;
    reader.Optional("max_rotation_speed_charge", type.maxRotationSpeedCharge);
    type.maxRotationSpeedCharge *= kTypeDegreesToRadians;
    reader.RequiredDegrees("max_bone_angle_up_slope", type.maxBoneAngleUpSlope);
    reader.RequiredDegrees("max_bone_angle_down_slope", type.maxBoneAngleDownSlope);
    reader.RequiredDegrees("threshold_walking", type.thresholdWalking);
    reader.RequiredDegrees("threshold_running", type.thresholdRunning);
    reader.Required("new_stroll_time", type.newStrollTime);
    reader.Required("look_at_cooldown_time", type.lookAtCooldownTime);
    reader.Required("water_dist_multiplier", type.waterDistMultiplier);
    reader.Required("terrain_dist_multiplier", type.terrainDistMultiplier);
    reader.Required("max_water_depth", type.maxWaterDepth);
    reader.Required("max_water_depth_idle", type.maxWaterDepthIdle);
    reader.Required("raycast_front_offset", type.raycastFrontOffset);
    reader.Required("magic_joystick_speed_rot", type.magicJoystickSpeedRot);
    reader.Required("magic_joystick_speed_mag", type.magicJoystickSpeedMag);
    reader.Required("lean_max_walk", type.leanMaxWalk);
    reader.Required("lean_max_run", type.leanMaxRun);
    reader.Required("lean_lerp_speed_walk", type.leanLerpSpeedWalk);
    reader.Required("lean_lerp_speed_run", type.leanLerpSpeedRun);
    reader.Required("max_rot_constant_slow", type.maxRotConstantSlow);
    reader.Required("max_rot_constant_fast", type.maxRotConstantFast);
    reader.Optional("navigate_stott_probability", type.navigateStottProbability);
    reader.Optional("navigate_stott_duration_min", type.navigateStottDurationMin);
    reader.Optional("navigate_stott_duration_max", type.navigateStottDurationMax);
    reader.Optional("can_hide", type.canHide);
    reader.Optional("use_dot", type.useDot);
    reader.Optional("flush_min_distance", type.flushMinDistance);
    reader.Optional("flush_max_distance", type.flushMaxDistance);
    reader.Optional("inverted_terrain_alignment", type.invertedTerrainAlignment);
    reader.Optional("inverted_vision_dir", type.invertedVisionDir);
    reader.Optional("dead_vegetation_collider_radius", type.deadVegetationColliderRadius);
    reader.Optional("eye_offset", type.eyeOffset);
    reader.Optional("aabb_scaling", type.aabbScaling);
    reader.Optional("freeze_ragdoll_time", type.freezeRagdollTime);
    reader.Optional("ragdoll_max_linear_velocity", type.ragdollMaxLinearVelocity);
    reader.Optional("ragdoll_max_angular_velocity", type.ragdollMaxAngularVelocity);
}

// Returns null when the key is absent or there is no texture manager, so users of the icon fields
// have to allow for null.
std::shared_ptr<NGraphicsEngine::ITextureBase> LoadIcon(const CPropertyContainer& node, const char* key,
                                                        bool localised)
{
    std::string name;
    if (!node.GetString(TypeKey(key), name))
        return nullptr;
    // The name is mapped before the lookup, so the texture manager is asked for the localised
    // file.
    if (localised)
        name = GetLocalizedFileName(name);
    NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance();
    return textures ? textures->GetTexture(name) : nullptr;
}

// Turns a list of clue names into clue type indices in list order. Names that FindClueType does
// not know are dropped without a message, and a name listed twice is stored twice.
void ReadClueList(const CPropertyContainer& list, const CAnimalPopulationManager& manager,
                  std::vector<int32_t>& out)
{
    for (auto at = list.FirstValue(); at != list.End(); at = list.NextValue(at))
    {
        std::string name;
        // Entries that are not strings are passed over; the rest of the list is still read.
        if (!list.ValueAt(at).GetString(name))
            continue;
        const int32_t clueType = manager.FindClueType(name);
        if (clueType >= 0)
            out.push_back(clueType);
    }
}

void ReadClueTypes(const CPropertyContainer& node, const CAnimalPopulationManager& manager, CAnimalType& type)
{
    ReadClueList(node.GetChild(TypeKey("random_clue_types")), manager, type.randomClueTypes);
    ReadClueList(node.GetChild(TypeKey("dot_clue_types")), manager, type.dotClueTypes);
    std::string name;
    // Without the key the default index stays. With an unknown name the field takes the result of
    // FindClueType, which callers here treat as unknown when negative.
    if (node.GetString(TypeKey("bedding_clue_type"), name))
        type.beddingClueType = manager.FindClueType(name);
    // The size is read just for a bedding clue that was resolved; otherwise it keeps its default.
    if (type.beddingClueType >= 0)
        node.GetFloat(TypeKey("bedding_clue_size"), type.beddingClueSize);
    if (node.GetString(TypeKey("fleeing_clue_type"), name))
        type.fleeingClueType = manager.FindClueType(name);
}

// Maps texture names to their quilm_id. Should two entries name the same texture, the later one
// wins.
void ReadTextureTable(const CPropertyContainer& list, std::map<std::string, int32_t>& out)
{
    for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at))
    {
        const CPropertyContainer& entry = list.ChildAt(at);
        std::string texture;
        int32_t quilmId = 0;
        entry.GetString(TypeKey("texture"), texture);
        entry.GetInt(TypeKey("quilm_id"), quilmId);
        // Keys are stored in lower case, so a lookup has to lower its name first. The unsigned
        // char parameter matters because tolower is undefined for negative char values.
        std::transform(texture.begin(), texture.end(), texture.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        out[texture] = quilmId;
    }
}

// Reads hit_effect0, hit_effect1 and so on, and stops at the first number that is missing. With 0,
// 1 and 3 present, effect 3 is not read, so the data must be numbered without gaps.
void ReadHitEffects(const CPropertyContainer& node, CAnimalType& type)
{
    const CPropertyContainer& effects = node.GetChild(TypeKey("hit_effects"));
    for (int32_t i = 0;; ++i)
    {
        char key[64];
        std::snprintf(key, sizeof(key), "hit_effect%d", i);
        int32_t effect = 0;
        if (!effects.GetInt(TypeKey(key), effect))
            return;
        type.hitEffects.push_back(effect);
    }
}

void ReadSound(const CPropertyContainer& node, const char* key, NGameSoundLibrary::SSoundDescription& out)
{
    // Anything but a child node under the key leaves the description as it was, which makes each
    // sound optional.
    if (node.GetEntryKind(TypeKey(key)) == CPropertyContainer::kEntryChild)
        NGameSoundLibrary::LoadSoundDescription(node.GetChild(TypeKey(key)), out);
}

// The id 1..count whose name is the text; 0 when none. Never interns.
int32_t FindTypeId(const std::string& name, int32_t count)
{
    // Compares texts instead of building an AnimalTypeId from the name, since that would add an
    // unknown name to the table, as the interning in LoadAnimalTypes does. Ids start at 1, which
    // leaves 0 free to mean no match.
    for (int32_t id = 1; id <= count; ++id)
        if (AnimalTypeId(id).GetText() == name)
            return id;
    return 0;
}

// Fills threatDistances, keyed by the id of the other type. All names are interned before any type
// is read, so a threat can name a type whose record comes later.
void ReadThreats(const CPropertyContainer& node, int32_t typeCount, CAnimalType& type)
{
    for (int32_t i = 0;; ++i)
    {
        char key[64];
        std::snprintf(key, sizeof(key), "animal_threat_%d", i);
        // The numbering must have no gaps here either: the first number without a child node ends
        // the list.
        if (node.GetEntryKind(TypeKey(key)) != CPropertyContainer::kEntryChild)
            return;
        const CPropertyContainer& threat = node.GetChild(TypeKey(key));
        std::string name;
        // Created anew for each threat, so a distance missing from one entry cannot carry over
        // from the one before.
        SThreatDistance distance;
        threat.GetString(TypeKey("animal_type"), name);
        threat.GetFloat(TypeKey("male_threat_distance"), distance.male);
        threat.GetFloat(TypeKey("female_threat_distance"), distance.female);
        const int32_t id = FindTypeId(name, typeCount);
        // A name that matches no type is dropped silently; a second entry for the same type
        // replaces the first.
        if (id > 0)
            type.threatDistances[id] = distance;
    }
}

// Builds one complete record and passes ownership to the caller. The id must already be interned,
// because the name behind it is used in the messages.
std::unique_ptr<CAnimalType> ReadOneType(const CPropertyContainer& node, int32_t id,
                                         const CAnimalPopulationManager& manager)
{
    auto type = std::make_unique<CAnimalType>();
    // Set before the reader is made: GetName is passed on as the name in every message that
    // follows.
    type->typeId = AnimalTypeId(id);
    CTypeReader reader(node, type->GetName());
    reader.Optional("quilm_id", type->quilmId);
    ReadClass(node, *type);
    reader.Optional("agent_type", type->agentType);
    reader.Optional("male_paperdoll_file", type->malePaperDollFile);
    reader.Optional("female_paperdoll_file", type->femalePaperDollFile);
    reader.Optional("entity_file", type->entityFile);
    // These keys have to match the data letter by letter; a corrected spelling would find nothing
    // and silently leave the default.
    reader.Optional("speices_name_string_english", type->speciesNameEnglish);
    reader.Optional("speices_name_string_short", type->speciesNameShort);
    reader.Optional("animation_modifier", type->animationModifier);
    ReadMaps(node, *type);
    ReadAttractMaps(node, *type);
    ReadFloatingParameters(node, *type);
    reader.Optional("do_mating_ritual", type->doMatingRitual);
    reader.Required("defensive_influence_dist", type->defensiveInfluenceDist);
    reader.Optional("male_pd_specification", type->malePaperDollVariant);
    reader.Optional("female_pd_specification", type->femalePaperDollVariant);
    ReadTuning(reader, *type);
    type->clueIconMale = LoadIcon(node, "clue_id_icon_male", false);
    type->clueIconFemale = LoadIcon(node, "clue_id_icon_female", false);
    // The one icon that goes through the localised file name, because the image contains text.
    type->speciesTextImage = LoadIcon(node, "clue_id_text_species", true);
    ReadClueTypes(node, manager, *type);
    const CPropertyContainer& textures = node.GetChild(TypeKey("texture_variations"));
    ReadTextureTable(textures.GetChild(TypeKey("male")), type->maleTextures);
    ReadTextureTable(textures.GetChild(TypeKey("female")), type->femaleTextures);
    ReadHitEffects(node, *type);
    ReadSound(node, "sound_description_call_male", type->callSoundMale);
    ReadSound(node, "sound_description_call_female", type->callSoundFemale);
    ReadSound(node, "sound_description_death", type->deathSound);
    // Needs the count from LoadAnimalTypes, which bounds the search for threat names.
    ReadThreats(node, manager.GetAnimalTypeCount(), *type);
    // Runs last because it looks the scales up by quilmId, read above. Without a client the three
    // scales keep their initial values.
    if (const CQuilmClient* client = CQuilmClient::GetInstance())
        client->GetSenseScales(type->quilmId, type->smellScale, type->hearingScale, type->visionScale);
    return type;
}
} // namespace

// A reserve outside 0 to kReserveCount - 1 gives an empty string, never null, so the result can be
// used as text without a check. The pointer refers to this record's own buffer and is valid as
// long as the record.
const char* CAnimalType::GetDensityMap(int32_t reserve) const
{
    return reserve >= 0 && reserve < kReserveCount ? densityMaps[size_t(reserve)].data() : "";
}

const char* CAnimalType::GetForbiddenMap(int32_t reserve) const
{
    return reserve >= 0 && reserve < kReserveCount ? forbiddenMaps[size_t(reserve)].data() : "";
}

namespace NAnimalTypes
{
// Returns false when the name had to be cut. With room for 8 characters, "elk_north" is stored as
// "elk_nor" and the result is false; a name of exactly 7 fits and gives true.
bool CopyMapName(CAnimalType::MapName& out, const std::string& name)
{
    // One place is held back for the terminator, so the buffer always ends in a zero.
    const size_t length = std::min(name.size(), out.size() - 1);
    std::memcpy(out.data(), name.data(), length);
    out[length] = '\0';
    return length == name.size();
}

// Works in two passes so that ids follow quilm_id and not file order: names are first placed by
// quilm_id, then interned from the lowest up. Entries in the order 2, 0, 1 are thus interned as 0,
// 1, 2. ReadAnimalType depends on the names and the count left behind here.
void LoadAnimalTypes(const CPropertyContainer& root, CAnimalPopulationManager& manager)
{
    const CPropertyContainer& list = root.GetChild(TypeKey("animal_types"));
    const int32_t count = static_cast<int32_t>(list.CountChildren());
    // One slot per child, so valid quilm_ids run from 0 to count - 1 and the numbering in the data
    // must be dense.
    std::vector<std::string> names(static_cast<size_t>(count));
    for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at))
    {
        const CPropertyContainer& child = list.ChildAt(at);
        std::string name;
        // Starts at -1 so that an entry without a quilm_id fails the range test below instead of
        // claiming slot 0.
        int32_t quilmId = -1;
        child.GetString(TypeKey("type_id_name"), name);
        child.GetInt(TypeKey("quilm_id"), quilmId);
        // Guards the index into names; a skipped entry leaves its slot empty.
        if (quilmId < 0 || quilmId >= count)
        {
            DebugPrintf("Animal type \"%s\": quilm_id %d outside 0..%d, skipped.\n", name.c_str(), quilmId,
                        count - 1);
            continue;
        }
        // When two entries share a quilm_id, the later name replaces the earlier one.
        names[size_t(quilmId)] = name;
    }
    // Constructing the id is what enters the name in the table; the object itself is not needed
    // afterwards.
    for (const std::string& name : names)
        AnimalTypeId interned(name);
    const auto* table = AnimalTypeId::GetTable();
    // One table entry is not counted as a type, in line with ids starting at 1. A table that does
    // not exist counts as no types.
    const int32_t interned = table ? table->GetCount() - 1 : 0;
    if (interned <= 0)
        DebugPrintf("Warning: No animal types was loaded!\n");
    // An empty table would give -1, so the count is held at 0 or above for the loops that run up
    // to it.
    manager.SetAnimalTypeCount(std::max(interned, 0));
}

// Appends to the variants the manager already has, so calling it for a second tree adds to the
// first. A tree without the section changes nothing.
void LoadPaperDollVariants(const CPropertyContainer& root, CAnimalPopulationManager& manager)
{
    if (root.GetEntryKind(TypeKey("pd_specifications")) != CPropertyContainer::kEntryChild)
        return;
    const CPropertyContainer& list = root.GetChild(TypeKey("pd_specifications"));
    auto& dolls = manager.EditPaperDollVariants();
    dolls.reserve(dolls.size() + list.CountChildren());
    for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at))
    {
        // Each variant has its own allocation, so its address stays the same when the vector
        // grows.
        auto doll = std::make_unique<NPaperDoll::SPaperDollVariant>();
        NPaperDoll::ReadPaperDollVariant(list.ChildAt(at), *doll);
        dolls.push_back(std::move(doll));
    }
}

// Requires LoadAnimalTypes to have run, since with a count of 0 the loop does nothing. It goes
// through the ids in order, so the records are appended by rising id, whatever the order in the
// file.
void ReadAnimalType(const CPropertyContainer& root, CAnimalPopulationManager& manager)
{
    if (root.GetEntryKind(TypeKey("animal_types")) != CPropertyContainer::kEntryChild)
        return;
    const CPropertyContainer& list = root.GetChild(TypeKey("animal_types"));
    auto& types = manager.EditAnimalTypes();
    types.reserve(size_t(manager.GetAnimalTypeCount()));
    for (int32_t id = 1; id <= manager.GetAnimalTypeCount(); ++id)
    {
        const std::string& name = AnimalTypeId(id).GetText();
        // The node is found by the type's name, so a child's key must equal its type_id_name.
        // LoadAnimalTypes reads the field and not the key, and a mismatch shows up here as a type
        // that fails to initialize.
        const uint32_t key = TypeKey(name.c_str());
        if (list.GetEntryKind(key) != CPropertyContainer::kEntryChild)
        {
            DebugPrintf("WARNING: Failed to initialize animal type %s.\n", name.c_str());
            // No placeholder is added, so a position in the vector is not id - 1. If id 2 of three
            // is missing from an initially empty list, id 3 sits at index 1; look types up by
            // typeId.
            continue;
        }
        types.push_back(ReadOneType(list.GetChild(key), id, manager));
    }
}
} // namespace NAnimalTypes
