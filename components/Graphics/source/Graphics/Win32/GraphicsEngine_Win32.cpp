/*
 * Runs the rendering device through its life: creation, resets on mode changes, the draw and
 * present of each frame, and frame captures. The mode setters write g_displaySettings, and
 * ApplyDisplaySettings turns that record into a device reset. What the device really got lands in
 * g_displayMode, and the post-reset hook copies the size back into the record. EndFrame presents
 * what the previous call drew, then has Draw render the next picture. m_drawFinished and
 * m_finishedEvent mark whether a draw is under way, and both EndFrame and ApplyDisplaySettings
 * wait on them before they go on.
 */
#include "Graphics/Win32/GraphicsEngine_Win32.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/FontTable.h"
#include "Graphics/LightManager.h"
#include "Graphics/MetaData.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/ShadowManager.h"
#include "Graphics/UVAnimationHandler.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"
#include "platform/System/Sync.h"
#include "platform/System/Time.h"
#include "platform/Window/Window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

using namespace NPlatform;

namespace NGraphicsEngine
{
namespace
{
// Jobs read the parity while the main thread counts; the frame's job waits
// order the two, so a relaxed atomic is enough.
std::atomic<uint32_t> g_graphicsFrameCounter{0};
const char kEngineWindowClass[] = "GfxAPI";
constexpr uint32_t kOverlappedWindow =
    WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

void EmptyPreReset() {}

// The hook takes no argument, so it finds the engine through the singleton and does nothing when
// there is none.
void PostResetHook()
{
    if (CGraphicsEnginePC_D3D* engine = CGraphicsEnginePC_D3D::GetInstance())
        engine->OnDeviceReset();
}

// The line is passed as an argument, not as the format, so a percent sign in a driver's message is
// printed as it is.
void ForwardRenderDiagnostic(const char* line) { DebugPrintf("%s", line); }

CRenderEngine* RenderEngine() { return CRenderEngine::GetInstance(); }

// One pass of the window messages while a reset waits; false on a quit.
bool PumpMessagesUntilQuit()
{
    SMessage message;
    while (PeekMessage(message))
    {
        if (message.message == WM_QUIT)
        {
            // The main loop still has to see it.
            PostQuitMessage(int(message.wParam));
            return false;
        }
        TranslateMessage(message);
        DispatchMessage(message);
    }
    return true;
}

intptr_t EngineWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return DefWindowProc(window, message, wParam, lParam);
}

// A window stays a window where it is and as large as it is (the user may
// have moved or sized it); only a change of mode, or of the full-screen size,
// goes to the window.
bool WindowNeedsSwitch(WindowHandle window, const SDeviceSettings& settings)
{
    // Full screen goes through each time, because its size may have changed. For a windowed
    // request, WS_POPUP shows that the window still has the full-screen style. The handle is
    // tested before its style is read.
    return settings.fullscreen || !IsWindow(window) || (GetWindowStyle(window) & WS_POPUP);
}
} // namespace

// Rises by one in each EndFrame and wraps to 0 after 4294967295; odd and even still alternate
// across the wrap.
uint32_t GetGraphicsFrameCounter() { return g_graphicsFrameCounter.load(std::memory_order_relaxed); }

// Turns the display record into a request for one mode. The fullscreen flag picks which of the two
// size pairs is used; the other pair plays no part.
SDeviceSettings BuildDeviceSettings(const SDisplaySettings& display)
{
    SDeviceSettings settings;
    settings.fullscreen = display.fullscreen != 0;
    settings.width = settings.fullscreen ? display.fullscreenWidth : display.windowedWidth;
    settings.height = settings.fullscreen ? display.fullscreenHeight : display.windowedHeight;
    settings.presentIntervalCode = display.vsync ? 1 : 0;
    // A count of 0 or 1 means no multisampling and becomes 0, while 4 stays 4.
    settings.multisample = display.multisampleCount > 1 ? display.multisampleCount : 0;
    settings.colourTargetCount = display.colourTargetCount;
    settings.title = display.title;
    settings.refreshRate = uint16_t(display.refreshRate);
    settings.creationFlags = 0;
    settings.window = display.window;
    return settings;
}

