#pragma once
#include <atomic>
#include <cstdint>

namespace NGraphicsEngine
{
// The display the device is created for. One process-wide record: the entry
// copies it, fills the copy from the settings file and the command line and
// writes it back before the device exists.
struct SDisplaySettings
{
    void* window = nullptr;
    const char* title = "Kolvenard Engine";
    int windowedWidth = 800;
    int windowedHeight = 600;
    uint8_t fullscreen = 1;
    int fullscreenWidth = 800;
    int fullscreenHeight = 600;
    int multisampleCount = 4;
    uint8_t vsync = 0;
    int colourTargetCount = 1; // multisampled scene colour targets
    int refreshRate = 0;       // 0: the adapter's default
};

// The mode the device runs in; filled when the device is made and refreshed
// by every reset.
struct SDisplayMode
{
    int width = 0;
    int height = 0;
    uint32_t presentationInterval = 0;
    int multisample = 0;
    uint32_t colourFormat = 21; // A8R8G8B8
    uint32_t depthFormat = 75;  // D24S8
    int colourTargetCount = 1;
    int reserved = 0;
    bool fullscreen = false;
    bool widescreen = false;
};

inline SDisplayMode g_displayMode;

inline SDisplaySettings g_displaySettings;

// Sampler filter settings: 2 linear, 3 anisotropic.
enum ETextureFilter : int
{
    E_FILTER_LINEAR = 2,
    E_FILTER_ANISOTROPIC = 3,
};

// Set from the settings before any shadow map or sampler exists.
inline int g_shadowMapSize = 1024;
inline int g_defaultMinFilter = E_FILTER_ANISOTROPIC;
inline int g_defaultMagFilter = E_FILTER_ANISOTROPIC;
// The settings' anisotropic filtering level (1 shifted left by 0..4), set
// between frames while no draw runs; the passes copy it into their context.
inline std::atomic<uint32_t> g_anisotropyLevel{1};
} // namespace NGraphicsEngine
