#pragma once
#include "Base/AppSystem.h"

// Streams and draws the terrain around the viewer.
class CLandscapeManager : public IAppSystem, public CSingle<CLandscapeManager>
{
public:
    const char* GetName() const override { return "CLandscapeManager"; }

    void SetSceneComplexity(int complexity) { m_sceneComplexity = complexity; }
    int GetSceneComplexity() const { return m_sceneComplexity; }

private:
    int m_sceneComplexity = 2;
};
