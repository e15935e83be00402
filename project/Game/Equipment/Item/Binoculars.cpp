/*
 * Runs the held binoculars: settings fill the zoom, hand and range finder values, equipping shows
 * the model, and the update measures distance while the holder looks through the optics. Input
 * raises, lowers and zooms, and a fire press passes the last measured point on to the map. The
 * update and the input share m_rangePoint, written by the first at an interval and only read by
 * the second. Rays go through an IRangeProbe, so the measuring loop itself needs no physics world.
 */
#include "Game/Equipment/Item/Binoculars.h"

#include "Base/Clock.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Character.h"
#include "Game/Equipment/Item/Ammunition.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/World/Scenario/ScnPlayerSpawn.h"
#include "GameSystem/Settings/KeyMap.h"
#include "Graphics/CameraManager.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"

namespace
{
uint32_t BinocularsKey(const char* name) { return CPropertyContainer::MakeKey(name); }

constexpr uint32_t kBinocularsZoomIn = 31;
constexpr uint32_t kBinocularsZoomOut = 32;
constexpr uint32_t kBinocularsZoomIn2 = 33;
constexpr uint32_t kBinocularsZoomOut2 = 34;
} // namespace

float OpticsFrameTime()
{
    return Base::StepFrameTime(0.0f);
}

bool CGameRangeProbe::CastRay(const SPfxRay& ray, float length, SPfxRayResult& result) const
{
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    // With no physics system the ray counts as a miss, which the range loop turns into a distance
    // of -1.
    return physics && physics->CastRay(ray, 0.0f, length, result, 1, true, nullptr, 0);
}

uint32_t CGameRangeProbe::GetMaterialWord(const SPfxRayResult& result) const
{
    return CGameProjectileWorld().GetMaterialWord(result);
}

void CBinoculars::Setup(int32_t itemIndex, const CPropertyContainer& settings)
{
    SetItemIndex(itemIndex);
    ReadSettings(settings);
}

void CBinoculars::ReadSettings(const CPropertyContainer& settings)
{
    CGameObject::PostLoad();
    SetHolder(nullptr);
    std::string text;
    // An empty name counts as a missing one, so no model is created for it.
    if (settings.GetString(BinocularsKey("model"), text) && !text.empty())
        CreateModel(text);
    text.clear();
    if (settings.GetString(BinocularsKey("anim_modifier"), text) && !text.empty())
        m_animModifier = MakeKeyFromString(text);
    // A missing hand reads as the usual one.
    int32_t hand = 0;
    settings.GetInt(BinocularsKey("attach_hand"), hand);
    SetAttachPoint(hand == 0 ? kDefaultAttachPoint : kOtherHandAttachPoint);
    // Without this group m_zoom keeps the values it was built with.
    if (settings.Contains(BinocularsKey("zoom_settings")))
        ReadZoomSettings(settings.GetChild(BinocularsKey("zoom_settings")), m_zoom);
    settings.GetFloat(BinocularsKey("range_check_interval"), m_rangeCheckInterval);
    settings.GetFloat(BinocularsKey("max_range"), m_maxRange);
    settings.GetBool(BinocularsKey("range_finder"), m_rangeFinder);
    SetTransform(Transform());
}

void CBinoculars::Equip(int32_t attachPoint)
{
    CItem::Equip(attachPoint);
    // At zero the first check after equipping measures at once instead of waiting out the rest of
    // an old interval.
    m_rangeCheckTimer = 0.0f;
    // Kept because FollowHolder later asks for the bone of this attach point.
    m_equipAttachPoint = attachPoint;
    SetEnabled(true);
    SetModelVisible(true);
}

void CBinoculars::Unequip(int32_t attachPoint)
{
    m_equipAttachPoint = attachPoint;
    CItem::Unequip(attachPoint);
    SetEnabled(false);
    SetModelVisible(false);
}

bool CBinoculars::IsZooming(bool& usesOverlay) const
{
    // Set whatever the answer is, so it means something only when the result is true.
    usesOverlay = true;
    const CGameCharacter* holder = GetHolder();
    return holder && holder->IsUsingOptics();
}

bool CBinoculars::UpdateHeldItem(float dt, bool showWhenDisabled)
{
    // A disabled item settles only its visibility; the range timer stands still meanwhile.
    if (!IsEnabled())
    {
        SetModelVisible(showWhenDisabled);
        return true;
    }
    const CGameCharacter* holder = GetHolder();
    // The timer runs down only while the optics are in use, so lowering them suspends the interval
    // and does not restart it.
    if (m_rangeFinder && holder && holder->IsUsingOptics())
        RangeCheck(dt);
    return true;
}

