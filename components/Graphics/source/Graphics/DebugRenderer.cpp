/*
 * Defines the two static debug renderers, the forwarding one starting with the null one as both
 * its targets.
 */
#include "Graphics/DebugRenderer.h"

namespace
{
constinit NDebugRendererStatic::CNullRenderer g_nullRenderer;
constinit CDebugRenderer g_debugRenderer(&g_nullRenderer, &g_nullRenderer);
} // namespace

NDebugRendererStatic::CNullRenderer& NDebugRendererStatic::GetNullRenderer() { return g_nullRenderer; }

CDebugRenderer& GetDebugRenderer() { return g_debugRenderer; }