SPresentParameters BuildPresentParameters(const SDeviceSettings& settings)
{
    SPresentParameters parameters;
    // Negative sizes become 0 first; cast straight to unsigned, -1 would turn into 4294967295.
    parameters.backBufferWidth = uint32_t(std::max(0, settings.width));
    parameters.backBufferHeight = uint32_t(std::max(0, settings.height));
    parameters.backBufferFormat = D3DFMT_A8R8G8B8;
    // Code 0, no vsync, gets one back buffer; the other codes get two.
    parameters.backBufferCount = settings.presentIntervalCode == 0 ? 1 : 2;
    parameters.multisample = 0; // the scene targets carry the multisampling
    parameters.swapEffect = D3DSWAPEFFECT_DISCARD;
    // A window on a display carries its own GL surface; the headless one has
    // none and the device draws offscreen.
    const NPlatform::SNativeWindow native =
        NPlatform::GetNativeWindow(static_cast<NPlatform::WindowHandle>(settings.window));
    // ResetWith and TryResetDevice read a null window here as headless, and then keep an explicit
    // back buffer size.
    parameters.window = native.openGL ? native.sdlWindow : nullptr;
    parameters.windowed = !settings.fullscreen;
    // Direct3D 9 ignores the format on the next line while this is false.
    parameters.enableAutoDepthStencil = false;
    parameters.autoDepthStencilFormat = D3DFMT_D24S8;
    parameters.flags = 0;
    // Direct3D 9 requires a refresh rate of 0 for a windowed device.
    parameters.fullscreenRefreshRate = settings.fullscreen ? 60 : 0;
    switch (settings.presentIntervalCode)
    {
    case 1:
        parameters.presentationInterval = D3DPRESENT_INTERVAL_ONE;
        break;
    case 2:
        parameters.presentationInterval = D3DPRESENT_INTERVAL_TWO;
        break;
    case 3:
        parameters.presentationInterval = D3DPRESENT_INTERVAL_THREE;
        break;
    case 4:
        parameters.presentationInterval = D3DPRESENT_INTERVAL_FOUR;
        break;
    // Code 0 and unknown codes land here and present without waiting for the vertical blank.
    default:
        parameters.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        break;
    }
    return parameters;
}

// Fills the three channels with one curve, x to the power of gamma, scaled to 16 bits. Gamma is
// first held to 0.8 to 1.2, so 2.0 acts as 1.2. A higher value darkens the middle: x = 0.5 gives
// about 0.435 at 1.2 and about 0.574 at 0.8.
void ComputeGammaRamp(float gamma, SGammaRamp& ramp)
{
    gamma = std::clamp(gamma, 0.8f, 1.2f);
    float x = 0.0f;
    for (int i = 0; i < 256; ++i, x += 1.0f / 255.0f)
    {
        // x is a running sum of 1/255 steps, so rounding may carry it slightly past 1.0. The inner
        // min stops that, and the outer one keeps the result within 16 bits.
        const uint16_t value = uint16_t(
            std::min(65535.0, std::floor(std::pow(double(std::min(x, 1.0f)), double(gamma)) * 65535.0)));
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = value;
    }
}

// Builds only what can exist without a device; the device itself waits for InitializeSystem. The
// draw counts as finished from the start, so a first WaitForDrawFinished returns at once.
CGraphicsEnginePC_D3D::CGraphicsEnginePC_D3D()
{
    PROFILE_SCOPE("CGraphicsEnginePC_D3D::CGraphicsEnginePC_D3D", "GRAPHICS");
    IGraphicsEngine::SetInstance(this);
    m_drawFinished = true;
    m_finishedEvent = std::make_unique<CEvent>(false, true);
    // A factory that is already registered is kept. The singleton pointer is the owner from here
    // on: the destructor wraps whichever factory it finds there and deletes it.
    if (!CShaderFactory::GetInstance())
        CShaderFactory::SetInstance(std::make_unique<CShaderFactory>().release());
    m_fontTable = std::make_unique<SFontTable>();
    m_uvAnimation = std::make_unique<CUVAnimationHandler>();
    m_shadowManager = std::make_unique<CShadowManager>();
    m_drawTime = 0.0f;
}

// Order matters here: the helpers, the shader factory and the engine's own render engine go first,
// then the device and its window, and the interface pointer last.
CGraphicsEnginePC_D3D::~CGraphicsEnginePC_D3D()
{
    m_uvAnimation->ClearAnimations();
    m_uvAnimation.reset();
    m_shadowManager.reset();
    m_fontTable.reset();
    // The factory's records hold device objects: it goes before the device.
    std::unique_ptr<CShaderFactory> factory(CShaderFactory::GetInstance());
    factory.reset();
    m_finishedEvent.reset();
    // The render engine's passes and textures go before the device.
    if (m_ownRenderEngine)
    {
        m_ownRenderEngine.reset();
        CRenderEngine::SetInstance(nullptr);
    }
    ShutdownDevice();
    // Another engine may have registered itself since; its pointer is left alone.
    if (IGraphicsEngine::GetInstance() == this)
        IGraphicsEngine::SetInstance(nullptr);
}

