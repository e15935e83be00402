#include "Main/RunScriptGame.h"

#include "Base/Debug.h"
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/SendEvent.h"

#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/RagdollInstance.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterController.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Gui/GuiImage.h"
#include "Game/Gui/GuiScriptInterface.h"
#include "Game/Player/Player.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Settings/KeyMap.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/Text/Locator.h"
#include "GameSystem/World/AreaSetLocations.h"
#include "GameSystem/World/AreaSetsManager.h"
#include "GameSystem/World/WorldTime.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/RenderEngine.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Weather.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Where the shot is aimed on the animal.
constexpr const char* kScriptAimBone = "Spine1";
// Metres ahead of the eyes: beyond the player's capsule.
constexpr float kScriptHoldDistance = 0.6f;
constexpr float kScriptMinShotDistance = 3.0f;
constexpr float kScriptEyeHeight = 1.7f;
// How far ahead a shot along the view is aimed.
constexpr float kScriptViewShotReach = 150.0f;
// A ragdoll body this near the shot's target lies where the animal fell.
constexpr float kShotPlaceRadius = 5.0f;
// How far from the middle of a body the player stands to look at it: a body
// lying dead is looked at within 3 m of the camera, whatever the height.
constexpr float kScriptKillStandOff = 1.5f;
constexpr float kScriptKillStandOffFar = 2.2f;
// Each further place round the body turns this far (radians) about it.
constexpr float kScriptKillTurn = 2.4f;

// Where the last shot was aimed, and at which animal; nothing before a shot.
struct SScriptShot
{
    CVector3f target;
    bool fired = false;
    int32_t animal = -1;
};
SScriptShot& LastScriptShot()
{
    static SScriptShot shot;
    return shot;
}

CCharacter* ScriptPlayerCharacter()
{
    CPlayer* player = CPlayer::GetInstance();
    const std::shared_ptr<CGameObject> object = player ? player->GetCharacter() : nullptr;
    return dynamic_cast<CCharacter*>(object.get());
}

// Where a shot at the animal is aimed: its aim bone, else the middle of its body.
bool AnimalAimPoint(const CPopulationAnimal& animal, CVector3f& at)
{
    if (animal.character->GetBonePosition(kScriptAimBone, at))
        return true;
    CVector3f forward;
    if (!animal.character->GetTransform(at, forward))
        return false;
    at.y += 0.8f;
    return true;
}

// No other body stands within this of a shot's line: a deer of the group
// walking across it in the frames between aim and trigger would take the shot.
constexpr float kScriptLineOfFireClearance = 2.0f;
// Nor does the ground come within this below it, short of the animal's own
// ground: the bullet leaves from the muzzle, a little below the eye, and a
// crest between the hunter and a deer downhill or uphill takes the shot.
constexpr float kScriptGroundClearance = 0.3f;
constexpr float kScriptGroundShortOfTarget = 1.5f;

bool GroundClearOfLine(const CVector3f& eye, const CVector3f& at)
{
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    const CVector3f lowered(0.0f, kScriptGroundClearance, 0.0f);
    const CVector3f line = at - eye;
    const float length = line.Length();
    if (!physics || length <= kScriptGroundShortOfTarget)
        return true;
    SPfxRayResult result;
    return !physics->CastRayHeightField(SPfxRay{eye - lowered, line * (1.0f / length)}, 0.0f,
                                        length - kScriptGroundShortOfTarget, result);
}

bool LineOfFireClear(const CAnimalPopulationManager& populations, const CPopulationAnimal& target,
                     const CVector3f& eye, const CVector3f& at)
{
    if (!GroundClearOfLine(eye, at))
        return false;
    const CVector3f line = at - eye;
    const float lengthSquared = line.LengthSquared();
    for (CPopulationAnimal* other : populations.GetSpawnedAnimals())
    {
        CVector3f point;
        if (!other || other == &target || !other->character || !AnimalAimPoint(*other, point))
            continue;
        const float along = lengthSquared > 0.0f ? CVector3f::Dot(point - eye, line) / lengthSquared : 0.0f;
        const CVector3f nearest = eye + line * std::clamp(along, 0.0f, 1.0f);
        if (CVector3f::Distance(point, nearest) < kScriptLineOfFireClearance)
            return false;
    }
    return true;
}

// The nearest living animal with a body whose line of fire from the player
// is clear of the others and of the ground, preferring one beyond reach: the
// raised weapon's muzzle would stand inside a closer one, and a shot from
// inside a body does not strike it. Without a clear line, the nearest beyond
// reach all the same; null for none.
CPopulationAnimal* NearestLivingAnimal(const CVector3f& from, float& distance)
{
    const CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
    if (!populations)
        return nullptr;
    const CVector3f eye = from + CVector3f(0.0f, kScriptEyeHeight, 0.0f);
    // By preference: beyond reach and clear, beyond reach, clear, any.
    CPopulationAnimal* chosen[4] = {};
    float best[4];
    std::fill(std::begin(best), std::end(best), std::numeric_limits<float>::max());
    for (CPopulationAnimal* animal : populations->GetSpawnedAnimals())
    {
        if (!animal || !animal->character || animal->IsDead())
            continue;
        CVector3f position, forward, at;
        if (!animal->character->GetTransform(position, forward) || !AnimalAimPoint(*animal, at))
            continue;
        const float d = (position - from).Length();
        const bool beyondReach = d >= kScriptMinShotDistance;
        const bool clear = LineOfFireClear(*populations, *animal, eye, at);
        const bool fits[4] = {beyondReach && clear, beyondReach, clear, true};
        for (size_t i = 0; i < 4; ++i)
            if (fits[i] && d < best[i])
                best[i] = d, chosen[i] = animal;
    }
    for (size_t i = 0; i < 4; ++i)
        if (chosen[i])
        {
            distance = best[i];
            return chosen[i];
        }
    return nullptr;
}

// The item table's name of a carried item, or its class.
std::string SlotItemName(const CItem& item)
{
    const CItemManager* items = CItemManager::GetInstance();
    if (items && items->IsValidIndex(item.GetItemIndex()))
        return "\"" + items->GetItemInfo(item.GetItemIndex()).name + "\"";
    return item.GetClassName();
}

