#pragma once
#include "Graphics/RenderPass.h"

namespace NGraphicsEngine
{
// The editor's gradient background. Its gradient comes with the GUI passes;
// the engine keeps it disabled with a grey colour clear.
class CGradientPass : public CRenderPass
{
public:
    static constexpr int32_t kId = 6;
    CGradientPass() : CRenderPass(kId) {}
};
} // namespace NGraphicsEngine