// Sets up the shader factory, the device, the render engine and the shadows, in that order. Only a
// failed device makes it return false: a render engine that cannot initialize is dropped, and
// start-up goes on without it.
bool CGraphicsEnginePC_D3D::InitializeSystem(const CPropertyContainer* settings)
{
    PROFILE_SCOPE("CGraphicsEnginePC_D3D::InitializeSystem", "GRAPHICS");
    CShaderFactory* factory = CShaderFactory::GetInstance();
    const uint32_t shadersKey = CPropertyContainer::MakeKey("Shaders");
    if (settings && settings->Contains(shadersKey))
    {
        const CPropertyContainer& shaders = settings->GetChild(shadersKey);
        std::string path;
        shaders.GetString(CPropertyContainer::MakeKey("path"), path);
        bool enabled = true;
        shaders.GetBool(CPropertyContainer::MakeKey("enabled"), enabled);
        factory->SetRoot(path);
        factory->SetEnabled(enabled);
    }
    else
    {
        // With no Shaders section the shaders are on and the factory keeps the root it had.
        factory->SetEnabled(true);
    }

    const SDeviceSettings device = BuildDeviceSettings(g_displaySettings);
    if (!CreateDevice(device))
    {
        DebugPrintf(
            "%s( %d ): ERROR Couldn't create D3D device!!! Try enabling Dx diagnostics in the control panel "
            "and try again!\n",
            "components/Graphics/source/Graphics/Win32/GraphicsEngine_Win32", 119);
        return false;
    }
    m_preReset = &EmptyPreReset;
    m_postReset = &PostResetHook;
    // The device may have got another size than the one asked for, so the record takes the real
    // one from g_displayMode. Only the pair of the active mode is written; the other keeps its
    // configured size.
    g_displaySettings.fullscreen = device.fullscreen ? 1 : 0;
    (device.fullscreen ? g_displaySettings.fullscreenWidth : g_displaySettings.windowedWidth) =
        g_displayMode.width;
    (device.fullscreen ? g_displaySettings.fullscreenHeight : g_displaySettings.windowedHeight) =
        g_displayMode.height;

    // A render engine registered beforehand is used as it is, and the destructor does not delete
    // it, because m_ownRenderEngine stays empty.
    if (!RenderEngine())
        CreateRenderEngine(settings ? &settings->GetChild(CPropertyContainer::MakeKey("RenderEngine"))
                                    : nullptr);

    bool shadows = true;
    const uint32_t shadowsKey = CPropertyContainer::MakeKey("Shadows");
    if (settings && settings->Contains(shadowsKey))
        settings->GetChild(shadowsKey).GetBool(CPropertyContainer::MakeKey("enabled"), shadows);
    if (shadows)
        m_shadowManager->InitializeSystem(
            settings ? &settings->GetChild(CPropertyContainer::MakeKey("ShadowManager")) : nullptr);
    return true;
}

// The singleton is set before InitializeSystem, so lookups made during it find the new engine. On
// failure the pointer is cleared before the object is deleted. RenderEngine() then returns null,
// which the frame code tests for.
void CGraphicsEnginePC_D3D::CreateRenderEngine(const CPropertyContainer* settings)
{
    m_ownRenderEngine = std::make_unique<CRenderEngine>();
    CRenderEngine::SetInstance(m_ownRenderEngine.get());
    if (!m_ownRenderEngine->InitializeSystem(settings))
    {
        CRenderEngine::SetInstance(nullptr);
        m_ownRenderEngine.reset();
    }
}

// ---------------------------------------------------------------- device

SRenderDevice* CGraphicsEnginePC_D3D::CreateDevice(const SDeviceSettings& settings)
{
    // A copy, because the handle of a window made below is filled in here and not in the caller's
    // settings. If the device cannot be created the method returns null at once, and that window
    // stays in m_ownWindow until ShutdownDevice destroys it.
    SDeviceSettings request = settings;
    if (!request.window)
    {
        // The engine's own window, as a main window would have been.
        SWindowClass windowClass;
        windowClass.name = kEngineWindowClass;
        windowClass.proc = &EngineWindowProc;
        RegisterClass(windowClass);
        const uint32_t style = request.fullscreen ? WS_POPUP : kOverlappedWindow;
        SRect rect{0, 0, request.width, request.height};
        int left = 0, top = 0;
        if (!request.fullscreen)
        {
            // Grows the rectangle from client size to outer size, so the client area keeps the
            // size asked for. The centring below needs the outer size: 1296 by 759 in a work area
            // of 1920 by 1040 at 0, 0 gives left 312 and top 140.
            AdjustWindowRect(rect, style);
            SRect work;
            GetWorkArea(work);
            left = work.left + (work.Width() - rect.Width()) / 2;
            top = work.top + (work.Height() - rect.Height()) / 2;
        }
        m_ownWindow = CreateWindow(kEngineWindowClass, request.title ? request.title : "", style, left, top,
                                   rect.Width(), rect.Height());
        request.window = m_ownWindow;
    }
    // Kept as a member, because TryResetDevice resets a lost device with these same parameters.
    m_presentParameters = BuildPresentParameters(request);
    std::string error;
    m_device = CRenderDevice::Create(m_presentParameters, &ForwardRenderDiagnostic, &error);
    if (!m_device)
        return nullptr;
    DebugPrintf("CGraphicsEnginePC_D3D: OpenGL %s on %s\n", m_device->GetGlVersion().c_str(),
                m_device->GetGlRenderer().c_str());

    // Filters the adapter cannot do fall back to linear.
    SSamplerFilterTable& filters = GetSamplerFilterTable();
    const uint32_t caps = m_device->GetCaps().textureFilterCaps;
    if (!(caps & D3DPTFILTERCAPS_MAGFANISOTROPIC))
        filters.magnification[7] = D3DTEXF_LINEAR;
    if (!(caps & D3DPTFILTERCAPS_MAGFGAUSSIANQUAD))
        filters.magnification[9] = D3DTEXF_LINEAR;
    if (!(caps & D3DPTFILTERCAPS_MINFANISOTROPIC))
        filters.minification[7] = D3DTEXF_LINEAR;
    if (!(caps & D3DPTFILTERCAPS_MINFGAUSSIANQUAD))
        filters.minification[9] = D3DTEXF_LINEAR;

    // Direct3D 9 starts with fixed-function lighting switched on.
    m_device->SetRenderState(D3DRS_LIGHTING, 0);
    m_renderDevice = static_cast<SRenderDevice*>(CreateGpuResource(E_GPU_RENDER_DEVICE));
    m_renderDevice->device = m_device.get();
    m_renderDevice->table = std::make_unique<SGpuResourceTable>();
    m_renderDevice->table->owner = m_renderDevice;
    m_renderDevice->valid = true;
    // Direct3D 9 draws to at most four targets at once, so 0 becomes 1 and 8 becomes 4.
    // g_displayMode reports the clamped count.
    m_renderDevice->colourTargetCount = std::clamp(request.colourTargetCount, 1, 4);
    m_renderDevice->multisample = request.multisample;
    m_deviceContext = static_cast<SDeviceContext*>(CreateGpuResource(E_GPU_DEVICE_CONTEXT));
    m_deviceContext->device = m_device.get();
    SetDeviceRecords(m_renderDevice, m_deviceContext);
    m_device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);

    SDisplayMode& mode = g_displayMode;
    // Read back from the device and not copied from the request, so g_displayMode holds the size
    // in use.
    mode.width = int(m_device->GetPresentParameters().backBufferWidth);
    mode.height = int(m_device->GetPresentParameters().backBufferHeight);
    mode.presentationInterval = m_presentParameters.presentationInterval;
    mode.multisample = request.multisample;
    mode.colourFormat = D3DFMT_A8R8G8B8;
    mode.depthFormat = D3DFMT_D24S8;
    mode.colourTargetCount = m_renderDevice->colourTargetCount;
    mode.reserved = 0;
    mode.fullscreen = request.fullscreen;
    // True when the picture is wider than 3:2, worked out without a division. 1920 by 1080 gives
    // 3840 > 3240, true; 1024 by 768 gives 2048 > 2304, false; exactly 3:2 is false.
    mode.widescreen = 2 * mode.width > 3 * mode.height;

    // Either call may fail. ShutdownDevice then runs the release functions for both, so these have
    // to accept a device whose surfaces or sets are only partly built.
    if (!CreateDeviceSurfaces(*m_renderDevice) || !CreateStandardTargetSets(*m_renderDevice))
    {
        ShutdownDevice();
        return nullptr;
    }
    SetRenderTargets(m_deviceContext, m_renderDevice->sceneSet);
    CreateEventQueries(*m_renderDevice);
    return m_renderDevice;
}

