/*
 * Runs the player: builds its character from a property definition, steps it frame by frame and
 * answers the events it subscribes to. LoadSettings makes the character first, because health,
 * start position, camera and the other settings are applied to it. Update passes the frame time to
 * UpdateFrame, which serves a pending return to a shelter and then steps controller, health, aim,
 * camping fatigue and the reserve boundary. Teleport leaves state for later frames, among it
 * m_lastPosition and m_waitingForTerrain. Exhaustion, a late hour and too long outside the reserve
 * all end in ShowFatigueScreen, where m_restReason keeps the screen from opening twice.
 */
#include "Game/Player/Player.h"

#include "AI/AISystem.h"
#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterController.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterRaycastFilter.h"
#include "Game/Character/CombatantComponent.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Equipment/Item/Enterable.h"
#include "Game/Equipment/Item/GroundBlind.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Equipment/Item/TreeStand.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Gui/MessageManager.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/PlayerAimControl.h"
#include "Game/Player/ReserveObject.h"
#include "Game/Steering/Steering.h"
#include "Game/Steering/SteeringUtil.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Text/Locator.h"
#include "GameSystem/World/WorldTime.h"
#include "Graphics/CameraManager.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Gui/QZGui.h"
#include "Online/QuilmClient.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "SoundLibrary/FocusSystem.h"
#include "SoundLibrary/SoundModule.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/VegetationGrassPatch.h"
#include "System/Landscape/VegetationManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
using CPlayerSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t PlayerKey(const char* name) { return MakeKeyFromString(name); }

// A teleport has landed once the character stands this close to its target;
// it may take the physics a few frames.
constexpr float kTeleportLandingDistance = 1.0f;
constexpr int32_t kTeleportLandingFrames = 30;

// HandleEvent looks names up among the subscriptions made from this list. A name it compares with
// but that is not listed here can never match.
constexpr const char* kHandledEvents[] = {
    "ply.enable.off",
    "ply.enable.on",
    "struggle_counter_hit",
    "ply.health.upgrade",
    "ply.health.boost",
    "ply.inventory.clear",
    "equipweapon",
    "unequipweapon",
    "player_enter_lodge",
    "player_exit_lodge",
    "player_enter_target_range",
    "player_exit_target_range",
    "player_enter_trap_shooting_area",
    "player_exit_trap_shooting_area",
    "player_enter_archery_range",
    "player_exit_archery_range",
    "player_sense_scale",
};

// Area bit per enter/exit event pair.
struct SAreaEvent
{
    const char* enter;
    const char* exit;
    uint32_t flag;
};
// HandleEvent walks this table, so a new area needs one row here and both of its names in
// kHandledEvents.
constexpr SAreaEvent kAreaEvents[] = {
    {"player_enter_lodge", "player_exit_lodge", CPlayer::E_AREA_LODGE},
    {"player_enter_target_range", "player_exit_target_range", CPlayer::E_AREA_TARGET_RANGE},
    {"player_enter_trap_shooting_area", "player_exit_trap_shooting_area", CPlayer::E_AREA_TRAP_SHOOTING},
    {"player_enter_archery_range", "player_exit_archery_range", CPlayer::E_AREA_ARCHERY_RANGE},
};

// Indexed by the ring position k, so the ring may not be longer than these seven weights.
constexpr std::array<float, 7> kAimWeights = {4.0f, 3.0f, 3.0f, 2.0f, 2.0f, 1.0f, 1.0f};

// Lands exactly on the target instead of stepping past it, which is what lets UpdateAimZoom
// compare the result with ==. From 1.4 towards 1.5 with a step of 0.3 it returns 1.5.
float MoveTowards(float value, float target, float step)
{
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}

// An empty name stays empty, so that a model left out does not turn into a file called ".rbm".
std::string WithModelExtension(std::string name) { return name.empty() ? name : name + ".rbm"; }

void ReadFloat(const CPropertyContainer& container, const char* name, float& out)
{
    container.GetFloat(PlayerKey(name), out);
}

const CPropertyContainer* FindChild(const CPropertyContainer& container, const char* name)
{
    const uint32_t key = PlayerKey(name);
    // Null both for a missing key and for a key that holds a plain value. The pointer leads into
    // the container and is good only as long as that container lives.
    return container.GetEntryKind(key) == CPropertyContainer::kEntryChild ? &container.GetChild(key)
                                                                          : nullptr;
}

// A section of the definition: in the "player" child, else beside it.
const CPropertyContainer* FindSection(const CPropertyContainer& definition, const CPropertyContainer& body,
                                      const char* name)
{
    const CPropertyContainer* section = FindChild(body, name);
    return section ? section : FindChild(definition, name);
}

void SendToHud(const char* name)
{
    if (CVireoGui* bridge = CVireoGui::GetInstance())
        bridge->SendEvent(CVireoGui::kMainSlot, name);
}

// A notice of the message manager; the text is shown as it stands.
void ShowNotice(const std::string& text, int32_t type, int32_t priority)
{
    CMessageManager* messages = CMessageManager::GetInstance();
    if (!messages)
        return;
    CMessageManager::SMessage message;
    message.priority = priority;
    message.type = type;
    message.texts.push_back(text);
    messages->Add(message);
}

std::string LocalisedPlayerText(const char* key)
{
    const CLocator* locator = CLocator::GetInstance();
    // Without a locator the key itself is shown.
    return locator ? locator->GetText(key) : std::string(key);
}

// The number goes where the text's first %d (or %i, %s) stands; the text is
// data, so it is never used as a format.
std::string WithNumber(std::string text, int32_t number)
{
    // The marks are tried in this order and the first one found is replaced, once. "Return in %d
    // s" with 12 becomes "Return in 12 s"; a text without a mark comes back unchanged.
    for (const char* mark : {"%d", "%i", "%s"})
    {
        const size_t at = text.find(mark);
        if (at != std::string::npos)
            return text.replace(at, 2, std::to_string(number));
    }
    return text;
}

// The notices' types: the scent eliminator's icon and the centre text.
constexpr int32_t kNoticeScentEliminator = 5;
constexpr int32_t kNoticeCentre = 6;
constexpr int32_t kNoticePriority = 2;
constexpr int32_t kSenseScent = 2;

int32_t CurrentReserve()
{
    const CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
    // Without a population manager the player counts as being in reserve 0.
    return population ? population->GetReserve() : 0;
}

// The online connection while reporting is on: the player's records are
// queued only then.
CQuilmConnection* PlayerReportingConnection()
{
    const CQuilmClient* client = CQuilmClient::GetInstance();
    // Null covers both a missing client and reporting that is switched off, so callers need just
    // one test.
    return client && client->IsEventReportingEnabled() ? client->GetConnection() : nullptr;
}

constexpr float kPlayerLodDistanceScale = 1000.0f;

// The player's own models are seen only from its eyes: drawn in the
// first-person passes and casting no shadow.
void DrawInFirstPerson(SGameModelInstance* record)
{
    if (!record)
        return;
    record->flags |= SGameModelInstance::kFirstPerson;
    record->flags &= uint8_t(~SGameModelInstance::kCastsShadow);
}
} // namespace

CPlayer::CPlayer() : m_aimControl(std::make_unique<CPlayerAimControl>())
{
    SubscribeEvents();
    m_steering = std::make_unique<CSteeringPlayer>();
    m_actionMap = m_steering->GetActionMap();
}

CPlayer::~CPlayer()
{
    // The subscriptions name this object as receiver and have to go before it does.
    for (auto& [name, event] : m_events)
        event.Unsubscribe(this);
    // The character is shared and may outlive the player. The back pointer is cleared only if it
    // still leads here, so that another avatar set in the meantime is kept.
    if (m_humanCharacter && m_humanCharacter->GetAvatar() == this)
        m_humanCharacter->SetAvatar(nullptr);
}

void CPlayer::SubscribeEvents()
{
    // Room for all handles is made first, so that the vector does not move those already
    // subscribed while it grows.
    m_events.reserve(std::size(kHandledEvents));
    for (const char* name : kHandledEvents)
    {
        m_events.emplace_back(name, CSendEvent());
        m_events.back().second.Parse(name);
        m_events.back().second.Subscribe(this);
    }
}

void CPlayer::GetCharacter(std::shared_ptr<NCharacterSystem::CCharacterBase>& out) const
{
    // The result points at the base inside the character but shares the ownership of the whole
    // character, so holding it keeps the character alive.
    out = m_humanCharacter ? std::shared_ptr<NCharacterSystem::CCharacterBase>(m_humanCharacter,
                                                                               &m_humanCharacter->GetBase())
                           : nullptr;
}

