#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes the animal population's files: the animal types, the paper
// dolls, the populations and the manager's settings.
namespace NPopulationTool
{
inline constexpr const char* kAnimalTypesFile = "Settings\\animal_types.bin";
inline constexpr const char* kPaperDollVariantsFile = "Settings\\paperdoll_specifications.bin";
// The record of the sample paper doll (Characters\Sample\hunter.cdoll).
inline constexpr const char* kSamplePaperDollVariant = "sample_doll";
// The deer doll's body texture and its two coats (male, female): the layer
// names of "Characters\\Deer\\deer.cdoll", the texture files they draw and the
// online service's ids of those textures.
inline constexpr const char* kDeerBodyTexture = "Characters\\Deer\\deer_base_coat.dds";
struct SDeerCoatSpec
{
    const char* layer;
    const char* texture;
    int32_t quilmId;
};
// The texture is named as the deer doll's coat layer names it: the game
// finds the coat an animal wears under that name in the texture table.
inline constexpr SDeerCoatSpec kDeerCoats[2] = {{"deer_coat_male", "Characters\\Deer\\deer_male_dif.dds", 1},
                                                {"deer_coat_female", "Characters\\Deer\\deer_female_dif.dds", 2}};
// The pheasant doll's base texture and its plumage layers (male, female),
// as "Characters\\Bird\\pheasant.cdoll" names them.
inline constexpr const char* kPheasantBodyTexture = "Characters\\Bird\\pheasant_base.dds";
inline constexpr const char* kPheasantPaperDollFile = "Characters\\Bird\\pheasant.cdoll";
inline constexpr const char* kPheasantPlumages[2] = {"pheasant_male", "pheasant_female"};
// Reserve 1's pheasants: a group placed 100 m north-east of the deer group
// the demo shoots at.
inline constexpr int32_t kPheasantPopulation = 104;
// The coyote doll's base texture and its one coat (both sexes), as
// "Characters\\Coyote\\coyote.cdoll" names them.
inline constexpr const char* kCoyotePaperDollFile = "Characters\\Coyote\\coyote.cdoll";
inline constexpr const char* kCoyoteBodyTexture = "Characters\\Coyote\\coyote_base.dds";
inline constexpr const char* kCoyoteCoat = "coyote_coat";
// Reserve 1's coyotes: a pair that shares the pen of population 102's deer
// (a square of the deer's and the coyote's forbidden maps left open round
// them), so that those deer always have a predator about.
inline constexpr int32_t kCoyotePopulation = 103;
inline constexpr int32_t kPredatorPenX = 1000;
inline constexpr int32_t kPredatorPenZ = 0;
// The deer keep this far from a coyote, male and female (metres).
inline constexpr float kCoyoteThreatDistance[2] = {120.0f, 150.0f};
// The effect the pheasant plays as it bursts up (its cackle), by uid.
inline constexpr int32_t kPheasantCackleEffect = 42;
inline constexpr const char* kPopulationsFile = "Settings\\populations.bin";
inline constexpr const char* kSettingsFile = "Settings\\animal_population.bin";
inline constexpr const char* kCorpsesFile = "Settings\\animal_corpses.bin";
inline constexpr const char* kClueTypesFile = "Settings\\clue_types.bin";
inline constexpr const char* kAnimalFeaturesFile = "Settings\\animal_features.bin";
// The ambient creatures: two bird types (the first flocks), an insect, a
// fish of the shallows and a rat with four legs and a death body.
inline constexpr const char* kCreaturesFile = "Settings\\creatures.bin";
inline constexpr const char* kFishModel = "Models\\Creatures\\trout";
inline constexpr const char* kRatModel = "Models\\Creatures\\rat";
inline constexpr const char* kRatLegModel = "Models\\Creatures\\rat_leg";
// The crowded variant the frame benchmark plays: its settings name its
// populations, 100 animals of which 20 live around the start.
inline constexpr const char* kCrowdedSettingsFile = "Settings\\animal_population_crowded.bin";
inline constexpr const char* kCrowdedPopulationsFile = "Settings\\populations_crowded.bin";
inline constexpr int32_t kCrowdedSpawnTargetLimit = 20;

struct STypeSpec
{
    const char* name;
    int32_t quilmId;
    const char* className;
    const char* entityFile;
    const char* malePaperDoll;
    const char* femalePaperDoll;
    float health;
    float minWeightMale;
    float maxWeightMale;
    float minWeightFemale;
    float maxWeightFemale;
    // Written as "animal_threat_%d" in order (the reader stops at the first
    // number missing), with the distances for male and female.
    struct SThreat
    {
        const char* animal;
        float male;
        float female;
    };
    std::vector<SThreat> threats;
};

struct SGroupSpec
{
    int32_t males;
    int32_t females;
    int32_t radius;
    // World metres; 0, 0: no fixed place.
    int32_t x;
    int32_t z;
    // A disabled group waits for a scenario to spawn it.
    bool enabled = true;
};

struct SPopulationSpec
{
    int32_t index;
    const char* animal;
    int32_t spawnLicense;
    std::vector<SGroupSpec> groups;
};

// In file order.
const std::vector<STypeSpec>& DefaultTypes();
const std::vector<SPopulationSpec>& DefaultPopulations();
const std::vector<SPopulationSpec>& CrowdedPopulations();
// The default ones and, in population 101, the sample scenario's deer: a
// disabled group (index kScenarioDeerGroup) that its animal spawn places.
const std::vector<SPopulationSpec>& ScenarioPopulations();
inline constexpr int32_t kScenarioDeerPopulation = 101;
inline constexpr int32_t kScenarioDeerGroup = 1;
// The reserve the sample settings start in.
inline constexpr int32_t kDefaultReserve = 1;

// Paths below folder, with "\" or "/" between folder names.
bool WriteAnimalTypes(const std::string& folder, const std::string& relative,
                      const std::vector<STypeSpec>& types, std::string& error);
bool WritePaperDollVariants(const std::string& folder, const std::string& relative,
                            const std::vector<STypeSpec>& types, std::string& error);
bool WritePopulations(const std::string& folder, const std::string& relative,
                      const std::vector<SPopulationSpec>& populations, std::string& error);
// populationsFile empty: the game's own populations file; spawnTargetLimit
// is how many animals have bodies at once.
bool WriteSettings(const std::string& folder, const std::string& relative, int32_t reserve,
                   std::string& error, const std::string& populationsFile = {}, int32_t spawnTargetLimit = 6);
// A forbidden map of the given size: layer 0 forbidden cells, layer 1 the
// attract area, each columns x rows flags, row-major from row 0.
bool WriteBinaryMap(const std::string& folder, const std::string& relative, uint32_t columns, uint32_t rows,
                    const std::vector<std::vector<bool>>& layers, std::string& error);
// An 8-bit grey BMP, rows given top first.
bool WriteGreyBitmap(const std::string& folder, const std::string& relative, uint32_t width, uint32_t height,
                     const std::vector<uint8_t>& topFirst, std::string& error);
inline constexpr const char* kDeerForbiddenMap = "ai/forbiddenmaps/reserve_1/deer_reserve_1.apm";
inline constexpr const char* kDeerDensityMap = "ai/densitymaps/deer_reserve_1.bmp";
// The pheasants of reserve 1 keep out of the same lake and spawn by the same density.
inline constexpr const char* kPheasantForbiddenMap = "ai/forbiddenmaps/reserve_1/pheasant_reserve_1.apm";
inline constexpr const char* kCoyoteForbiddenMap = "ai/forbiddenmaps/reserve_1/coyote_reserve_1.apm";
inline constexpr uint32_t kSampleMapSize = 256;
// The decal and clue types: the deer's tracks, droppings, bed and scrape.
bool WriteClueTypes(const std::string& folder, const std::string& relative, std::string& error);
// The deer's entry of the features file (its antlers, feature groups and
// scale features) and its antler settings files.
bool WriteAnimalFeatures(const std::string& folder, const std::string& relative, std::string& error);
bool WriteCreatures(const std::string& folder, const std::string& relative, std::string& error);
// All of them with the defaults.
bool WritePopulationData(const std::string& folder, std::string& error);
} // namespace NPopulationTool