// Every use left of the consumable in the slot, as its uses would take
// them one by one.
bool UseUpSlotItem(int32_t publicSlot, std::string& text)
{
    const CCharacter* character = ScriptPlayerCharacter();
    const CInventory* inventory = character ? character->GetInventory() : nullptr;
    CItem* item = inventory ? inventory->GetSlotItem(CInventory::SlotFromEquipIndex(publicSlot)) : nullptr;
    if (!item)
    {
        text = "nothing in it";
        return false;
    }
    const int32_t count = item->GetCount();
    if (!item->IsConsumable() || count <= 0)
    {
        text = SlotItemName(*item) + " is not used up";
        return false;
    }
    for (int32_t use = 0; use < count; ++use)
        item->Consume(1);
    text = SlotItemName(*item) + ", " + std::to_string(count) + " uses";
    return true;
}

// Reports each sending of one event, for the script's listen command.
class CScriptEventListener final : public NEvent::CEventHandler
{
public:
    explicit CScriptEventListener(const std::string& name) : m_name(name)
    {
        m_handle.Parse(name.c_str());
        m_handle.Subscribe(this);
    }
    ~CScriptEventListener() override { m_handle.Unsubscribe(this); }
    CScriptEventListener(const CScriptEventListener&) = delete;
    CScriptEventListener& operator=(const CScriptEventListener&) = delete;

    void HandleEvent(CEventChannel* channel, void* data) override
    {
        (void)data;
        if (!m_handle.Contains(channel))
            return;
        ++m_heard;
        DebugPrintf("CRunScript: event %s heard\n", m_name.c_str());
    }
    const std::string& GetName() const { return m_name; }
    int32_t GetHeardCount() const { return m_heard; }

private:
    std::string m_name;
    CSendEvent m_handle;
    int32_t m_heard = 0;
};

// Held items do not follow the hands yet: the weapon is raised to the eyes,
// its barrel towards the target, its muzzle clear of the player's body.
void RaiseWeaponToEyes(CWeapon& weapon, const CVector3f& feet, const CVector3f& target)
{
    const CVector3f eye = feet + CVector3f(0.0f, kScriptEyeHeight, 0.0f);
    CVector3f forward = target - eye;
    if (forward.LengthSquared() <= 0.0f)
        return;
    forward.Normalize();
    CVector3f side = CVector3f::Cross(CVector3f(0.0f, 1.0f, 0.0f), forward);
    if (side.LengthSquared() <= 0.0f)
        side = CVector3f(1.0f, 0.0f, 0.0f);
    side.Normalize();
    CMatrix4f frame;
    frame.SetRow(0, side, 0.0f);
    frame.SetRow(1, CVector3f::Cross(forward, side), 0.0f);
    frame.SetRow(2, forward, 0.0f);
    frame.SetTranslation(eye + forward * kScriptHoldDistance);
    weapon.SetTransform(frame);
}

// The animal the aim rests on. The aim offers what it rests on to the
// ragdoll collector every frame, and the collector lets a ragdoll go a second
// after the last offer: offered once, a loaded machine's frames (each up to
// the clock's 67 ms) could run that second out before the bullet arrived.
std::weak_ptr<CAnimalCharacter>& AimedAnimal()
{
    static std::weak_ptr<CAnimalCharacter> aimed;
    return aimed;
}

// The aim's part of the hunt: the hunter turns to the nearest animal, which
// the aim hands to the ragdoll collector as it does with what it points at.
bool AimAtNearestAnimal(std::string& text)
{
    CCharacter* character = ScriptPlayerCharacter();
    CPlayer* player = CPlayer::GetInstance();
    if (!character || !player)
    {
        text = "no player character";
        return false;
    }
    CMatrix4f placed;
    character->GetTransform(placed);
    const CVector3f from = placed.GetRow(3);
    float distance = 0.0f;
    CPopulationAnimal* animal = NearestLivingAnimal(from, distance);
    CRtti* body = animal ? animal->character->GetBodyObject() : nullptr;
    if (!body || !body->IsKindOf(CAnimalCharacter::StaticClassId()))
    {
        text = "no living animal with a body";
        return false;
    }
    CVector3f target;
    if (animal->character->GetBonePosition(kScriptAimBone, target))
    {
        CVector3f facing = target - from;
        facing.y = 0.0f;
        if (facing.LengthSquared() > 0.0f)
        {
            facing.Normalize();
            player->Teleport(CPlayer::MakeStartTransform(facing, from), 0, nullptr);
        }
    }
    const std::shared_ptr<CAnimalCharacter> aimed = static_cast<CAnimalCharacter*>(body)->shared_from_this();
    player->GetRagdollCollector().Offer(aimed, 0.0f);
    AimedAnimal() = aimed;
    char line[120];
    std::snprintf(line, sizeof(line), "at animal %d (%s), %.1f m", animal->serialNumber,
                  animal->GetPopulation().GetType().GetName(), double(distance));
    text = line;
    return true;
}

// The population animal whose body the aim rests on, while it lives.
CPopulationAnimal* AimedPopulationAnimal(const CVector3f& from, float& distance)
{
    const std::shared_ptr<CAnimalCharacter> aimed = AimedAnimal().lock();
    const CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
    if (!aimed || !populations)
        return nullptr;
    for (CPopulationAnimal* animal : populations->GetSpawnedAnimals())
    {
        if (!animal || !animal->character || animal->IsDead() ||
            animal->character->GetBodyObject() != static_cast<CRtti*>(aimed.get()))
            continue;
        CVector3f position, forward;
        if (!animal->character->GetTransform(position, forward))
            return nullptr;
        distance = (position - from).Length();
        return animal;
    }
    return nullptr;
}

