/*
 * Sets up and serves what the game's characters share: a table of controllers, the player, hit
 * zone multipliers, ragdolls and per-animal damage tables. InitializeSystem comes first, since it
 * registers the animation classes, interns the organ and group names and stores the file names
 * that the later loaders open. Most loaders come in pairs, a Load method that opens the file and a
 * Read method that fills the members from the parsed container. Order matters between them: the
 * organ ids from the internals list become the columns of the damage tables and the organ names of
 * the ragdoll pool, and the pool takes its owner and collision group from the player. At run time
 * the getters answer from these tables, while AssignController picks a controller by hashed class
 * name.
 */
#include "Game/Character/CharacterManager.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/Ragdoll.h"
#include "Game/Animation/RagdollDescription.h"
#include "Game/Animation/RagdollInstance.h"
#include "Game/Character/AnimalControllers.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterComponent.h"
#include "Game/Character/CharacterController.h"
#include "Game/Character/CharacterExpression.h"
#include "Game/Character/CharacterStateTypes.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Character/Conditions/AnimationConditions.h"
#include "Game/Character/States/AnimationStateTypes.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PhysicsSystem.h"

#include <algorithm>
#include <string>

// The initialisers run in the order the members are declared, so m_update already exists when the
// pre-physics callback object is given a reference to it.
CCharacterManager::CCharacterManager()
    : m_update(std::make_shared<NCharacterSystem::CCharacterUpdateGameObject>(*this)),
      m_prePhysics(
          std::make_unique<NCharacterSystem::CCharacterManagerPrePhysicsUpdateCallbackObject>(*m_update)),
      m_expressions(std::make_unique<CCharacterExpressionCentral>())
{
    // The update object can't get a shared pointer to itself while it is being constructed; one
    // exists only after make_shared has returned, so it is handed over here.
    m_update->SetSelfPointer(m_update);
    CreateControllers();
}

// Makes one controller of each class and files it under the hash of its class name, the same hash
// that FindControllerByName computes. A new controller class needs an entry here, and one in
// LoadControllerSettings if it has settings of its own.
void CCharacterManager::CreateControllers()
{
    using namespace NCharacterSystem;
    const std::pair<const char*, std::shared_ptr<CCharacterController>> created[] = {
        {"CFPSController", std::make_shared<CFPSController>()},
        {"CAnimalController", std::make_shared<CAnimalController>()},
        {"CLandBirdController", std::make_shared<CLandBirdController>()},
        {"CFloatingAnimalController", std::make_shared<CFloatingAnimalController>()},
        {"CTrophyController", std::make_shared<CTrophyController>()}};
    for (const auto& [name, controller] : created)
        m_controllers.push_back({MakeKeyFromString(name), controller});
    // FindController does a binary search with the same unsigned comparison, so the table has to
    // be sorted before the first lookup and after any later insertion.
    std::stable_sort(m_controllers.begin(), m_controllers.end(),
                     [](const SControllerEntry& a, const SControllerEntry& b) { return a.key < b.key; });
}

// Only the entry filed under the key: an unregistered key selects nothing
// rather than its neighbour.
std::shared_ptr<NCharacterSystem::CCharacterController> CCharacterManager::FindController(uint32_t key) const
{
    const auto found =
        std::lower_bound(m_controllers.begin(), m_controllers.end(), key,
                         [](const SControllerEntry& entry, uint32_t k) { return entry.key < k; });
    // lower_bound stops at the first key that is not smaller than the one sought. With keys 10, 20
    // and 30, a search for 15 stops at 20 and the comparison turns that into null; a search for 40
    // stops at the end, which must be tested before it is dereferenced.
    if (found == m_controllers.end() || found->key != key)
        return nullptr;
    return found->controller;
}

std::shared_ptr<NCharacterSystem::CCharacterController>
CCharacterManager::FindControllerByName(const std::string& name) const
{
    return FindController(MakeKeyFromString(name));
}

// Pairs the short section names of the settings with the class names of the controller table. A
// section that is absent or not an object is skipped, and its controller's Load is not called.
void CCharacterManager::LoadControllerSettings(const CPropertyContainer& section)
{
    static constexpr std::pair<const char*, const char*> kSections[] = {
        {"FPS", "CFPSController"},
        {"Animal", "CAnimalController"},
        {"LandBird", "CLandBirdController"},
        {"FloatingAnimal", "CFloatingAnimalController"},
        {"Trophy", "CTrophyController"}};
    for (const auto& [child, className] : kSections)
    {
        const uint32_t key = MakeKeyFromString(child);
        if (section.GetEntryKind(key) != CPropertyContainer::kEntryChild)
            continue;
        if (const auto controller = FindControllerByName(className))
            controller->Load(section.GetChild(key));
    }
}

