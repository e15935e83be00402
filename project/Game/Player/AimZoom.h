#pragma once

// Whether the aim zoom renders the zoomed view.
inline bool g_zoomRender = false;