// Can run at any stage and more than once: each part tests its own pointer and clears it. After a
// failed CreateDevice the destructor's call finds nothing left to do.
void CGraphicsEnginePC_D3D::ShutdownDevice()
{
    if (m_renderDevice)
    {
        ReleaseEventQueries(*m_renderDevice);
        // Moves the context off the scene targets before the sets are released.
        SetRenderTargets(m_deviceContext, m_renderDevice->backBufferNoDepthSet);
        ReleaseStandardTargetSets(*m_renderDevice);
        ReleaseDeviceSurfaces(*m_renderDevice);
        if (m_captureTexture)
            ReleaseFrameCapture();
        m_renderDevice->table.reset();
        // Withdraws the shared pointers before the two objects behind them are freed.
        SetDeviceRecords(nullptr, nullptr);
        FreeGpuResource(m_deviceContext);
        FreeGpuResource(m_renderDevice);
        m_deviceContext = nullptr;
        m_renderDevice = nullptr;
    }
    // The device goes after the records that point at it and before the engine's own window, which
    // it may be drawing to.
    m_device.reset();
    if (m_ownWindow)
    {
        DestroyWindow(m_ownWindow);
        m_ownWindow = nullptr;
    }
}

// True only for a device that can draw now. No device, a lost one, and one that is ready to be
// reset all give false.
bool CGraphicsEnginePC_D3D::TestCooperativeLevel() const
{
    return m_device && m_device->TestCooperativeLevel() == D3D_OK;
}

// Reads the flag kept on the record and does not ask the device. ResetDevice clears it,
// FinishReset raises it again, and SetDeviceUsable lets a caller set it by hand.
bool CGraphicsEnginePC_D3D::IsDeviceUsable() const { return m_renderDevice && m_renderDevice->valid; }

void CGraphicsEnginePC_D3D::SetDeviceUsable(bool usable)
{
    if (m_renderDevice)
        m_renderDevice->valid = usable;
}

// The size the device really has, which can differ from the one in g_displaySettings.
int CGraphicsEnginePC_D3D::GetBackBufferWidth() const { return g_displayMode.width; }
int CGraphicsEnginePC_D3D::GetBackBufferHeight() const { return g_displayMode.height; }