void CPlayer::LoadSettings(const CPropertyContainer& definition, CCharacterManager* characters)
{
    // A manager handed in wins over the global one; with neither, the controller and camera
    // sections are skipped.
    if (!characters)
        characters = CCharacterManager::GetInstance();
    // The character's keys sit in the definition's "player" child.
    const CPropertyContainer* own = FindChild(definition, "player");
    const CPropertyContainer& body = own ? *own : definition;
    ReadFloat(body, "ImpactDamageFactor", m_impactDamageFactor);
    ReadFloat(body, "ImpactDamageThreshold", m_impactDamageThreshold);
    ReadFloat(body, "ResourceItemPickupRange", m_resourceItemPickupRange);
    // A repeated load keeps the existing character and applies the new settings to it; its models
    // and animation sets are not read again.
    if (!m_humanCharacter)
        CreateCharacter(body);
    if (const CPropertyContainer* health = FindSection(definition, body, "HealthSystem"))
    {
        m_health.Load(*health, m_humanCharacter.get());
        if (m_humanCharacter)
            m_humanCharacter->SetHitIndicationFadeRate(m_health.GetHitFadeRate());
        const int32_t effectId = m_health.GetSettings().resistanceEffectId;
        CEffectSystem* effects = CEffectSystem::GetInstance();
        // Looked up anew on each load of the section: an id of -1 or a missing effect system
        // clears the effect.
        m_resistanceEffect = effectId != -1 && effects ? effects->GetEffect(effectId) : nullptr;
    }
    if (const CPropertyContainer* armor = FindSection(definition, body, "Armor"))
        LoadArmor(*armor);
    // The starts are read before the placing that picks from them, and the placing needs the
    // character made above.
    LoadReserveStarts();
    PlaceAtReserveStart();
    if (characters)
    {
        if (const CPropertyContainer* controllers = FindChild(definition, "character_controllers"))
            characters->LoadControllerSettings(*controllers);
        if (const CPropertyContainer* cameras = FindChild(definition, "cameras"))
            characters->SetPlayerControllerCamera(*cameras);
    }
    if (m_humanCharacter)
    {
        m_humanCharacter->Update(0.0f);
        SelectControllerCamera();
    }
    ReadPlayerSettings(definition, body);
}

void CPlayer::ReadPlayerSettings(const CPropertyContainer& definition, const CPropertyContainer& body)
{
    m_aimControl->UpdateAimRay(m_humanCharacter.get());
    m_aimControl->LoadSettings(body);
    ReadFloat(body, "accuracy_increase_rate", m_accuracyIncreaseRate);
    ReadFloat(body, "softlock_velocity", m_softlockVelocity);
    ReadFloat(body, "input_acceleration_period", m_inputAccelerationPeriod);
    ReadFloat(body, "aim_constraint_acceleration", m_aimConstraintAcceleration);
    ReadFloat(body, "no_target_accuracy", m_noTargetAccuracy);
    if (m_humanCharacter)
    {
        // The id the struggle events name the player by.
        m_humanCharacter->SetSelfPointer(m_humanCharacter);
        m_humanCharacter->SetObjectId(kPlayerObjectId, 0);
    }
    ReadFloat(body, "max_water_depth_stand", m_maxWaterDepthStand);
    ReadFloat(body, "max_water_depth_crouch", m_maxWaterDepthCrouch);
    ReadFloat(body, "max_water_depth_prone", m_maxWaterDepthProne);
    if (const CPropertyContainer* effects = FindSection(definition, body, "effects"))
        ReadEffectSettings(*effects);
    ReadFloat(body, "mouse_sensitivity_normal", m_mouseSensitivityNormal);
    ReadFloat(body, "mouse_sensitivity_aiming", m_mouseSensitivityAiming);
    int32_t invert = 0;
    // The setting is stored as a number; without the key the present choice stays.
    if (body.GetInt(PlayerKey("mouse_invert"), invert))
        m_mouseInvert = invert != 0;
    if (const CPropertyContainer* wobble = FindSection(definition, body, "wobble"))
        m_aimWobble.LoadSettings(*wobble);
    if (const CPropertyContainer* fatigue = FindSection(definition, body, "fatigue"))
        m_fatigue.Load(*fatigue);
    // The defaults are restored before the section is read, so that a key it leaves out falls back
    // to the default and not to the value of an earlier load. The fatigue gathered so far is kept.
    m_fatigue.ResetCampingSettings();
    SendToHud("gui_hide_icon_fatigue");
    SendToHud("gui_hide_icon_tired");
    if (const CPropertyContainer* camping = FindSection(definition, body, "camping"))
        m_fatigue.LoadCamping(*camping);
    if (const CPropertyContainer* reserve = FindSection(definition, body, "reserve"))
        ReadFloat(*reserve, "outside_reserve_timer", m_outsideReserveTimer);
    m_restReason = E_REST_NONE;
    // LoadCamping derives the limits itself, but it does not run when there is no camping section;
    // this call covers that case.
    m_fatigue.ResetLimits();
    std::string skillsFile;
    if (body.GetString(PlayerKey("tervok_skills_file"), skillsFile) && !skillsFile.empty())
        LoadSkillsFile(skillsFile);
    m_weaponSwapIndication = false;
    m_controllerMode = 0;
    DebugPrintf(
        "CPlayer: health %.0f, resistance %.0f, air %.0f; fatigue limit %.0f, tiredness limit %.0f s\n",
        m_humanCharacter ? m_humanCharacter->GetMaxHealth() : 0.0f, m_health.GetResistance(),
        m_health.GetAirSupply(), m_fatigue.GetFatigueLimit(), m_fatigue.GetTirednessLimit());
}

void CPlayer::ReadEffectSettings(const CPropertyContainer& effects)
{
    // Pairs a setting's name with a reference to the member it fills. Effects are kept as the hash
    // of their name, and a name left out keeps the old key.
    const struct
    {
        const char* name;
        uint32_t& key;
    } names[] = {{"cold_breath", m_coldBreathKey},
                 {"underwater_breath", m_underwaterBreathKey},
                 {"water_idle", m_waterIdleKey},
                 {"water_swim", m_waterSwimKey},
                 {"water_splash", m_waterSplashKey}};
    for (const auto& entry : names)
    {
        std::string text;
        if (effects.GetString(PlayerKey(entry.name), text))
            entry.key = PlayerKey(text.c_str());
    }
    m_mouthBone = 0;
    if (m_humanCharacter)
        if (const auto skeleton = m_humanCharacter->GetBase().GetSkeleton())
            m_mouthBone = std::max(0, skeleton->FindBoneIndex("MouthBottom"));
    effects.GetInt(PlayerKey("pheasant_flush_effect_id"), m_pheasantFlushEffectId);
    effects.GetInt(PlayerKey("trap_button_effect_id"), m_trapButtonEffectId);
}

void CPlayer::LoadSkillsFile(const std::string& name)
{
    const CPathManager* paths = CPathManager::GetInstance();
    // Without a path manager the name is used as the path.
    const std::string path = paths ? paths->GetFullPath(name) : name;
    CPropertyContainer root;
    CPlayerSettingsFile file;
    if (!file.Load(path, root, 1))
    {
        DebugPrintf("CPlayer: skills file \"%s\" not read\n", name.c_str());
        // On a failed read the skills stay as they were.
        return;
    }
    m_skills.Load(root);
    DebugPrintf("CPlayer: skills read from \"%s\": %zu weapon types, %zu animal types; spotting within %.0f m "
                "from %.2f%% of the screen\n",
                name.c_str(), m_skills.GetRow(CPlayerSkills::E_WEAPON).size(),
                m_skills.GetRow(CPlayerSkills::E_SPOTTING).size(), double(std::sqrt(m_skills.spottingDistanceSquared)),
                double(m_skills.screenCoverageThreshold));
}

