#pragma once
#include "Base/Vector.h"

class CPfxRigidBody;

// Settings of a rigid-body instance that the game's physics objects apply
// from their descriptions.

// Either value may be null to keep the body's own.
void SetDamping(CPfxRigidBody& body, const float* linear, const float* angular);
void GetDamping(const CPfxRigidBody& body, float& linear, float& angular);
