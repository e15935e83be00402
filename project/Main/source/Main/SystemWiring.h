#pragma once

// The registry's wiring of the game systems, in its fixed order. Each step
// is a function of its own; a step whose system is not built yet does
// nothing, so the system's arrival fills exactly that step.

// After the game systems are created.
void ConnectGameSystemsSteps();
// After the game systems' second initialisation.
void FinishPostInitializationSteps();

// The job types whose bodies build the skinning palettes.
extern const char kSkinningPaletteJob[];
extern const char kScaledSkinningPaletteJob[];
