#pragma once
#include "GameSystem/World/ObjectCollisionHandler.h"

// The registry's wiring of the game systems, in its fixed order. Each step
// is a function of its own; a step whose system is not built yet does
// nothing, so the system's arrival fills exactly that step.

class ISaveWorld;

// What the save manager writes of the world: the game world's records once
// the world exists, the framework's own before.
ISaveWorld& GameWorldSaves();

// Before the game systems: the post chain's look from "post_effects".
void LoadPostEffectsSettings();

// After the core creation: the AI memory's start, and its release by the
// foundation's shut-down (only a start made here is released).
void StartAIMemory();
void StopAIMemory();

// After the core creation, before its initialisation: the UI host tells the
// game about each presentation it loads.
void ConnectGuiScripting();

// After the game systems are created.
void ConnectGameSystemsSteps();
// After the game systems' second initialisation; the collision handler it
// makes last gets the game objects' operations.
void FinishPostInitializationSteps(const CObjectCollisionHandler::SObjectOperations& collisionOperations);

// The AI's job type, registered with the RUN state's settings.
extern const char kAIJob[];

// The job types whose bodies build the skinning palettes.
extern const char kSkinningPaletteJob[];
extern const char kScaledSkinningPaletteJob[];