void CCharacterManager::SetPlayerControllerCamera(const CPropertyContainer& section)
{
    int32_t camera = 0;
    const auto controller = FindControllerByName("CFPSController");
    // The camera is passed on only when the key was read, so a missing "FPS" entry does not set
    // camera 0.
    if (controller && section.GetInt(MakeKeyFromString("FPS"), camera))
        controller->SetCameraId(camera);
}

// Works out a key first and looks it up last. Every case that finds no key leaves it at 0, which
// FindController answers with null: no body, a body of another class, no component, or a player
// mode other than 0 and 1.
std::shared_ptr<NCharacterSystem::CCharacterController>
CCharacterManager::ChooseController(NCharacterSystem::CCharacterBase& character) const
{
    const CGameCharacter* body = character.GetGameCharacter();
    const NCharacterSystem::ICharacterComponent* component = body ? body->GetComponent() : nullptr;
    // The component maps the name of the current state to a controller key, so the same character
    // can get another controller when its state changes.
    const auto stateKey = [&]() {
        return component ? component->GetControllerForState(character.GetCurrentStateName()) : 0u;
    };
    uint32_t key = 0;
    if (body && body->IsKindOf(CCharacter::StaticClassId()))
    {
        // Only the player's own body follows the player's controller mode. Any other human counts
        // as mode 0 and is therefore chosen by its state, as animals are.
        const int32_t mode =
            m_player && m_player->GetGameCharacter() == body ? m_player->GetControllerMode() : 0;
        if (mode == 0)
            key = stateKey();
        else if (mode == 1)
            key = MakeKeyFromString("CTrophyController");
    }
    else if (body && body->IsKindOf(CAnimalCharacter::StaticClassId()))
        key = stateKey();
    return FindController(key);
}

// The choice depends on the character's state and the player's mode, so this has to run again
// after either changes for the controller to follow. The lock is tested before choosing, which
// spares a locked character the lookup.
void CCharacterManager::AssignController(NCharacterSystem::CCharacterBase& character) const
{
    const std::shared_ptr<NCharacterSystem::CCharacterController> current = character.GetController().lock();
    if (current && current->IsLocked())
        return;
    const std::shared_ptr<NCharacterSystem::CCharacterController> chosen = ChooseController(character);
    // A null choice is also passed on: it replaces an unlocked controller, and it is set again
    // when there was none. Only an unchanged controller skips the call.
    if (!current || chosen != current)
        character.SetController(chosen);
}

// The physics system holds a plain pointer to the callback object. It is removed here in the body
// because m_prePhysics is destroyed right after the body ends, and a later simulation step would
// otherwise call a dead object.
CCharacterManager::~CCharacterManager()
{
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (m_prePhysicsRegistered && physics)
        physics->RemovePreSimulationCallback(m_prePhysics.get());
    UnregisterAnimationStates();
    UnregisterAnimationConditions();
    NCharacterSystem::UnregisterCharacterStateTypes();
}

// Types are registered before the base class initialises, and the three lists are loaded even
// without settings, their results being ignored. Returning false for missing settings or a missing
// player definition key ends the set-up early: the expressions are then not loaded and the
// pre-physics callback is not added.
bool CCharacterManager::InitializeSystem(const CPropertyContainer* settings)
{
    RegisterAnimationStates();
    RegisterAnimationConditions();
    CCharacterManagerBase::InitializeSystem(settings);
    LoadInternalsList();
    LoadRagdollGroupsList();
    LoadSyncResources();
    if (!settings)
        return false;
    static constexpr const char* kMachineKeys[] = {"base_state_machine", "upperbody_state_machine",
                                                   "right_arm_state_machine", "left_arm_state_machine"};
    // The order of kMachineKeys fixes the meaning of the indices in m_stateMachines, 0 for base up
    // to 3 for left arm. Both must change together.
    for (size_t i = 0; i < m_stateMachines.size(); ++i)
        settings->GetString(MakeKeyFromString(kMachineKeys[i]), m_stateMachines[i]);
    if (!settings->GetString(MakeKeyFromString("player_definition_file"), m_playerDefinitionFile))
        return false;
    settings->GetString(MakeKeyFromString("accuracy_defaults_file"), m_accuracyDefaultsFile);
    settings->GetString(MakeKeyFromString("ragdoll_description_file"), m_ragdollDescriptionFile);
    settings->GetString(MakeKeyFromString("character_expressions_file"), m_expressionsFile);
    m_expressions->Load(m_expressionsFile);
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    // The flag keeps a second initialisation from adding the callback twice, and tells the
    // destructor whether there is one to remove.
    if (physics && !m_prePhysicsRegistered)
    {
        physics->AddPreSimulationCallback(m_prePhysics.get());
        m_prePhysicsRegistered = true;
    }
    return true;
}

