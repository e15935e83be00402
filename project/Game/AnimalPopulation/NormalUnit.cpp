/*
 * Draws normally distributed numbers and maps them onto 0..1, both functions working on one state
 * built at first use.
 */
#include "Game/AnimalPopulation/NormalUnit.h"

#include <algorithm>
#include <random>

namespace
{
struct SNormalUnitState
{
    std::mt19937 generator;
    std::normal_distribution<float> normal{0.0f, 2.0f};
    uint32_t seed = 0;
    bool seeded = false;
};

SNormalUnitState& State()
{
    static SNormalUnitState state;
    return state;
}
} // namespace

float DrawNormalUnit(uint32_t seed)
{
    SNormalUnitState& state = State();
    if (!state.seeded || seed != state.seed)
    {
        state.generator.seed(seed);
        // The distribution keeps a spare value between calls.
        state.normal.reset();
        state.seed = seed;
        state.seeded = true;
    }
    // Clamping before the mapping bounds the result: a draw of 3 gives (3 + 6) / 12 = 0.75, a draw
    // of 8 gives 1.
    const float x = std::clamp(state.normal(state.generator), -6.0f, 6.0f);
    return (x + 6.0f) / 12.0f;
}

void ResetNormalUnit() { State().seeded = false; }
