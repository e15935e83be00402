#pragma once
#include "Base/Vector.h"

class CPfxRigidBody;

// Settings of a rigid-body instance that the game's physics objects apply
// from their descriptions.

// Either value may be null to keep the body's own.
void SetDamping(CPfxRigidBody& body, const float* linear, const float* angular);
void GetDamping(const CPfxRigidBody& body, float& linear, float& angular);
// The body's mass centre in its own frame. Bullet keeps the mass centre at
// the body's origin, so an offset is reported and not simulated; false then.
bool SetLocalCenterOfMass(CPfxRigidBody& body, const CVector3f& centre);