// Has to run before the post-reset hook, since OnDeviceReset reads g_displayMode. TryResetDevice
// passes false: it reuses the old parameters, so the multisample count has not changed.
void CGraphicsEnginePC_D3D::UpdateDisplayModeAfterReset(bool withMultisample)
{
    g_displayMode.width = int(m_device->GetPresentParameters().backBufferWidth);
    g_displayMode.height = int(m_device->GetPresentParameters().backBufferHeight);
    g_displayMode.presentationInterval = m_presentParameters.presentationInterval;
    g_displayMode.fullscreen = !m_presentParameters.windowed;
    g_displayMode.widescreen = 2 * g_displayMode.width > 3 * g_displayMode.height;
    if (withMultisample)
        g_displayMode.multisample = m_renderDevice->multisample;
}

// The second half of a successful reset. Direct3D 9 keeps neither default-pool resources nor
// render states across a reset, so the resources are rebuilt from the table, and then the scene
// targets and the alpha state are set again.
void CGraphicsEnginePC_D3D::FinishReset()
{
    m_renderDevice->valid = true;
    RecreateDefaultPoolResources(*m_renderDevice->table, *m_renderDevice);
    SetRenderTargets(m_deviceContext, m_renderDevice->sceneSet);
    m_device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
}

// Makes a single reset attempt. Direct3D 9 refuses a reset while default-pool resources exist, so
// they are released first. After a failure they stay released, and the caller has to retry or fall
// back; result tells it which.
bool CGraphicsEnginePC_D3D::ResetWith(const SDeviceSettings& settings, HRESULT& result)
{
    ReleaseDefaultPoolResources(*m_renderDevice->table);
    m_presentParameters = BuildPresentParameters(settings);
    // For a windowed device, 0 by 0 tells Direct3D to take the size of the window's client area.
    if (m_presentParameters.windowed)
        m_presentParameters.backBufferWidth = m_presentParameters.backBufferHeight = 0;
    // Headless there is no client area to take the size from.
    if (!m_presentParameters.window)
    {
        m_presentParameters.backBufferWidth = uint32_t(std::max(0, settings.width));
        m_presentParameters.backBufferHeight = uint32_t(std::max(0, settings.height));
    }
    // Stored before FinishReset, which hands this record to the code that rebuilds the
    // default-pool resources.
    m_renderDevice->multisample = settings.multisample;
    result = m_device->Reset(m_presentParameters);
    return result == D3D_OK;
}

// Repeats the reset until it works, with a pause and a pass of window messages between attempts.
// False means the requested settings were not applied, yet the device may be usable: after a
// successful fallback it is valid again, and the hook has run.
bool CGraphicsEnginePC_D3D::ResetDevice(const SDeviceSettings& settings)
{
    if (!m_renderDevice)
        return false;
    if (m_preReset)
        m_preReset();
    m_renderDevice->valid = false;
    const SDeviceSettings previous = BuildDeviceSettings(g_displaySettings);
    for (;;)
    {
        const HRESULT level = m_device->TestCooperativeLevel();
        // D3D_OK counts too, because a mode change resets a device that is working. While the
        // device is still lost, the loop only waits.
        if (level == D3DERR_DEVICENOTRESET || level == D3D_OK)
        {
            HRESULT result = D3D_OK;
            if (ResetWith(settings, result))
                break;
            DebugPrintf("Device Reset failed error:%x\n", uint32_t(result));
            // Waiting does not cure these two errors, so the loop ends here; other failures are
            // tried again after the pause.
            if (result == D3DERR_NOTAVAILABLE || result == D3DERR_INVALIDCALL)
            {
                // The mode cannot be had: go back to the one that worked.
                SDeviceSettings fallback = previous;
                // g_displayMode changes only after a reset that worked, so it still holds the last
                // good size.
                fallback.width = g_displayMode.width;
                fallback.height = g_displayMode.height;
                if (ResetWith(fallback, result))
                {
                    UpdateDisplayModeAfterReset(true);
                    FinishReset();
                    if (m_postReset)
                        m_postReset();
                }
                return false;
            }
        }
        Sleep(100);
        // A quit ends the wait with the device still marked unusable.
        if (!PumpMessagesUntilQuit())
            return false;
    }
    // The order is fixed: g_displayMode first, then the resources, then the hook, which relies on
    // both.
    UpdateDisplayModeAfterReset(true);
    FinishReset();
    if (m_postReset)
        m_postReset();
    return true;
}

// Makes one attempt to bring back a lost device, without waiting, so it can be called again until
// it succeeds. True at once if the device is already usable; false while the loss lasts, since
// Direct3D allows a reset only at D3DERR_DEVICENOTRESET.
bool CGraphicsEnginePC_D3D::TryResetDevice()
{
    if (!m_renderDevice)
        return false;
    if (m_renderDevice->valid)
        return true;
    if (m_device->TestCooperativeLevel() != D3DERR_DEVICENOTRESET)
        return false;
    ReleaseDefaultPoolResources(*m_renderDevice->table);
    // Asks for the client area's size again, as the window may have been resized meanwhile. A
    // headless device keeps its last size.
    if (m_presentParameters.windowed && m_presentParameters.window)
        m_presentParameters.backBufferWidth = m_presentParameters.backBufferHeight = 0;
    if (m_device->Reset(m_presentParameters) != D3D_OK)
        return false;
    UpdateDisplayModeAfterReset(false);
    FinishReset();
    m_device->SetRenderState(D3DRS_LIGHTING, 0);
    if (m_postReset)
        m_postReset();
    return true;
}

