#pragma once
#include "Base/AppSystem.h"

namespace NGraphicsEngine
{
// Runs the render passes of a frame.
class CRenderEngine : public IAppSystem, public CSingle<CRenderEngine>
{
public:
    const char* GetName() const override { return "CRenderEngine"; }
};
} // namespace NGraphicsEngine