// Gathers everything the character is built from in one info record, makes the character and then
// ties it to its surroundings: components, pathfinding box, inventory, avatar, controller and draw
// flags. Only the strings present in the definition are overwritten; the others keep the defaults
// of the record.
void CPlayer::CreateCharacter(const CPropertyContainer& body)
{
    CCharacterInfo info;
    info.name = "Player";
    info.isPlayer = true;
    std::string text;
    if (body.GetString(PlayerKey("model"), text))
        info.modelFile = WithModelExtension(text);
    if (body.GetString(PlayerKey("hands_model"), text))
        info.handsModel = WithModelExtension(text);
    body.GetString(PlayerKey("skeleton"), info.skeleton);
    body.GetString(PlayerKey("char_animset"), info.fullBodyAnimationSet);
    body.GetString(PlayerKey("upper_animset"), info.upperBodyAnimationSet);
    body.GetString(PlayerKey("right_arm_animset"), info.rightArmAnimationSet);
    body.GetString(PlayerKey("left_arm_animset"), info.leftArmAnimationSet);
    body.GetString(PlayerKey("paperdoll_type"), info.appearanceType);
    body.GetString(PlayerKey("base_state_machine"), info.baseStateMachine);
    body.GetString(PlayerKey("upperbody_state_machine"), info.upperBodyStateMachine);
    body.GetString(PlayerKey("left_arm_state_machine"), info.leftArmStateMachine);
    body.GetString(PlayerKey("right_arm_state_machine"), info.rightArmStateMachine);
    body.GetString(PlayerKey("effect_filename"), info.effectFileName);
    // The order is the index into info.hitReaction, so an entry may not be moved without changing
    // its readers.
    static constexpr const char* kHitReactionKeys[CCharacterInfo::kHitReactionValues] = {
        "HitReaction_StuntFallOffImpactForce",   "HitReaction_MajorImpactForce",
        "HitReaction_ExtremeImpactForce",        "HitReaction_MaxImpactForce",
        "HitReaction_MinorImpactMultiplier",     "HitReaction_MajorImpactMultiplier",
        "HitReaction_ExtremeImpactMultiplier",   "HitReaction_ImpactForceDecaySpeed",
        "HitReaction_ExplosionImpulseMultiplier"};
    for (size_t i = 0; i < CCharacterInfo::kHitReactionValues; ++i)
        ReadFloat(body, kHitReactionKeys[i], info.hitReaction[i]);

    m_humanCharacter = std::make_shared<CCharacter>(info);
    // The character is the player's before its components are made: the
    // combatant component gives the player's character the on-foot controller.
    m_character = m_humanCharacter;
    m_gameCharacter = m_humanCharacter.get();
    CreateCombatantComponents(info, *m_humanCharacter);
    NVumAI::CAISystem* ai = NVumAI::CAISystem::GetInstance();
    m_humanCharacter->CreatePathfindingBox(ai ? ai->GetPathfinding() : nullptr);
    TakeOverCarriedInventory();
    m_humanCharacter->SetAvatar(this);
    m_humanCharacter->SetTargetKind(CCharacter::kPlayerTargetKind);
    AssignController();
    DrawInFirstPerson(m_humanCharacter->GetBase().GetModelInstance());
    // The body never steps down its detail however the view's LOD distance
    // is set: it is always at the eye.
    if (SGameModelInstance* own = m_humanCharacter->GetBase().GetModelInstance();
        own && own->instance && own->instance->model)
        own->instance->model->lodDistanceScale = kPlayerLodDistanceScale;
    DrawInFirstPerson(m_humanCharacter->GetAttachedModel());
    // The parts are model instances of their own and need the same flags as the body.
    for (SGameModelInstance* part : m_humanCharacter->GetBase().GetPartInstances())
        DrawInFirstPerson(part);
    DebugPrintf("CPlayer: character made from \"%s\"\n", info.skeleton.c_str());
}

void CPlayer::SetHumanCharacter(std::shared_ptr<CCharacter> character)
{
    // Three members refer to the same character and have to change together. The move stands last,
    // because after it the parameter is empty and get() would give null.
    m_character = character;
    m_gameCharacter = character.get();
    m_humanCharacter = std::move(character);
}

bool CPlayer::IsInPlacedEquipment() const
{
    return m_humanCharacter && m_humanCharacter->GetOccupiedPlaceable() != nullptr;
}

// The item manager fills the player's inventory from start-up on, before
// there is a character; the player's character carries that one, so that its
// items, the GPS device among them, are held in the character's hands.
void CPlayer::TakeOverCarriedInventory()
{
    if (!m_humanCharacter)
        return;
    CCharacter& character = *m_humanCharacter;
    const CItemManager* items = CItemManager::GetInstance();
    auto* carried = items ? dynamic_cast<CInventory*>(items->GetInventory()) : nullptr;
    // An inventory that already has an owner is left with it, which also makes a second call
    // harmless.
    if (!carried || carried->GetOwner())
        return;
    // The manager hands out a plain pointer, while the character needs shared ownership; that
    // comes from the object's self pointer, and without one nothing is taken over.
    std::shared_ptr<CInventory> inventory = std::dynamic_pointer_cast<CInventory>(carried->GetSelfPointer());
    if (!inventory)
        return;
    inventory->SetOwner(&character);
    character.SetInventory(std::move(inventory));
    DebugPrintf("CInventory: the player's inventory goes to its character\n");
}

void CPlayer::LoadReserveStarts()
{
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(kReserveStartsFile) : kReserveStartsFile;
    CPropertyContainer root;
    CPlayerSettingsFile file;
    // A file that cannot be read leaves the earlier list in place, since the list is cleared only
    // in the overload below.
    if (!file.Load(path, root, 1))
        return;
    LoadReserveStarts(root);
}

void CPlayer::LoadReserveStarts(const CPropertyContainer& root)
{
    m_reserveStarts.clear();
    // The position in the list is the reserve's number, so reading stops at the first gap: with
    // reserve_0, reserve_1 and reserve_3 the list has two entries. An entry without "pos" or "dir"
    // takes the origin or the positive z direction.
    for (int32_t n = 0;; ++n)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "reserve_%d", n);
        const CPropertyContainer* reserve = FindChild(root, name);
        if (!reserve)
            return;
        CVector3f position(0.0f, 0.0f, 0.0f), direction(0.0f, 0.0f, 1.0f);
        reserve->GetVec3(PlayerKey("pos"), position);
        reserve->GetVec3(PlayerKey("dir"), direction);
        m_reserveStarts.push_back(MakeStartTransform(direction, position));
    }
}

// A world matrix (rows: x, y, z axes, then the position) whose forward, the
// negated z axis, is the direction.
CMatrix4f CPlayer::MakeStartTransform(const CVector3f& direction, const CVector3f& position)
{
    CMatrix4f transform;
    CMatrix4f::SetLookAtWorld(position, transform, position - direction * 5.0f, CVector3f(0.0f, 1.0f, 0.0f));
    transform.SetTranslation(position);
    return transform;
}

// A list without the current reserve's entry places the player at entry 0
// (at the origin when the list is empty) and says so.
void CPlayer::PlaceAtReserveStart()
{
    const int32_t reserve = CurrentReserve();
    CMatrix4f start;
    // The negative test comes first, because the cast would turn -1 into a huge index.
    if (reserve >= 0 && static_cast<size_t>(reserve) < m_reserveStarts.size())
        start = m_reserveStarts[static_cast<size_t>(reserve)];
    else
    {
        DebugPrintf("CPlayer: no start for reserve %d in \"%s\", %s\n", reserve, kReserveStartsFile,
                    m_reserveStarts.empty() ? "the origin taken" : "reserve 0's taken");
        if (!m_reserveStarts.empty())
            start = m_reserveStarts.front();
    }
    if (!m_humanCharacter)
        return;
    Teleport(start, 0, nullptr);
    if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
        physics->RecenterIfFar(start.GetTranslation());
    m_lastPosition = start.GetTranslation();
    DebugPrintf("CPlayer: placed at reserve %d's start (%.1f, %.1f, %.1f)\n", reserve, m_lastPosition.x,
                m_lastPosition.y, m_lastPosition.z);
}

void CPlayer::SetEnabled(bool disabled)
{
    // The argument is the disabled flag itself: true switches the player off and deactivates its
    // character.
    m_disabled = disabled;
    if (!m_humanCharacter)
        return;
    if (disabled)
        m_humanCharacter->GetBase().Deactivate();
    else
        m_humanCharacter->GetBase().Activate();
}

