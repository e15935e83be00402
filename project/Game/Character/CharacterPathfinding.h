#pragma once
#include "AI/AgentAvatar.h"
#include "AI/IntrusivePointer.h"
#include "AI/PathfindingAgent.h"
#include "Base/Matrix.h"

class CCharacter;
namespace NVumAI
{
class CAIPathfindingSystem;
class CAISystem;
} // namespace NVumAI

// A human character's face to pathfinding: its own agent, which other
// agents' paths must go around, kept where the character stands.
class CCharacterPathfinding final : public NVumAI::CPathfindAgentWrapper
{
public:
    explicit CCharacterPathfinding(const CCharacter& character) : m_character(character) {}
    ~CCharacterPathfinding() override;

    bool IsStationary() const override;

    // An agent's: a predefined agent from the AI's pool in the AI's
    // pathfinding context, owned by the character, enabled, this wrapper
    // registered with it.
    void CreateAgent(NVumAI::CAISystem& ai);
    // The player's: its obstacle box stands for it.
    void CreateBox(NVumAI::CAIPathfindingSystem* pathfinding);

    // Per frame: the agent follows the character once it moved a metre, and
    // is inactive while the character is.
    void Step(const CMatrix4f& world);

    NVumAI::CAIPathfindingAgent* GetAgent() const { return m_agent.Get(); }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

private:
    void Own(NVumAI::CAIPathfindingAgent* agent);

    const CCharacter& m_character;
    NVumAI::TIntrusivePointer<NVumAI::CAIPathfindingAgent> m_agent;
    CVector3f m_lastPosition;
    bool m_hasLastPosition = false;
    bool m_enabled = true;
};
