#pragma once

class CPopulationAnimal;
struct SGameModelInstance;
struct STrophyMeasures;

// Builds antlers for an animal; the population owns the real builder.
class IAntlerBuilder
{
public:
    virtual ~IAntlerBuilder() = default;
    // The caller clears the record; the builder fills it (a pair built
    // before leaves it alone) and hands both halves, which stay its own.
    // False when no antlers can be built.
    virtual bool GetAntlers(STrophyMeasures& record, CPopulationAnimal& animal, float weightFraction,
                            SGameModelInstance*& side1, SGameModelInstance*& side2) = 0;
};