void CPlayer::Teleport(const CMatrix4f& transform, int32_t flag, const char* state)
{
    (void)flag;
    (void)state;
    // The vegetation rings grow around the new viewpoint at once, not cell by
    // cell under their frame budget.
    if (CVegetationManager* vegetation = CVegetationManager::GetInstance())
        vegetation->resetRequest = true;
    // Target and frame count are for CountDistance, which leaves the jump out of the distance
    // travelled.
    m_teleportTarget = transform.GetTranslation();
    m_teleportFrames = kTeleportLandingFrames;
    if (const std::shared_ptr<CGameObject> character = GetCharacter())
    {
        character->Teleport(transform);
        // UpdateFrame keeps the character inactive from here on until the landscape patch at its
        // position is loaded.
        m_waitingForTerrain = true;
        // Moving the last position along keeps the next frame from taking the jump for a walk,
        // which would add its whole length to the camping fatigue.
        m_lastPosition = transform.GetTranslation();
        return;
    }
    // Without a character the view stands for the player: moving it moves
    // the streaming and the animals' spawn circle along.
    if (NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
    {
        NGraphicsEngine::CCamera& camera = cameras->GetActiveCamera();
        CMatrix4f world = camera.world;
        // Only the position changes, the view direction stays. The camera goes 2 m above the
        // target point.
        world.SetTranslation(transform.GetTranslation() + CVector3f(0.0f, 2.0f, 0.0f));
        camera.SetWorld(world);
    }
}

void CPlayer::Update()
{
    const float dt = Base::StepFrameTime(Base::kPausedFrameTime);
    UpdateFrame(dt);
}

namespace
{
std::string BallisticsOrganList(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}
} // namespace

void CPlayer::ShowBallisticsDebug(const SShotBallistics& shot)
{
    // Serial 0 stands for no shot yet. Remembering the last serial prints a shot once, although
    // this runs in every frame.
    if (shot.serial == 0 || shot.serial == m_ballisticsShown)
        return;
    m_ballisticsShown = shot.serial;
    DebugPrintf("Weapon Exit Velocity: %f\n", double(shot.exitVelocity));
    DebugPrintf("Distance: %f\n", double(shot.distance));
    DebugPrintf("Velocity Falloff: %f\n", double(shot.velocityFalloff));
    DebugPrintf("Hit Velocity: %f\n", double(shot.hitVelocity));
    DebugPrintf("Penetration: %f\n", double(shot.penetration));
    DebugPrintf("Wounding Per Velocity: %f\n", double(shot.woundingPerVelocity));
    DebugPrintf("Wounding Constant: %f\n", double(shot.woundingConstant));
    DebugPrintf("Penetration Total: %f\n", double(shot.penetrationTotal));
    DebugPrintf("Wound Total: %f\n", double(shot.woundTotal));
    DebugPrintf("Penetrated organs: %s\n", BallisticsOrganList(shot.penetratedOrgans).c_str());
    DebugPrintf("Not penetrated organs: %s\n", BallisticsOrganList(shot.notPenetratedOrgans).c_str());
    DebugPrintf("Body hit: %s\n", shot.bodyHit.c_str());
}

// The early returns set what goes on in which case. A disabled player does nothing, not even a
// pending return to the shelter; controller mode 1 stops after the controller; and without a
// character only the grass, the flush cool-down and the sense scales are stepped.
void CPlayer::UpdateFrame(float dt)
{
    if (m_disabled)
        return;
    if (m_pendingShelterReturn != E_SHELTER_NONE)
    {
        ReturnToShelter();
        // Cleared after the call, because ReturnToShelter reads it to choose between camp and
        // lodge.
        m_pendingShelterReturn = E_SHELTER_NONE;
    }
    UpdateAirSupplyIndicator();
    RestFocusInputs();
    UpdateController(dt);
    if (m_controllerMode == 1)
        return;
    BendGrass();
    m_flushCooldown = std::max(0.0f, m_flushCooldown - dt);
    UpdateSenseScales(dt);
    if (!m_humanCharacter)
        return;
    // OnFireWeapon sets the count to 2: the first update after the shot lowers it to 1, the second
    // to 0 and ends the firing state.
    if (m_firingFrames > 0 && --m_firingFrames == 0)
        m_humanCharacter->SetFiring(false);
    if (m_humanCharacter->GetHealth() > 0.0f)
        UpdateHealth(dt);
    UpdateCharacterFrame(dt);
    if (IsDebugFlagOn(kDebugBallistics))
        ShowBallisticsDebug(CAnimalCharacter::GetLastShotBallistics());
    // Read after the controller and the character have been stepped, so the difference is the
    // movement since the position last noted.
    const CVector3f position = m_humanCharacter->GetBase().GetWorldTransform().GetTranslation();
    const CVector3f moved = position - m_lastPosition;
    const float distance = std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
    m_speed = distance / dt;
    m_lastPosition = position;
    if (IsDebugFlagOn(kDebugPosition))
        DebugPrintf("Player position: %.2f %.2f %.2f\n", double(position.x), double(position.y), double(position.z));
    UpdateCamping(distance, dt);
    if (m_waitingForTerrain)
    {
        // Until the ground is there, a character that something else has activated is switched off
        // again in the following frame.
        if (IsPatchLoaded(position))
        {
            m_humanCharacter->GetBase().Activate();
            m_waitingForTerrain = false;
        }
        else if (m_humanCharacter->IsCharacterActive())
            m_humanCharacter->GetBase().Deactivate();
    }
    UpdateReserveBoundary(position, dt);
}

// The player pushes the grass aside where it stands; animals near it may
// have filled the frame's five points first.
void CPlayer::BendGrass()
{
    const CVegetationManager* vegetation = CVegetationManager::GetInstance();
    if (!vegetation || !vegetation->grass || !NGraphicsEngine::GetGrassRenderBlockType() || !m_humanCharacter)
        return;
    ++m_grassBendSteps;
    // The two counters tell how often a bend was tried and how often it found a place; their
    // difference is the number of refused ones.
    const CVector3f position = m_humanCharacter->GetBase().GetWorldTransform().GetTranslation();
    if (AddGrassBender(position, kGrassBendRadius))
        ++m_grassBendsAdded;
}

// The aim fatigue, the actions that depend on aiming and the aim zoom of the
// equipped item.
void CPlayer::UpdateCharacterFrame(float dt)
{
    const bool aiming = m_humanCharacter->IsAiming();
    // A reload is passed as the release, so it ends a held breath.
    m_fatigue.Update(CFatigue::LayerOfStance(GetStance()), dt, aiming, m_humanCharacter->IsReloading());
    if (m_actionMap)
    {
        // The two actions exclude each other: the breath can be held only while aiming, and the
        // environment used only while not aiming.
        m_actionMap->SetActionEnabled(CSteeringUtil::HOLD_BREATH, aiming);
        m_actionMap->SetActionEnabled(CSteeringUtil::USE_ENVIRONMENT, !aiming);
    }
    CItem* item = m_humanCharacter->GetActiveItem();
    const CInventory* inventory = m_humanCharacter->GetInventory();
    const CWeapon* weapon = inventory ? inventory->GetActiveWeapon() : nullptr;
    // Skills are kept by the weapon's item-type id, as the profile keeps them.
    if (weapon && weapon != m_wobbleWeapon)
        SetWobbleByWeaponSkill(weapon->GetParameters().id);
    m_wobbleWeapon = weapon;
    if (!item)
    {
        // The zoom is stepped without an item too; otherwise a view zoomed in when the item went
        // away would stay that way.
        UpdateAimZoom(dt, nullptr);
        return;
    }
    SAimZoomItem zoom;
    zoom.source = item;
    zoom.zoom = item->GetZoomFactor();
    const auto* itemWeapon = dynamic_cast<const CWeapon*>(item);
    zoom.isBow = itemWeapon && itemWeapon->IsBow();
    zoom.aiming = item->IsZooming(zoom.hideCharacter);
    UpdateAimZoom(dt, &zoom);
}

// The stance layer of the aim fatigue: standing until the character
// answers its stance.
// During a change of stance, the stance being entered.
int32_t CPlayer::GetStance() const { return m_humanCharacter ? m_humanCharacter->GetStance(true) : 0; }

// Nothing the player does asks for the listener's attention through the
// focus director: its first two inputs rest at zero, which releases what
// they had selected.
void CPlayer::RestFocusInputs()
{
    NSoundLibrary::CSMod_Root* root = NSoundLibrary::CSMod_Root::GetInstance();
    NSoundLibrary::CFocusDirector* director = root ? root->GetFocusSystem().GetDirector() : nullptr;
    if (!director)
        return;
    director->SetInputValue(0, 0.0f);
    director->SetInputValue(1, 0.0f);
}

void CPlayer::UpdateAirSupplyIndicator()
{
    if (!CQZGui::GetInstance())
        return;
    const float ratio = m_health.GetAirRatio();
    // Hidden at both ends: with full air there is nothing to tell, and at 0 there is nothing left
    // to show. The comparison below posts an event only when the answer changes.
    const bool show = ratio > 0.0f && ratio < 1.0f;
    if (show == m_airSupplyShown)
        return;
    m_airSupplyShown = show;
    CQZGui::GetInstance()->PostEvent(show ? "gui_show_air_supply" : "gui_hide_air_supply");
}

void CPlayer::CountDistance(const CVector3f& from, const CVector3f& to)
{
    // While a teleport is under way no distance is counted, the step that lands included. The wait
    // ends within 1 m of the target, measured on the ground plane, or after 30 calls, so a
    // character that comes to rest elsewhere does not stop the counting for good.
    if (m_teleportFrames > 0)
    {
        const bool landed =
            HorizontalDistanceSquared(to, m_teleportTarget) <= kTeleportLandingDistance * kTeleportLandingDistance;
        // Counting starts again from where the character stands.
        if (landed || --m_teleportFrames == 0)
            m_teleportFrames = 0;
        return;
    }
    m_distanceTravelled += HorizontalDistance(to, from);
}

void CPlayer::UpdateCamping(float distance, float dt)
{
    const CFatigue::SCampingStep step = m_fatigue.AccumulateCamping(distance, dt);
    if (step.fatigueWarning)
        SendToHud("gui_show_icon_fatigue");
    if (step.tirednessWarning)
    {
        DebugPrintf("Tiredness warning!\n");
        SendToHud("gui_show_icon_tired");
    }
    const CWorldTime* time = CWorldTime::GetInstance();
    // The limit stays exceeded frame after frame, so this call repeats; ShowFatigueScreen ignores
    // it while a reason is set.
    if (step.limitReached || (time && time->timeOfDay > kEndOfDay))
        ShowFatigueScreen();
}

void CPlayer::UpdateController(float dt)
{
    if (!m_humanCharacter || !m_actionMap)
        return;
    NCharacterSystem::CCharacterBase& base = m_humanCharacter->GetBase();
    // The character holds its controller weakly, so it can be gone at the start of any frame and
    // is then assigned anew.
    if (!base.GetController().lock())
        if (CCharacterManager* characters = CCharacterManager::GetInstance())
            characters->AssignController(base);
    SelectControllerCamera();
    // The yaw offset is brought up to date before the controller runs, so that the controller
    // works with this frame's camera direction.
    SyncAimFromCamera();
    if (const auto controller = base.GetController().lock())
        controller->Update(&base, m_actionMap, dt);
}

// While the player may pick its own camera, its controller's camera is
// selected with a transition (a repeat of the current one does nothing).
void CPlayer::SelectControllerCamera()
{
    CCameraControlManager* cameras = CCameraControlManager::GetInstance();
    if (!cameras || !g_playerCameraEnabled || !m_humanCharacter)
        return;
    if (const auto controller = m_humanCharacter->GetBase().GetController().lock())
        cameras->SelectCamera(controller->GetCameraId(), true);
}

void CPlayer::SyncAimFromCamera()
{
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!m_humanCharacter || !cameras)
        return;
    const CMatrix4f& view = cameras->GetActiveCamera().world;
    // Forward is the negated z axis, for the camera as for the body.
    const CVector3f cameraForward = view.GetRow(2) * -1.0f;
    const CVector3f bodyForward = m_humanCharacter->GetBase().GetWorldTransform().GetRow(2) * -1.0f;
    const float a = std::hypot(cameraForward.x, cameraForward.z);
    const float b = std::hypot(bodyForward.x, bodyForward.z);
    SCharacterControlState& control = m_humanCharacter->GetControl();
    // A view straight up or down has no direction on the ground plane, and dividing by its length
    // would fail; the offset is then 0.
    if (a <= 0.0f || b <= 0.0f)
    {
        control.yawOffset = 0.0f;
        return;
    }
    // Rounding can push the quotient just past 1, where acos has no answer.
    const float dot = std::clamp(
        (cameraForward.x * bodyForward.x + cameraForward.z * bodyForward.z) / (a * b), -1.0f, 1.0f);
    // The cosine gives only the size of the angle, this gives its side. With the body facing
    // negative z and the camera positive x, the dot is 0 and the cross is 1, so the offset is plus
    // 90 degrees.
    const float cross = cameraForward.z * bodyForward.x - cameraForward.x * bodyForward.z;
    const float angle = std::acos(dot);
    control.yawOffset = std::isnan(angle) ? 0.0f : (cross < 0.0f ? -angle : angle);
}

