#pragma once
#include "Base/Vector.h"

#include <cstdint>

struct SClue;

// What the device's screens read of a clue of the clue table.
int32_t GetClueSerial(const SClue& clue);
// World x and z of the clue's grid position, y 0.
CVector3f GetClueWorldPosition(const SClue& clue);
// The indicator kind of the clue's type (4: heard, not seen).
int32_t GetClueIndicatorKind(const SClue& clue);
