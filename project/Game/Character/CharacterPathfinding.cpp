/*
 * Ties one pathfinding agent to a character. The agent is either created here or taken from the
 * obstacle box, and both ways end in Own, which registers this wrapper with it. Step then passes
 * on the character's position and active state.
 */
#include "Game/Character/CharacterPathfinding.h"

#include "AI/AISystem.h"
#include "AI/PathfindingAgent.h"
#include "Game/Character/Character.h"

CCharacterPathfinding::~CCharacterPathfinding()
{
    // The agent is reference counted and can outlive this wrapper, so its back pointer is cleared,
    // unless another wrapper has replaced this one.
    if (m_agent && m_agent->GetWrapper() == this)
        m_agent->SetWrapper(nullptr);
}

bool CCharacterPathfinding::IsStationary() const
{
    return m_character.GetBase().GetWorldVelocity().Length() <= 1.0f;
}

void CCharacterPathfinding::Own(NVumAI::CAIPathfindingAgent* agent)
{
    m_agent = NVumAI::TIntrusivePointer<NVumAI::CAIPathfindingAgent>(agent);
    if (!m_agent)
        return;
    m_agent->SetOwner(static_cast<const CGameObject*>(&m_character));
    m_agent->SetEnabled(true);
    m_agent->SetWrapper(this);
    // Makes the next active Step send a position, however little the character has moved.
    m_hasLastPosition = false;
}

void CCharacterPathfinding::CreateAgent(NVumAI::CAISystem& ai)
{
    NVumAI::TIntrusivePointer<NVumAI::CAIPredefinedPathfindingAgent> agent(
        new NVumAI::CAIPredefinedPathfindingAgent());
    if (!agent)
        return;
    agent->m_userFlagA = false;
    agent->SetSystem(ai.GetPathfinding());
    Own(agent.Get());
    NVumAI::CreateCharacterPathfindingAgentBox(*this, agent.Get(), ai.GetPathfinding());
}

void CCharacterPathfinding::CreateBox(NVumAI::CAIPathfindingSystem* pathfinding)
{
    NVumAI::CreateCharacterPathfindingAgentBox(*this, nullptr, pathfinding);
    Own(obstacleAgent.Get());
}

void CCharacterPathfinding::Step(const CMatrix4f& world)
{
    if (!m_enabled || !m_agent)
        return;
    if (!m_character.IsCharacterActive())
    {
        m_agent->SetActive(false);
        return;
    }
    m_agent->SetActive(true);
    const CVector3f position = world.GetTranslation();
    // Measured from the last position sent, not the last frame's, so slow movement adds up.
    if (m_hasLastPosition && CVector3f::DistanceSquared(position, m_lastPosition) < 1.0f)
        return;
    m_lastPosition = position;
    m_hasLastPosition = true;
    m_agent->SetPosition(position + CVector3f(0.0f, 1.0f, 0.0f));
}
