#include "Game/Character/CharacterExpression.h"

#include "platform/System/Random.h"

bool CCharacterExpression::TryPlay(const SCharacterExpressionRecord& expression)
{
    if (m_pauseTimer > 0.0f)
        return false;
    Play(expression);
    return true;
}

void CCharacterExpression::Play(const SCharacterExpressionRecord& expression)
{
    m_lastPlayed = expression;
    ++m_playCount;
    m_pauseTimer = m_minimumPause + m_pauseSpread * (static_cast<float>(NPlatform::Rand()) / 32767.0f);
}

void CCharacterExpression::Update(float dt)
{
    if (m_pauseTimer > 0.0f)
        m_pauseTimer -= dt;
}
