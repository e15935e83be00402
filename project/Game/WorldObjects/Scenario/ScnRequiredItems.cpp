/*
 * Compares what the player owns and holds with a list of requirements and sends one of two events
 * for the outcome. SetProperties builds the list from the node's child containers, nested ones
 * included. The check event either runs Check at once or, by a setting, marks it pending for
 * Update. Check asks the scenario host afresh on each call and stops at the first requirement that
 * does not hold.
 */
#include "Game/WorldObjects/Scenario/ScnRequiredItems.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyValue.h"
#include "Game/World/Scenario/ScenarioManager.h"

#include <string>

namespace NScenario
{
namespace
{
// The kind is the name's index in the table plus one, so SScnRequiredWeapon at index 1 gives 2 and
// 0 is left for unknown classes. Reordering the names would change the kinds that
// ScnRequirementPasses tests, and the loop bound has to follow the table's length.
int32_t ScnKindOfClass(const std::string& name)
{
    static const char* const kClasses[] = {"SScnRequiredEquipment",  "SScnRequiredWeapon",
                                           "SScnRequiredAmmunition", "SScnRequiredScope",
                                           "SScnRequiredBinoculars", "SScnRequiredTervokMate"};
    for (int32_t i = 0; i < 6; ++i)
        if (name == kClasses[i])
            return i + 1;
    return 0;
}

// The requirements among the node's child containers; unknown classes go
// with everything below them.
void ScnReadRequirements(const CPropertyContainer& node, std::vector<SScnRequirement>& out)
{
    for (auto child = node.FirstChild(); child != node.End(); child = node.NextChild(child))
    {
        const CPropertyContainer& values = node.ChildAt(child);
        SScnRequirement requirement;
        ScnReadRequirements(values, requirement.children);
        std::string className;
        values.GetString(CPropertyContainer::MakeKey("_class"), className);
        requirement.kind = ScnKindOfClass(className);
        values.GetInt(CPropertyContainer::MakeKey("item_slot"), requirement.place);
        // Only a list of ints: another type is ignored.
        if (const CPropertyValue::IntList* ids = values.GetValue(CPropertyContainer::MakeKey("item_id")).GetIntList())
            requirement.itemTypes = *ids;
        // Kind 6 is answered from the host's GPS state and needs no item types. For another kind
        // an empty list could never raise the counter, so the entry would fail each Check; it is
        // dropped instead.
        if (requirement.kind != 0 && (!requirement.itemTypes.empty() || requirement.kind == 6))
            out.push_back(std::move(requirement));
    }
}

// A child of a weapon in weapon slot w: its ammunition or scope slot.
bool ScnChildPasses(const IScenarioHost& host, const SScnRequirement& child, int32_t weaponSlot)
{
    int32_t counter = 0;
    for (const int32_t type : child.itemTypes)
    {
        int32_t entry = -1;
        int32_t slot = 0;
        if (!host.FindOwnedItem(type, entry, slot) || slot == 0)
            continue;
        const bool weaponSlotKnown = weaponSlot == 2 || weaponSlot == 3;
        if (child.kind == 2)
            counter += !weaponSlotKnown || (slot == 4 && weaponSlot == 2) || (slot == 5 && weaponSlot == 3);
        else if (child.kind == 3)
            counter += !weaponSlotKnown || (slot == 6 && weaponSlot == 2) || (slot == 7 && weaponSlot == 3);
    }
    return counter > 0;
}

bool ScnRequirementPasses(const IScenarioHost& host, const SScnRequirement& requirement)
{
    // Only place 2 asks the host; with another place the requirement holds without a test.
    if (requirement.kind == 6)
        return requirement.place != 2 || host.IsGpsDeviceInHand();
    // The listed types are alternatives, as one match is enough: with two types listed and only
    // the second owned in a fitting place, the counter ends at 1 and the requirement holds.
    int32_t counter = 0;
    for (const int32_t type : requirement.itemTypes)
    {
        int32_t entry = -1;
        int32_t slot = 0;
        // An item reported in slot 0 counts no more than one that was not found.
        if (!host.FindOwnedItem(type, entry, slot) || slot == 0)
            continue;
        const int32_t place = requirement.place;
        switch (requirement.kind)
        {
        case 1:
            // Place 2 compares the owned entry with the equipped one, place 1 accepts slots 8 and
            // 9, and another place accepts the item in whatever slot it was found. The bool adds 0
            // or 1.
            counter += place == 2 ? host.GetFirstEquippedEntry() == entry : place == 1 ? (slot == 8 || slot == 9) : true;
            break;
        case 2:
        {
            // The same three cases for a weapon, with the active weapon's entry for place 2 and
            // slots 2 and 3 for place 1.
            const bool held = place == 2 ? host.GetActiveWeaponEntry() == entry : place == 1 ? (slot == 2 || slot == 3)
                                                                                           : true;
            if (!held)
                break;
            // A weapon that has no children counts by itself.
            if (requirement.children.empty())
                ++counter;
            for (const SScnRequirement& child : requirement.children)
                counter += ScnChildPasses(host, child, slot);
            break;
        }
        case 5:
            counter += place == 2 ? host.GetFirstEquippedEntry() == entry : place == 1 ? slot == 10 : true;
            break;
        default:
            // Ammunition and scopes count only below a weapon.
            break;
        }
    }
    return counter > 0;
}
} // namespace

CScnRequiredItems::~CScnRequiredItems() { m_check.Unsubscribe(this); }

void CScnRequiredItems::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    // Without this, a second call would add the requirements to those already read.
    m_requirements.clear();
    ScnReadRequirements(node, m_requirements);
    CSendEvent::Load(m_met, kMetEventKey, "", node);
    CSendEvent::Load(m_failed, kFailedEventKey, "", node);
    CSendEvent::LoadAndSubscribe(m_check, kCheckEventKey, this, "", node);
    node.GetBool(kCheckInUpdateKey, m_checkInUpdate);
    RegisterScenarioObject(GetSelfPointer(), this);
}

bool CScnRequiredItems::Check()
{
    const IScenarioHost* host = GetScenarioHost();
    // An empty list skips the loop and sends the met event even without a host; with requirements
    // in the list, a missing host means failure.
    for (const SScnRequirement& requirement : m_requirements)
        if (!host || !ScnRequirementPasses(*host, requirement))
        {
            m_failed.Send(nullptr);
            return false;
        }
    m_met.Send(nullptr);
    return true;
}

void CScnRequiredItems::HandleEvent(CEventChannel* channel, void*)
{
    if (!m_check.Contains(channel))
        return;
    // Pending is a single flag, so several check events before the next Update lead to one check.
    if (m_checkInUpdate)
        m_checkPending = true;
    else
        Check();
}

bool CScnRequiredItems::Update(float)
{
    // A failed check stays pending: the next Update repeats it and sends the failed event again,
    // until a check passes or the scenario stops.
    if (m_checkPending && Check())
        m_checkPending = false;
    return m_checkInUpdate;
}
} // namespace NScenario