// Passes D3DERR_DEVICELOST on unchanged, and turns a missing device or another error into E_FAIL.
// The query ring is touched only after a present that worked.
HRESULT CGraphicsEnginePC_D3D::Present()
{
    const HRESULT result = m_device ? m_device->Present() : E_FAIL;
    if (result == D3DERR_DEVICELOST)
        return result;
    if (result != D3D_OK)
        return E_FAIL;
    // Drain the query ring without ever waiting, then issue the next one.
    SRenderDevice& device = *m_renderDevice;
    // Both counters only rise here, and modulo 4 picks the slot: with retire at 4 and issue at 6,
    // slots 0 and 1 are checked. The first query without a result ends the loop and is tried again
    // at the next present.
    while (device.queryRetire < device.queryIssue)
    {
        SQueryResource* query = device.queries[device.queryRetire % 4];
        if (!query || !query->Query() || query->Query()->GetData(nullptr, 0, D3DGETDATA_FLUSH) != D3D_OK)
            break;
        ++device.queryRetire;
    }
    if (SQueryResource* query = device.queries[device.queryIssue % 4]; query && query->Query())
    {
        query->Query()->Issue(D3DISSUE_END);
        ++device.queryIssue;
    }
    return D3D_OK;
}

// Resets the device first and moves the window after it. Without a window in the record, the reset
// is all there is to do.
bool CGraphicsEnginePC_D3D::ApplyDisplaySettings()
{
    // The reset releases the default-pool targets, so no draw may still be using them.
    WaitForDrawFinished();
    // The pair asked for: the reset's own hook may store another one (a
    // windowed reset takes the client size the window still has).
    const SDeviceSettings settings = BuildDeviceSettings(g_displaySettings);
    if (!ResetDevice(settings))
        return false;
    WindowHandle window = static_cast<WindowHandle>(settings.window);
    if (!window)
        return true;
    // Worked out once, before the switch, because the answer is needed again afterwards, when the
    // window's style may be different.
    const bool switching = WindowNeedsSwitch(window, settings);
    if (switching && !NPlatform::SetFullscreen(window, settings.fullscreen, settings.width, settings.height))
    {
        // The device stays in the mode it was reset to.
        DebugPrintf("ApplyDisplaySettings: the window refused the switch to %s %dx%d\n",
                    settings.fullscreen ? "full screen" : "a window", settings.width, settings.height);
        return false;
    }
    ShowWindow(window, 1);
    // Back from full screen, a window with its own surface had the screen's
    // size at the reset; the back buffer follows the restored client area.
    if (switching && !settings.fullscreen &&
        (g_displayMode.width != settings.width || g_displayMode.height != settings.height))
        return ResetDevice(BuildDeviceSettings(g_displaySettings));
    return true;
}

// Brings the rest of the engine in line with a reset: the active mode's size pair in the record,
// the render engine's size and the cameras' aspect. It reads g_displayMode, which must be up to
// date by then.
void CGraphicsEnginePC_D3D::OnDeviceReset()
{
    if (!GetInstance())
        return;
    const int width = g_displayMode.width;
    const int height = g_displayMode.height;
    if (g_displayMode.fullscreen)
    {
        g_displaySettings.fullscreenWidth = width;
        g_displaySettings.fullscreenHeight = height;
        g_displaySettings.fullscreen = 1;
    }
    else
    {
        g_displaySettings.windowedWidth = width;
        g_displaySettings.windowedHeight = height;
        g_displaySettings.fullscreen = 0;
    }
    if (CRenderEngine* engine = RenderEngine())
        engine->Resize(width, height);
    // A height of 0 would divide by zero, so the cameras then keep their old aspect; 1280 by 720
    // gives about 1.78.
    if (CCameraManager* cameras = CCameraManager::GetInstance(); cameras && height != 0)
        cameras->SetAspect(float(width) / float(height));
}

// ---------------------------------------------------------------- frame

void CGraphicsEnginePC_D3D::UpdateCameras()
{
    if (CCameraManager* cameras = CCameraManager::GetInstance())
        cameras->Update();
}

void CGraphicsEnginePC_D3D::Update()
{
    if (CLightManager* lights = CLightManager::GetInstance())
        lights->Update();
}

bool CGraphicsEnginePC_D3D::RefreshDeviceObjects()
{
    if (CCameraManager* cameras = CCameraManager::GetInstance())
        cameras->MarkActiveCameraForRebuild();
    return true;
}

// A negative argument leaves that setting as it is. The device is reset in any case, even if no
// value changed.
bool CGraphicsEnginePC_D3D::SetDisplayMode(int width, int height, int multisample, int fullscreen,
                                           int refreshRate)
{
    SDisplaySettings& display = g_displaySettings;
    if (fullscreen >= 0)
        display.fullscreen = fullscreen > 0 ? 1 : 0;
    // Picked after the flag above is stored, so the size goes to the new mode's pair: with
    // fullscreen 0 and width 1280, windowedWidth is written even when coming from full screen.
    int& targetWidth = display.fullscreen ? display.fullscreenWidth : display.windowedWidth;
    int& targetHeight = display.fullscreen ? display.fullscreenHeight : display.windowedHeight;
    if (width >= 0)
        targetWidth = width;
    if (height >= 0)
        targetHeight = height;
    if (multisample >= 0)
        display.multisampleCount = multisample;
    if (refreshRate >= 0)
        display.refreshRate = refreshRate;
    return ApplyDisplaySettings();
}