// Whether another animal stands in the line of fire to the aimed one.
bool AimBlocked()
{
    CCharacter* character = ScriptPlayerCharacter();
    const CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
    if (!character || !populations)
        return false;
    CMatrix4f placed;
    character->GetTransform(placed);
    const CVector3f from = placed.GetRow(3);
    float distance = 0.0f;
    const CPopulationAnimal* animal = AimedPopulationAnimal(from, distance);
    CVector3f aimPoint;
    return animal && AnimalAimPoint(*animal, aimPoint) &&
           !LineOfFireClear(*populations, *animal, from + CVector3f(0.0f, kScriptEyeHeight, 0.0f), aimPoint);
}

bool ShootNearestAnimal(std::string& text)
{
    CCharacter* character = ScriptPlayerCharacter();
    CInventory* inventory = character ? character->GetInventory() : nullptr;
    CWeapon* weapon = inventory ? inventory->GetActiveWeapon() : nullptr;
    if (!weapon)
    {
        text = "no active weapon";
        if (!inventory)
            text += ", no inventory";
        else
        {
            CItem* item = inventory->GetSlotItem(1);
            char detail[96];
            std::snprintf(detail, sizeof(detail), ", slot 1 %s%s, current slot %d",
                          item ? "holds an item" : "empty", item && item->IsEquipped() ? " (equipped)" : "",
                          inventory->GetCurrentSlot());
            text += detail;
        }
        return false;
    }
    float distance = 0.0f;
    CMatrix4f placed;
    character->GetTransform(placed);
    const CVector3f from = placed.GetRow(3);
    // The animal the aim rests on, while it lives and no other has walked
    // into the line of fire; else the nearest with a clear line.
    CPopulationAnimal* animal = AimedPopulationAnimal(from, distance);
    CVector3f aimPoint;
    if (const CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
        animal && populations && AnimalAimPoint(*animal, aimPoint) &&
        !LineOfFireClear(*populations, *animal, from + CVector3f(0.0f, kScriptEyeHeight, 0.0f), aimPoint))
        animal = nullptr;
    if (!animal)
        animal = NearestLivingAnimal(from, distance);
    CVector3f target;
    if (!animal)
    {
        text = "no living animal with a character";
        return false;
    }
    if (!animal->character->GetBonePosition(kScriptAimBone, target))
    {
        text = "the animal has no bone \"" + std::string(kScriptAimBone) + "\"";
        return false;
    }
    // The hunter turns to the animal first, so that the view shows the shot.
    CVector3f facing = target - from;
    facing.y = 0.0f;
    if (CPlayer* player = CPlayer::GetInstance(); player && facing.LengthSquared() > 0.0f)
    {
        facing.Normalize();
        player->Teleport(CPlayer::MakeStartTransform(facing, from), 0, nullptr);
    }
    // The aim is on the animal as the trigger is pulled: offered again, it
    // keeps its ragdoll a whole second from here.
    if (CPlayer* player = CPlayer::GetInstance())
        if (CRtti* body = animal->character->GetBodyObject();
            body && body->IsKindOf(CAnimalCharacter::StaticClassId()))
        {
            const std::shared_ptr<CAnimalCharacter> aimed =
                static_cast<CAnimalCharacter*>(body)->shared_from_this();
            player->GetRagdollCollector().Offer(aimed, 0.0f);
            player->GetRagdollCollector().Update(0.0f);
        }
    RaiseWeaponToEyes(*weapon, from, target);
    const CVector3f muzzle = weapon->GetMuzzlePosition();
    // The shot itself leaves on the weapon's next update, once the trigger
    // was pulled; the magazine is full by then.
    const bool fired =
        weapon->FireWorldShotAt(target) || weapon->GetTriggerState() == CWeapon::TRIGGER_PULLED;
    if (fired)
        LastScriptShot() = SScriptShot{target, true, animal->serialNumber};
    char line[200];
    std::snprintf(line, sizeof(line),
                  "%s at animal %d (%s), %.1f m, from (%.1f, %.1f, %.1f) to (%.1f, %.1f, %.1f)",
                  fired ? "fired" : "refused by the trigger", animal->serialNumber,
                  animal->GetPopulation().GetType().GetName(), double(distance), double(muzzle.x),
                  double(muzzle.y), double(muzzle.z), double(target.x), double(target.y), double(target.z));
    text = line;
    return fired;
}
// The player turns to a world point and the weapon in hand fires along that
// view at it: what a shot at a placed object needs.
bool ShootAtPoint(float x, float y, float z, std::string& text)
{
    CCharacter* character = ScriptPlayerCharacter();
    CInventory* inventory = character ? character->GetInventory() : nullptr;
    CWeapon* weapon = inventory ? inventory->GetActiveWeapon() : nullptr;
    if (!weapon)
    {
        text = "no active weapon";
        return false;
    }
    CMatrix4f placed;
    character->GetTransform(placed);
    const CVector3f from = placed.GetRow(3);
    const CVector3f target(x, y, z);
    CVector3f facing = target - from;
    facing.y = 0.0f;
    if (CPlayer* player = CPlayer::GetInstance(); player && facing.LengthSquared() > 0.0f)
    {
        facing.Normalize();
        player->Teleport(CPlayer::MakeStartTransform(facing, from), 0, nullptr);
    }
    RaiseWeaponToEyes(*weapon, from, target);
    const CVector3f muzzle = weapon->GetMuzzlePosition();
    const bool fired =
        weapon->FireWorldShotAt(target) || weapon->GetTriggerState() == CWeapon::TRIGGER_PULLED;
    char line[160];
    std::snprintf(line, sizeof(line), "%s along the view from (%.1f, %.1f, %.1f) to (%.1f, %.1f, %.1f)",
                  fired ? "fired" : "refused by the trigger", double(muzzle.x), double(muzzle.y),
                  double(muzzle.z), double(x), double(y), double(z));
    text = line;
    return fired;
}

