#pragma once
#include "AI/Sense.h"

#include <cstdint>

class CPopulationAnimal;
class CAnimalPopulationManager;
class CAnimalType;

// Hunger grows while the animal is calm and awake; "Hungry" rises above the
// threshold and stays until eating has driven the value below 0.
class CHungerSense final : public NVumAI::CAISense
{
    RTTI_CLASS_IDENTITY("CHungerSense", NVumAI::CAISense)

public:
    void LoadProperties(const CPropertyContainer& properties, NVumAI::CAIFactory& factory) override;
    void SaveExposedProperties(CPropertyContainerIdString& properties) const override;
    void Evaluate(float dt, NVumAI::CAgent& agent) override;

    bool IsHungry() const { return m_hungry; }
    float GetIncreasePerSecond() const { return m_increasePerSecond; }
    float GetBeginEatThreshold() const { return m_beginEatThreshold; }

private:
    // A new animal is hungry until it has eaten.
    bool m_hungry = true;
    float m_increasePerSecond = 1.0f;
    float m_beginEatThreshold = 100.0f;
};

// "Tired" once per resting period, unless a threat came first.
class CTiredSense final : public NVumAI::CAISense
{
    RTTI_CLASS_IDENTITY("CTiredSense", NVumAI::CAISense)

public:
    void Evaluate(float dt, NVumAI::CAgent& agent) override;

private:
    bool m_decided = false;
};

// Keeps a herd member near its leader through a target point inside the
// group's radius.
class CGoToLeaderSense final : public NVumAI::CAISense
{
    RTTI_CLASS_IDENTITY("CGoToLeaderSense", NVumAI::CAISense)

public:
    static constexpr int32_t kAttempts = 5;
    static constexpr float kMinTargetSpacing = 2.0f;
    static constexpr float kArriveDistance = 3.0f;

    CGoToLeaderSense();
    void Evaluate(float dt, NVumAI::CAgent& agent) override;
    void SetSeed(uint32_t seed) { m_state = seed & 0x7FFFFFFFu; }

private:
    // 15 bits.
    int32_t Draw();

    uint32_t m_state;
};

// Lets at most one animal at a time answer the player's animal call.
class CRespondToCallSense final : public NVumAI::CAISense
{
    RTTI_CLASS_IDENTITY("CRespondToCallSense", NVumAI::CAISense)

public:
    static constexpr float kCooldown = 10.0f;
    static constexpr float kResponseTime = 12.0f;
    static constexpr float kMaxInterestAge = 15.0f;
    static constexpr int32_t kCallInterest = 1;

    void LoadProperties(const CPropertyContainer& properties, NVumAI::CAIFactory& factory) override;
    void SaveExposedProperties(CPropertyContainerIdString& properties) const override;
    void Evaluate(float dt, NVumAI::CAgent& agent) override;

    // The state every sense shares, run once per frame.
    struct SShared
    {
        bool started = false;
        uint32_t lastFrame = 0;
        const CPopulationAnimal* candidate = nullptr;
        const CPopulationAnimal* responder = nullptr;
        float cooldown = 0.0f;
        float responseTimer = 0.0f;
    };
    static SShared& Shared();
    // Back to the start state (a new game, a test).
    static void ResetShared();
    // The once-per-frame step: the candidate, the cooldown and the responder's timer.
    static void UpdateShared(CAnimalPopulationManager& manager, uint32_t frame, const CAnimalType* type,
                             float always, float never, float dt);
    // Whether an animal of that wariness may answer; draws only between the scales.
    static bool PassesWariness(CAnimalPopulationManager& manager, float wariness, float always, float never);

    float GetAlwaysCallSenseScale() const { return m_always; }
    float GetNeverCallSenseScale() const { return m_never; }

private:
    int32_t m_lastInterest = -1;
    float m_always = 1.0f;
    float m_never = 2.0f;
};

// "HasSplineToFollow" while the spawning scenario object gives a spline.
class CSplineSense final : public NVumAI::CAISense
{
    RTTI_CLASS_IDENTITY("CSplineSense", NVumAI::CAISense)

public:
    void Evaluate(float dt, NVumAI::CAgent& agent) override;

private:
    bool m_last = false;
};

// A scavenger claims a feeding slot at its group's corpse and is hungry
// while it has one.
class CCorpseSense final : public NVumAI::CAISense
{
    RTTI_CLASS_IDENTITY("CCorpseSense", NVumAI::CAISense)

public:
    void Evaluate(float dt, NVumAI::CAgent& agent) override;
};

// Each registers its bool key (default false) and makes its sense.
#define NEED_SENSE_PROTOTYPE(Sense, Key)                                                                     \
    class Sense##Prototype final : public NVumAI::CSpecificSensePrototype<Sense>                              \
    {                                                                                                        \
        RTTI_CLASS_IDENTITY(#Sense "Prototype", NVumAI::CAISensePrototype)                                   \
                                                                                                             \
    public:                                                                                                  \
        static constexpr const char* kKeyName = Key;                                                         \
        explicit Sense##Prototype(NVumAI::CAIFactory& factory);                                              \
    };
NEED_SENSE_PROTOTYPE(CHungerSense, "Hungry")
NEED_SENSE_PROTOTYPE(CTiredSense, "Tired")
NEED_SENSE_PROTOTYPE(CGoToLeaderSense, "GoToLeader")
NEED_SENSE_PROTOTYPE(CRespondToCallSense, "WantsToCall")
NEED_SENSE_PROTOTYPE(CSplineSense, "HasSplineToFollow")
NEED_SENSE_PROTOTYPE(CCorpseSense, "Hungry")
#undef NEED_SENSE_PROTOTYPE

// The seven animal sense prototypes, the threatened sense among them, in
// the order the AI start-up registers them.
void RegisterAnimalSensePrototypes(NVumAI::CAIFactory& factory);

namespace NNeedSenses
{
// The leader's position from its grid place.
struct SLeaderPoint
{
    float x;
    float z;
};
SLeaderPoint LeaderPoint(const CPopulationAnimal& leader);
} // namespace NNeedSenses
