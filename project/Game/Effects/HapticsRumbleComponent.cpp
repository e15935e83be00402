/*
 * Reads the strengths and fall-offs that a rumble variation holds for the two motors.
 */
#include "Game/Effects/HapticsRumbleComponent.h"

#include "Base/PropertyContainer.h"

bool SHapticsRumbleVariation::Read(const CPropertyContainer& node)
{
    // A key the variation leaves out adds nothing.
    node.GetFloat(CPropertyContainer::MakeKey("rumble_left"), left);
    node.GetFloat(CPropertyContainer::MakeKey("rumble_left_falloff"), leftFalloff);
    node.GetFloat(CPropertyContainer::MakeKey("rumble_right"), right);
    node.GetFloat(CPropertyContainer::MakeKey("rumble_right_falloff"), rightFalloff);
    // Succeeds even for a node with none of these keys, which leaves a variation of zeros.
    return true;
}
