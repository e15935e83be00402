/*
 * Gives the base condition its type id and neutral defaults: evaluation is false, while saving and
 * loading leave everything untouched.
 */
#include "Game/Animation/Condition.h"

namespace NAnimationSystem
{
const ConditionTypeIdString& CCondition::StaticTypeId()
{
    static const ConditionTypeIdString id("CCondition");
    return id;
}

bool CCondition::Evaluate(CStateMachineInstance&) const { return false; }

void CCondition::Save(CPropertyContainerIdString&) const {}

void CCondition::Load(const CPropertyContainerIdString&) {}
} // namespace NAnimationSystem
