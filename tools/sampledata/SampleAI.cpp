/*
 * Builds the sample AI data as property trees in memory and turns them into binary form.
 * WriteSampleAISettings writes four files below the data folder, taking each tree from its maker
 * function (an empty container for the parameters) and passing it to WriteBinary. Both sound trees
 * are generated from kSampleSoundEvents, which keeps their sound ids equal. SampleAnimalTeamFile
 * goes another way: it uses a different container type, has AddAgentType fill in each animal, and
 * returns the bytes to its caller instead of saving them.
 */
#include "SampleAI.h"
#include "SampleEffects.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/Stream.h"

#include <filesystem>
#include <span>
#include <system_error>
#include <tuple>

namespace
{
using CAIFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t AIKey(const char* name) { return CPropertyContainer::MakeKey(name); }

void AddWorldStateKey(CPropertyContainer& parent, const char* name, const char* type, int value)
{
    CPropertyContainer& node = parent.CreateChild(AIKey(name));
    node.SetString(AIKey("_factory_key"), "CContentWorldStateKeyFactory");
    node.SetString(AIKey("KeyString"), name);
    node.SetString(AIKey("DataType"), type);
    // The default is stored as an int whatever the declared type, so the bool Grazing becomes
    // DataType "bool" with DefaultValue 0.
    node.SetInt(AIKey("DefaultValue"), value);
}

CPropertyContainer MakeAISystemRoot()
{
    CPropertyContainer root;
    CPropertyContainer& keys = root.CreateChild(AIKey("WorldStateKeys"));
    AddWorldStateKey(keys, "Grazing", "bool", 0);
    AddWorldStateKey(keys, "HerdAlarm", "int", 0);

    CPropertyContainer& goals = root.CreateChild(AIKey("Goals"));
    CPropertyContainer& graze = goals.CreateChild(AIKey("Graze"));
    graze.SetString(AIKey("_factory_key"), "CContentGoalFactory");
    graze.SetString(AIKey("GoalID"), "Graze");
    graze.SetInt(AIKey("_priority"), 1);
    graze.SetFloat(AIKey("DisableTime"), 4.0f);
    // Grazing defaults to 0 above and is desired as 1 here, so the goal's target differs from the
    // declared starting value. Key, name and type repeat the world-state declaration and must
    // change along with it.
    CPropertyContainer& desired = graze.CreateChild(AIKey("DesiredStates"));
    CPropertyContainer& grazing = desired.CreateChild(AIKey("Grazing"));
    grazing.SetString(AIKey("KeyString"), "Grazing");
    grazing.SetString(AIKey("DataType"), "bool");
    grazing.SetInt(AIKey("DefaultValue"), 1);

    // The smart-object action the sound events' "AISmartObjectAction" names.
    CPropertyContainer& smartObjects = root.CreateChild(AIKey("SmartObjectActions"));
    // The identifier has to stay the same text that MakeSoundEventsRoot stores under
    // AISmartObjectAction, or the event names an action not declared here.
    CPropertyContainer& feeder = smartObjects.CreateChild(AIKey("UseFeeder"));
    feeder.SetString(AIKey("_factory_key"), "CAISmartObjectPrototypeFactory");
    feeder.SetString(AIKey("PrototypeIdentifier"), "UseFeeder");
    // The effect carries the same state and value as Graze's desired state, Grazing = 1; change
    // the two together.
    CPropertyContainer& fed = feeder.CreateChild(AIKey("Effects")).CreateChild(AIKey("Grazing"));
    fed.SetString(AIKey("KeyString"), "Grazing");
    fed.SetString(AIKey("DataType"), "bool");
    fed.SetInt(AIKey("DefaultValue"), 1);
    feeder.CreateChild(AIKey("Preconditions"));

    CPropertyContainer& communication = root.CreateChild(AIKey("TeamCommunication"));
    CPropertyContainer& call = communication.CreateChild(AIKey("HerdCall"));
    call.SetString(AIKey("_factory_key"), "CAITeamCommunicationEntry");
    call.SetString(AIKey("EntryID"), "HerdCall");
    call.SetString(AIKey("SoundResource"), "herd_call");
    call.SetString(AIKey("AnimationResource"), "call");
    call.SetFloat(AIKey("TeamCooldown"), 5.0f);
    call.SetFloat(AIKey("MinResponseRange"), 3.0f);
    return root;
}

struct SSampleSoundEvent
{
    // Serves as the event's key and as the stem of its sound ids, so a rename changes both sound
    // files.
    const char* name;
    float globalCooldown;
    float individualCooldown;
    int type;
};
// Six rows with two variants give 12 sounds in the event tree and, over three groups, 36 entries
// in the map. A row added here reaches both.
constexpr SSampleSoundEvent kSampleSoundEvents[] = {
    {"ENGAGE_ENEMY", 4.0f, 8.0f, 0}, {"NO_ENGAGE_AO_FAR", 6.0f, 10.0f, 0}, {"ENEMY_DOWN", 3.0f, 6.0f, 1},
    {"HIT_ENEMY", 2.0f, 4.0f, 0},    {"ALLIED_DEAD", 5.0f, 5.0f, 0},       {"HIT_BY_BULLET", 1.0f, 2.0f, 0},
};

// Two variants per call: "<name>_1" and "<name>_2", the first twice as likely.
CPropertyContainer MakeSoundEventsRoot()
{
    CPropertyContainer root;
    CPropertyContainer& events = root.CreateChild(AIKey("Events"));
    for (const SSampleSoundEvent& sample : kSampleSoundEvents)
    {
        CPropertyContainer& event = events.CreateChild(AIKey(sample.name));
        event.SetFloat(AIKey("GlobalCooldown"), sample.globalCooldown);
        event.SetFloat(AIKey("IndividualCooldown"), sample.individualCooldown);
        // Comparing through std::string tests the text; two const char pointers would compare
        // addresses.
        if (std::string(sample.name) == "ENGAGE_ENEMY")
            event.SetString(AIKey("AISmartObjectAction"), "UseFeeder");
        CPropertyContainer& sounds = event.CreateChild(AIKey("Sounds"));
        for (int variant = 1; variant <= 2; ++variant)
        {
            // For ENGAGE_ENEMY the ids are ENGAGE_ENEMY_1 and ENGAGE_ENEMY_2.
            // MakeSoundEventMapRoot builds them by the same expression, and the two must agree for
            // a mapping to match its event's sound.
            const std::string id = std::string(sample.name) + "_" + std::to_string(variant);
            CPropertyContainer& sound = sounds.CreateChild(AIKey(id.c_str()));
            sound.SetString(AIKey("SoundId"), id.c_str());
            sound.SetFloat(AIKey("Probability"), variant == 1 ? 2.0f : 1.0f);
            sound.SetInt(AIKey("Type"), sample.type);
        }
    }
    return root;
}

// One group per faction, each naming its own sound for every variant.
CPropertyContainer MakeSoundEventMapRoot()
{
    CPropertyContainer root;
    CPropertyContainer& groups = root.CreateChild(AIKey("Groups"));
    for (const char* group : {"Predators", "Prey", "NPCFaction"})
    {
        CPropertyContainer& entry = groups.CreateChild(AIKey(group));
        entry.SetString(AIKey("GroupName"), group);
        CPropertyContainer& sounds = entry.CreateChild(AIKey("Sounds"));
        for (const SSampleSoundEvent& sample : kSampleSoundEvents)
        {
            // Same variant range as in MakeSoundEventsRoot; a third variant added on one side
            // would have no counterpart on the other.
            for (int variant = 1; variant <= 2; ++variant)
            {
                const std::string id = std::string(sample.name) + "_" + std::to_string(variant);
                CPropertyContainer& sound = sounds.CreateChild(AIKey(id.c_str()));
                sound.SetString(AIKey("SoundId"), id.c_str());
                sound.SetInt(AIKey("Stream"), 0);
                // The group becomes a path prefix: Prey and HIT_ENEMY_2 give Prey/HIT_ENEMY_2,
                // while SoundId stays the same across the groups.
                sound.SetString(AIKey("Sound"), (std::string(group) + "/" + id).c_str());
            }
        }
    }
    return root;
}

// Returns true once the tree is saved. On failure it puts the full path in error and returns
// false; on success error is left untouched.
bool WriteBinary(const std::filesystem::path& path, const CPropertyContainer& root, std::string& error)
{
    std::error_code code;
    // The error_code overload reports a failure without throwing, and the code is not examined: a
    // folder that cannot be made shows up as a failed save below.
    std::filesystem::create_directories(path.parent_path(), code);
    if (NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CAIFile::WriteBinaryContainer(stream, root);
        }))
        return true;
    error = "cannot write " + path.string();
    return false;
}
} // namespace