void CCharacterManager::RegisterAnimationStates() { NAnimationSystem::RegisterAnimationStateTypes(); }

void CCharacterManager::UnregisterAnimationStates() { NAnimationSystem::UnregisterAnimationStateTypes(); }

void CCharacterManager::RegisterAnimationConditions() { NAnimationSystem::RegisterAnimationConditionTypes(); }

void CCharacterManager::UnregisterAnimationConditions()
{
    NAnimationSystem::UnregisterAnimationConditionTypes();
}

void CCharacterManager::TeleportPlayer(const CMatrix4f& transform, int32_t flag,
                                       const NAnimationSystem::StateIdString* state)
{
    if (!m_player)
        return;
    m_player->Teleport(transform, flag, state ? state->c_str() : kDefaultStandState);
}

namespace
{
using CCharacterFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t CharacterKey(const char* name) { return MakeKeyFromString(name); }

// A file that does not open leaves root empty.
bool LoadCharacterFile(const std::string& name, CPropertyContainer& root)
{
    // Without a path manager the name is used as the path unchanged.
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(name) : name;
    CCharacterFile file;
    return file.Load(path, root, 2);
}

// Entries prefix1, prefix2, ... of the list, up to the first gap or the
// first entry that is not an object; each "name" interned.
template <class TId> int32_t InternNumberedNames(const CPropertyContainer& list, const char* prefix)
{
    // Counts from 1 and returns the number of entries read. With entries 1, 2 and 4 the result is
    // 2, and entry 4 is not reached. A repeated name is counted each time.
    int32_t interned = 0;
    for (int32_t n = 1;; ++n)
    {
        const uint32_t key = MakeKeyFromString(prefix + std::to_string(n));
        if (list.GetEntryKind(key) != CPropertyContainer::kEntryChild)
            return interned;
        std::string name;
        list.GetChild(key).GetString(CharacterKey("name"), name);
        // Constructing the id is what puts the name in the symbol table; its value is not needed
        // here.
        const TId id(name);
        (void)id;
        ++interned;
    }
}

// The rate per second of a fade time; a time of 0 or below stays as read.
void ReadFadeRate(const CPropertyContainer& node, const char* key, float& rate)
{
    float time = 0.0f;
    if (!node.GetFloat(CharacterKey(key), time))
        return;
    // A time of 0.25 seconds becomes a rate of 4 per second. The test also keeps a time of 0 from
    // being divided by.
    rate = time > 0.0f ? 1.0f / time : time;
}

// Turns four components from 0 to 1 into bytes, in the order x, y, z, w. A missing key leaves the
// colour as it was.
void ReadColour(const CPropertyContainer& node, const char* key, std::array<uint8_t, 4>& colour)
{
    CVector4f value;
    if (!node.GetVec4(CharacterKey(key), value))
        return;
    const float parts[4] = {value.x, value.y, value.z, value.w};
    // The clamp comes before the cast because converting a float outside the byte's range is
    // undefined. The cast cuts off the fraction: 0.5 gives 127.5 and is stored as 127, while 1.7
    // is clamped and stored as 255.
    for (size_t i = 0; i < colour.size(); ++i)
        colour[i] = static_cast<uint8_t>(std::clamp(parts[i], 0.0f, 1.0f) * 255.0f);
}

// Reads the damage keys over record; the per-second damage of a zero
// duration is 0, not a division by zero.
void ReadDamage(const CPropertyContainer& node, CCharacterManager::SDamageRecord& record, const char* where)
{
    float dotDamage = 0.0f;
    node.GetFloat(CharacterKey("penetration_threshold"), record.penetrationThreshold);
    node.GetFloat(CharacterKey("dot_time"), record.dotDuration);
    const bool hasDot = node.GetFloat(CharacterKey("dot_damage"), dotDamage);
    node.GetFloat(CharacterKey("multiplier"), record.multiplier);
    node.GetInt(CharacterKey("confirmed_kill_image_id"), record.confirmedKillImageId);
    // The file gives the total damage and its duration, while the record keeps a rate:
    // "dot_damage" 20 over "dot_time" 4 is stored as 5 per second.
    if (record.dotDuration != 0.0f)
        record.dotPerSecond = dotDamage / record.dotDuration;
    else
    {
        record.dotPerSecond = 0.0f;
        if (hasDot && dotDamage != 0.0f)
            DebugPrintf("CCharacterManager: \"dot_damage\" without \"dot_time\" in %s, no damage over time\n",
                        where);
    }
}
} // namespace

