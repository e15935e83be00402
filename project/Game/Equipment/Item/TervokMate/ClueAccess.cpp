/*
 * Reads single values from a clue, so callers need not know its layout.
 */
#include "Game/Equipment/Item/TervokMate/ClueAccess.h"

#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/WorldGrid.h"

int32_t GetClueSerial(const SClue& clue) { return clue.serial; }

CVector3f GetClueWorldPosition(const SClue& clue)
{
    return CVector3f(NWorldGrid::ToX(clue.u), 0.0f, NWorldGrid::ToZ(clue.v));
}

// A clue without a type gives 0.
int32_t GetClueIndicatorKind(const SClue& clue) { return clue.type ? clue.type->indicatorKind : 0; }