void CPlayer::NotifyCameraControl()
{
    if (CCameraControlManager* cameras = CCameraControlManager::GetInstance())
        cameras->Update();
}

void CPlayer::HandleEvent(CEventChannel* channel, void* data)
{
    // Finds the handle subscribed under the name and asks whether the channel belongs to it. The
    // branches below are tried in turn and return, so one call handles one event.
    const auto is = [&](const char* name) {
        for (const auto& [eventName, event] : m_events)
            if (eventName == std::string_view(name))
                return event.Contains(channel);
        return false;
    };
    if (is("ply.health.boost"))
    {
        if (m_humanCharacter)
            CPlayerHealth::Boost(*m_humanCharacter, static_cast<const float*>(data));
        return;
    }
    if (is("ply.health.upgrade"))
    {
        if (m_humanCharacter)
            m_health.Upgrade(*m_humanCharacter);
        return;
    }
    if (is("ply.enable.off") || is("ply.enable.on"))
    {
        HandleEnableEvent(is("ply.enable.on"));
        return;
    }
    if (is("ply.inventory.clear"))
    {
        if (m_humanCharacter)
            if (CInventory* inventory = m_humanCharacter->GetInventory())
            {
                // The items are taken out of the hands before the inventory lets go of them.
                inventory->UnequipAll(true);
                inventory->ReleaseAll();
            }
        return;
    }
    for (const SAreaEvent& area : kAreaEvents)
    {
        if (!is(area.enter) && !is(area.exit))
            continue;
        const bool enter = is(area.enter);
        // Entering sets the area's bit and leaving clears it; the bits of other areas stay, so
        // areas may overlap.
        m_areaFlags = enter ? (m_areaFlags | area.flag) : (m_areaFlags & ~area.flag);
        if (area.flag == E_AREA_LODGE)
            CSendEvent::PostMsg(enter ? "gui_enter_lodge" : "gui_exit_lodge", nullptr);
        if (area.flag == E_AREA_TRAP_SHOOTING && m_humanCharacter)
            if (CQuilmConnection* connection = PlayerReportingConnection())
            {
                const CVector3f position = m_humanCharacter->GetBase().GetWorldTransform().GetTranslation();
                if (enter)
                    connection->QueuePlayerPosition(position);
                else
                    connection->QueuePlayerPositionExit(position);
            }
        return;
    }
    // The events below read their payload, so one sent without data ends here.
    if (!data)
        return;
    for (const char* name : {"player_sense_scale", "struggle_counter_hit", "equipweapon", "unequipweapon"})
        if (is(name))
        {
            HandlePayloadEvent(name, data);
            return;
        }
}

void CPlayer::HandleEnableEvent(bool on)
{
    m_disabled = !on;
    if (!m_humanCharacter)
        return;
    CInventory* inventory = m_humanCharacter->GetInventory();
    if (on)
        m_humanCharacter->GetBase().Activate();
    else
    {
        m_humanCharacter->GetBase().Deactivate();
        // Switching on does not equip anything again: the items put away here stay in the
        // inventory.
        if (inventory && inventory->GetFirstEquippedItem())
            inventory->UnequipAll(false);
    }
    if (inventory)
        inventory->SetItemsVisible(on);
}

// The events whose payload names who they are about: the struggle and
// weapon events count only for the player's own character.
bool CPlayer::HandlePayloadEvent(const std::string_view& name, void* data)
{
    // Needs no match of the object id, since its payload is a sense scale and carries none in that
    // place.
    if (name == "player_sense_scale")
    {
        SetSenseScale(*static_cast<const SSenseScale*>(data));
        return true;
    }
    const auto* words = static_cast<const uint32_t*>(data);
    // The second word of the payload is the id of the object concerned. An event about another
    // character is turned down here.
    if (!m_humanCharacter || words[1] != static_cast<uint32_t>(m_humanCharacter->GetObjectId()))
        return false;
    if (name == "struggle_counter_hit")
        OnDamaged(m_health.GetResistance() + 25.0f, kMeleeDamage, false);
    else
        CSendEvent::SendMsg(name == "equipweapon" ? "gui.crosshair.show" : "gui.crosshair.hide", "", nullptr);
    return true;
}

