#pragma once
#include "AI/AIFactoryObject.h"

#include <memory>

namespace NLibrary
{
class CStream;
}

namespace NVumAI
{
class CAgent;

// The base of an agent's senses: decides when the sense is evaluated and
// hands the concrete sense the true time since its last evaluation, so that
// its rates and decays do not depend on the frame rate.
class CAISense : public CExposedPersistentObject
{
    RTTI_CLASS_IDENTITY("CAISense", CExposedPersistentObject)

public:
    static constexpr int kDefaultRate = 90;

    explicit CAISense(int rate = kDefaultRate, float startDelay = 0.0f)
        : m_startDelay(startDelay), m_rate(rate)
    {
    }

    virtual bool IsSameState(const CAISense& other) const { return m_startDelay == other.m_startDelay; }
    virtual void WriteState(NLibrary::CStream& stream) const;
    // False, with the delay unchanged, when the stream ends early.
    virtual bool ReadState(NLibrary::CStream& stream);
    virtual void Reset(CAgent&) {}
    virtual void Evaluate(float, CAgent&) {}

    // Counts the delay and the countdown down; evaluates once both ran out.
    // A rate of 0 or less evaluates once per second.
    void Tick(CAgent& agent, float dt);

    float GetStartDelay() const { return m_startDelay; }
    void SetStartDelay(float seconds) { m_startDelay = seconds; }
    int GetRate() const { return m_rate; }
    void SetRate(int rate) { m_rate = rate; }

protected:
    float m_startDelay = 0.0f;
    int m_rate = kDefaultRate;
    float m_elapsed = 0.0f;
    float m_countdown = 0.0f;
};

// What registers a sense kind in the AI factory.
class CAISensePrototype : public CAIFactoryObject
{
    RTTI_CLASS_IDENTITY("CAISensePrototype", CAIFactoryObject)
};

// The prototype of the sense class T: registered under T's class name, it
// makes a new T for each agent.
template <class T> class CSpecificSensePrototype : public CAISensePrototype
{
public:
    std::shared_ptr<CRtti> Create() override { return NewFactoryObject<T>(); }
    TFactoryKey GetFactoryKey() const override { return TFactoryKey(T::StaticClassId().c_str()); }
};
} // namespace NVumAI
