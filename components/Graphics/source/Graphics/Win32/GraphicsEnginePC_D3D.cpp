/*
 * Stores a change between full screen and windowed in the shared display record, then takes the
 * matching size pair from it as the back buffer's size; a request for the current mode changes
 * nothing.
 */
#include "Graphics/Win32/GraphicsEnginePC_D3D.h"

#include "Graphics/DisplaySettings.h"

namespace NGraphicsEngine
{
bool CGraphicsEnginePC_D3D::SetFullscreen(bool fullscreen)
{
    if (bool(g_displaySettings.fullscreen) == fullscreen)
        return true;
    g_displaySettings.fullscreen = fullscreen ? 1 : 0;
    ApplyDisplaySettings();
    return true;
}

void CGraphicsEnginePC_D3D::ApplyDisplaySettings()
{
    const SDisplaySettings& display = g_displaySettings;
    m_backBufferWidth = display.fullscreen ? display.fullscreenWidth : display.windowedWidth;
    m_backBufferHeight = display.fullscreen ? display.fullscreenHeight : display.windowedHeight;
}
} // namespace NGraphicsEngine
