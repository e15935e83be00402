/*
 * Reads the start setting on top of the base trigger's properties and registers the trigger as a
 * scenario object.
 */
#include "Game/WorldObjects/Scenario/ScnShapeTrigger.h"

#include "Base/PropertyContainer.h"

namespace NScenario
{
void CScnShapeTrigger::SetProperties(const CPropertyContainer& node)
{
    CShapeTrigger::SetProperties(node);
    node.GetBool(CPropertyContainer::MakeKey("enabled_from_start"), m_enabledFromStart);
    RegisterScenarioObject(GetSelfPointer(), this);
}
} // namespace NScenario