void CBinoculars::RangeCheck(float dt)
{
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!cameras)
        return;
    // The third row of the camera's world matrix points backwards, hence the -1 for the view
    // direction.
    const CMatrix4f& view = cameras->GetActiveCamera().world;
    // Takes over when no probe was set. As a local it outlives the call below, which is as long as
    // the reference to it is used.
    const CGameRangeProbe world;
    RangeCheck(dt, view.GetTranslation(), view.GetRow(2) * -1.0f, m_probe ? *m_probe : world);
}

void CBinoculars::RangeCheck(float dt, const CVector3f& origin, const CVector3f& direction,
                             const IRangeProbe& probe)
{
    m_rangeCheckTimer -= dt;
    if (m_rangeCheckTimer > 0.0f)
        return;
    // The direction has to be of unit length, since distances along the ray are multiplied by it
    // directly.
    SPfxRay ray{origin, direction};
    float travelled = 0.0f;
    for (int32_t i = 0; i < kMaxRays; ++i)
    {
        SPfxRayResult hit;
        // A miss changes the distance alone; m_rangePoint still holds the last point measured.
        if (!probe.CastRay(ray, m_maxRange, hit))
        {
            m_range = -1.0f;
            break;
        }
        // The hit is a fraction of the full length. With a range of 1500, foliage at 0.1 gives s =
        // 150 and a skip of 151; a solid hit at 0.2 from there gives s = 300 and a final distance
        // of 151 + 300 = 451.
        const float s = m_maxRange * hit.fraction;
        if ((probe.GetMaterialWord(hit) & kPassThroughBit) != 0)
        {
            // Foliage and the like: look on from just behind it. Each ray
            // gets the full range from its own start.
            const float skip = s + kPassThroughSkip;
            ray.origin = ray.origin + direction * skip;
            travelled += skip;
            continue;
        }
        m_range = travelled + s;
        m_rangePoint = ray.origin + direction * s;
        break;
    }
    // Set anew, not added to, so any overshoot is dropped and two measurements are never closer
    // than the interval.
    m_rangeCheckTimer = m_rangeCheckInterval;
}

void CBinoculars::ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap)
{
    (void)value;
    auto* human = dynamic_cast<CCharacter*>(character);
    if (!human)
        return;
    // A running scenario hears of the raise or lower only when the body took it.
    if (ActionWentDown(inputMap, NKeyMap::ACTION_RAISE_WEAPON) && !human->IsInUsePose(false) &&
        human->DoAct(NAnimationVocabulary::UB_ACT_RAISE_ITEM))
    {
        // With no active spawn the act still happens and simply goes unreported.
        if (const NScenario::CScnPlayerSpawn* spawn = NScenario::GetActivePlayerSpawn())
            spawn->Send(NScenario::CScnPlayerSpawn::E_BINOCULARS_RAISED);
    }
    if (ActionWentDown(inputMap, NKeyMap::ACTION_LOWER_WEAPON) && human->IsInUsePose(false) &&
        human->DoAct(NAnimationVocabulary::UB_ACT_LOWER_ITEM))
    {
        if (const NScenario::CScnPlayerSpawn* spawn = NScenario::GetActivePlayerSpawn())
            spawn->Send(NScenario::CScnPlayerSpawn::E_BINOCULARS_LOWERED);
    }
    // The pose is asked for again because the acts above may have changed it.
    if (human->IsInUsePose(false))
    {
        if (ActionHeld(inputMap, kBinocularsZoomIn) || ActionHeld(inputMap, kBinocularsZoomIn2))
            m_zoom.ZoomIn(OpticsFrameTime());
        if (ActionHeld(inputMap, kBinocularsZoomOut) || ActionHeld(inputMap, kBinocularsZoomOut2))
            m_zoom.ZoomOut(OpticsFrameTime());
    }
    // Marks the stored point without casting a new ray, so it can be as old as the last
    // measurement.
    if (m_rangeFinder && human->IsInUsePoseIdle(true) && ActionWentDown(inputMap, NKeyMap::ACTION_FIRE_RIGHT))
        MarkPositionOnPlayerTervokMate(m_rangePoint);
}