// The nearest placed clue of the type to the player, and its centre: its
// entity's box, else its place on the ground.
const SClue* NearestPlacedClue(const std::string& typeName, const CVector3f& from, CVector3f& centre,
                               std::string& text)
{
    const CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
    if (!populations)
    {
        text = "no population manager";
        return nullptr;
    }
    const SClue* nearest = nullptr;
    float best = std::numeric_limits<float>::max();
    for (const SClue* clue : populations->GetClueManager().GetPlacedClues())
    {
        if (!clue || !clue->type || clue->type->name != typeName)
            continue;
        CVector3f min, max;
        CVector3f at(NWorldGrid::ToX(clue->u), from.y, NWorldGrid::ToZ(clue->v));
        if (clue->entity && clue->entity->GetBounds(min, max))
            at = (min + max) * 0.5f;
        const float d = CVector3f::Distance(at, from);
        if (d < best)
            best = d, nearest = clue, centre = at;
    }
    if (!nearest)
        text = "none placed";
    return nearest;
}

// The view pitched, as the mouse pitches it, from the eyes of a player
// standing at the feet to the point (positive looks down); the degrees.
float PitchViewAt(CCharacter& character, const CVector3f& feet, const CVector3f& point)
{
    const float across = std::hypot(point.x - feet.x, point.z - feet.z);
    const float pitch = std::atan2(feet.y + kScriptEyeHeight - point.y, across);
    character.GetControl().targetViewPitch = pitch;
    return pitch * 180.0f / 3.14159265f;
}

// The player turned, on its feet, towards the ground point.
bool FacePoint(float x, float z, std::string& text)
{
    CCharacter* character = ScriptPlayerCharacter();
    CPlayer* player = CPlayer::GetInstance();
    if (!character || !player)
    {
        text = "no player character";
        return false;
    }
    CMatrix4f placed;
    character->GetTransform(placed);
    const CVector3f from = placed.GetRow(3);
    CVector3f facing(x - from.x, 0.0f, z - from.z);
    if (facing.LengthSquared() <= 0.0f)
    {
        text = "the player stands on the point";
        return false;
    }
    facing.Normalize();
    player->Teleport(CPlayer::MakeStartTransform(facing, from), 0, nullptr);
    char line[120];
    std::snprintf(line, sizeof(line), "faced (%.1f, %.1f), %.1f m", double(x), double(z),
                  double(std::sqrt((x - from.x) * (x - from.x) + (z - from.z) * (z - from.z))));
    text = line;
    return true;
}

// How far above the view's middle face_sun keeps a high sun (radians): the
// lens flare fades to nothing 0.6 of the width from the middle.
constexpr float kSunAboveView = 0.26f;

// The player turned, on its feet, to the sun's bearing: the sun position the
// RUN state writes for the sunbeams and the lens flare.
bool FaceSun(std::string& text)
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    const NGraphicsEngine::CPostEffectsManager* post = engine ? engine->GetPostEffectsManager() : nullptr;
    CCharacter* character = ScriptPlayerCharacter();
    CPlayer* player = CPlayer::GetInstance();
    if (!post || !character || !player)
    {
        text = post ? "no player character" : "no post chain";
        return false;
    }
    const float* sun = post->GetEffectParameters();
    const CVector3f position(sun[0], sun[1], sun[2]);
    CVector3f heading(sun[0], 0.0f, sun[2]);
    if (!(heading.LengthSquared() > 0.0f) || !std::isfinite(heading.LengthSquared()))
    {
        text = "no sun position written";
        return false;
    }
    heading.Normalize();
    CMatrix4f placed;
    character->GetTransform(placed);
    player->Teleport(CPlayer::MakeStartTransform(heading, placed.GetRow(3)), 0, nullptr);
    // A high sun is kept kSunAboveView above the view's middle: the view is
    // raised (as the mouse raises it) by the rest, else it stays level.
    const float up = std::asin(std::clamp(position.y / position.Length(), -1.0f, 1.0f));
    const float raised = std::max(up - kSunAboveView, 0.0f);
    character->GetControl().targetViewPitch = -raised;
    char line[160];
    std::snprintf(line, sizeof(line), "faced the sun's bearing (%.3f, %.3f), the sun %.1f degrees up, the view %.1f",
                  double(heading.x), double(heading.z), double(up * 57.29578f), double(raised * 57.29578f));
    text = line;
    return true;
}

// A still view for what no player's eye reaches (under the sea): the camera
// control stops writing the view until it is given back.
bool ParkCamera(bool park, const float at[3], float towardsX, float towardsZ, std::string& text)
{
    NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    CCameraControlManager* control = CCameraControlManager::GetInstance();
    if (!cameras)
    {
        text = "no camera";
        return false;
    }
    if (!park)
    {
        g_playerCameraEnabled = true;
        if (control)
            control->SetActive(true);
        text = "the view given back to the player";
        return true;
    }
    CVector3f heading(towardsX - at[0], 0.0f, towardsZ - at[2]);
    if (!(heading.LengthSquared() > 0.0f))
    {
        text = "the facing point has no heading";
        return false;
    }
    heading.Normalize();
    g_playerCameraEnabled = false;
    if (control)
        control->SetActive(false);
    // The camera looks along -z.
    const CVector3f up(0.0f, 1.0f, 0.0f);
    const CVector3f back = heading * -1.0f;
    CMatrix4f world;
    world.SetRow(0, CVector3f::Cross(up, back), 0.0f);
    world.SetRow(1, up, 0.0f);
    world.SetRow(2, back, 0.0f);
    world.SetTranslation(CVector3f(at[0], at[1], at[2]));
    NGraphicsEngine::CCamera& camera = cameras->GetActiveCamera();
    camera.SetWorld(world);
    // No motion blur from the jump.
    camera.previousWorld = world;
    camera.livePreviousWorld = world;
    char line[160];
    std::snprintf(line, sizeof(line), "view parked at (%.1f, %.1f, %.1f) facing (%.1f, %.1f)", double(at[0]),
                  double(at[1]), double(at[2]), double(towardsX), double(towardsZ));
    text = line;
    return true;
}

