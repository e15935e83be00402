/*
 * Lets a character hang a stand on a tree, sit in it and climb down again. The carried item,
 * CTreeStand, keeps probing the tree in front of the camera and stores a placement when it fits;
 * the use event then hands that placement to CTreeStandEnterable. The placed stand runs a fade in
 * Update and moves the character only while the screen is fully faded, both on the way up and on
 * the way down. Both classes share the remembered tree, which CanMount sets and the placed stand
 * lets go when the character leaves.
 */
#include "Game/Equipment/Item/TreeStand.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/Animation/TrackEvents.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemModel.h"
#include "Game/Equipment/Item/StandWorld.h"
#include "GameSystem/Settings/KeyMap.h"
#include "Graphics/CameraManager.h"
#include "Physics/RaycastFilter.h"

#include <cmath>

namespace
{
uint32_t StandKey(const char* name) { return CPropertyContainer::MakeKey(name); }

const char* const kTreeStandShowMount = "gui_show_icon_treestand_mount";
const char* const kTreeStandShowNoMount = "gui_show_icon_treestand_no_mount";
const char* const kTreeStandShowUnmount = "gui_show_icon_treestand_unmount";
const char* const kTreeStandHideIcons = "gui_hide_all_treestand_icons";

constexpr float kStandPi = 3.14159265f;

// Motion mode of a character sitting still on a seat.
constexpr int32_t kOnStandMotionMode = 4;
constexpr uint8_t kTreeSwayBit = CVegetationModel::kMaySway;

// The unit vector turned about the vertical by the angle.
CVector3f StandTurnAboutVertical(const CVector3f& d, float angle)
{
    // Only x and z are mixed, so height and length are kept: (0, 0, 1) turned by a quarter of pi
    // gives about (0.707, 0, 0.707).
    const float c = std::cos(angle), s = std::sin(angle);
    return CVector3f(d.x * c + d.z * s, d.y, -d.x * s + d.z * c);
}

// Models of placed stands sit in the world: their draw matrix is camera
// relative, so it is written again every frame.
void PlaceStandModel(CItemModelInstance& model, const CMatrix4f& matrix)
{
    // Without a camera manager the camera counts as being at the origin, so the offset equals the
    // world position.
    CVector3f camera(0.0f, 0.0f, 0.0f);
    if (const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        camera = cameras->GetActiveCamera().world.GetTranslation();
    model.WriteRenderMatrices(matrix, matrix.GetTranslation() - camera);
}
} // namespace

// Empties the character's hands after mounting. The slot is deselected and the wield value cleared
// even when no item is in the large equipment slot.
void TakeStandFromHands(CCharacter* character)
{
    if (!character)
        return;
    if (CInventory* inventory = character->GetInventory())
    {
        if (CItem* stand = inventory->GetSlotItem(SStandFade::kLargeEquipmentSlot))
        {
            stand->Unequip(2);
            stand->SetModelVisible(false);
        }
        inventory->SetCurrentSlot(-1);
    }
    character->SetWieldValue(0);
}

// --- settings shared with the ground blind ---------------------------------------------

void SStandSettings::Read(const CPropertyContainer& settings)
{
    // The mount pair goes to RaiseThreatNear when the character is put on the stand, the unmount
    // pair when it is set down.
    settings.GetFloat(StandKey("mount_penalty_threat"), mountPenaltyThreat);
    settings.GetFloat(StandKey("mount_penalty_radius"), mountPenaltyRadius);
    settings.GetFloat(StandKey("unmount_penalty_threat"), unmountPenaltyThreat);
    settings.GetFloat(StandKey("unmount_penalty_radius"), unmountPenaltyRadius);
    settings.GetFloat(StandKey("wobble_factor"), wobbleFactor);
    settings.GetFloat(StandKey("hearing_sense_factor"), hearingSenseFactor);
    settings.GetFloat(StandKey("smell_sense_factor"), smellSenseFactor);
}

// --- the placed stand ------------------------------------------------------------------

CTreeStandEnterable::CTreeStandEnterable(IStandWorld& world) : m_world(world) {}

// Takes the stand off the tree's handler list, so the tree does not keep a pointer to a destroyed
// object.
CTreeStandEnterable::~CTreeStandEnterable() { SetTree(nullptr); }

void CTreeStandEnterable::ReadSettings(const CPropertyContainer& settings)
{
    std::string text;
    // Without a model name the stand works unseen; the drawing code checks m_standModel for null.
    if (settings.GetString(StandKey("stand_model"), text) && !text.empty())
        m_standModel = CItemModelInstance::Create(text, CMatrix4f());
    m_settings.Read(settings);
    settings.GetFloat(StandKey("player_distance_from_trunk"), m_playerDistanceFromTrunk);
    settings.GetFloat(StandKey("player_height_above_stand"), m_playerHeightAboveStand);
    settings.GetString(StandKey("unmount_event_name"), m_unmountEventName);
}

void CTreeStandEnterable::SetTree(CVegetationModel* tree)
{
    // Keeps the stand registered with the tree in m_tree and no other. Returning early for the
    // same tree avoids registering twice.
    if (tree == m_tree)
        return;
    if (m_tree)
        m_tree->RemoveHandler(this);
    m_tree = tree;
    // A tree the landscape drops while the stand remembers it is forgotten.
    if (m_tree)
        m_tree->AddHandler(this);
}

void CTreeStandEnterable::OnVegetationModelReleased(CVegetationModel& model)
{
    // Once the tree is forgotten, SetTreeSway finds null and leaves it alone, while the stand
    // itself carries on.
    if (&model == m_tree)
        SetTree(nullptr);
}

// Only prepares the climb: the character stays where it is until Update has faded the screen out
// and calls ClimbUp.
void CTreeStandEnterable::Place(const CMatrix4f& matrix, const std::shared_ptr<CGameObject>& character)
{
    m_standMatrix = matrix;
    if (m_standModel)
        PlaceStandModel(*m_standModel, matrix);
    // Must be set before Inventory() is called below, which finds the inventory through this
    // pointer.
    m_character = character;
    m_fade.state = SStandFade::kStart;
    m_fade.direction = SStandFade::kEntering;
    // The slot stays disabled while the stand is in use; RequestExit or OnExited enables it again.
    if (CInventory* inventory = Inventory())
        inventory->SetSlotEnabled(SStandFade::kLargeEquipmentSlot, false);
}

CCharacter* CTreeStandEnterable::Character() const
{
    // The lock lasts only for this expression, so the pointer is meant for use at once and not for
    // keeping. It is null if the character is gone or is not a CCharacter.
    return dynamic_cast<CCharacter*>(m_character.lock().get());
}

CInventory* CTreeStandEnterable::Inventory() const
{
    CCharacter* character = Character();
    return character ? character->GetInventory() : nullptr;
}

// Steps through start, fading out, fading in and idle. The result is false only at the moment a
// leave has fully faded back in, which tells the caller that the stand is done with.
bool CTreeStandEnterable::Update()
{
    if (m_standModel && m_standVisible)
        PlaceStandModel(*m_standModel, m_standMatrix);
    switch (m_fade.state)
    {
    case SStandFade::kStart:
        m_world.StartFade(true, 1.0f);
        m_fade.state = SStandFade::kFadingOut;
        return true;
    case SStandFade::kFadingOut:
        if (m_world.GetFadeLevel() < 1.0f)
            return true;
        // Runs at full fade, so the jump between ground and seat is not seen.
        if (m_fade.direction == SStandFade::kEntering)
            ClimbUp(Character());
        else
            ClimbDown(Character());
        m_world.StartFade(false, 1.0f);
        m_fade.state = SStandFade::kFadingIn;
        return true;
    case SStandFade::kFadingIn:
        if (m_world.GetFadeLevel() > 0.0f)
            return true;
        m_fade.state = SStandFade::kIdle;
        if (m_fade.direction == SStandFade::kEntering)
        {
            // Shown only once the fade is over, because RequestExit ignores requests until the
            // state is idle.
            m_world.SendUiEvent(kTreeStandShowUnmount);
            return true;
        }
        return false;
    default:
        return true;
    }
}

void CTreeStandEnterable::ClimbUp(CCharacter* character)
{
    const CVector3f t = m_standMatrix.GetTranslation();
    const CVector3f z = m_standMatrix.GetRow(2);
    // The seat lies out from the stand along its row 2 and then up. For a stand at height 5 with a
    // level row 2, a distance of 0.5 and a height of 1 put the character half a unit out at height
    // 6.
    CVector3f p = t + z * m_playerDistanceFromTrunk;
    p.y += m_playerHeightAboveStand;
    if (character)
    {
        character->GetBase().SetTransform(StandLookAt(p, p + z));
        SetOnStand(*character, true);
    }
    ShowStand(true);
    // The stand's matrix is fixed when it is placed, so a swaying trunk would move away from the
    // stand and the seated character.
    SetTreeSway(false);
    m_world.RaiseThreatNear(t, m_settings.mountPenaltyRadius, m_settings.mountPenaltyThreat);
    // For a carried CTreeStand this also hides the mount icon through Unequip, well before Update
    // shows the unmount icon.
    TakeStandFromHands(character);
}

void CTreeStandEnterable::ClimbDown(CCharacter* character)
{
    const CVector3f t = m_standMatrix.GetTranslation();
    CVector3f p = t + m_standMatrix.GetRow(2);
    // The terrain is sampled at the shifted point, not under the stand. Ground at 10 there puts
    // the character at 10.25, a little above the surface.
    p.y = m_world.GetTerrainHeight(p.x, p.z) + 0.25f;
    if (character)
    {
        character->GetBase().SetPosition(p);
        SetOnStand(*character, false);
    }
    m_world.RaiseThreatNear(t, m_settings.unmountPenaltyRadius, m_settings.unmountPenaltyThreat);
    // Sent only when the settings name an event.
    if (!m_unmountEventName.empty())
    {
        // The form of an animation track event: a time and the character.
        NAnimationSystem::STrackEventRecord record;
        record.owner = static_cast<CGameCharacter*>(character);
        CSendEvent::SendMsg(m_unmountEventName.c_str(), NAnimationSystem::kTrackEventLabel, &record);
    }
    ShowStand(false);
    // The sway must be restored before the tree is forgotten, since SetTreeSway does nothing
    // without one.
    SetTreeSway(true);
    SetTree(nullptr);
}

void CTreeStandEnterable::RequestExit()
{
    // Leaving can begin only when no fade is running, so a repeated request cannot restart the
    // sequence or cut a climb short.
    if (m_fade.state != SStandFade::kIdle)
        return;
    m_fade.state = SStandFade::kStart;
    m_fade.direction = SStandFade::kLeaving;
    if (CInventory* inventory = Inventory())
        inventory->SetSlotEnabled(SStandFade::kLargeEquipmentSlot, true);
}

// Ends the stay at once: it undoes the character's modes, the slot, the model and the sway, but
// moves nobody, raises no threat and sends no event. Each step sets a final state, so running it
// after ClimbDown does no harm.
void CTreeStandEnterable::OnExited()
{
    if (CCharacter* character = Character())
        SetOnStand(*character, false);
    if (CInventory* inventory = Inventory())
        inventory->SetSlotEnabled(SStandFade::kLargeEquipmentSlot, true);
    ShowStand(false);
    SetTreeSway(true);
    SetTree(nullptr);
    m_fade = SStandFade{};
}

// On the way up the character counts as on the stand only when the fade is over; on the way down
// it still counts until ClimbDown has run and the screen fades in.
bool CTreeStandEnterable::IsOnStand() const
{
    return (m_fade.direction == SStandFade::kEntering && m_fade.state == SStandFade::kIdle) ||
           (m_fade.direction == SStandFade::kLeaving && m_fade.state != SStandFade::kFadingIn);
}

int32_t CTreeStandEnterable::GetPoseCode() const
{
    const CCharacter* character = Character();
    return character && (character->IsInAimPose(true) || character->IsInUsePose(true)) ? 7 : 3;
}

bool CTreeStandEnterable::IsBackOnGround() const
{
    // ClimbDown has set the character down, but Update has not yet reported the end.
    return m_fade.direction == SStandFade::kLeaving && m_fade.state == SStandFade::kFadingIn;
}

// Also covers the fade out before ClimbUp, when the character is still standing at the foot of the
// tree.
bool CTreeStandEnterable::IsOnGroundDuringFade() const
{
    return IsBackOnGround() ||
           (m_fade.direction == SStandFade::kEntering && m_fade.state == SStandFade::kFadingOut);
}

void CTreeStandEnterable::ShowStand(bool show)
{
    // Remembered even without a model. Update skips a hidden stand, so its matrix is written
    // afresh below when it is shown, as the camera may have moved meanwhile.
    m_standVisible = show;
    if (!m_standModel)
        return;
    m_standModel->SetVisible(show);
    if (show)
        PlaceStandModel(*m_standModel, m_standMatrix);
}

void CTreeStandEnterable::SetTreeSway(bool on)
{
    if (!m_tree)
        return;
    // Changes the sway bit alone and keeps the tree's other flags.
    const uint8_t flags = m_tree->GetFlags();
    m_tree->SetFlags(on ? uint8_t(flags | kTreeSwayBit) : uint8_t(flags & ~kTreeSwayBit));
}

void CTreeStandEnterable::SetOnStand(CCharacter& character, bool on)
{
    // Leaving always restores this one mode, whatever mode the character had before it mounted.
    character.SetMotionMode(on ? kOnStandMotionMode : CGameCharacter::E_MOTION_ROOT_AND_EXTRA);
    // Up the tree the proxy must neither fall nor be pushed off the seat.
    character.SetCollisionFree(on);
    character.SetInStand(on);
}

// --- the carried item ------------------------------------------------------------------

CTreeStand::CTreeStand() : CTreeStand(GetGameStandWorld()) {}

CTreeStand::CTreeStand(IStandWorld& world) : m_world(world) {}

CTreeStand::~CTreeStand() { m_useEvent.Unsubscribe(this); }

void CTreeStand::Setup(int32_t itemIndex, const CPropertyContainer& settings)
{
    SetItemIndex(itemIndex);
    ReadSettings(settings);
}

void CTreeStand::ReadSettings(const CPropertyContainer& settings)
{
    CGameObject::PostLoad();
    SetHolder(nullptr);
    // Held by a shared pointer because HandleEvent also hands it to the player.
    m_enterable = std::make_shared<CTreeStandEnterable>(m_world);
    m_enterable->ReadSettings(settings);
    std::string text;
    if (settings.GetString(StandKey("model"), text) && !text.empty())
        CreateModel(text);
    m_climbHeights.clear();
    if (settings.Contains(StandKey("tree_climb_heights")))
    {
        // Each entry's key is a tree model's key and its value the height at which the stand hangs
        // on that model. Entries that are not numbers are skipped.
        const CPropertyContainer& heights = settings.GetChild(StandKey("tree_climb_heights"));
        for (auto at = heights.FirstValue(); at != heights.End(); at = heights.NextValue(at))
        {
            float height = 0.0f;
            if (heights.ValueAt(at).GetFloat(height))
                m_climbHeights[CPropertyContainer::KeyAt(at)] = height;
        }
    }
    text.clear();
    if (settings.GetString(StandKey("anim_modifier"), text) && !text.empty())
        m_animModifier = MakeKeyFromString(text);
    settings.GetFloat(StandKey("max_tree_angle"), m_maxTreeAngle);
    settings.GetFloat(StandKey("ray_cast_length"), m_rayCastLength);
    SetAttachPoint(kOtherHandAttachPoint);
    SetTransform(Transform());
    // Dropped before parsing, so that reading the settings again starts without the earlier
    // subscription.
    m_useEvent.Unsubscribe(this);
    m_useEvent.Parse("alt_use_item");
    m_useEvent.Subscribe(this);
}

// A model that is not listed gives 0, which CanMount takes as a refusal.
float CTreeStand::GetClimbHeight(uint32_t modelKey) const
{
    const auto at = m_climbHeights.find(modelKey);
    return at == m_climbHeights.end() ? 0.0f : at->second;
}

// Probes level ahead for a suitable trunk and works out where the stand would hang. It changes
// state as well: the remembered tree is cleared at once and set again only if every test passes,
// together with m_placement.
bool CTreeStand::CanMount()
{
    if (!m_enterable)
        return false;
    m_enterable->SetTree(nullptr);
    CMatrix4f camera;
    if (!m_world.GetCamera(camera))
        return false;
    const CVector3f origin = camera.GetTranslation();
    // The camera looks along -z; the probe stays level.
    CVector3f direction = -camera.GetRow(2);
    const CVector3f level(direction.x, 0.0f, direction.z);
    // A camera looking straight up or down leaves no level part to normalise, so a fixed upward
    // direction stands in. Otherwise (0.6, -0.8, 0) becomes (1, 0, 0).
    direction = level.LengthSquared() > 0.0f ? level.Normalized() : CVector3f(0.0f, 1.0f, 0.0f);

    SPfxRayResult hit;
    if (!m_world.CastRay(origin, direction, m_rayCastLength, hit) || hit.shapeKey < 0)
        return false;
    // The fraction is a share of the ray's length: a length of 4 and a fraction of 0.5 put the
    // point 2 units ahead.
    const CVector3f point = origin + direction * (m_rayCastLength * hit.fraction);
    CVegetationModel* tree = m_world.FindVegetation(point, hit.shapeKey);
    if (!tree || m_world.GetVegetationKind(*tree) != 3)
        return false;
    // A tree model without a climb height never takes the stand.
    const float climb = GetClimbHeight(m_world.GetVegetationModelKey(*tree));
    if (climb == 0.0f)
        return false;

    const CMatrix4f world = m_world.GetVegetationMatrix(*tree);
    const CVector3f up = world.GetRow(1);
    // The height part of the tree's unit up axis is the cosine of its lean, so 0.9848 means about
    // 0.1745 radians. The limit to 1 matters because rounding above it would make acos return NaN,
    // and the comparison would then let the tree through.
    if (!(up.y > 0.0f) || std::acos(std::min(up.y, 1.0f)) > m_maxTreeAngle)
        return false;
    const float radius = m_world.GetHitShapeRadius(hit);
    // Written as a negation so that NaN is refused along with zero and negative radii.
    if (!(radius > 0.0f))
        return false;

    const CVector3f base = world.GetTranslation();
    CVector3f toCamera(origin.x - base.x, 0.0f, origin.z - base.z);
    // A camera exactly above the tree's base gives no side to choose, so the stand goes on the
    // side the probe came from.
    if (toCamera.LengthSquared() == 0.0f)
        toCamera = -direction;
    const CVector3f d = toCamera.Normalized();
    // Puts the stand on the trunk's surface, facing the camera's side. An upright tree at the
    // origin with climb height 5, radius 0.3 and the camera along x gives (0.3, 5, 0).
    const CVector3f p = base + up * climb + d * radius;

    const CVector3f vertical(0.0f, 1.0f, 0.0f);
    // Casts upward in front of the stand and at 45 degrees to either side; one hit is enough to
    // refuse the tree, since a branch would be in the way.
    for (const float angle : {0.0f, -kStandPi / 4.0f, kStandPi / 4.0f})
    {
        SPfxRayResult branch;
        if (m_world.CastRay(p + StandTurnAboutVertical(d, angle) * kClearanceOffset, vertical, kClearanceLength, branch))
            return false;
    }
    // The stand looks from its place on the bark back towards the trunk.
    m_placement = StandLookAt(p, p - d);
    m_enterable->SetTree(tree);
    return true;
}

bool CTreeStand::UpdateHeldItem(float dt, bool showWhenDisabled)
{
    (void)dt;
    if (!IsEnabled())
    {
        SetModelVisible(showWhenDisabled);
        return true;
    }
    // CanMount forgets the tree as its first step, so probing during a fade would take away the
    // tree whose sway ClimbUp has to stop.
    if (!m_enterable || m_enterable->GetFade().state != SStandFade::kIdle)
        return true;
    const bool mountable = CanMount();
    // Icon events are sent only when the answer changes, not on each update.
    if (mountable && !m_mountIconShown)
    {
        m_world.SendUiEvent(kTreeStandShowMount);
        m_mountIconShown = true;
    }
    else if (!mountable && m_mountIconShown)
    {
        m_world.SendUiEvent(kTreeStandHideIcons);
        m_mountIconShown = false;
    }
    return true;
}

void CTreeStand::ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap)
{
    (void)value;
    if (!character || !ActionWentDown(inputMap, NKeyMap::ACTION_USE_ITEM))
        return;
    // Starts only the use action; the stand is placed later, when HandleEvent receives the
    // alternate use event.
    if (CanMount())
        character->DoAct(NAnimationVocabulary::UB_ACT_USE);
    else
        m_world.SendUiEvent(kTreeStandShowNoMount);
}

void CTreeStand::Equip(int32_t attachPoint)
{
    CItem::Equip(attachPoint);
    m_heldAttachPoint = attachPoint;
    SetEnabled(true);
    SetModelVisible(true);
    // Makes the first update after equipping send the mount icon again if a tree fits.
    m_mountIconShown = false;
}

void CTreeStand::Unequip(int32_t attachPoint)
{
    m_heldAttachPoint = attachPoint;
    CItem::Unequip(attachPoint);
    SetEnabled(false);
    SetModelVisible(false);
    // Hidden here because UpdateHeldItem returns before its icon code once the item is disabled.
    if (m_mountIconShown)
        m_world.SendUiEvent(kTreeStandHideIcons);
}

void CTreeStand::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // CanMount comes last because it casts rays and changes the remembered tree. It runs again
    // here so that Place gets a placement for where the player stands now.
    if (!IsEnabled() || !m_useEvent.Contains(channel) || !CanMount())
        return;
    CCharacter* player = m_world.GetPlayerCharacter();
    const std::shared_ptr<CGameObject> self = player ? player->GetSelfPointer() : nullptr;
    m_enterable->Place(m_placement, self);
    if (player)
        player->SetEnterable(m_enterable);
}