// An unchanged mode returns early and saves a device reset.
bool CGraphicsEnginePC_D3D::SetFullscreen(bool fullscreen)
{
    if (bool(g_displaySettings.fullscreen) == fullscreen)
        return true;
    g_displaySettings.fullscreen = fullscreen ? 1 : 0;
    return ApplyDisplaySettings();
}

// Needs a full reset, because the presentation interval is part of the present parameters.
bool CGraphicsEnginePC_D3D::SetVSync(bool vsync)
{
    if (bool(g_displaySettings.vsync) == vsync)
        return true;
    g_displaySettings.vsync = vsync ? 1 : 0;
    return ApplyDisplaySettings();
}

// Only stores the value; the next EndFrame applies it between two frames. Of several calls in one
// frame, the last one counts.
void CGraphicsEnginePC_D3D::SetGamma(float gamma)
{
    m_pendingGamma = gamma;
    m_gammaPending = true;
}

void CGraphicsEnginePC_D3D::ApplyGammaRamp(float gamma)
{
    if (!m_device)
        return;
    SGammaRamp ramp;
    ComputeGammaRamp(gamma, ramp);
    m_device->SetGammaRamp(ramp);
}

// The flag spares the wait on the event when no draw is under way. Whoever clears the pair has to
// set both again on each way out, or the next wait would not end.
void CGraphicsEnginePC_D3D::WaitForDrawFinished()
{
    if (m_drawFinished)
        return;
    m_finishedEvent->Wait();
}

// Closes one frame and draws the next. Present comes before Draw, so a picture reaches the screen
// one call after it was drawn.
void CGraphicsEnginePC_D3D::EndFrame()
{
    WaitForDrawFinished();
    if (CRenderEngine* engine = RenderEngine())
        engine->SubmitDebugPrimitives();
    // Swapped only once the previous draw has finished. The counter goes up together with the
    // swap, so its parity changes with the lists.
    SwapRenderPassLists();
    g_graphicsFrameCounter.fetch_add(1, std::memory_order_relaxed);
    if (m_gammaPending)
    {
        ApplyGammaRamp(m_pendingGamma);
        m_gammaPending = false;
    }
    // From here until Draw ends, or the present fails, the frame counts as being drawn.
    m_drawFinished = false;
    m_finishedEvent->Reset();
    if (m_presentEnabled && Present() != D3D_OK)
    {
        // No draw this frame: the main loop's device check sees the loss.
        m_drawFinished = true;
        m_finishedEvent->Set();
        return;
    }
    if (CCameraManager* cameras = CCameraManager::GetInstance())
    {
        m_passContext.deviceContext = m_deviceContext;
        m_drawCamera = cameras->GetActiveCamera();
        m_drawCamera.EnableReversedDepth();
        // The camera is a member, so this pointer stays valid while Draw uses it.
        cameras->SetRenderCamera(&m_drawCamera);
    }
    Draw();
}

// Draws the frame in layers: the passes, the scene, then post effects or a plain copy into the
// back buffer, then overlays and the fade. Without a device the drawing is skipped, but the
// bookkeeping and the finished signal at the end still run.
bool CGraphicsEnginePC_D3D::Draw()
{
    CRenderEngine* engine = RenderEngine();
    m_passContext.deviceContext = m_deviceContext;
    if (engine)
        engine->UpdateShaderTime();
    m_uvAnimation->UpdateAnimations();
    const auto start = std::chrono::steady_clock::now();
    CPassCapture* passes = engine ? &engine->GetPassCapture() : nullptr;
    if (passes && m_renderScene)
        passes->BeginFrame();
    if (m_device && m_deviceContext)
    {
        m_device->BeginScene();
        PrepareContext(m_passContext, nullptr);
        const CCameraManager* cameras = CCameraManager::GetInstance();
        SetCameraData(m_passContext, cameras ? cameras->GetRenderCamera() : nullptr);
        if (engine)
        {
            // The constants are written and uploaded before the passes that draw with them.
            engine->WriteDrawConstants(m_passContext);
            engine->UploadConstants(m_deviceContext);
            if (m_renderScene)
                engine->DrawPasses();
        }
        // Binds the scene targets again, whatever DrawPasses left bound.
        SetRenderTargets(m_deviceContext, m_renderDevice->sceneSet);
        if (engine && m_renderScene)
            engine->DrawScenePasses();

        CPostEffectsManager* effects = engine ? engine->GetPostEffectsManager() : nullptr;
        if (m_renderScene && effects && effects->IsEnabled())
        {
            const SRenderTargetSet* scene = m_renderDevice->sceneSet;
            const SRectI whole{0, 0, scene->width, scene->height};
            // Copies the finished scene while its targets are still bound; the post chain then
            // draws to the back buffer.
            if (STextureResource* copy = engine->GetFrameCopyTexture())
                CopyRenderTarget(m_deviceContext, 0, &whole, copy);
            SetRenderTargets(m_deviceContext, m_renderDevice->backBufferNoDepthSet);
            effects->Render(m_passContext);
            if (passes)
                passes->Capture("post_chain", m_renderDevice->backBufferNoDepthSet);
            // Taken after the post effects and before the overlays, so a capture shows neither
            // overlays nor fade.
            if (m_capturePending)
                CaptureFrame();
        }
        else
        {
            // With no post effects nothing has filled the back buffer yet, so the scene is copied
            // there before the overlays go on top.
            CopyRenderTarget(m_deviceContext, 0, nullptr, m_renderDevice->backBuffer);
        }

        SetRenderTargets(m_deviceContext, m_renderDevice->backBufferSet);
        if (engine)
        {
            engine->DrawOverlayPasses();
            if (effects)
                effects->RenderFade(m_passContext);
            if (passes)
                passes->Capture("overlays", m_renderDevice->backBufferSet);
        }
        // Puts these states back to fixed values, whatever the passes left behind.
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        m_device->SetRenderState(D3DRS_ZENABLE, 1);
        m_device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
        m_device->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 0);
        m_device->EndScene();
    }
    if (passes)
        passes->EndFrame();
    if (m_capturePending)
    {
        FinishFrameCapture();
        // Cleared even if no texture was taken, so a request lasts for one drawn frame.
        m_capturePending = false;
    }
    if (engine)
        engine->FinishFrame(-1);
    ReleaseDelayedGpuResources();
    NModelSystem::TickDropList();
    // Seconds spent on the processor side, counted from after the UV animation update; the
    // graphics card may still be working on the frame.
    m_drawTime = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    // Signalled last, because a waiting caller may go straight on to reset the device.
    m_drawFinished = true;
    m_finishedEvent->Set();
    return true;
}