// The weapon in hand fires from the eye along the view's heading, pitched
// down by the given angle: whatever lies there is struck.
bool ShootAlongView(float degreesDown, std::string& text)
{
    CCharacter* character = ScriptPlayerCharacter();
    CInventory* inventory = character ? character->GetInventory() : nullptr;
    CWeapon* weapon = inventory ? inventory->GetActiveWeapon() : nullptr;
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!weapon || !cameras)
    {
        text = weapon ? "no camera" : "no active weapon";
        return false;
    }
    CMatrix4f placed;
    character->GetTransform(placed);
    const CVector3f feet = placed.GetRow(3);
    const CVector3f eye = feet + CVector3f(0.0f, kScriptEyeHeight, 0.0f);
    // The camera looks along -z.
    CVector3f heading = cameras->GetActiveCamera().world.GetRow(2) * -1.0f;
    heading.y = 0.0f;
    if (heading.LengthSquared() <= 0.0f)
    {
        text = "the view has no heading";
        return false;
    }
    heading.Normalize();
    const float pitch = degreesDown * 3.14159265f / 180.0f;
    const CVector3f along = heading * std::cos(pitch) - CVector3f(0.0f, std::sin(pitch), 0.0f);
    const CVector3f target = eye + along * kScriptViewShotReach;
    RaiseWeaponToEyes(*weapon, feet, target);
    const bool fired =
        weapon->FireWorldShotAt(target) || weapon->GetTriggerState() == CWeapon::TRIGGER_PULLED;
    char line[200];
    std::snprintf(line, sizeof(line), "%s along the view, %.0f degrees down, from (%.1f, %.1f, %.1f) heading (%.2f, %.2f)",
                  fired ? "fired" : "refused by the trigger", double(degreesDown), double(eye.x), double(eye.y),
                  double(eye.z), double(heading.x), double(heading.z));
    text = line;
    return fired;
}

// The middle of the body's drawn box, else where the body stands.
CVector3f BodyCentre(const CPopulationAnimal& animal)
{
    CVector3f position, forward;
    animal.character->GetTransform(position, forward);
    CRtti* body = animal.character->GetBodyObject();
    if (!body || !body->IsKindOf(CAnimalCharacter::StaticClassId()))
        return position;
    const SGameModelInstance* model = static_cast<CAnimalCharacter*>(body)->GetBase().GetModelInstance();
    if (!model || model->worldMin[0] > model->worldMax[0])
        return position;
    return CVector3f((model->worldMin[0] + model->worldMax[0]) * 0.5f, (model->worldMin[1] + model->worldMax[1]) * 0.5f,
                     (model->worldMin[2] + model->worldMax[2]) * 0.5f);
}

// The animal the last shot killed, while its body is there; null with the
// reason in text else.
CPopulationAnimal* LastKill(std::string& text)
{
    CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
    const SScriptShot& shot = LastScriptShot();
    if (!populations || !shot.fired)
    {
        text = populations ? "no shot fired" : "no population manager";
        return nullptr;
    }
    for (CPopulationAnimal* animal : populations->GetSpawnedAnimals())
        if (animal && animal->serialNumber == shot.animal && animal->character)
        {
            if (animal->IsDead())
                return animal;
            text = "animal " + std::to_string(shot.animal) + " lives";
            return nullptr;
        }
    text = "animal " + std::to_string(shot.animal) + " has no body any more";
    return nullptr;
}

bool KillLookedAt()
{
    std::string reason;
    CPopulationAnimal* killed = LastKill(reason);
    CRtti* body = killed ? killed->character->GetBodyObject() : nullptr;
    return body && body->IsKindOf(CAnimalCharacter::StaticClassId()) &&
           static_cast<CAnimalCharacter*>(body)->IsLookedAtDead();
}

// The player goes to the body of the animal the last shot killed and stands
// beside it on the side it comes from, facing it.
bool GoToKill(int32_t attempt, std::string& text)
{
    CCharacter* character = ScriptPlayerCharacter();
    CPlayer* player = CPlayer::GetInstance();
    CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
    if (!character || !player || !populations)
    {
        text = populations ? "no player character" : "no population manager";
        return false;
    }
    CPopulationAnimal* killed = LastKill(text);
    if (!killed)
        return false;
    const CVector3f centre = BodyCentre(*killed);
    CMatrix4f placed;
    character->GetTransform(placed);
    CVector3f away = placed.GetRow(3) - centre;
    away.y = 0.0f;
    if (away.LengthSquared() <= 0.0f)
        away = CVector3f(1.0f, 0.0f, 0.0f);
    away.Normalize();
    // Later attempts go round the body, a little further off every other time.
    const float turn = float(attempt) * kScriptKillTurn;
    away = CVector3f(away.x * std::cos(turn) - away.z * std::sin(turn), 0.0f,
                     away.x * std::sin(turn) + away.z * std::cos(turn));
    const float standOff = attempt % 2 == 0 ? kScriptKillStandOff : kScriptKillStandOffFar;
    CVector3f stand = centre + away * standOff;
    stand.y = populations->GetWorld().GetTerrainHeight(stand);
    player->Teleport(CPlayer::MakeStartTransform(away * -1.0f, stand), 0, nullptr);
    const float down = PitchViewAt(*character, stand, centre);
    // A body whose middle lies under the ground is not seen from beside it.
    const float below = populations->GetWorld().GetTerrainHeight(centre) - centre.y;
    char sunk[48] = "";
    if (below > 1.0f)
        std::snprintf(sunk, sizeof(sunk), ", %.1f m under the ground", double(below));
    char line[200];
    std::snprintf(line, sizeof(line),
                  "animal %d (%s) lies at (%.1f, %.1f, %.1f)%s, the player stands %.1f m from it, looking %.0f "
                  "degrees down",
                  killed->serialNumber, killed->GetPopulation().GetType().GetName(), double(centre.x),
                  double(centre.y), double(centre.z), sunk, double(standOff), double(down));
    text = line;
    return true;
}

