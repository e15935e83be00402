/*
 * Runs the in-game GUI around one root window. InitializeSystem settles the screen size, builds
 * the root, hands the draw pass to the render engine and loads the default font; Update then moves
 * the cursor, empties the pass and lays out the window tree. The screen size kept here bounds the
 * cursor and is also the divisor CGuiWindow uses to turn pixels into screen fractions.
 * CreateInputMap is a separate step, and once it has run with a device manager it is repeated
 * through a device callback. ShutdownSystem gives up only the pass; windows, fonts and input map
 * last until the destructor.
 */
#include "Game/Gui/GuiSystem.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Game/Gui/GuiFont.h"
#include "Game/Gui/GuiWindow.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputDevice.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Input/Mouse.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/GuiPass.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/TextureManager.h"

#include <algorithm>
#include <vector>

namespace
{
// Pairs an action number with the key that triggers it. Action numbers must stay below
// kActionCount, the size the map is acquired with; the highest in the table is 16 of 17.
struct SGuiKeyBinding
{
    uint32_t action;
    uint32_t key;
};

// DirectInput key codes of the "gui" actions.
constexpr SGuiKeyBinding kGuiBindings[] = {
    {6, 0xC8},  // up arrow
    {7, 0xD0},  // down arrow
    {8, 0xCB},  // left arrow
    {9, 0xCD},  // right arrow
    {12, 0x1C}, // Enter
    {10, 0x01}, // Escape
    {13, 0x1D}, // left Ctrl
    {14, 0x3F}, // F5
    {15, 0x40}, // F6
    {16, 0x41}, // F7
};

// The last valid pixel is size - 1, so 2000 on a 1920 wide screen gives 1919. The inner max keeps
// the upper bound at 0 for a screen of size 0, because std::clamp needs its bounds in order.
int16_t ClampedToScreen(int32_t value, uint16_t size)
{
    return int16_t(std::clamp<int32_t>(value, 0, std::max<int32_t>(0, int32_t(size) - 1)));
}

// Accepts files up to and including 1 GiB. A short read still succeeds with the buffer cut to the
// bytes that arrived, so judging the content is left to CGuiFont::Read.
bool ReadFontFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    NLibrary::CFile file;
    if (!file.Open(path))
        return false;
    const int64_t size = file.GetSize();
    if (size < 0 || size > (int64_t(1) << 30))
        return false;
    bytes.resize(size_t(size));
    size_t read = 0;
    file.Read(bytes.data(), 1, bytes.size(), &read);
    bytes.resize(read);
    return true;
}
} // namespace

CGuiSystem::CGuiSystem() = default;

CGuiSystem::~CGuiSystem()
{
    // The callback holds a raw pointer to this object, so it goes first, before anything
    // OnDeviceAdded would touch is torn down.
    if (m_deviceCallback)
        Input::RemoveDeviceAddedCallback(&CGuiSystem::OnDeviceAdded, this);
    ReleaseInputMap();
    ShutdownSystem();
    // Windows users still hold must not reach a root that is gone.
    m_root.reset();
}

bool CGuiSystem::InitializeSystem(const CPropertyContainer*)
{
    using NGraphicsEngine::g_displayMode;
    using NGraphicsEngine::g_displaySettings;
    // The display mode counts only when both sides are positive; otherwise the size comes from the
    // settings, using the fullscreen or the windowed pair.
    const bool device = g_displayMode.width > 0 && g_displayMode.height > 0;
    const int width = device ? g_displayMode.width
                             : (g_displaySettings.fullscreen ? g_displaySettings.fullscreenWidth
                                                             : g_displaySettings.windowedWidth);
    const int height = device ? g_displayMode.height
                              : (g_displaySettings.fullscreen ? g_displaySettings.fullscreenHeight
                                                              : g_displaySettings.windowedHeight);
    // Capped at 32767 because cursor positions are stored as int16_t.
    m_screenWidth = uint16_t(std::clamp(width, 0, 0x7FFF));
    m_screenHeight = uint16_t(std::clamp(height, 0, 0x7FFF));
    // The screen size has to be set before this: SetSizePixels divides by it, so the root comes
    // out as 1.0 by 1.0, for example 1920 / 1920.
    m_root = std::make_unique<CGuiWindow>();
    m_root->SetVisible(true);
    m_root->SetSizePixels(m_screenWidth, m_screenHeight);

    m_pass = std::make_unique<CGuiPass>();
    // It draws over whatever the overlay passes before it left: no clears.
    m_pass->SetClearDepth(false);
    // The engine receives a plain pointer while m_pass keeps ownership, so the pass must be
    // removed from the engine before it is destroyed.
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        engine->AddOverlayPass(m_pass.get());

    // CreateFont appends the extension itself, so anything from the first dot on is cut off here.
    std::string font = kDefaultFont;
    if (const size_t dot = font.find('.'); dot != std::string::npos)
        font.erase(dot);
    CreateFont(font);
    // If the font did not load, FindFont gives null; the style still exists and initialization
    // still succeeds.
    m_defaultStyle = std::make_unique<CGuiTextStyle>();
    m_defaultStyle->font = FindFont(font);
    return true;
}

// A null m_pass marks the system as already shut down, which lets the destructor call this again
// after an explicit shutdown.
void CGuiSystem::ShutdownSystem()
{
    if (!m_pass)
        return;
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        engine->RemoveOverlayPass(m_pass.get());
    m_pass.reset();
}

