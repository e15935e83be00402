/*
 * Writes an outline colour, width and on/off flag into the model instance records around its
 * parent object. SetProperties stores the values and subscribes to the events; PostLoad then
 * pushes them out once, and events can repeat that through HandleEvent. Apply copies colour and
 * width, while SetShown changes the flag. Both gather the records afresh through CollectRecords,
 * so no record pointer is held between calls.
 */
#include "Game/Effects/Outline.h"

#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"

#include <algorithm>
#include <cmath>

namespace
{
uint32_t OutlineKey(const char* name) { return CPropertyContainer::MakeKey(name); }

SGameModelInstance* RecordOf(const CGameObject& object)
{
    // A model instance that is absent or of another class gives null.
    const auto* holder = dynamic_cast<const CModelInstanceHolder*>(object.GetModelInstance());
    return holder ? holder->GetRecord() : nullptr;
}
} // namespace

uint8_t COutline::LinearColourByte(float component)
{
    const float c = std::clamp(component, 0.0f, 255.0f) / 255.0f;
    // A component of 128 gives (128 / 255)^2.2 * 255, about 55.98, which is truncated to 55.
    return uint8_t(std::pow(c, 2.2f) * 255.0f);
}

void COutline::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    float opacity = 0.0f;
    // Opacity runs from 0 to 1 and gets no gamma step: 0.5 gives 127.
    if (node.GetFloat(OutlineKey("opacity"), opacity))
        m_colour[3] = uint8_t(std::clamp(opacity, 0.0f, 1.0f) * 255.0f);
    CVector3f colour;
    CVector4f colour4;
    // A three-part colour is tried first. For a four-part one the comma expression copies x, y and
    // z and yields true; w is ignored, as alpha comes from opacity.
    if (node.GetVec3(OutlineKey("color"), colour) ||
        (node.GetVec4(OutlineKey("color"), colour4) && (colour = CVector3f(colour4.x, colour4.y, colour4.z), true)))
    {
        m_colour[0] = LinearColourByte(colour.x);
        m_colour[1] = LinearColourByte(colour.y);
        m_colour[2] = LinearColourByte(colour.z);
    }
    int32_t width = 0;
    // Kept to a byte's range because Apply stores it in one.
    if (node.GetInt(OutlineKey("width"), width))
        m_width = std::clamp(width, 0, 255);
    int32_t visible = 0;
    if (node.GetInt(OutlineKey("visible"), visible))
        m_visible = visible != 0 ? 1 : 0;
    CSendEvent::LoadAndSubscribe(m_applyEvents, kApplyEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_showEvents, kShowEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_hideEvents, kHideEventsKey, this, "", node);
}

void COutline::PostLoad()
{
    CGameObject::PostLoad();
    Apply();
    SetShown(m_visible != 0);
}

bool COutline::Update(float dt)
{
    (void)dt;
    return false;
}

void COutline::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_applyEvents.Contains(channel))
        Apply();
    if (m_showEvents.Contains(channel))
        Show();
    // Tested last, so hide wins over show when a channel is in both lists.
    if (m_hideEvents.Contains(channel))
        Hide();
}

std::vector<SGameModelInstance*> COutline::CollectRecords() const
{
    std::vector<SGameModelInstance*> records;
    const std::shared_ptr<CGameObject> parent = GetParent();
    if (!parent)
        return records;
    // This object is a child of the parent too, so it is skipped. Grandchildren are not searched.
    for (size_t i = 0; i < parent->GetChildCount(); ++i)
        if (const std::shared_ptr<CGameObject> child = parent->GetChild(i); child && child.get() != this)
            if (SGameModelInstance* record = RecordOf(*child))
                records.push_back(record);
    if (SGameModelInstance* record = RecordOf(*parent))
        records.push_back(record);
    return records;
}

void COutline::Apply()
{
    for (SGameModelInstance* record : CollectRecords())
    {
        // A record may lack its instance; it then gets the colour only if Apply runs again once it
        // has one.
        if (!record->instance)
            continue;
        std::copy(m_colour, m_colour + 4, record->instance->colour2);
        // The outline pass reads the width from the second colour's third byte.
        record->instance->colour1[2] = uint8_t(m_width);
    }
}

void COutline::SetShown(bool shown)
{
    m_visible = shown ? 1 : 0;
    // The flag sits on the record, so it is set even where Apply found no instance. The other flag
    // bits are kept.
    for (SGameModelInstance* record : CollectRecords())
        record->flags = shown ? uint8_t(record->flags | SGameModelInstance::kOutline)
                              : uint8_t(record->flags & ~SGameModelInstance::kOutline);
}

void COutline::Show() { SetShown(true); }

void COutline::Hide() { SetShown(false); }
