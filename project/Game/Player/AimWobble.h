#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>

// The random wander of the aim: an acceleration that changes at random at a
// fixed interval drives a damped velocity, and the aim moves by that
// velocity, less the more skilled the player is.
class CAimWobble
{
public:
    // "acceleration_change", "update_speed" (seconds), "velocity_dampening",
    // "acceleration_dampening", "scaling", "min_skill_scaling",
    // "max_skill_scaling"; a missing key keeps its value.
    void LoadSettings(const CPropertyContainer& container);
    // Moves (x, y) by one frame of wobble, with the clock's frame time and
    // milliseconds.
    void Update(float& x, float& y);
    void Update(float& x, float& y, float dt, int32_t nowMs);

    // 0 unskilled .. 1 fully skilled.
    void SetSkill(float skill) { m_skill = skill; }
    float GetSkill() const { return m_skill; }
    // The weapon's wobble / 100 + the scaling.
    void SetWorkingScale(float scale) { m_workingScale = scale; }
    float GetScaling() const { return m_scaling; }
    int32_t GetUpdateInterval() const { return m_updateInterval; }

private:
    float m_velocityX = 0.0f;
    float m_velocityY = 0.0f;
    float m_accelerationX = 0.0f;
    float m_accelerationY = 0.0f;
    float m_accelerationChange = 0.0f;
    int32_t m_updateInterval = 0;
    int32_t m_lastChange = 0;
    float m_velocityDamping = 0.0f;
    float m_accelerationDamping = 0.0f;
    float m_scaling = 1.0f;
    float m_workingScale = 1.0f;
    float m_skill = 0.0f;
    float m_minSkillScaling = 1.0f;
    float m_maxSkillScaling = 1.0f;
};
