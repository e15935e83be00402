#pragma once
#include "Base/Vector.h"

// Spherical interpolation between two unit directions. Opposite directions
// have no plane of their own: the turn takes a detour through a direction
// at right angles to a.
CVector3f SlerpDirection(const CVector3f& a, const CVector3f& b, float t);
// Turns a toward b by at most rate x time of chord length.
CVector3f RotateDirectionTowards(const CVector3f& a, const CVector3f& b, float rate, float time);
