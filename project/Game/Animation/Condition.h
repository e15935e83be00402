#pragma once
#include "Game/Animation/StateMachineIds.h"

#include <string>

namespace NAnimationSystem
{
class CStateMachineInstance;

// A named test of the situation of whoever runs a machine. The game's
// condition classes derive from it; the plain class, which stands in for an
// unregistered type, is always false.
class CCondition
{
public:
    explicit CCondition(const std::string& name) : m_name(name) {}
    virtual ~CCondition() = default;
    CCondition(const CCondition&) = delete;
    CCondition& operator=(const CCondition&) = delete;

    static const ConditionTypeIdString& StaticTypeId();
    virtual const ConditionTypeIdString& GetTypeId() const { return StaticTypeId(); }
    virtual bool Evaluate(CStateMachineInstance& instance) const;
    // The class's own keys.
    virtual void Save(CPropertyContainerIdString& container) const;
    virtual void Load(const CPropertyContainerIdString& container);

    const ConditionIdString& GetName() const { return m_name; }

private:
    ConditionIdString m_name;
};
} // namespace NAnimationSystem
