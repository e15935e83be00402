/*
 * Lets the player set up a ground blind, enter it and leave it. While the item is in hand,
 * UpdateHeldItem projects a spot ahead of the camera and CheckPlacement judges it. The use key
 * only starts the character's act; the alt_use_item event then makes HandleEvent place the blind
 * and hand the enterable to the character. From there the enterable's Update drives a fade out,
 * the change in the world and a fade in. Entering and leaving share that path and differ by
 * m_fade.direction.
 */
#include "Game/Equipment/Item/GroundBlind.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AIAvoidObject.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Equipment/Item/Arrow.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/StandWorld.h"
#include "GameSystem/Settings/KeyMap.h"

#include <algorithm>
#include <array>
#include <utility>

namespace
{
uint32_t BlindKey(const char* name) { return CPropertyContainer::MakeKey(name); }

const char* const kBlindShowMount = "gui_show_icon_groundblind_mount";
const char* const kBlindShowNoMount = "gui_show_icon_groundblind_no_mount";
const char* const kBlindShowUnmount = "gui_show_icon_groundblind_unmount";
const char* const kBlindHideIcons = "gui_hide_all_groundblind_icons";

// The footprint's samples, in the order they are taken.
constexpr std::array<std::pair<float, float>, 9> kFootprint = {{{0.0f, 0.0f},
                                                                {-1.0f, 0.0f},
                                                                {1.0f, 0.0f},
                                                                {0.0f, 1.0f},
                                                                {0.0f, -1.0f},
                                                                {-1.0f, -1.0f},
                                                                {-1.0f, 1.0f},
                                                                {1.0f, -1.0f},
                                                                {1.0f, 1.0f}}};
} // namespace

// --- the blind in the world ------------------------------------------------------------

void CGroundBlindObject::AddArrow(const CArrow& arrow) { m_arrows.push_back(arrow.GetHandle()); }

void CGroundBlindObject::ReleaseAttached()
{
    // The handles are weak, so an arrow that is already gone fails to lock and is skipped. The
    // others are ended, so none is left hanging where the blind stood.
    for (const std::weak_ptr<CArrow* const>& handle : m_arrows)
        if (const std::shared_ptr<CArrow* const> arrow = handle.lock())
            (*arrow)->End();
    m_arrows.clear();
}

void CGroundBlindObject::Disable()
{
    ReleaseAttached();
    Hide();
}

// --- the placed blind ------------------------------------------------------------------

CGroundBlindEnterable::CGroundBlindEnterable(IStandWorld& world) : m_world(world) {}

CGroundBlindEnterable::~CGroundBlindEnterable() = default;

void CGroundBlindEnterable::ReadSettings(const CPropertyContainer& settings)
{
    // The blind and its avoid object are built here once, then only moved and switched on or off.
    // Both stay off until Enter.
    m_blindObject = std::make_shared<CGroundBlindObject>();
    m_blindObject->SetSelfPointer(m_blindObject);
    if (settings.Contains(BlindKey("physicsobject")))
        m_blindObject->SetProperties(settings.GetChild(BlindKey("physicsobject")));
    m_blindObject->Hide();
    m_settings.Read(settings);
    m_avoidObject = std::make_shared<CAIAvoidObject>();
    m_avoidObject->SetSelfPointer(m_avoidObject);
    CPropertyContainer avoid;
    avoid.SetMatrix(BlindKey("world"), CMatrix4f());
    avoid.SetFloat(BlindKey("radius"), kAvoidRadius);
    m_avoidObject->SetProperties(avoid);
    m_avoidObject->SetAvoidEnabled(false);
}

CCharacter* CGroundBlindEnterable::Character() const
{
    // Null when the character is gone or is not a CCharacter. The lock ends with this line, so the
    // pointer does not keep the character alive: use it at once and do not store it.
    return dynamic_cast<CCharacter*>(m_character.lock().get());
}

CInventory* CGroundBlindEnterable::Inventory() const
{
    CCharacter* character = Character();
    return character ? character->GetInventory() : nullptr;
}

void CGroundBlindEnterable::Place(const CMatrix4f& matrix, const std::shared_ptr<CGameObject>& character)
{
    m_placement = matrix;
    if (m_blindObject)
        m_blindObject->Teleport(matrix);
    if (m_avoidObject)
        m_avoidObject->SetTransform(matrix);
    // Inventory() below goes through m_character, so this must come before the slot is disabled.
    // The blind has moved but stays hidden until the fade started by the next Update is complete.
    m_character = character;
    m_fade.state = SStandFade::kStart;
    m_fade.direction = SStandFade::kEntering;
    if (CInventory* inventory = Inventory())
        inventory->SetSlotEnabled(SStandFade::kLargeEquipmentSlot, false);
}

