#pragma once
// The control state is the character's motion record.
#include "Game/Character/CharacterMotion.h"
