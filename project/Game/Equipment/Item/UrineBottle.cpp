/*
 * Runs a held scent bottle whose use spreads either an attracting or a covering scent. Input only
 * starts the character's use act; the scent is released later, when the use event reaches
 * HandleEvent, which calls Spray. FollowHolder keeps up to date the effect transform from which
 * both the spray and the shake effect start. Events count only while the bottle is enabled and not
 * put away, so each path that ends that state must itself stop a running shake.
 */
#include "Game/Equipment/Item/UrineBottle.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Equipment/Item/SmokeBottleItem.h"
#include "GameSystem/Settings/KeyMap.h"

namespace
{
uint32_t ScentKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The handler leaves the old channel before Parse binds the event to a name, so reading the
// settings a second time doesn't leave it subscribed twice.
void ParseAndSubscribe(CSendEvent& event, const char* name, NEvent::CEventHandler* handler)
{
    event.Unsubscribe(handler);
    event.Parse(name);
    event.Subscribe(handler);
}
} // namespace

CUrineBottle::CUrineBottle() { SetConsumable(true); }

CUrineBottle::~CUrineBottle()
{
    // The channels hold this object as their handler, so it must leave them before it dies. The
    // sense scale event is only sent from here and needs no such step.
    m_useEvent.Unsubscribe(this);
    m_shakeEvent.Unsubscribe(this);
    m_stopShakeEvent.Unsubscribe(this);
}

void CUrineBottle::Setup(int32_t itemIndex, const CPropertyContainer& settings)
{
    SetItemIndex(itemIndex);
    ReadSettings(settings);
}

void CUrineBottle::ReadSettings(const CPropertyContainer& settings)
{
    CGameObject::PostLoad();
    SetHolder(nullptr);
    std::string text;
    if (settings.GetString(ScentKey("model"), text) && !text.empty())
        CreateModel(text);
    // Emptied between keys, so the model name can't be taken for the modifier.
    text.clear();
    if (settings.GetString(ScentKey("anim_modifier"), text) && !text.empty())
        m_animModifier = MakeKeyFromString(text);
    int32_t hand = 0;
    settings.GetInt(ScentKey("attach_hand"), hand);
    // Hand 0 is the default attach point; any other value means the other hand.
    SetAttachPoint(hand == 0 ? kDefaultAttachPoint : kOtherHandAttachPoint);
    text.clear();
    if (settings.GetString(ScentKey("animal_type"), text))
        m_animalType = AnimalTypeId(text.c_str());
    settings.GetVec3(ScentKey("effect_offset"), m_effectOffset);
    settings.GetInt(ScentKey("attracts"), m_attracts);
    settings.GetFloat(ScentKey("initial_radius"), m_initialRadius);
    settings.GetFloat(ScentKey("max_radius"), m_maxRadius);
    settings.GetFloat(ScentKey("radius_increase"), m_radiusIncrease);
    settings.GetFloat(ScentKey("min_radius"), m_minRadius);
    settings.GetFloat(ScentKey("probability"), m_probability);
    settings.GetFloat(ScentKey("lifetime"), m_lifetime);
    settings.GetBool(ScentKey("is_scent_away"), m_isScentAway);
    settings.GetFloat(ScentKey("smell_sense_scale"), m_smellSenseScale);
    SetTransform(Transform());
    m_spray.ReadSettings(settings);
    ParseAndSubscribe(m_useEvent, "alt_use_item", this);
    ParseAndSubscribe(m_shakeEvent, "sound_i03_shake", this);
    ParseAndSubscribe(m_stopShakeEvent, "stop_shake_effect", this);
    m_senseScaleEvent.Parse("player_sense_scale");
}

void CUrineBottle::ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap)
{
    (void)value;
    if (!character || !CanUseCount(GetCount()))
        return;
    if (ActionWentDown(inputMap, NKeyMap::ACTION_USE_ITEM))
        character->DoAct(NAnimationVocabulary::UB_ACT_USE);
}

void CUrineBottle::Equip(int32_t attachPoint)
{
    CItem::Equip(attachPoint);
    m_heldAttachPoint = attachPoint;
    SetEnabled(true);
    SetModelVisible(true);
    m_putAway = false;
}

void CUrineBottle::PutAway()
{
    CItem::PutAway();
    m_putAway = true;
    // From here on HandleEvent drops the stop event, so a shake still running would never be ended
    // by it.
    m_spray.Shake().Stop();
}

void CUrineBottle::Unequip(int32_t attachPoint)
{
    m_heldAttachPoint = attachPoint;
    CItem::Unequip(attachPoint);
    SetEnabled(false);
    SetModelVisible(false);
    m_putAway = false;
}

void CUrineBottle::SetEnabled(bool on)
{
    CItem::SetEnabled(on);
    if (!on)
        m_spray.Shake().Stop();
}

bool CUrineBottle::UpdateHeldItem(float dt, bool showWhenDisabled)
{
    (void)dt;
    // An enabled bottle keeps the visibility Equip gave it; the caller's flag counts only for a
    // disabled one.
    if (!IsEnabled())
        SetModelVisible(showWhenDisabled);
    return true;
}

// The spray leaves the bottle at the offset, turned with the bottle.
void CUrineBottle::FollowHolder()
{
    FollowHolderAttachBone(m_heldAttachPoint);
    const CMatrix4f& transform = Transform();
    const CVector3f axisX = transform.GetRow(0);
    const CVector3f axisY = transform.GetRow(1);
    const CVector3f axisZ = transform.GetRow(2);
    // The offset is in the bottle's own axes: (0, 0.1, 0) moves 0.1 along its y row, sideways in
    // the world if the bottle lies on its side.
    const CVector3f offset = axisX * m_effectOffset.x + axisY * m_effectOffset.y + axisZ * m_effectOffset.z;
    m_effectTransform = transform;
    m_effectTransform.SetTranslation(transform.GetTranslation() + offset);
    m_spray.Update(m_effectTransform);
}

void CUrineBottle::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (!IsEnabled() || m_putAway)
        return;
    if (m_useEvent.Contains(channel))
    {
        // Checked again although ProcessInput did so, as the event arrives separately from the key
        // press.
        if (CanUseCount(GetCount()))
            Spray();
        return;
    }
    if (m_shakeEvent.Contains(channel))
    {
        // Only one of the two effects runs at a time; Spray() makes the opposite switch.
        m_spray.Spray().Stop();
        m_spray.Shake().Start(m_effectTransform);
        return;
    }
    if (m_stopShakeEvent.Contains(channel))
        m_spray.Shake().Stop();
}

void CUrineBottle::Spray()
{
    m_spray.Spray().Start(m_effectTransform);
    m_spray.Shake().Stop();
    if (m_isScentAway)
    {
        SPlayerSenseScale record;
        // The record lives on the stack, so a receiver must copy what it needs and not keep the
        // pointer.
        record.scale = m_smellSenseScale;
        record.lifetime = m_lifetime;
        m_senseScaleEvent.Send(&record);
    }
    else if (CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance())
    {
        populations->SetInterestPoint(Transform().GetTranslation(), kInterestId, m_animalType.GetId(),
                                      m_attracts != 0, m_initialRadius, m_maxRadius, m_radiusIncrease,
                                      m_minRadius, m_probability, m_lifetime);
    }
    // One use is spent whichever scent it was, even when no population manager took the point.
    Consume(1);
}