// What the inventory screen does when an item is dragged into a slot.
bool PutItemIntoSlot(int32_t slot, const std::string& name, std::string& text)
{
    const CItemManager* items = CItemManager::GetInstance();
    if (!items)
    {
        text = "no item manager";
        return false;
    }
    for (size_t index = 0; index < items->GetItemCount(); ++index)
    {
        if (items->GetItemInfo(int32_t(index)).name != name)
            continue;
        if (!NGuiScript::CanUseItemSlot(int32_t(index), slot))
        {
            text = "the slot does not take it";
            return false;
        }
        const SLuaItemInfo info = NGuiScript::GetItemInfo(int32_t(index));
        NGuiScript::UpdateItem(int32_t(index), info.flipped, info.inv_pos, slot);
        return true;
    }
    text = "no item has that name";
    return false;
}

bool FaceNearestClue(const std::string& typeName, bool away, std::string& text)
{
    CCharacter* character = ScriptPlayerCharacter();
    CPlayer* player = CPlayer::GetInstance();
    if (!character || !player)
    {
        text = "no player character";
        return false;
    }
    CMatrix4f placed;
    character->GetTransform(placed);
    const CVector3f from = placed.GetRow(3);
    CVector3f centre;
    if (!NearestPlacedClue(typeName, from, centre, text))
        return false;
    CVector3f facing = centre - from;
    facing.y = 0.0f;
    if (facing.LengthSquared() <= 0.0f)
        facing = CVector3f(0.0f, 0.0f, 1.0f);
    facing.Normalize();
    if (away)
        facing = facing * -1.0f;
    player->Teleport(CPlayer::MakeStartTransform(facing, from), 0, nullptr);
    // Turned away, the view is level.
    float down = 0.0f;
    if (away)
        character->GetControl().targetViewPitch = 0.0f;
    else
        down = PitchViewAt(*character, from, centre);
    char line[160];
    std::snprintf(line, sizeof(line), "%s at (%.1f, %.1f, %.1f), %.1f m, looking %.0f degrees down",
                  away ? "behind the player" : "faced", double(centre.x), double(centre.y), double(centre.z),
                  double(CVector3f::Distance(centre, from)), double(down));
    text = line;
    return true;
}

// Where the player stands to look at a clue: this far from it, on the side
// it comes from, so that neither the clue's free-spot search nor its entity
// reaches the player, and a clue on ground a little below the player's is
// still above the lower edge of the level view.
constexpr float kScriptClueStandOff = 9.0f;
// Random clues are sparse: past this, the nearest spawned animal of a
// population leaving that type leaves one ahead of the player instead, so
// the player stays where the world has its data.
constexpr float kScriptClueReach = 150.0f;
constexpr float kScriptClueAhead = 20.0f;

// Has the nearest living spawned animal leave a clue of the type ahead of the
// player; false when none is spawned or the table has no room.
bool LeaveClueAhead(CAnimalPopulationManager& populations, const std::string& typeName, const CVector3f& from,
                    CVector3f& at)
{
    const int32_t type = populations.GetClueManager().FindClueType(typeName);
    if (type < 0)
        return false;
    CPopulationAnimal* animal = nullptr;
    float best = std::numeric_limits<float>::max();
    for (CPopulationAnimal* candidate : populations.GetSpawnedAnimals())
    {
        if (!candidate || candidate->IsDead())
            continue;
        const float d = CVector3f::Distance(candidate->GetWorldPosition(false), from);
        if (d < best)
            best = d, animal = candidate;
    }
    if (!animal)
        return false;
    at = CVector3f(from.x + kScriptClueAhead, from.y, from.z);
    return populations.AddClue(*animal, type, NWorldGrid::ToU(at.x), NWorldGrid::ToV(at.z), 1.0f, 0.0f, 0.0f,
                               false, false);
}

// The nearest active clue of the type in the whole table, placed or not, and
// the point beside it the player goes to.
bool FindNearestClue(const std::string& typeName, float& x, float& z, std::string& text)
{
    CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
    CCharacter* character = ScriptPlayerCharacter();
    if (!populations || !character)
    {
        text = populations ? "no player character" : "no population manager";
        return false;
    }
    CMatrix4f placed;
    character->GetTransform(placed);
    const CVector3f from = placed.GetRow(3);
    const CClueManager& clues = populations->GetClueManager();
    const SClue* nearest = nullptr;
    CVector3f at;
    float best = std::numeric_limits<float>::max();
    for (int32_t index = 0; clues.GetClues() && index < clues.GetCount(); ++index)
    {
        const SClue& clue = clues.GetClues()[index];
        if (!clue.active || !clue.type || clue.type->name != typeName)
            continue;
        const CVector3f position(NWorldGrid::ToX(clue.u), from.y, NWorldGrid::ToZ(clue.v));
        const float d = CVector3f::Distance(position, from);
        if (d < best)
            best = d, nearest = &clue, at = position;
    }
    bool left = false;
    if ((!nearest || best > kScriptClueReach) && LeaveClueAhead(*populations, typeName, from, at))
        left = true, best = CVector3f::Distance(at, from);
    else if (!nearest)
    {
        text = "none in the clue table";
        return false;
    }
    CVector3f away = from - at;
    away.y = 0.0f;
    if (away.LengthSquared() <= 0.0f)
        away = CVector3f(1.0f, 0.0f, 0.0f);
    away.Normalize();
    x = at.x + away.x * kScriptClueStandOff;
    z = at.z + away.z * kScriptClueStandOff;
    char line[120];
    std::snprintf(line, sizeof(line), "at (%.1f, %.1f), %.1f m away%s", double(at.x), double(at.z),
                  double(best),
                  left              ? ", just left"
                  : nearest->placed ? ", placed"
                                    : "");
    text = line;
    return true;
}

bool IsCluePlacedNearPlayer(const std::string& typeName)
{
    CCharacter* character = ScriptPlayerCharacter();
    if (!character)
        return false;
    CMatrix4f placed;
    character->GetTransform(placed);
    CVector3f centre;
    std::string text;
    const SClue* clue = NearestPlacedClue(typeName, placed.GetRow(3), centre, text);
    return clue && (clue->type->visualKind != CLUE_VISUAL_ENTITY || clue->entity);
}