void CGroundBlindEnterable::Enter(CCharacter* character)
{
    // Update calls this at full fade, so neither the jump nor the blind's appearance is seen. If
    // the character is gone, the blind still appears and the threat is still raised.
    if (character)
        character->GetBase().SetPosition(m_placement.GetTranslation());
    m_world.RaiseThreatNear(m_placement.GetTranslation(), m_settings.mountPenaltyRadius,
                            m_settings.mountPenaltyThreat);
    TakeStandFromHands(character);
    if (m_blindObject)
        m_blindObject->Show();
    if (m_avoidObject)
        m_avoidObject->SetAvoidEnabled(true);
}

bool CGroundBlindEnterable::Update()
{
    // The states run kStart, kFadingOut, kFadingIn, kIdle, at most one step per call. False comes
    // back once, at the end of a leave; the next call finds kIdle and returns true, so the caller
    // must act on that one answer.
    switch (m_fade.state)
    {
    case SStandFade::kStart:
        m_world.StartFade(true, 1.0f);
        m_fade.state = SStandFade::kFadingOut;
        return true;
    case SStandFade::kFadingOut:
        // A level of 0.6 waits and 1.0 goes on. The state advances in the same call as the change,
        // so the change is made once per fade.
        if (m_world.GetFadeLevel() < 1.0f)
            return true;
        if (m_fade.direction == SStandFade::kEntering)
            Enter(Character());
        else
        {
            OnExited();
            m_world.RaiseThreatNear(m_placement.GetTranslation(), m_settings.unmountPenaltyRadius,
                                    m_settings.unmountPenaltyThreat);
        }
        m_world.StartFade(false, 1.0f);
        m_fade.state = SStandFade::kFadingIn;
        return true;
    case SStandFade::kFadingIn:
        if (m_world.GetFadeLevel() > 0.0f)
            return true;
        m_fade.state = SStandFade::kIdle;
        if (m_fade.direction == SStandFade::kEntering)
        {
            m_world.SendUiEvent(kBlindShowUnmount);
            return true;
        }
        return false;
    default:
        return true;
    }
}

void CGroundBlindEnterable::RequestExit()
{
    // Ignored while a fade runs, so a second request cannot restart a leave or turn an entry round
    // half way.
    if (m_fade.state != SStandFade::kIdle)
        return;
    m_fade.state = SStandFade::kStart;
    m_fade.direction = SStandFade::kLeaving;
    if (CInventory* inventory = Inventory())
        inventory->SetSlotEnabled(SStandFade::kLargeEquipmentSlot, true);
}

void CGroundBlindEnterable::OnExited()
{
    if (m_blindObject)
        m_blindObject->Disable();
    if (m_avoidObject)
        m_avoidObject->SetAvoidEnabled(false);
    if (CInventory* inventory = Inventory())
        inventory->SetSlotEnabled(SStandFade::kLargeEquipmentSlot, true);
}

// --- the carried item ------------------------------------------------------------------

CGroundBlind::CGroundBlind() : CGroundBlind(GetGameStandWorld()) {}

CGroundBlind::CGroundBlind(IStandWorld& world) : m_world(world) {}

// The event was given this pointer, so the subscription must end before the item does.
CGroundBlind::~CGroundBlind() { m_useEvent.Unsubscribe(this); }

void CGroundBlind::Setup(int32_t itemIndex, const CPropertyContainer& settings)
{
    SetItemIndex(itemIndex);
    ReadSettings(settings);
}

void CGroundBlind::ReadSettings(const CPropertyContainer& settings)
{
    SetHolder(nullptr);
    m_enterable = std::make_shared<CGroundBlindEnterable>(m_world);
    m_enterable->ReadSettings(settings);
    std::string text;
    if (settings.GetString(BlindKey("model"), text) && !text.empty())
        CreateModel(text);
    text.clear();
    if (settings.GetString(BlindKey("anim_modifier"), text) && !text.empty())
        m_animModifier = MakeKeyFromString(text);
    // The radius does double duty: it sizes the footprint and the collision sphere in
    // CheckPlacement, and it sets how far ahead of the camera UpdatePlacement puts the blind.
    settings.GetFloat(BlindKey("blind_radius"), m_blindRadius);
    settings.GetFloat(BlindKey("max_elevation_diff"), m_maxElevationDiff);
    SetAttachPoint(kOtherHandAttachPoint);
    SetTransform(Transform());
    m_placement = CMatrix4f();
    m_useEvent.Unsubscribe(this);
    m_useEvent.Parse("alt_use_item");
    m_useEvent.Subscribe(this);
}

