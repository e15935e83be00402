#pragma once

class CAnimalPopulationManager;
class CPopulationAnimal;

// The parts of the abstract step that a spawned animal's step runs too.
namespace NAbstractAnimal
{
void ThreatCheck(CAnimalPopulationManager& manager, CPopulationAnimal& animal, float step);
void DayTimeCheck(CAnimalPopulationManager& manager, CPopulationAnimal& animal);
// Not forced, age 0, along the record's direction.
void DropClues(CAnimalPopulationManager& manager, CPopulationAnimal& animal, bool fleeing);
} // namespace NAbstractAnimal