bool ReportClueView(const std::string& typeName, std::string& text)
{
    CCharacter* character = ScriptPlayerCharacter();
    if (!character)
    {
        text = "no player character";
        return false;
    }
    CMatrix4f placed;
    character->GetTransform(placed);
    CVector3f centre;
    const SClue* clue = NearestPlacedClue(typeName, placed.GetRow(3), centre, text);
    if (!clue)
        return false;
    const bool inView = CAnimalPopulationManager::GetInstance()->GetClueManager().IsClueInView(*clue);
    text = inView ? "in view" : "out of view";
    return true;
}

// Each ragdoll type's free instances in the pool's order, and how many
// ragdoll bodies lie in the physics world where the last shot struck.
bool ReportRagdolls(std::string& text)
{
    NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
    if (!animations)
    {
        text = "no animation manager";
        return false;
    }
    std::vector<uint32_t> order;
    std::map<uint32_t, std::pair<size_t, size_t>> counts;
    size_t atShot = 0;
    const SScriptShot& shot = LastScriptShot();
    animations->GetRagdollPool().ForEachInstance(
        [&](uint32_t type, const NAnimationSystem::IRagdollInstance& instance, bool free) {
            if (!counts.count(type))
                order.push_back(type);
            std::pair<size_t, size_t>& count = counts[type];
            count.first += free ? 1 : 0;
            ++count.second;
            const auto* impl = dynamic_cast<const NAnimationSystem::CRagdollInstanceImpl*>(&instance);
            if (!shot.fired || !impl)
                return;
            for (const std::shared_ptr<CPfxRigidBody>& body : impl->GetBodies())
            {
                CMatrix4f world;
                if (!body->IsInWorld())
                    continue;
                body->GetTransform(world, true);
                if ((world.GetTranslation() - shot.target).Length() < kShotPlaceRadius)
                    ++atShot;
            }
        });
    if (order.empty())
    {
        text = "the pool is empty";
        return false;
    }
    text.clear();
    for (size_t i = 0; i < order.size(); ++i)
    {
        char part[48];
        std::snprintf(part, sizeof(part), "%s%zu of %zu free", i ? ", " : "", counts[order[i]].first,
                      counts[order[i]].second);
        text += part;
    }
    if (shot.fired)
    {
        char part[96];
        std::snprintf(part, sizeof(part), "; %zu ragdoll bodies in the world within %.0f m of the shot", atShot,
                      double(kShotPlaceRadius));
        text += part;
    }
    return true;
}
std::shared_ptr<NCharacterSystem::CTrophyController> ScriptTrophyCamera()
{
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    return characters ? std::dynamic_pointer_cast<NCharacterSystem::CTrophyController>(
                            characters->FindControllerByName("CTrophyController"))
                      : nullptr;
}

std::string ScriptAnimalName(const CPopulationAnimal& animal)
{
    char line[96];
    std::snprintf(line, sizeof(line), "animal %d (%s)", animal.serialNumber,
                  animal.GetPopulation().GetType().GetName());
    return line;
}

// The nearest dead animal with a body goes to the trophy camera, as the GPS
// device's kill confirmation hands it over.
bool GiveScriptTrophyTarget(std::string& text)
{
    const std::shared_ptr<NCharacterSystem::CTrophyController> camera = ScriptTrophyCamera();
    const CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
    const CCharacter* character = ScriptPlayerCharacter();
    if (!camera || !populations || !character)
    {
        text = camera ? "no player" : "no trophy camera";
        return false;
    }
    CMatrix4f placed;
    character->GetTransform(placed);
    CPopulationAnimal* nearest = nullptr;
    float best = std::numeric_limits<float>::max();
    std::shared_ptr<CAnimalCharacter> nearestBody;
    for (CPopulationAnimal* animal : populations->GetSpawnedAnimals())
    {
        std::shared_ptr<CAnimalCharacter> body =
            animal && animal->IsDead() ? GetPopulationAnimalBody(*animal) : nullptr;
        CVector3f position, forward;
        if (!body || !animal->character->GetTransform(position, forward))
            continue;
        const float d = (position - placed.GetTranslation()).Length();
        if (d < best)
            best = d, nearest = animal, nearestBody = std::move(body);
    }
    if (!nearest)
    {
        text = "no dead animal with a body";
        return false;
    }
    camera->SetTarget(nearestBody);
    text = ScriptAnimalName(*nearest);
    return true;
}

// The trophy shot's screen may open: no scenario runs and the camera has
// its animal.
bool EnterScriptTrophyShot(std::string& text)
{
    if (!NGuiScript::IsTrophyShotEnabled())
    {
        text = "a scenario is running";
        return false;
    }
    const std::shared_ptr<NCharacterSystem::CTrophyController> camera = ScriptTrophyCamera();
    if (!camera)
    {
        text = "no trophy camera";
        return false;
    }
    const std::shared_ptr<CGameObject> target = camera->GetTarget();
    const auto* animal = dynamic_cast<const CAnimalCharacter*>(target.get());
    if (!animal)
    {
        text = "no kill confirmed, the trophy camera has no animal";
        return false;
    }
    const CPopulationAnimal* entry = animal->GetPopulationEntry();
    text = entry ? ScriptAnimalName(*entry) : std::string("an animal");
    NGuiScript::EnterTrophyShot();
    return true;
}
} // namespace

