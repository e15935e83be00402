#pragma once
#include "Base/AppSystem.h"

namespace NGraphicsEngine
{
// Owns the sun and the pooled lights.
class CLightManager : public IAppSystem, public CSingle<CLightManager>
{
public:
    const char* GetName() const override { return "CLightManager"; }
    void Update() { ++m_updates; }
    int GetUpdateCount() const { return m_updates; }

private:
    int m_updates = 0;
};
} // namespace NGraphicsEngine
