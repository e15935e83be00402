#pragma once
#include "GameSystem/World/ObjectCollisionHandler.h"

// The collision handler's view of the world's physics objects: a character
// test and the impact, slide and roll operations.
CObjectCollisionHandler::SObjectOperations GetPhysicsObjectCollisionOperations();
