#pragma once
#include "Base/IdString.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/SymbolTableTags.h"

// Machine files are read into containers keyed by interned names, so that
// the keys' texts name the states, transitions and conditions.
class CIDStringHash;
using CPropertyContainerIdString =
    TPropertyContainer<PropertyIdString, new_allocator<PropertyIdString>, CIDStringHash>;

// The name spaces of state machines: states, transitions, conditions, events,
// condition types and the modifiers of rule systems. Every name is compared
// by its id; the text is for files and diagnostics.
namespace NAnimationSystem
{
struct SStateIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::AnimationState>
{
};
struct STransitionIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::AnimationTransition>
{
};
struct SConditionIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::AnimationCondition>
{
};
struct SEventIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::AnimationEvent>
{
};
struct SConditionTypeIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::AnimationConditionType>
{
};
struct SModifierIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::AnimationModifier>
{
};
struct SAnimationIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::Animation>
{
};
struct SRagdollRBGroupIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::RagdollBodyGroup>
{
};
struct SRagdollParamIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::RagdollParameter>
{
};

using StateIdString = zvk::idstring<SStateIdTag>;
using TransitionIdString = zvk::idstring<STransitionIdTag>;
using ConditionIdString = zvk::idstring<SConditionIdTag>;
using EventIdString = zvk::idstring<SEventIdTag>;
using ConditionTypeIdString = zvk::idstring<SConditionTypeIdTag>;
using ModifierIdString = zvk::idstring<SModifierIdTag>;
using AnimationIdString = zvk::idstring<SAnimationIdTag>;
using RagdollRBGroupIdString = zvk::idstring<SRagdollRBGroupIdTag>;
using RagdollParamIdString = zvk::idstring<SRagdollParamIdTag>;
} // namespace NAnimationSystem
