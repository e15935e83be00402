/*
 * Sways a pair of aim values with a random, damped drift. Each update damps velocity and
 * acceleration, changes the acceleration at random once the interval has passed, and integrates
 * the result into x and y.
 */
#include "Game/Player/AimWobble.h"

#include "Base/Clock.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "platform/System/Random.h"

#include <algorithm>

void CAimWobble::LoadSettings(const CPropertyContainer& container)
{
    container.GetFloat(MakeKeyFromString("acceleration_change"), m_accelerationChange);
    float seconds = 0.0f;
    // Seconds become milliseconds, 0.5 giving 500; a negative value counts as 0.
    if (container.GetFloat(MakeKeyFromString("update_speed"), seconds))
        m_updateInterval = std::max(0, static_cast<int32_t>(seconds * 1000.0f));
    container.GetFloat(MakeKeyFromString("velocity_dampening"), m_velocityDamping);
    container.GetFloat(MakeKeyFromString("acceleration_dampening"), m_accelerationDamping);
    if (container.GetFloat(MakeKeyFromString("scaling"), m_scaling))
        m_workingScale = m_scaling;
    container.GetFloat(MakeKeyFromString("min_skill_scaling"), m_minSkillScaling);
    container.GetFloat(MakeKeyFromString("max_skill_scaling"), m_maxSkillScaling);
}

void CAimWobble::Update(float& x, float& y)
{
    const Base::CClock* clock = Base::CClock::GetInstance();
    if (!clock)
        return;
    Update(x, y, clock->GetFrameTime(), static_cast<int32_t>(clock->GetTotalTime()));
}

void CAimWobble::Update(float& x, float& y, float dt, int32_t nowMs)
{
    // Zero marks a timer not yet started, so the first random change waits a full interval.
    if (m_lastChange == 0)
        m_lastChange = nowMs;
    // The clamp stops a long frame from reversing the motion: damping 5 with dt 0.25 gives -0.25,
    // taken as 0.
    const float velocityKeep = std::max(0.0f, 1.0f - m_velocityDamping * dt);
    const float accelerationKeep = std::max(0.0f, 1.0f - m_accelerationDamping * dt);
    m_velocityX *= velocityKeep;
    m_velocityY *= velocityKeep;
    m_accelerationX *= accelerationKeep;
    m_accelerationY *= accelerationKeep;
    if (nowMs - m_lastChange > m_updateInterval)
    {
        m_lastChange = nowMs;
        // Maps a random value of 0 to -1 and 32767 to +1.
        m_accelerationX += m_accelerationChange * (float(NPlatform::Rand()) / 16383.5f - 1.0f);
        m_accelerationY += m_accelerationChange * (float(NPlatform::Rand()) / 16383.5f - 1.0f);
    }
    m_velocityX += dt * m_accelerationX;
    m_velocityY += dt * m_accelerationY;
    // Skill 0 gives the maximum scaling, skill 1 the minimum.
    const float k = m_maxSkillScaling - (m_maxSkillScaling - m_minSkillScaling) * m_skill;
    x += dt * m_velocityX * m_workingScale * k;
    y += dt * m_velocityY * m_workingScale * k;
}
