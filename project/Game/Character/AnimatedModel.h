#pragma once
#include "Base/Matrix.h"
#include "Base/Rtti.h"
#include "Game/Animation/StateMachineIds.h"

#include <string>

namespace NCharacterSystem
{
class ICharacterAnimationSource;
}
class IModelInstanceHolder;

// A model that plays its own animations outside any character, driven by
// its own state machine through acts. It grows with the animated-model
// classes; so far it keeps what it was loaded from, the acts it was sent and
// its transform, and knows its animation control.
class CAnimatedModel : public CRtti
{
    RTTI_CLASS_IDENTITY("CAnimatedModel", CRtti)

public:
    // Loaded once all three names are given.
    bool Load(const std::string& stateMachine, const std::string& animationSet, const std::string& skeleton,
              IModelInstanceHolder* model, const CMatrix4f& transform)
    {
        m_stateMachine = stateMachine;
        m_animationSet = animationSet;
        m_skeleton = skeleton;
        m_model = model;
        m_transform = transform;
        m_loaded = !stateMachine.empty() && !animationSet.empty() && !skeleton.empty();
        return m_loaded;
    }
    bool IsLoaded() const { return m_loaded; }
    void Update(const CMatrix4f& transform, float dt)
    {
        (void)dt;
        m_transform = transform;
    }
    // False while not loaded.
    bool SendAct(const NAnimationSystem::EventIdString& act)
    {
        if (!m_loaded)
            return false;
        m_lastAct = act;
        return true;
    }
    const NAnimationSystem::EventIdString& GetLastAct() const { return m_lastAct; }
    // Set while an item uses the model's acts.
    bool IsInUse() const { return m_inUse; }
    void SetInUse(bool inUse) { m_inUse = inUse; }
    const CMatrix4f& GetTransform() const { return m_transform; }
    const std::string& GetStateMachineName() const { return m_stateMachine; }

    // Null without one.
    NCharacterSystem::ICharacterAnimationSource* GetAnimationSource() const { return m_animation; }
    void SetAnimationSource(NCharacterSystem::ICharacterAnimationSource* animation)
    {
        m_animation = animation;
    }

private:
    NCharacterSystem::ICharacterAnimationSource* m_animation = nullptr;
    std::string m_stateMachine;
    std::string m_animationSet;
    std::string m_skeleton;
    IModelInstanceHolder* m_model = nullptr;
    CMatrix4f m_transform;
    NAnimationSystem::EventIdString m_lastAct;
    bool m_loaded = false;
    bool m_inUse = false;
};