void CPlayer::SmoothAimInput(SCharacterMotion& control)
{
    // Writes the new input over the slot at the ring index, forms the weighted mean of the whole
    // ring and moves the index on, wrapping at the end.
    m_aimRingX[m_aimRingIndex] = control.aimInput.x;
    m_aimRingY[m_aimRingIndex] = control.aimInput.y;
    float x = 0.0f, y = 0.0f, total = 0.0f;
    for (size_t k = 0; k < kAimRing; ++k)
    {
        const size_t slot = (m_aimRingIndex + k) % kAimRing;
        x += kAimWeights[k] * m_aimRingX[slot];
        y += kAimWeights[k] * m_aimRingY[slot];
        total += kAimWeights[k];
    }
    // Dividing by the sum of the weights leaves a steady input unchanged.
    control.smoothedAimInput = CVector2f(x / total, y / total);
    m_aimRingIndex = (m_aimRingIndex + 1) % kAimRing;
}

CTargetRagdollCollector& CPlayer::GetRagdollCollector() { return m_aimControl->GetRagdollCollector(); }

void CPlayer::SyncAimTargetToCharacter()
{
    if (!m_humanCharacter)
        return;
    const float dt = Base::StepFrameTime(Base::kPausedFrameTime);
    // The ray is taken from the character first, then the aim control searches along it, and only
    // then are the points copied; in another order the character would aim at the previous frame's
    // points.
    m_aimControl->UpdateAimRay(m_humanCharacter.get());
    m_aimControl->Update(m_humanCharacter.get(), dt);
    SCharacterControlState& control = m_humanCharacter->GetControl();
    control.aimPoint = m_aimControl->GetAimPoint();
    control.shootPoint = m_aimControl->GetShootEndPoint();
}

// Sets the ceiling towards which StepAimAccuracy lets the accuracy grow. Without an active weapon
// the old ceiling stays.
void CPlayer::UpdateAimAccuracy()
{
    const CInventory* inventory = m_humanCharacter ? m_humanCharacter->GetInventory() : nullptr;
    const CWeapon* weapon = inventory ? inventory->GetActiveWeapon() : nullptr;
    if (!weapon)
        return;
    float accuracy = weapon->GetParameters().weaponAccuracy;
    const CPlayerAimControl& aim = *m_aimControl;
    // The setting is kept as a cosine and is turned back into the angle of the cone. A cone of 0
    // is excluded below, as it is the divisor.
    const float cone = std::acos(std::clamp(aim.GetAcquireCosine(), -1.0f, 1.0f));
    if (!aim.GetCurrentTarget() && cone > 0.0f)
    {
        const CVector3f toAimPoint = (aim.GetAimPoint() - aim.GetCameraPosition()).Normalized();
        const float angle =
            std::acos(std::clamp(CVector3f::Dot(aim.GetAimDirection(), toAimPoint), -1.0f, 1.0f));
        // The loss grows with the angle between aim direction and aim point. With a weapon
        // accuracy of 0.8, a no-target accuracy of 0.5 and an angle of half the cone, the result
        // is 0.8 * (1 - 0.5 * 0.5) = 0.6.
        accuracy *= 1.0f - (1.0f - m_noTargetAccuracy) * (angle / cone);
    }
    m_humanCharacter->SetMaxAccuracy(std::clamp(accuracy, 0.0f, 1.0f));
}

float CPlayer::StepAimAccuracy(float dt)
{
    if (!m_humanCharacter)
        return 0.0f;
    const CCharacter& character = *m_humanCharacter;
    // Returns the new accuracy without storing it; the caller has to hand it on to the character.
    return std::clamp(m_accuracyIncreaseRate * dt + character.GetAccuracy(), character.GetMinAccuracy(),
                      character.GetMaxAccuracy());
}

void CPlayer::ConstrainLookTarget(CVector3f& point)
{
    if (m_humanCharacter)
        point = ConstrainLookTarget(point, m_humanCharacter->GetBase().GetBoneWorldTransform(kHeadBone));
}

void CPlayer::SetWobbleByWeaponSkill(int32_t weaponType)
{
    const float fraction = m_skills.GetSkillFraction(CPlayerSkills::E_WEAPON, weaponType, false);
    // A negative fraction means that there is no skill for this type; the wobble of the previous
    // weapon is then kept.
    if (fraction < 0.0f)
    {
        DebugPrintf(" CPlayer::SetWobbleByWeaponSkill: unable to get skill for weapon:  %d\n", weaponType);
        return;
    }
    m_weaponSkillWobble = std::clamp(fraction, 0.0f, 1.0f);
    m_aimWobble.SetSkill(m_weaponSkillWobble);
}

void CPlayer::ApplyAimSway(float& yaw, float& pitch)
{
    // Our items carry no wobble of their own: the base scaling alone.
    m_aimWobble.SetWorkingScale(m_aimWobble.GetScaling());
    float dx = 0.0f, dy = 0.0f;
    // The wobble is gathered from zero, so that the sway factor scales this frame's movement alone
    // and not the angles passed in.
    m_aimWobble.Update(dx, dy);
    float sway = m_fatigue.GetSwayFactor(CFatigue::LayerOfStance(GetStance()));
    // A tree stand or blind steadies the aim.
    if (const CCharacter* character = GetHumanCharacter())
        if (const std::shared_ptr<IEnterable> place = character->GetOccupiedPlaceable())
            sway *= place->GetWobbleFactor();
    // Added to the caller's angles, so any input already in them is kept.
    yaw += dx * sway;
    pitch += dy * sway;
}

CVector3f CPlayer::ConstrainLookTarget(const CVector3f& point, const CMatrix4f& head, bool debugLook)
{
    static constexpr float kMinDistance = 2.5f;
    const CVector3f origin = head.GetTranslation();
    const CVector3f axis = head.GetRow(2);
    // The test is made on the ground plane: the height of the point and the tilt of the head do
    // not count.
    CVector3f forward(-axis.x, 0.0f, -axis.z);
    const float forwardLength = std::hypot(forward.x, forward.z);
    if (forwardLength <= 0.0f)
        return point;
    forward = forward * (1.0f / forwardLength);
    const CVector3f flat(point.x - origin.x, 0.0f, point.z - origin.z);
    const float distance = std::hypot(flat.x, flat.z);
    // A point straight above or below the head has no direction on the plane and counts as lying
    // ahead.
    const float dot = distance > 0.0f ? (flat.x * forward.x + flat.z * forward.z) / distance : 1.0f;
    // A cosine of -0.5 allows 120 degrees to either side; the debug look allows about 154.
    if (dot >= (debugLook ? -0.9f : -0.5f))
    {
        const CVector3f offset = point - origin;
        const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
        if (length >= kMinDistance || length <= 0.0f)
            return point;
        // A point closer than 2.5 m is pushed out along its own line but keeps its height: one 1 m
        // ahead at head height ends up 2.5 m ahead.
        const CVector3f moved = origin + offset * (kMinDistance / length);
        return CVector3f(moved.x, point.y, moved.z);
    }
    // Turn the forward 120 degrees toward the point's side.
    const float side = forward.z * flat.x - forward.x * flat.z >= 0.0f ? 1.0f : -1.0f;
    // acos(-0.5) is the 120 degrees of the limit. With the forward along positive z and a point
    // behind and to the positive x side, the turned direction is about (0.87, 0, -0.5), the edge
    // of the allowed arc nearest to the point.
    const float angle = std::acos(-0.5f) * side;
    const float c = std::cos(angle), s = std::sin(angle);
    const CVector3f turned(forward.x * c + forward.z * s, 0.0f, -forward.x * s + forward.z * c);
    const float reach = std::max(distance, kMinDistance);
    return CVector3f(origin.x + turned.x * reach, point.y, origin.z + turned.z * reach);
}

// Zoom divides the tangent of the half angle, not the angle itself: a zoom of 2 shows things in
// the middle of the view twice as large. A zoom of 1 gives the full normal field of view, and 0 is
// not allowed.
float CPlayer::FovOfZoom(float zoom) { return 2.0f * std::atan(std::tan(kHalfFov) / zoom); }