void AddRunScriptGameHooks(CRunScript::SHooks& hooks)
{
    // The steps of leaving the inventory screen.
    hooks.placeInventory = []() {
        CItemManager* items = CItemManager::GetInstance();
        if (!items)
            return false;
        items->ReportSlotChanges();
        items->SortAndEquip();
        return true;
    };
    hooks.inventoryPlaced = []() {
        const CItemManager* items = CItemManager::GetInstance();
        return !items || items->IsQueueEmpty();
    };
    hooks.equip = [](int32_t publicSlot) {
        CCharacter* character = ScriptPlayerCharacter();
        if (!character)
            return false;
        // What the hands hold is put away first, as the put-away's
        // "unequipweapon" does before the chosen slot is equipped.
        if (CInventory* inventory = character->GetInventory())
            inventory->UnequipAll(false);
        character->SelectItemSlot(publicSlot);
        return true;
    };
    hooks.useUp = &UseUpSlotItem;
    hooks.slotItem = [](int32_t publicSlot) {
        const CCharacter* character = ScriptPlayerCharacter();
        const CInventory* inventory = character ? character->GetInventory() : nullptr;
        const CItem* item =
            inventory ? inventory->GetSlotItem(CInventory::SlotFromEquipIndex(publicSlot)) : nullptr;
        return item ? SlotItemName(*item) : std::string();
    };
    hooks.shoot = &ShootNearestAnimal;
    hooks.aimBlocked = &AimBlocked;
    hooks.shootView = &ShootAlongView;
    hooks.face = &FacePoint;
    hooks.faceSun = &FaceSun;
    hooks.parkCamera = &ParkCamera;
    hooks.shootAt = &ShootAtPoint;
    hooks.faceClue = &FaceNearestClue;
    hooks.clueView = &ReportClueView;
    hooks.findClue = &FindNearestClue;
    hooks.cluePlaced = &IsCluePlacedNearPlayer;
    hooks.aim = &AimAtNearestAnimal;
    hooks.gotoKill = &GoToKill;
    hooks.killLookedAt = &KillLookedAt;
    hooks.putItem = &PutItemIntoSlot;
    hooks.ragdolls = &ReportRagdolls;
    hooks.trophyTarget = &GiveScriptTrophyTarget;
    hooks.trophyEnter = &EnterScriptTrophyShot;
    hooks.trophyTakePhoto = &NGuiScript::TrophyShotTakePhoto;
    hooks.trophyPhotoShown = []() {
        const std::shared_ptr<NCharacterSystem::CTrophyController> camera = ScriptTrophyCamera();
        return camera && camera->GetPreview().IsVisible();
    };
    hooks.trophyConfirm = &NGuiScript::TrophyShotConfirmPhoto;
    hooks.trophyExit = &NGuiScript::ExitTrophyShot;
    hooks.send = [](const std::string& name) {
        if (!CEventSystem::GetInstance())
            return false;
        CSendEvent event;
        event.Parse(name.c_str());
        event.Send();
        return true;
    };
    hooks.anisotropic = [](int32_t option) {
        CSettingsManager* settings = CSettingsManager::GetInstance();
        if (!settings || !settings->IsValidValue(option - 1, CSettingsManager::E_SETTING_ANISOTROPY))
            return false;
        settings->StoreSetting(CSettingsManager::E_SETTING_ANISOTROPY, option - 1);
        settings->SetVideoChanged();
        settings->ApplySettings(false);
        return true;
    };
    hooks.text = [](const std::string& key, std::string& text) {
        const CLocator* locator = CLocator::GetInstance();
        if (!locator)
            return false;
        text = locator->GetText(key);
        return true;
    };
    hooks.setHour = [](float hours) {
        CWorldTime* time = CWorldTime::GetInstance();
        if (!time)
            return false;
        time->timeOfDay = hours;
        time->NormalizeDate();
        return true;
    };
    hooks.setWeather = [](float severity, float precipitation, std::string& text) {
        CWeather* weather = CWeather::GetInstance();
        if (!weather)
            return false;
        weather->StartAt(severity);
        if (precipitation >= 0.0f)
            weather->SetPrecipitationNow(precipitation);
        char line[96];
        std::snprintf(line, sizeof line, "severity %.2f, precipitation %s", double(severity),
                      precipitation >= 0.0f ? "" : "following the sky");
        text = line;
        if (precipitation >= 0.0f)
        {
            std::snprintf(line, sizeof line, "%.2f", double(precipitation));
            text += line;
        }
        return true;
    };
    hooks.reloadAreaSets = [](std::string& text) {
        IAreaSetsManagerInterface* areaSets = CSingle<IAreaSetsManagerInterface>::GetInstance();
        if (!areaSets)
            return false;
        areaSets->ReloadAll();
        for (const SAreaSet& areaSet : areaSets->GetAreaSets())
            text += (text.empty() ? "" : ", ") + areaSet.name;
        return true;
    };
    hooks.areaSetsSettled = [] {
        const auto* areaSets = dynamic_cast<CAreaSetsManager*>(CSingle<IAreaSetsManagerInterface>::GetInstance());
        const IAreaSetLocationService* service = areaSets ? areaSets->GetLocationService() : nullptr;
        return !service || service->IsSettled();
    };
    hooks.debugDraw = [](bool on) {
        NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
        if (!engine)
            return false;
        engine->SetDebugDrawSwitch(on);
        // The physics layer's own debug view goes with it.
        if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
            physics->SetDebugDisplay(on);
        return true;
    };
    hooks.debugPlayer = [](const std::string& flag, bool on) {
        CPlayer* player = CPlayer::GetInstance();
        if (!player)
            return false;
        player->SetDebugFlag(flag == "position" ? CPlayer::kDebugPosition : CPlayer::kDebugBallistics, on);
        return true;
    };
    hooks.actionDown = [](const std::string& name) {
        const int32_t action = NKeyMap::FindActionByDisplayName(name);
        const CPlayer* player = CPlayer::GetInstance();
        Input::CInputActionMap* actions = player ? player->GetActionMap() : nullptr;
        if (action < 0 || !actions)
            return -1;
        const Input::SActionState* state = actions->GetActionState(uint32_t(action), -1);
        return state && (state->pressed || state->firstFrame != 0) ? 1 : 0;
    };
    // The listeners live as long as the script's hooks.
    const auto listeners = std::make_shared<std::vector<std::unique_ptr<CScriptEventListener>>>();
    hooks.listen = [listeners](const std::string& name) {
        if (!CEventSystem::GetInstance())
            return false;
        listeners->push_back(std::make_unique<CScriptEventListener>(name));
        return true;
    };
    hooks.heard = [listeners](const std::string& name) {
        int32_t heard = -1;
        for (const std::unique_ptr<CScriptEventListener>& listener : *listeners)
            if (listener->GetName() == name)
                heard = std::max(heard, 0) + listener->GetHeardCount();
        return heard;
    };
}
