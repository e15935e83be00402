#pragma once
#include "Base/AppSystem.h"
#include "Base/Matrix.h"
#include "Base/Vector.h"

// The camera shake the controllers play: the offset wanders at the speed
// towards random targets of up to the amplitude on each axis.
struct SCameraShake
{
    float amplitude = 0.0f;
    float speed = 0.0f;
    // Per second; negative values fade the shake out.
    float changePerSecond = 0.0f;
    float axisFactors[3] = {0.0f, 0.0f, 0.0f};
};

// Switches and drives the camera controllers.
class CCameraControlManager : public IAppSystem, public CSingle<CCameraControlManager>
{
public:
    const char* GetName() const override { return "CCameraControlManager"; }

    // Off while something else, such as a cutscene, drives the camera.
    void SetControlEnabled(bool enabled) { m_controlEnabled = enabled; }
    bool IsControlEnabled() const { return m_controlEnabled; }
    // Where the controllers take over from.
    void SetTransform(const CMatrix4f& matrix) { m_transform = matrix; }
    const CMatrix4f& GetTransform() const { return m_transform; }

    // A weaker shake never cuts a stronger one short: the amplitude becomes
    // the larger of the running one and amount x scale.
    void AddShake(float speed, float amount, float scale, float changePerSecond);
    // A shake that weakens with the render camera's distance from position.
    void AddShakeAtPosition(const CVector3f& position, float amount, float speed, float changePerSecond);
    const SCameraShake& GetShake() const { return m_shake; }

private:
    bool m_controlEnabled = true;
    CMatrix4f m_transform;
    SCameraShake m_shake;
};