// Copies the hit indication fade rate into a human character before the base class takes it in.
// The class test is what makes the static_cast valid; animals and null go straight to the base.
// ReadPlayerDefinition changes only the manager's value, so characters are best added after it.
void CCharacterManager::AddCharacter(NCharacterSystem::CCharacterBase* character)
{
    CGameCharacter* game = character ? character->GetGameCharacter() : nullptr;
    if (game && game->IsKindOf(CCharacter::StaticClassId()))
        static_cast<CCharacter*>(game)->SetHitIndicationFadeRate(m_hitIndicationFadeRate);
    CCharacterManagerBase::AddCharacter(character);
}

void CCharacterManager::SetPlayerActive(bool disabled, bool flag)
{
    if (!m_player)
        return;
    m_player->SetEnabled(disabled);
    if (disabled != flag)
        return;
    CGameCharacter* character = m_player->GetGameCharacter();
    if (!character)
        return;
    // The physics instance is optional; without one the character still gets the kinematic flag.
    if (CPfxCharacterInstance* proxy = character->GetPhysicsInstance())
        proxy->SetNoCollision(flag);
    character->SetKinematic(flag);
}

CVector3f CCharacterManager::GetPlayerPosition() const
{
    // The shared pointer keeps the game object alive while its transform is read.
    const std::shared_ptr<CGameObject> character = m_player ? m_player->GetCharacter() : nullptr;
    CMatrix4f transform;
    if (!character || !character->GetTransform(transform))
        return CVector3f(0.0f, 0.0f, 0.0f);
    return transform.GetTranslation();
}

