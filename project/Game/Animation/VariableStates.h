#pragma once
#include "Game/Animation/State.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NAnimationSystem
{
class IPoseProducer;

// A state driven by one machine variable, read by name and scaled.
class CGenericVariableState : public CAnimationState
{
    RTTI_CLASS_IDENTITY("CGenericVariableState", CAnimationState)

public:
    using CAnimationState::CAnimationState;

    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;

    const std::string& GetVariableName() const { return m_variable; }
    float GetScale() const { return m_scale; }
    // The variable's value (ints as their value); false when the machine
    // does not know it.
    bool ReadVariable(CStateMachineInstance& instance, float& value) const;

private:
    std::string m_variable;
    float m_scale = 1.0f;
};

// Cross-fades the first two animations by the scaled variable, clamped to 0..1.
class CBlend2FromVariableState : public CGenericVariableState
{
    RTTI_CLASS_IDENTITY("CBlend2FromVariableState", CGenericVariableState)

public:
    using CGenericVariableState::CGenericVariableState;
    void Update(CStateMachineInstance& instance, float dt,
                std::vector<std::shared_ptr<ISampler>>& animations) override;
};

// Puts the first animation's play position at the scaled variable (seconds).
class CSetTimeVariableState : public CGenericVariableState
{
    RTTI_CLASS_IDENTITY("CSetTimeVariableState", CGenericVariableState)

public:
    using CGenericVariableState::CGenericVariableState;
    void Update(CStateMachineInstance& instance, float dt,
                std::vector<std::shared_ptr<ISampler>>& animations) override;
};

// Chooses, among candidate animations, the one whose pose is nearest the
// character's current pose. The subclass supplies the character and keeps
// the chosen index.
class CPoseMatchingBaseState : public CAnimationState
{
public:
    using CAnimationState::CAnimationState;

    virtual IPoseProducer* GetAnimatedObject(CStateMachineInstance& instance) = 0;
    virtual std::vector<std::shared_ptr<ISampler>> GetCandidates(CStateMachineInstance& instance) = 0;
    virtual int32_t GetMatchIndex(CStateMachineInstance& instance) = 0;
    virtual void SetMatchIndex(CStateMachineInstance& instance, int32_t index) = 0;

    void OnEnter(CStateMachineInstance& instance) override;
    void Load(const CPropertyContainerIdString& container) override;
    void Save(CPropertyContainerIdString& container) const override;
    void Update(CStateMachineInstance& instance, float dt,
                std::vector<std::shared_ptr<ISampler>>& animations) override;

    int32_t GetPlayMode() const { return m_playMode; }
    bool GetResetMatchOnEnter() const { return m_resetMatchOnEnter; }
    const std::string& GetRootName() const { return m_rootName; }
    const std::string& GetHeadName() const { return m_headName; }
    const std::string& GetRightShoulderName() const { return m_rightShoulderName; }

private:
    std::string m_rootName;
    std::string m_headName;
    std::string m_rightShoulderName;
    int32_t m_playMode = 0;
    bool m_resetMatchOnEnter = false;
};

// The two variable states that machine files name; the character system
// registers them with its base types.
bool RegisterVariableStateClasses();
} // namespace NAnimationSystem