void CPlayer::UpdateAimZoom(float dt, SAimZoomItem* item)
{
    // The target is where the smooth part of the zoom ends, not the item's full zoom. A scope with
    // a zoom of 4 glides to 1.5 and then jumps to 4; an item with 1.2 glides to 1.2; a bow does
    // not glide beyond 1.
    float target = item && item->isBow ? 1.0f : 1.5f;
    if (item && item->zoom < target)
        target = item->zoom;
    const bool aiming = item && item->aiming;
    switch (m_zoomState)
    {
    case E_ZOOM_IDLE:
        m_zoom = 1.0f;
        if (aiming)
            m_zoomState = E_ZOOM_IN;
        break;
    case E_ZOOM_IN:
        if (!aiming)
        {
            m_zoomState = E_ZOOM_OUT;
            break;
        }
        // The step is in proportion to the target, so the way from 1 to 1.5 at 1.5 a second takes
        // about a third of a second.
        m_zoom = MoveTowards(m_zoom, target, target * dt);
        if (m_zoom == target)
        {
            // The event goes out once, on the change of state, and has its counterpart in the
            // zoomed state's exit. An aim broken off before the target is reached sends neither.
            CSendEvent::SendMsg("gui.sniper.on", "", item->source);
            m_zoomState = E_ZOOM_ZOOMED;
            item->scopeRender = true;
        }
        break;
    case E_ZOOM_ZOOMED:
        if (aiming)
        {
            // Read again in every frame, so a change of the item's zoom shows at once.
            m_zoom = item->zoom;
            break;
        }
        CSendEvent::SendMsg("gui.sniper.off", "", item ? item->source : nullptr);
        if (item)
            item->scopeRender = false;
        // Drops from the full zoom back to the target in one frame, the reverse of the jump on the
        // way in; the rest glides out.
        m_zoom = target;
        m_zoomState = E_ZOOM_OUT;
        break;
    case E_ZOOM_OUT:
    default:
        // The step shrinks with the zoom itself, so the way out slows down towards 1. From 1.5 it
        // takes about 0.4 s.
        m_zoom = MoveTowards(m_zoom, 1.0f, m_zoom * dt);
        if (m_zoom == 1.0f)
            m_zoomState = E_ZOOM_IDLE;
        break;
    }
    const bool zooming = m_zoomState == E_ZOOM_ZOOMED || m_zoomState == E_ZOOM_IN;
    // Goes from none to full in a quarter of a second and back in the same time.
    m_blur = std::clamp(m_blur + (zooming ? 4.0f : -4.0f) * dt, 0.0f, 1.0f);
    if (item)
        item->currentZoom = m_zoom;
    const float fov = FovOfZoom(m_zoom);
    // The camera is touched only when the angle changes, so a field of view set by others stays as
    // long as the zoom rests.
    if (fov == m_lastFov)
        return;
    m_lastFov = fov;
    if (NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        cameras->GetActiveCamera().SetFov(fov);
}

void CPlayer::SetSenseScale(const SSenseScale& entry)
{
    // One entry for each kind: a second one of the same kind renews the time that is left and does
    // not add a further entry.
    for (SSenseScale& scale : m_senseScales)
        if (scale.kind == entry.kind)
        {
            scale.remaining = entry.remaining;
            return;
        }
    m_senseScales.push_back(entry);
}

void CPlayer::UpdateSenseScales(float dt)
{
    for (size_t i = 0; i < m_senseScales.size();)
    {
        m_senseScales[i].remaining -= dt;
        if (m_senseScales[i].remaining > 0.0f)
        {
            ++i;
            continue;
        }
        // The kind is noted before its entry is overwritten with the last one. The index does not
        // move on, so the entry that took its place is still stepped in this frame.
        const int32_t kind = m_senseScales[i].kind;
        m_senseScales[i] = m_senseScales.back();
        m_senseScales.pop_back();
        if (kind == kSenseScent)
            ShowNotice(LocalisedPlayerText("[tvk_location_text_scent_eliminator]"), kNoticeScentEliminator,
                       kNoticePriority);
    }
}

int32_t CPlayer::GetHidingPlace() const
{
    // Answers 2 in a tree stand, 3 in a ground blind, 1 in a hunting tower and 0 in the open. An
    // occupied place is asked first and so wins over the tower's area bit.
    if (const CCharacter* character = GetHumanCharacter())
        if (const std::shared_ptr<IEnterable> place = character->GetOccupiedPlaceable())
        {
            if (place->IsKindOf(CTreeStandEnterable::StaticClassId()))
                return 2;
            if (place->IsKindOf(CGroundBlindEnterable::StaticClassId()))
                return 3;
        }
    return (m_areaFlags & E_AREA_HUNTING_TOWER) ? 1 : 0;
}

void CPlayer::UpdateReserveBoundary(const CVector3f& position, float dt)
{
    // Coming back inside resets the time in full; it does not run on from an earlier trip outside.
    // The shown count of -1 makes the next trip's first count a new one.
    if (IsInsideReserve(CurrentReserve(), position))
    {
        if (m_outsideNotificationShown)
            SendToHud("gui_hide_centernotification");
        m_outsideNotificationShown = false;
        m_outsideElapsed = 0.0f;
        m_outsideSecondsShown = -1;
        return;
    }
    // The fraction is cut off: with 60 s allowed and 0.5 s gone, 59 is shown.
    const int32_t secondsLeft = static_cast<int32_t>(m_outsideReserveTimer - m_outsideElapsed);
    if (!m_outsideNotificationShown)
        DebugPrintf("CPlayer: outside reserve %d, %d s to return\n", CurrentReserve(), secondsLeft);
    // A new notice only when the count changes: one a frame would pile up.
    if (secondsLeft != m_outsideSecondsShown)
    {
        ShowNotice(WithNumber(LocalisedPlayerText("[tvk_outside_reserve_warning]"), secondsLeft),
                   kNoticeCentre, kNoticePriority);
        m_outsideSecondsShown = secondsLeft;
    }
    m_outsideNotificationShown = true;
    // Added before the test, so that ShowFatigueScreen sees the same elapsed time and picks the
    // outside reason.
    m_outsideElapsed += dt;
    if (m_outsideElapsed >= m_outsideReserveTimer)
        ShowFatigueScreen();
}

// The clock moves an hour on; past the end of the day the player wakes the
// next morning.
void CPlayer::AdvanceClockForRest() const
{
    CWorldTime* time = CWorldTime::GetInstance();
    if (!time)
        return;
    const float later = time->timeOfDay + 1.0f;
    time->timeOfDay = later > kEndOfDay ? kMorning : later;
    time->NormalizeDate();
}

void CPlayer::ShowFatigueScreen()
{
    // Once per outing: the screen pauses the game, and the player's choice
    // clears the reason.
    if (m_restReason != E_REST_NONE)
        return;
    // The reason is settled before the clock is moved on. Afterwards the time may already be that
    // of the morning, and a late hour could no longer be told from fatigue.
    const CWorldTime* time = CWorldTime::GetInstance();
    // The first match counts: outside the reserve comes before the late hour, and fatigue is what
    // remains.
    if (m_outsideElapsed >= m_outsideReserveTimer)
        m_restReason = E_REST_OUTSIDE_RESERVE;
    else if (time && time->timeOfDay > kEndOfDay)
        m_restReason = E_REST_LATE;
    else
        m_restReason = E_REST_FATIGUE;
    AdvanceClockForRest();
    DebugPrintf("CPlayer: rest screen, reason %d\n", m_restReason);
    SendToHud("gui_show_fatigue_screen");
    CSendEvent::SendMsg("pause_game", "", nullptr);
}

void CPlayer::ShowFirstAidScreen()
{
    AdvanceClockForRest();
    SendToHud("gui_show_first_aid_kit_screen");
    CSendEvent::SendMsg("pause_game", "", nullptr);
    // Set whatever reason stood before. Like the others it keeps the fatigue screen shut until it
    // is cleared.
    m_restReason = E_REST_FIRST_AID;
}

void CPlayer::HideFatigueIcons()
{
    // The values stay above zero and the limits move, so hiding the icons does not rest the
    // player; a later crossing of the raised warning levels shows them again.
    m_fatigue.ExtendLimits();
    SendToHud("gui_hide_icon_fatigue");
    SendToHud("gui_hide_icon_tired");
    m_restReason = E_REST_NONE;
}

void CPlayer::StopHoldBreath() { m_fatigue.StopHoldBreath(CFatigue::LayerOfStance(GetStance())); }

// Ends an outing at the camp or the lodge. Fatigue, the outside time, the sense scales and the
// area bits start over, and the clock moves on as after any rest. Without a device there is no
// position to go to, but all of the rest still happens.
void CPlayer::ReturnToShelter()
{
    if (m_humanCharacter)
        m_humanCharacter->GetBase().SetVisible(true);
    if (const CTervokMate* device = GetPlayerTervokMate())
    {
        const bool camp = m_pendingShelterReturn == E_SHELTER_CAMP;
        const CVector3f& position = camp ? device->campPosition : device->lodgePosition;
        const CVector3f& direction = camp ? device->campDirection : device->lodgeDirection;
        // The teleport comes before the report below, so the position reported is read after the
        // move.
        Teleport(MakeStartTransform(direction, position), 0, nullptr);
    }
    if (CQuilmConnection* connection = PlayerReportingConnection(); connection && m_humanCharacter)
        connection->QueuePlayerReason(m_humanCharacter->GetBase().GetWorldTransform().GetTranslation(),
                                      m_restReason);
    m_fatigue.Rest();
    m_restReason = E_REST_NONE;
    if (m_humanCharacter)
        m_lastPosition = m_humanCharacter->GetBase().GetWorldTransform().GetTranslation();
    SendToHud("gui_hide_icon_fatigue");
    SendToHud("gui_hide_icon_tired");
    AdvanceClockForRest();
    m_senseScales.clear();
    m_outsideElapsed = 0.0f;
    // The bits are dropped directly, without the exit events and what HandleEvent does for them.
    m_areaFlags = 0;
    ResetPlayerTervokMate();
    CSendEvent::SendMsg("player.reset", "", nullptr);
}

void CPlayer::GetGroundDirection(CVector3f& out) const
{
    // Measures the slope under the player with two rays straight down, one from the head and one
    // from a point 0.2 m behind it. The result is the unit direction from the first hit to the
    // second, so it points backwards along the ground. If either ray misses, the caller's vector
    // is left as it was.
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!physics || !m_humanCharacter)
        return;
    static constexpr float kRayLength = 2.0f;
    const CVector3f head = m_humanCharacter->GetBase().GetBoneWorldTransform(kHeadBone).GetTranslation();
    // The camera's forward is its negated z axis: 0.2 m against it.
    const CVector3f back =
        cameras ? cameras->GetActiveCamera().world.GetRow(2) * 0.2f : CVector3f(0.0f, 0.0f, 0.0f);
    CVector3f hits[2];
    const CVector3f origins[2] = {head, head + back};
    for (size_t i = 0; i < 2; ++i)
    {
        // The filter is built with the player's own character, from whose head the rays start.
        CCharacterRaycastFilter filter(m_humanCharacter.get());
        SPfxRayResult result;
        const SPfxRay ray{origins[i], CVector3f(0.0f, -1.0f, 0.0f)};
        if (!physics->CastRay(ray, 0.0f, kRayLength, result, 0, false, 0, filter))
            return;
        // The fraction is that of the ray's 2 m: 0.85 is a hit 1.7 m below the origin.
        hits[i] = origins[i] + ray.direction * (result.fraction * kRayLength);
    }
    const CVector3f between = hits[1] - hits[0];
    const float length = std::sqrt(between.x * between.x + between.y * between.y + between.z * between.z);
    // Without a camera both rays start from the same point and the hits coincide; the caller's
    // vector then stays too.
    if (length > 0.0f)
        out = between * (1.0f / length);
}