// A camera aspect of zero or less is ignored, and a screen of height 0 yields 0 instead of a
// division by zero.
float CGuiSystem::GetAspectRatio() const
{
    if (const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        if (cameras->GetAspect() > 0.0f)
            return cameras->GetAspect();
    return m_screenHeight ? float(m_screenWidth) / float(m_screenHeight) : 0.0f;
}

void CGuiSystem::Update()
{
    PROFILE_SCOPE("CGuiSystem::Update", "GUI");
    const Input::CInputDeviceManager* devices = Input::CInputDeviceManager::GetInstance();
    if (const auto* mouse = devices ? dynamic_cast<const Input::CMouse*>(
                                          devices->FindDevice(Input::E_DEVICE_MOUSE, 0, 0))
                                    : nullptr)
    {
        m_cursorDeltaX.store(int16_t(mouse->GetMovement(0)), std::memory_order_relaxed);
        m_cursorDeltaY.store(int16_t(mouse->GetMovement(1)), std::memory_order_relaxed);
    }
    // The getters return the movement stored just above: a cursor at 1915 moved by 10 on a 1920
    // wide screen stops at 1919.
    m_cursorX.store(ClampedToScreen(GetCursorX() + GetCursorDeltaX(), m_screenWidth), std::memory_order_relaxed);
    m_cursorY.store(ClampedToScreen(GetCursorY() + GetCursorDeltaY(), m_screenHeight), std::memory_order_relaxed);
    // The engine empties its passes after each draw; this keeps a frame that
    // is not drawn from doubling the entries.
    if (m_pass)
        m_pass->ClearDrawList();
    if (m_root)
        m_root->Update();
}

// The root stays at 1.0 by 1.0 but becomes dirty, so the next Update places its visible
// descendants again. The cursor is not clamped to the new size until then either.
void CGuiSystem::SetScreenSize(uint16_t width, uint16_t height)
{
    m_screenWidth = width;
    m_screenHeight = height;
    if (m_root)
        m_root->SetSizePixels(width, height);
}

// The exchange reads the old position and writes the new one in a single atomic step, so a value
// stored by another thread in between is not missed. X and Y are separate atomics, and a reader
// may see one changed before the other.
int16_t CGuiSystem::SetCursorX(int32_t x)
{
    m_cursorDeltaX.store(0, std::memory_order_relaxed);
    return m_cursorX.exchange(ClampedToScreen(x, m_screenWidth), std::memory_order_relaxed);
}

int16_t CGuiSystem::SetCursorY(int32_t y)
{
    m_cursorDeltaY.store(0, std::memory_order_relaxed);
    return m_cursorY.exchange(ClampedToScreen(y, m_screenHeight), std::memory_order_relaxed);
}

// The font enters the map only after its file was read and parsed, so a failed name stays unknown
// and a later call tries again.
void CGuiSystem::CreateFont(const std::string& name)
{
    if (name.empty() || m_fonts.count(name))
        return;
    const std::string file = "Textures\\" + name + ".abc";
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(file) : file;
    std::vector<uint8_t> bytes;
    auto font = std::make_unique<CGuiFont>();
    if (!ReadFontFile(path, bytes))
    {
        DebugPrintf("CGuiSystem: no font file '%s'\n", file.c_str());
        return;
    }
    if (!font->Read(bytes.data(), bytes.size()))
    {
        DebugPrintf("Wrong font file format. '%s'\n", file.c_str());
        return;
    }
    // Without a texture manager the font is still registered, just with no texture set.
    if (NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance())
        font->SetTexture(textures->GetTexture(name + ".dds"));
    DebugPrintf("CGuiSystem: font %s, %u characters, %u glyphs\n", name.c_str(),
                unsigned(font->GetCharacterCount()), font->GetGlyphCount());
    // The map owns the font and entries are not removed while the system lives, so pointers from
    // FindFont stay valid that long.
    m_fonts.emplace(name, std::move(font));
}

CGuiFont* CGuiSystem::FindFont(const std::string& name) const
{
    const auto found = m_fonts.find(name);
    return found != m_fonts.end() ? found->second.get() : nullptr;
}

void CGuiSystem::ReleaseInputMap()
{
    if (m_actionMap)
        m_actionMap->Release();
    m_actionMap = nullptr;
}

// The old map is released before a new one is acquired. Without a device manager this leaves no
// map and registers no callback.
void CGuiSystem::CreateInputMap()
{
    ReleaseInputMap();
    Input::CInputDeviceManager* devices = Input::CInputDeviceManager::GetInstance();
    if (!devices)
        return;
    m_actionMap = devices->AcquireActionMap(kActionMapName, kActionCount);
    // With no keyboard present the map is kept but stays without these bindings.
    if (m_actionMap && devices->FindDevice(Input::E_DEVICE_KEYBOARD, 0, Input::CInputActionMap::E_FIND_NTH))
        for (const SGuiKeyBinding& binding : kGuiBindings)
            m_actionMap->Bind(0, Input::E_DEVICE_KEYBOARD, binding.action, Input::E_CLASS_BUTTON, binding.key,
                              Input::kNoKeyId);
    // OnDeviceAdded leads back here for each game pad, so the flag keeps the callback from being
    // registered twice.
    if (!m_deviceCallback)
    {
        Input::AddDeviceAddedCallback(&CGuiSystem::OnDeviceAdded, this);
        m_deviceCallback = true;
    }
}

// The context is the system pointer given at registration.
void CGuiSystem::OnDeviceAdded(Input::CInputDevice* device, bool, void* context)
{
    if (device && device->GetKind() == Input::E_DEVICE_GAMEPAD)
        static_cast<CGuiSystem*>(context)->CreateInputMap();
}