// No square root is taken, so a range of 10 has to be compared as 100. Without a player the result
// is 0, which a range test reads as right beside the player, not as far away.
float CCharacterManager::DistanceSquaredToPlayer(const CVector3f& point) const
{
    if (!m_player)
        return 0.0f;
    const CVector3f d = point - GetPlayerPosition();
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

void CCharacterManager::UpdatePlayerProxy()
{
    if (m_player)
        m_player->Update();
}

bool CCharacterManager::LoadSyncResources()
{
    CPropertyContainer root;
    if (!LoadCharacterFile("settings\\sync_load.bin", root))
        return false;
    const auto [skeletons, machines] = ReadSyncResources(root);
    DebugPrintf("CCharacterManager: preloaded %d skeletons, %d state machines\n", skeletons, machines);
    return true;
}

// Both lists are numbered from 0, unlike the interned lists, and end at the first number without a
// string. The counts are names read, not resources loaded: a name still counts when its resource
// fails to load or there is no animation manager.
std::pair<int32_t, int32_t> CCharacterManager::ReadSyncResources(const CPropertyContainer& root)
{
    NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
    const auto preload = [&](const char* object, const char* format, bool skeleton) {
        const CPropertyContainer& list = root.GetChild(CharacterKey(object));
        int32_t count = 0;
        for (int32_t i = 0;; ++i)
        {
            std::string name;
            if (!list.GetString(MakeKeyFromString(format + std::to_string(i)), name))
                return count;
            ++count;
            if (!animations)
                continue;
            // A pointer to const void lets skeletons and state machines share one vector; each
            // shared pointer still destroys its object as the right type.
            std::shared_ptr<const void> loaded;
            if (skeleton)
                loaded = animations->GetSkeleton(name);
            else
                loaded = animations->GetStateMachine(name);
            // Holding a reference in m_preloaded keeps the resource alive for as long as the
            // manager lives.
            if (loaded)
                m_preloaded.push_back(std::move(loaded));
        }
    };
    const int32_t skeletons = preload("skeletons", "skeleton", true);
    return {skeletons, preload("state_machines", "afsm", false)};
}

bool CCharacterManager::LoadInternalsList()
{
    CPropertyContainer root;
    if (!LoadCharacterFile("settings\\internals_list.bin", root))
        return false;
    ReadInternalsList(root);
    return true;
}

// The order of this file decides the organ ids, which later serve as column numbers in
// ReadAnimalTypes and as positions in the pool's organ names. It therefore has to be read before
// both.
int32_t CCharacterManager::ReadInternalsList(const CPropertyContainer& root)
{
    return InternNumberedNames<InternalIdString>(root.GetChild(CharacterKey("internals")), "internal_id_");
}

bool CCharacterManager::LoadRagdollGroupsList()
{
    CPropertyContainer root;
    if (!LoadCharacterFile("settings\\ragdoll_groups_list.bin", root))
        return false;
    ReadRagdollGroupsList(root);
    return true;
}

int32_t CCharacterManager::ReadRagdollGroupsList(const CPropertyContainer& root)
{
    return InternNumberedNames<NAnimationSystem::RagdollRBGroupIdString>(
        root.GetChild(CharacterKey("ragdoll_groups")), "group_id_");
}

// Needs the file name that InitializeSystem stored and returns false while it is empty. The log
// line prints camera -1 when no first-person controller is found.
bool CCharacterManager::LoadPlayerDefinition()
{
    CPropertyContainer root;
    if (m_playerDefinitionFile.empty() || !LoadCharacterFile(m_playerDefinitionFile, root))
        return false;
    ReadPlayerDefinition(root);
    const auto fps = FindControllerByName("CFPSController");
    DebugPrintf(
        "CCharacterManager: player definition \"%s\" read, %zu hit zones, %zu controllers, first-person "
        "camera %d\n",
        m_playerDefinitionFile.c_str(), m_hitZones.size(), m_controllers.size(),
        fps ? fps->GetCameraId() : -1);
    return true;
}

void CCharacterManager::ReadPlayerDefinition(const CPropertyContainer& root)
{
    // An existing player is kept, so reading the definition again updates it instead of replacing
    // it. For a new one m_player is the owner and the global instance only a plain pointer.
    if (!m_player)
    {
        m_player = std::make_shared<CPlayer>();
        CPlayer::SetInstance(m_player.get());
    }
    const CPropertyContainer& player = root.GetChild(CharacterKey("player"));
    static constexpr const char* kZones[] = {"Head", "Torso", "LeftArm", "RightArm", "LeftLeg", "RightLeg"};
    m_hitZones.clear();
    for (const char* zone : kZones)
    {
        // Keys are built from the zone name, such as "Head_DmgMulti", and a zone without one gets
        // 1. The map is filed by ragdoll group id, the same id GetHitZoneMultiplier derives from a
        // zone name.
        float multiplier = 1.0f;
        player.GetFloat(MakeKeyFromString(std::string(zone) + "_DmgMulti"), multiplier);
        m_hitZones[NAnimationSystem::RagdollRBGroupIdString(zone).GetId()] = multiplier;
    }
    const CPropertyContainer& indicators = root.GetChild(CharacterKey("target_indicators"));
    ReadColour(indicators, "target_outline_color", m_outlineColour);
    ReadColour(indicators, "target_hit_color", m_hitColour);
    ReadFadeRate(indicators, "target_outline_fade_out_time", m_outlineFadeOutRate);
    ReadFadeRate(indicators, "target_outline_fade_in_time", m_outlineFadeInRate);
    // Has to follow both reads above, as it stores the sum of the two rates. With a fade-out time
    // of 0.5 and a fade-in time of 0.25 the rates are 2 and 4, and 6 is stored; taking the
    // fade-out rate off again leaves a net rise of 4.
    m_outlineFadeInRate += m_outlineFadeOutRate;
    // Read before the player loads its settings, because AddCharacter copies this rate: a
    // character added during that call already gets the new value.
    ReadFadeRate(indicators, "target_hit_indication_fade_time", m_hitIndicationFadeRate);
    // The player's own part: its character, start, controllers and cameras.
    m_player->LoadSettings(root, this);
}

float CCharacterManager::GetHitZoneMultiplier(const std::string& zone) const
{
    const auto found = m_hitZones.find(NAnimationSystem::RagdollRBGroupIdString(zone).GetId());
    return found == m_hitZones.end() ? 1.0f : found->second;
}

// Steps 1, 2 and 4 are here and step 3 is in ReadRagdollPool. The player should be loaded first,
// since the pool's owner and collision group come from its character; without one they stay null
// and 0. Buoyancy settings are cleared only after ReadRagdollPool has passed their keys to
// LoadRagdolls.
bool CCharacterManager::LoadRagdollPool()
{
    NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
    if (m_ragdollDescriptionFile.empty() || !animations)
        return false;
    // 1.
    animations->LoadRagdollDescription(m_ragdollDescriptionFile);
    // 2. The pool's bodies start in the player's group until a character takes them.
    CPropertyContainer root;
    if (!LoadCharacterFile(m_ragdollDescriptionFile, root))
        return false;
    void* owner = nullptr;
    int32_t group = 0;
    if (CGameCharacter* player = m_player ? m_player->GetGameCharacter() : nullptr)
    {
        owner = player->GetBase().GetGameObject();
        // The group is the upper 16 bits of the filter value: 0x00050002 gives 5.
        if (const CPfxCharacterInstance* proxy = player->GetPhysicsInstance())
            group = static_cast<int32_t>(proxy->GetCollisionFilterInfo() >> 16);
    }
    ReadRagdollPool(root.GetChild(CharacterKey("ragdoll")), owner, group);
    // 4.
    if (const auto& description = animations->GetRagdollPool().GetDescription())
        description->ClearBuoyancySettings();
    return true;
}

// Sizes the pool, names the organs, loads each listed ragdoll file and then builds the internal
// ragdolls. It can be called again, in which case the internal ragdolls are rebuilt from scratch.
void CCharacterManager::ReadRagdollPool(const CPropertyContainer& ragdoll, void* owner, int32_t group)
{
    NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
    if (!animations)
        return;
    NAnimationSystem::CRagdollPool& pool = animations->GetRagdollPool();
    int32_t capacity = 0;
    ragdoll.GetInt(CharacterKey("ragdoll_type_amount"), capacity);
    pool.Init(capacity);
    // Organ ids follow the internals list, loaded before the pool.
    std::vector<std::string> organNames;
    // Ids are walked from 0 without gaps, so a name's position in the vector is its organ id.
    if (const auto* organs = InternalIdString::GetTable())
        for (int32_t id = 0; id < organs->GetCount(); ++id)
            organNames.push_back(InternalIdString(id).GetText());
    pool.SetOrganNames(organNames);
    const CPropertyContainer& files = ragdoll.GetChild(CharacterKey("RagdollFiles"));
    for (auto at = files.FirstChild(); at != files.End(); at = files.NextChild(at))
    {
        const CPropertyContainer& entry = files.ChildAt(at);
        std::string file, buoyancy;
        int32_t reservation = 0, amount = 0;
        entry.GetString(CharacterKey("file"), file);
        entry.GetInt(CharacterKey("player_reservation"), reservation);
        entry.GetInt(CharacterKey("amount"), amount);
        // Key 0 stands for an entry that names no buoyancy setting.
        const uint32_t buoyancyKey =
            entry.GetString(CharacterKey("boyancy_setting"), buoyancy) ? MakeKeyFromString(buoyancy) : 0u;
        // The hash of the file name identifies the ragdoll type, so the reservation below refers
        // to the instances that LoadRagdolls has just been asked to make under the same key.
        const uint32_t typeKey = MakeKeyFromString(file);
        animations->LoadRagdolls(file, amount, typeKey, owner, group, buoyancyKey);
        if (reservation != 0)
            pool.ReserveInstances(typeKey, reservation);
    }
    // 3. Ragdolls of their own for the internal organs.
    m_internalRagdolls.clear();
    const CPropertyContainer& internals = ragdoll.GetChild(CharacterKey("InternalRagdollFiles"));
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    for (auto at = internals.FirstChild(); at != internals.End(); at = internals.NextChild(at))
    {
        const CPropertyContainer& entry = internals.ChildAt(at);
        std::string file, groupName;
        entry.GetString(CharacterKey("file"), file);
        entry.GetString(CharacterKey("ragdoll_group"), groupName);
        const std::shared_ptr<NAnimationSystem::IRagdoll> resource = animations->GetRagdoll(file);
        // An entry is dropped when its ragdoll or the setup is missing, or when there is no
        // physics system to build the instance in. The list can therefore be shorter than the
        // file's.
        if (!resource || !resource->GetSetup() || !physics)
            continue;
        auto instance = std::make_shared<NAnimationSystem::CRagdollInstanceImpl>(resource, *physics);
        instance->Init(owner, group, MakeKeyFromString(file));
        instance->AssignOrganIds(organNames);
        auto record = std::make_shared<SInternalRagdoll>();
        record->instance = std::move(instance);
        record->fileKey = MakeKeyFromString(file);
        record->groupKey = MakeKeyFromString(groupName);
        m_internalRagdolls.push_back(std::move(record));
    }
}

bool CCharacterManager::LoadAnimalTypes()
{
    CPropertyContainer root;
    if (!LoadCharacterFile("settings\\animal_types.bin", root))
        return false;
    ReadAnimalTypes(root);
    return true;
}

// Fills two flat tables with one row per animal type, one with a column per organ id and one with
// 64 columns for ragdoll parts. The internals list must be loaded first because it sets the number
// of organ columns. All tables are reset here, so pointers handed out earlier by the damage
// getters become invalid.
void CCharacterManager::ReadAnimalTypes(const CPropertyContainer& root)
{
    const AnimalTypeId typeHold;
    // Id 0 is not an animal type, so it gets no row and row numbers are ids minus 1: a table of 12
    // ids gives 11 rows, and id 3 is in row 2.
    const int32_t typeCount = AnimalTypeId::GetTable() ? AnimalTypeId::GetTable()->GetCount() - 1 : 0;
    const size_t rows = static_cast<size_t>(std::max(typeCount, 0));
    const auto* internals = InternalIdString::GetTable();
    m_internalColumns = internals ? static_cast<size_t>(internals->GetCount()) : 0;
    m_internalDamage.assign(rows * m_internalColumns, SDamageRecord{});
    m_ragdollPartDamage.assign(rows * kRagdollPartColumns, SDamageRecord{});
    m_bodyPartTexts.assign(rows, {});

    const CPropertyContainer& types = root.GetChild(CharacterKey("animal_types"));
    for (size_t row = 0; row < rows; ++row)
    {
        const std::string& typeName = AnimalTypeId(static_cast<int32_t>(row + 1)).GetText();
        const uint32_t typeKey = MakeKeyFromString(typeName);
        // The loop follows the registered types, not the file. A type absent from the file keeps
        // default records and no texts, and a file entry for an unregistered type is not looked
        // at.
        if (types.GetEntryKind(typeKey) != CPropertyContainer::kEntryChild)
            continue;
        const CPropertyContainer& damage = types.GetChild(typeKey).GetChild(CharacterKey("damage_values"));

        const CPropertyContainer& parts = damage.GetChild(CharacterKey("ExternalRagdollPartID"));
        for (auto at = parts.FirstValue(); at != parts.End(); at = parts.NextValue(at))
        {
            std::string text;
            // Texts are filed under the hashed key from the file, which GetBodyPartTextId matches
            // by hashing the part name. Values that are not strings are skipped.
            if (parts.ValueAt(at).GetString(text))
                m_bodyPartTexts[row][CPropertyContainer::KeyAt(at)] = text;
        }

        // The animal-wide record, which the organs and ragdoll parts below fall back on. It has to
        // be complete, penetration loss included, before either loop copies from it.
        SDamageRecord base;
        ReadDamage(damage, base, typeName.c_str());
        damage.GetFloat(CharacterKey("penetration_loss_multiplier"), base.penetrationLossMultiplier);

        const CPropertyContainer& organs = damage.GetChild(CharacterKey("internals"));
        for (size_t column = 0; column < m_internalColumns; ++column)
        {
            SDamageRecord& cell = m_internalDamage[row * m_internalColumns + column];
            const uint32_t organKey =
                MakeKeyFromString(InternalIdString(static_cast<int32_t>(column)).GetText());
            // An organ without an entry of its own takes the whole animal-wide record.
            if (organs.GetEntryKind(organKey) != CPropertyContainer::kEntryChild)
            {
                cell = base;
                continue;
            }
            // An organ with an entry starts from the defaults, for example multiplier 1, and takes
            // only the penetration loss from the animal. This differs from the ragdoll parts
            // below, which start from the full animal-wide record.
            cell = SDamageRecord{};
            cell.penetrationLossMultiplier = base.penetrationLossMultiplier;
            ReadDamage(organs.GetChild(organKey), cell, typeName.c_str());
        }

        const CPropertyContainer& ragdollParts = damage.GetChild(CharacterKey("ragdoll_damage_parts"));
        size_t position = 0;
        for (auto at = ragdollParts.FirstChild(); at != ragdollParts.End(); at = ragdollParts.NextChild(at))
        {
            // Tested before the write: 64 entries fill positions 0 to 63 and the 65th ends the
            // loop. Without it the next write would land in the following animal's row, or past
            // the end of the table for the last one.
            if (position == kRagdollPartColumns)
            {
                DebugPrintf(
                    "CCharacterManager: more than %zu ragdoll damage parts for \"%s\", the rest skipped\n",
                    kRagdollPartColumns, typeName.c_str());
                break;
            }
            const CPropertyContainer& entry = ragdollParts.ChildAt(at);
            SDamageRecord& cell = m_ragdollPartDamage[row * kRagdollPartColumns + position++];
            cell = base;
            std::string name;
            // The hashed name is what FindRagdollPartDamage searches for, since a part's column is
            // only its position in the file.
            if (entry.GetString(CharacterKey("name"), name))
                cell.partKey = MakeKeyFromString(name);
            ReadDamage(entry, cell, typeName.c_str());
        }
    }
    DebugPrintf("CCharacterManager: damage tables for %zu animal types, %zu internals\n", rows,
                m_internalColumns);
}

std::shared_ptr<const CCharacterManager::SInternalRagdoll>
CCharacterManager::FindInternalRagdoll(uint32_t groupKey) const
{
    // When several ragdolls share a group, the first one in file order is returned.
    for (const auto& ragdoll : m_internalRagdolls)
        if (ragdoll->groupKey == groupKey)
            return ragdoll;
    return nullptr;
}

std::string CCharacterManager::GetBodyPartTextId(const std::string& partName, int32_t animalTypeId) const
{
    // The lower bound is tested first, so the cast to an unsigned type never sees a negative id.
    // Valid ids run from 1 up to and including the number of rows.
    if (animalTypeId < 1 || static_cast<size_t>(animalTypeId) > m_bodyPartTexts.size())
        return kDefaultBodyPartText;
    const auto& texts = m_bodyPartTexts[static_cast<size_t>(animalTypeId - 1)];
    const auto found = texts.find(MakeKeyFromString(partName));
    return found == texts.end() ? std::string(kDefaultBodyPartText) : found->second;
}

const CCharacterManager::SDamageRecord* CCharacterManager::GetInternalDamage(int32_t animalTypeId,
                                                                             int32_t internalId) const
{
    if (animalTypeId < 1 || internalId < 0 || static_cast<size_t>(internalId) >= m_internalColumns)
        return nullptr;
    // With 20 organ columns, type 3 and organ 5 are at (3 - 1) * 20 + 5 = 45. The organ id is
    // already known to be below the column count, so the size test on the cell is enough to reject
    // a type id that is too large.
    const size_t cell =
        static_cast<size_t>(animalTypeId - 1) * m_internalColumns + static_cast<size_t>(internalId);
    return cell < m_internalDamage.size() ? &m_internalDamage[cell] : nullptr;
}

// Copies the record out, so the result stays valid when the tables are read again; out is
// untouched when nothing is found. Columns without a named part hold key 0, so a search for 0
// matches the first of those.
bool CCharacterManager::FindRagdollPartDamage(int32_t animalTypeId, uint32_t partKey, SDamageRecord& out) const
{
    for (size_t position = 0; position < kRagdollPartColumns; ++position)
    {
        const SDamageRecord* part = GetRagdollPartDamage(animalTypeId, position);
        // Position is always within range here, so null can only mean an unknown animal type, and
        // the other columns need no look.
        if (!part)
            return false;
        if (part->partKey == partKey)
        {
            out = *part;
            return true;
        }
    }
    return false;
}

// Uses the same row layout as GetInternalDamage but with the fixed 64 columns: type 2, position 3
// is cell 67. A column the file did not fill still gives a default record, not null.
const CCharacterManager::SDamageRecord* CCharacterManager::GetRagdollPartDamage(int32_t animalTypeId,
                                                                                size_t position) const
{
    if (animalTypeId < 1 || position >= kRagdollPartColumns)
        return nullptr;
    const size_t cell = static_cast<size_t>(animalTypeId - 1) * kRagdollPartColumns + position;
    return cell < m_ragdollPartDamage.size() ? &m_ragdollPartDamage[cell] : nullptr;
}
