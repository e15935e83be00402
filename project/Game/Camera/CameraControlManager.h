#pragma once
#include "Base/AppSystem.h"
#include "Base/Matrix.h"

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

private:
    bool m_controlEnabled = true;
    CMatrix4f m_transform;
};
