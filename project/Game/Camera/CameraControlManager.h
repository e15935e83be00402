#pragma once
#include "Base/AppSystem.h"
#include "Base/Matrix.h"
#include "Base/Vector.h"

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

    // A shake whose strength falls with the distance from the camera; kept
    // only when no stronger shake is running.
    struct SShake
    {
        CVector3f position;
        float speed = 0.0f;
        float amplitude = 0.0f;
        float rate = 0.0f;
    };
    void AddShakeAtPosition(const CVector3f& position, float speed, float amplitude, float rate)
    {
        if (m_hasShake && m_shake.amplitude > amplitude)
            return;
        m_shake = {position, speed, amplitude, rate};
        m_hasShake = true;
        ++m_shakeCount;
    }
    bool HasShake() const { return m_hasShake; }
    const SShake& GetShake() const { return m_shake; }
    int GetShakeCount() const { return m_shakeCount; }

private:
    bool m_controlEnabled = true;
    CMatrix4f m_transform;
    SShake m_shake;
    bool m_hasShake = false;
    int m_shakeCount = 0;
};
