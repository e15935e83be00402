#pragma once
#include "AI/AIFactoryObject.h"
#include "AI/Blackboard.h"
#include "AI/WorldStateKey.h"
#include "Base/Vector.h"

#include <memory>

namespace NVumAI
{
class IAgentAvatar;

// One AI-controlled creature as the AI library sees it: its body (through
// an avatar), its blackboard, its level of detail and its world-state
// vector.
class CAgent : public CAIPersistentObject
{
    RTTI_CLASS_IDENTITY("CAgent", CAIPersistentObject)

public:
    virtual void Update(float) {}
    virtual CVector3f GetPosition() const { return CVector3f(0.0f, 0.0f, 0.0f); }
    virtual void Reset() {}

    CBlackboard& GetBlackboard() { return m_blackboard; }
    const CBlackboard& GetBlackboard() const { return m_blackboard; }
    TWorldStateVector& GetWorldState() { return m_worldState; }
    const TWorldStateVector& GetWorldState() const { return m_worldState; }
    IAgentAvatar* GetAvatar() const { return m_avatar; }
    void SetAvatar(IAgentAvatar* avatar) { m_avatar = avatar; }
    bool IsLowDetail() const { return m_lowDetail != 0; }
    void SetLowDetail(bool lowDetail) { m_lowDetail = lowDetail ? 1 : 0; }

    // What the agent attends to (a threat, a mate, a corpse); its senses set
    // it, held weakly so that a destroyed object simply ends the attention.
    void SetTargetObject(std::weak_ptr<CRtti> target) { m_targetObject = std::move(target); }
    std::shared_ptr<CRtti> GetTargetObject() const { return m_targetObject.lock(); }

    // A bool world state; with the request, the blackboard asks for a new plan.
    void SetWorldState(int32_t keyId, bool value, bool requestReplanning)
    {
        NVumAI::SetWorldState(m_worldState, m_blackboard, keyId, value, requestReplanning);
    }

protected:
    IAgentAvatar* m_avatar = nullptr;
    int m_lowDetail = 0;
    CBlackboard m_blackboard;
    TWorldStateVector m_worldState;
    std::weak_ptr<CRtti> m_targetObject;
};
} // namespace NVumAI