namespace NSampleData
{
// The && chain stops at the first file that cannot be written, so error names that one, the later
// files are not attempted and the earlier ones stay on disk.
bool WriteSampleAISettings(const std::string& dataFolder, std::string& error)
{
    const std::filesystem::path folder(dataFolder);
    // An empty parameters file: the binary form of nothing.
    return WriteBinary(folder / kAISystemFile, MakeAISystemRoot(), error) &&
           WriteBinary(folder / kAIParamsFile, CPropertyContainer(), error) &&
           WriteBinary(folder / kAISoundEventsFile, MakeSoundEventsRoot(), error) &&
           WriteBinary(folder / kAISoundEventMapFile, MakeSoundEventMapRoot(), error);
}

namespace
{
using CNamedAIContainer = CPropertyContainerIdString;
using SAgentComponent = std::tuple<const char*, const char*, int32_t>;

CNamedAIContainer::KeyType TeamKey(const char* name) { return CNamedAIContainer::MakeKey(name); }

// One agent type of the team: its body data, then its senses, goals (with
// their priorities), actions and steering in the order given.
void AddAgentType(CNamedAIContainer& team, const char* type, const char* name, float health, int32_t typeIndex,
                  std::span<const SAgentComponent> components, const char* effectsFile = nullptr)
{
    // The custom data and the components become siblings under the agent's node, keyed by name.
    // Component names therefore have to differ within an agent, as the sense go_to_leader_sense
    // and the action go_to_leader do.
    CNamedAIContainer& agent = team.CreateChild(TeamKey(type));
    CNamedAIContainer& custom = agent.CreateChild(TeamKey("CustomAgentData"));
    custom.SetInt(TeamKey("AgentTypeIndex"), typeIndex);
    custom.SetString(TeamKey("Name"), name);
    custom.SetFloat(TeamKey("Health"), health);
    custom.SetFloat(TeamKey("Armor_BulletDmg"), 0.1f);
    custom.SetFloat(TeamKey("Armor_ImpactDmg"), 0.2f);
    // With no effects file the entry is left out altogether and not written as an empty string;
    // the pheasant is such a case.
    if (effectsFile)
        custom.SetString(TeamKey("effect_filename"), effectsFile);
    for (const auto& [component, factoryKey, priority] : components)
    {
        CNamedAIContainer& entry = agent.CreateChild(TeamKey(component));
        entry.SetString(TeamKey("_factory_key"), factoryKey);
        // A negative priority means none: not_angry gets _priority 30, hunger with -1 gets no such
        // entry, and 0 would still be written.
        if (priority >= 0)
            entry.SetInt(TeamKey("_priority"), priority);
    }
}
} // namespace

// Puts both agent types under one team node and returns the tree's binary form. An empty string
// means that writing failed; no error text comes with it.
std::string SampleAnimalTeamFile()
{
    CNamedAIContainer root;
    CNamedAIContainer& team = root.CreateChild(TeamKey("team"));
    // Senses first, in the order the AI start-up registers their prototypes;
    // then the eleven goals with their priorities (a threat outranks
    // attentiveness, which outranks the herd and the everyday needs), then the
    // twelve actions and the steering.
    const SAgentComponent deer[] = {
        {"hunger", "CHungerSense", -1},
        {"corpse", "CCorpseSense", -1},
        {"threatened", "CThreatenedSense", -1},
        {"tired", "CTiredSense", -1},
        {"go_to_leader_sense", "CGoToLeaderSense", -1},
        {"spline_sense", "CSplineSense", -1},
        {"respond_to_call", "CRespondToCallSense", -1},
        {"not_angry", "CGoal_AnimalNotAngry", 30},
        {"avoid_predator", "CGoal_AnimalAvoidPredator", 25},
        {"not_threatened", "CGoal_AnimalNotThreatened", 20},
        {"not_suspicious", "CGoal_AnimalNotSuspicious", 10},
        {"not_nervous", "CGoal_AnimalNotNervous", 9},
        // A call (the player's answered, or the scenario's asked for) stops
        // the walk along a scenario path a moment.
        {"call", "CGoal_AnimalCall", 8},
        {"follow_spline", "CGoal_AnimalFollowSpline", 7},
        {"dont_go_to_leader", "CGoal_AnimalDontGoToLeader", 6},
        {"not_tired", "CGoal_AnimalNotTired", 5},
        {"not_hungry", "CGoal_AnimalNotHungry", 4},
        {"stroll_around", "CGoal_AnimalStrollAround", 1},
        {"eat", "CAction_AnimalEat", -1},
        {"eat_corpse", "CAction_AnimalEatCorpse", -1},
        {"stroll", "CAction_AnimalStrollAround", -1},
        {"nervous", "CAction_AnimalNervous", -1},
        {"flee_predator", "CAction_AnimalAvoidPredator", -1},
        {"sleep", "CAction_AnimalSleep", -1},
        {"watch_listen", "CAction_AnimalWatchListen", -1},
        {"avoid", "CAction_AnimalAvoid", -1},
        {"go_to_leader", "CAction_AnimalGoToLeader", -1},
        {"walk_spline", "CAction_AnimalFollowSpline", -1},
        {"animal_call", "CAction_AnimalCall", -1},
        {"angry", "CAction_AnimalAngry", -1},
        {"steering", "CAIAnimalSteering", -1}};
    AddAgentType(team, "deer", "Deer", 100.0f, 1, deer, NSampleData::kDeerModelEffectsFile);
    // The ground bird walks about with its flock, watches, and gets away
    // from what threatens it.
    const SAgentComponent pheasant[] = {
        {"threatened", "CThreatenedSense", -1},
        {"go_to_leader_sense", "CGoToLeaderSense", -1},
        {"not_threatened", "CGoal_AnimalNotThreatened", 20},
        {"not_suspicious", "CGoal_AnimalNotSuspicious", 10},
        {"not_nervous", "CGoal_AnimalNotNervous", 9},
        {"dont_go_to_leader", "CGoal_AnimalDontGoToLeader", 6},
        {"stroll_around", "CGoal_AnimalStrollAround", 1},
        {"stroll", "CAction_AnimalStrollAround", -1},
        {"nervous", "CAction_AnimalNervous", -1},
        {"watch_listen", "CAction_AnimalWatchListen", -1},
        {"avoid", "CAction_AnimalAvoid", -1},
        {"go_to_leader", "CAction_AnimalGoToLeader", -1},
        {"steering", "CAIAnimalSteering", -1}};
    AddAgentType(team, "pheasant", "Pheasant", 20.0f, 2, pheasant);
    // The stream writes straight into the string's storage, 65536 bytes, so the string must not be
    // resized or moved while out is in use, and the whole file has to fit.
    std::string bytes(1 << 16, '\0');
    NLibrary::CRamStream out(bytes.data(), bytes.size(), kAnimalTeamFile);
    if (!TPropertyFile<CNamedAIContainer, NullPropertyExtender<CNamedAIContainer>>::WriteBinaryContainer(
            out, root))
        return {};
    // Drops the unused zero bytes: the stream position after writing is the file's length.
    bytes.resize(static_cast<size_t>(out.Tell()));
    return bytes;
}
} // namespace NSampleData
