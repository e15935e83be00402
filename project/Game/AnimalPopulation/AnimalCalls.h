#pragma once
#include "Game/AnimalPopulation/ClueManager.h"

#include <cstdint>
#include <vector>

class CPopulationAnimal;

// The one ambient call of the reserve. The clue's animal is the caller; its
// position and direction are the caller's when the call started.
struct SAnimalCallState
{
    static constexpr size_t kMaxCandidates = 16;
    // Without "play_call_sound" a call ends after this long.
    static constexpr float kCallAnimationWait = 3.0f;

    SClue clue;
    int32_t callingPopulation = 0;
    bool soundStarted = false;
    bool waiting = false;
    float waitTime = 0.0f;
    std::vector<CPopulationAnimal*> candidates;
};

// "play_call_sound": the character whose call was voiced, as its sender
// knows it. The call animation's track event names it as the record's
// owner; other senders tag a call sound record. Null for null data and data
// of any other shape.
const void* GetCallSoundCaller(const void* data);