// A cached effect is reused while it plays; otherwise a new one is made.
std::shared_ptr<CEffect> CPlayer::PlayCachedEffect(std::shared_ptr<CEffect>& cached, int32_t id,
                                                   const CMatrix4f& transform) const
{
    CEffectSystem* effects = CEffectSystem::GetInstance();
    if (id == -1 || !effects)
        return nullptr;
    // The slot is passed by reference, so a new effect replaces the stopped one in the player's
    // own member.
    if (!cached || cached->GetState() == CEffect::STATE_STOPPED)
    {
        cached = effects->CreateEffect(id);
        if (!cached)
            return nullptr;
        cached->SetTransform(transform);
        cached->Start();
        return cached;
    }
    // An effect still playing is moved to the new place and not started over.
    cached->SetTransform(transform);
    return cached;
}

void CPlayer::PlayFlushEffect()
{
    CMatrix4f at;
    if (m_humanCharacter)
    {
        at = m_humanCharacter->GetBase().GetWorldTransform();
        // The effect sits 1.8 m above the character's origin.
        at.SetTranslation(at.GetTranslation() + CVector3f(0.0f, 1.8f, 0.0f));
    }
    // In the trap shooting area the call releases a clay target instead; it ends here and leaves
    // the flush cool-down alone.
    if (m_areaFlags & E_AREA_TRAP_SHOOTING)
    {
        CSendEvent::SendMsg("_fire_pigeon", "", nullptr);
        PlayCachedEffect(m_trapEffect, m_trapButtonEffectId, at);
        return;
    }
    // Aiming or using an item that forbids it keeps the birds down.
    if (m_humanCharacter && (m_humanCharacter->IsInAimPose(false) || m_humanCharacter->IsInUsePose(false)) &&
        m_humanCharacter->GetActiveItem() && !m_humanCharacter->IsActiveItemNotWeapon())
        return;
    PlayCachedEffect(m_flushEffect, m_pheasantFlushEffectId, at);
    // One second, counted down by UpdateFrame. It is set even if no effect could be made.
    m_flushCooldown = 1.0f;
}

void CPlayer::RefreshEquipment(bool refreshInventory)
{
    if (!m_humanCharacter)
        return;
    CInventory* inventory = m_humanCharacter->GetInventory();
    if (!inventory)
        return;
    // The slot is selected again before the models are refreshed and the wield modifiers applied,
    // so that both work on the new selection.
    if (refreshInventory)
        inventory->ReselectCurrentSlot();
    inventory->RefreshModels();
    m_humanCharacter->ApplyWieldModifiers();
}

void CPlayer::OnFireWeapon()
{
    if (!m_humanCharacter)
        return;
    const CInventory* inventory = m_humanCharacter->GetInventory();
    const CWeapon* weapon = inventory ? inventory->GetActiveWeapon() : nullptr;
    // Without an active weapon there is neither a firing state nor a record.
    if (!weapon)
        return;
    // Up for this frame and the next, whichever runs first this frame: the
    // player's update or the animals' senses.
    m_humanCharacter->SetFiring(true);
    m_firingFrames = 2;
    const CVector3f position = m_humanCharacter->GetBase().GetWorldTransform().GetTranslation();
    SPlayerFireRecord record;
    record.x = position.x;
    record.y = position.y;
    record.z = position.z;
    record.weaponType = weapon->GetParameters().weaponType;
    record.ammunitionType = weapon->GetWeaponAmmoTypeId();
    record.scopeType = weapon->GetWeaponScopeTypeId();
    CSendEvent::SendMsg("_player_fire_weapon", "", &record);
}

void CPlayer::OnEquip(int32_t side) const
{
    // Side 1 is the right event and side 2 the up event; any other side is ignored. OnUnequip uses
    // the same numbers.
    if (side == 1 || side == 2)
        CSendEvent::PostMsg(side == 1 ? "gui_equip_right_event" : "gui_equip_up_event", nullptr);
}

void CPlayer::OnUnequip(int32_t side) const
{
    if (side == 1 || side == 2)
        CSendEvent::PostMsg(side == 1 ? "gui_unequip_right_event" : "gui_unequip_up_event", nullptr);
}

float CPlayer::OnDamaged(float amount, int32_t kind, bool direct)
{
    // The character is handed over as it is, null included when there is none.
    return m_health.OnDamaged(amount, kind, direct, m_humanCharacter.get());
}

void CPlayer::StopEffects()
{
    // This effect is stopped but kept: LoadSettings fetched it, and nothing else here would bring
    // it back. The two below are let go, as PlayCachedEffect makes new ones when needed.
    if (m_resistanceEffect)
        m_resistanceEffect->Stop(true);
    for (std::shared_ptr<CEffect>* effect : {&m_flushEffect, &m_trapEffect})
        if (*effect)
        {
            (*effect)->Stop(true);
            effect->reset();
        }
    m_resistanceEffectStrength = 0.0f;
}