// ---------------------------------------------------------------- capture

void CGraphicsEnginePC_D3D::RequestFrameCapture(const char* fileName, int width, int height,
                                                const SRectI* sourceRect, const SRectI* destRect)
{
    // A new request overwrites a pending one. The rectangles are copied, so the caller's need not
    // outlive the call; null ones stay null.
    m_capturePending = true;
    m_captureDone = false;
    m_captureFileName = fileName ? fileName : "";
    m_captureResize = true;
    m_captureWidth = width;
    m_captureHeight = height;
    m_captureSourceRect = sourceRect ? std::make_unique<SRectI>(*sourceRect) : nullptr;
    m_captureDestRect = destRect ? std::make_unique<SRectI>(*destRect) : nullptr;
    m_captureTexture = nullptr;
}

void CGraphicsEnginePC_D3D::RequestFrameCapture()
{
    RequestFrameCapture("", 0, 0, nullptr, nullptr);
    // Has to follow the call above, which switches the resize on; 0 by 0 is no size to scale to.
    m_captureResize = false;
}

void CGraphicsEnginePC_D3D::RequestFrameCapture(const char* fileName)
{
    RequestFrameCapture(fileName, 0, 0, nullptr, nullptr);
    m_captureResize = false;
}

void CGraphicsEnginePC_D3D::ReleaseFrameCapture()
{
    ReleaseGpuResourceAlt(m_captureTexture);
    // ShutdownDevice tests this pointer, so clearing it prevents a second release.
    m_captureTexture = nullptr;
    m_captureSourceRect.reset();
    m_captureDestRect.reset();
}

// Copies from the targets bound at the time of the call, so Draw has to call it at the right
// moment.
void CGraphicsEnginePC_D3D::CaptureFrame()
{
    m_captureTexture = CreateTexture(g_displayMode.width, g_displayMode.height, D3DFMT_A8R8G8B8,
                                     D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 1, nullptr);
    CopyRenderTarget(m_deviceContext, 0, nullptr, m_captureTexture);
}

// m_captureDone only says that a texture was taken, and it stays true if the file cannot be
// written. A failed resize or save shows as a cleared file name instead.
void CGraphicsEnginePC_D3D::FinishFrameCapture()
{
    if (m_captureTexture)
        m_captureDone = true;
    bool resized = true;
    if (m_captureTexture && m_captureResize)
        resized = ResizeTexture(m_captureTexture, m_captureWidth, m_captureHeight, 1,
                                m_captureSourceRect.get(), m_captureDestRect.get());
    // Without a file name the texture is kept for the caller, until ReleaseFrameCapture.
    if (m_captureFileName.empty())
        return;
    if (!m_captureTexture || !resized || !SaveTextureToBmp(m_captureFileName.c_str(), m_captureTexture))
        m_captureFileName.clear();
    ReleaseFrameCapture();
}

void CGraphicsEnginePC_D3D::SetCapturedFrameFile(const std::string& path)
{
    m_capturedFrameFile = path;
    if (m_device)
        m_device->SetCaptureFile(path);
}

// Uses the device's own capture, set up by SetCapturedFrameFile and separate from
// m_captureTexture; false without a device.
bool CGraphicsEnginePC_D3D::SaveCapturedFrame() const { return m_device && m_device->SaveCapture(); }
} // namespace NGraphicsEngine