int32_t CGroundBlind::CheckPlacement() const
{
    const CVector3f at = m_placement.GetTranslation();
    const float r = m_blindRadius;
    float lowest = 0.0f, highest = 0.0f;
    for (size_t i = 0; i < kFootprint.size(); ++i)
    {
        // With r = 2 the sides are sampled 2 away and the corners about 2.83 away. The centre
        // comes first and seeds both extremes, so their starting 0 never counts as a height.
        const float h = m_world.GetTerrainHeight(at.x + kFootprint[i].first * r, at.z + kFootprint[i].second * r);
        if (h < kWaterLevel)
            return kPlacementWater;
        lowest = i == 0 ? h : std::min(lowest, h);
        highest = i == 0 ? h : std::max(highest, h);
    }
    // Heights from 10.0 to 10.6 fail a limit of 0.5; a difference equal to the limit passes.
    if (highest - lowest > m_maxElevationDiff)
        return kPlacementSlope;
    // The sphere's lowest point is 0.1 above the ground at the centre, so level ground does not
    // count as an obstacle: ground 5 and r = 2 put the centre at 7.1 and the bottom at 5.1.
    const float ground = m_world.GetTerrainHeight(at.x, at.z);
    if (m_world.CollideSphere(CVector3f(at.x, ground + r + 0.1f, at.z), r))
        return kPlacementOccupied;
    return kPlacementValid;
}

void CGroundBlind::UpdatePlacement()
{
    CMatrix4f camera;
    // The last placement stays when there is no camera, and likewise below when the view is
    // exactly vertical and has no heading.
    if (!m_world.GetCamera(camera))
        return;
    const CVector3f forward = camera.GetRow(2);
    // Dropping the height before normalizing keeps the spot one radius ahead on the map, however
    // far the view tilts up or down.
    CVector3f d(-forward.x, 0.0f, -forward.z);
    if (d.LengthSquared() == 0.0f)
        return;
    d = d.Normalized();
    CVector3f p = camera.GetTranslation() + d * m_blindRadius;
    p.y = m_world.GetTerrainHeight(p.x, p.z);
    CMatrix4f frame = StandLookAt(p, p + d);
    // The frame leans with the ground under it.
    const CVector3f down = -m_world.GetTerrainNormal(p.x, p.z);
    const CVector3f side = CVector3f::Cross(frame.GetRow(2), down).Normalized();
    const CVector3f ahead = CVector3f::Cross(down, side).Normalized();
    frame.SetRow(0, side, 0.0f);
    frame.SetRow(1, down, 0.0f);
    frame.SetRow(2, ahead, 0.0f);
    m_placement = frame;
}

bool CGroundBlind::UpdateHeldItem(float dt, bool showWhenDisabled)
{
    (void)dt;
    if (!IsEnabled())
    {
        SetModelVisible(showWhenDisabled);
        return true;
    }
    UpdatePlacement();
    if (CheckPlacement() != kPlacementValid)
    {
        // Events go out only when the verdict changes, not every frame; m_iconShown remembers the
        // last one.
        if (m_iconShown)
            m_world.SendUiEvent(kBlindHideIcons);
        m_iconShown = false;
    }
    else
    {
        if (!m_iconShown)
            m_world.SendUiEvent(kBlindShowMount);
        m_iconShown = true;
    }
    return true;
}

void CGroundBlind::ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap)
{
    (void)value;
    if (!character || !ActionWentDown(inputMap, NKeyMap::ACTION_USE_ITEM))
        return;
    // This judges the spot left by the last UpdateHeldItem. Nothing is placed yet: a good spot
    // starts the act, and HandleEvent checks again when the event arrives.
    if (CheckPlacement() == kPlacementValid)
        character->DoAct(NAnimationVocabulary::UB_ACT_USE);
    else
        m_world.SendUiEvent(kBlindShowNoMount);
}

void CGroundBlind::Equip(int32_t attachPoint)
{
    CItem::Equip(attachPoint);
    SetEnabled(true);
    SetModelVisible(true);
    m_iconShown = false;
}

void CGroundBlind::Unequip(int32_t attachPoint)
{
    CItem::Unequip(attachPoint);
    // Disabling also makes HandleEvent ignore an event still to come, so putting the item away
    // during the act places nothing.
    SetEnabled(false);
    SetModelVisible(false);
    if (m_iconShown)
        m_world.SendUiEvent(kBlindHideIcons);
}

void CGroundBlind::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // A spot that went bad between the press and the signal takes nothing.
    if (!IsEnabled() || !m_useEvent.Contains(channel) || !m_enterable || CheckPlacement() != kPlacementValid)
        return;
    // Without a player the blind is still placed, with no character to move and no inventory slot
    // to disable.
    CCharacter* player = m_world.GetPlayerCharacter();
    m_enterable->Place(m_placement, player ? player->GetSelfPointer() : nullptr);
    if (player)
        player->SetEnterable(m_enterable);
}
