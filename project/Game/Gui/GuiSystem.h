#pragma once
#include "Base/AppSystem.h"
#include "Base/SendEvent.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CGuiFont;
class CGuiPass;
class CGuiWindow;
struct CGuiTextStyle;

namespace Input
{
class CInputActionMap;
class CInputDevice;
} // namespace Input

// The engine's own small window system beside the UI runtime: a tree of
// screen-relative windows under one root, image windows drawn through the
// GUI pass, bitmap fonts, a software cursor and the "gui" key map.
class CGuiSystem : public IAppSystem, public CSingle<CGuiSystem>
{
public:
    static constexpr uint32_t kActionCount = 17;
    static constexpr const char* kActionMapName = "gui";
    static constexpr const char* kDefaultFont = "Font\\Terminal_9_dif";

    CGuiSystem();
    ~CGuiSystem() override;
    CGuiSystem(const CGuiSystem&) = delete;
    CGuiSystem& operator=(const CGuiSystem&) = delete;

    const char* GetName() const override { return "CGuiSystem"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;
    void ShutdownSystem() override;

    // Once per frame, after the game state: the cursor from the mouse, then
    // the layout of the whole tree.
    void Update();
    void SetScreenSize(uint16_t width, uint16_t height);
    uint16_t GetScreenWidth() const { return m_screenWidth; }
    uint16_t GetScreenHeight() const { return m_screenHeight; }
    bool HasRootWindow() const { return m_root != nullptr; }
    CGuiWindow* GetRootWindow() const { return m_root.get(); }
    CGuiPass* GetGuiPass() const { return m_pass.get(); }
    // The camera manager's, else the screen's.
    float GetAspectRatio() const;

    // Pixels, clamped to the screen; each clears that axis's movement and
    // returns the previous value. Any thread.
    int16_t SetCursorX(int32_t x);
    int16_t SetCursorY(int32_t y);
    int16_t GetCursorX() const { return m_cursorX.load(std::memory_order_relaxed); }
    int16_t GetCursorY() const { return m_cursorY.load(std::memory_order_relaxed); }
    int16_t GetCursorDeltaX() const { return m_cursorDeltaX.load(std::memory_order_relaxed); }
    int16_t GetCursorDeltaY() const { return m_cursorDeltaY.load(std::memory_order_relaxed); }

    // Reads "Textures\<name>.abc" and the "<name>.dds" atlas unless the name
    // is empty or already known; a bad file leaves the font out.
    void CreateFont(const std::string& name);
    CGuiFont* FindFont(const std::string& name) const;
    const CGuiTextStyle* GetDefaultTextStyle() const { return m_defaultStyle.get(); }

    // (Re)builds the "gui" map on the keyboard; runs again whenever a game
    // pad arrives.
    void CreateInputMap();
    Input::CInputActionMap* GetActionMap() const { return m_actionMap; }

    int32_t GetClickLayer() const { return m_clickLayer; }
    void SetClickTarget(int32_t layer, const CSendEvent& events)
    {
        m_clickLayer = layer;
        m_clickTarget = events;
    }

private:
    static void OnDeviceAdded(Input::CInputDevice* device, bool flag, void* context);
    void ReleaseInputMap();

    std::unique_ptr<CGuiPass> m_pass;
    std::unique_ptr<CGuiWindow> m_root;
    uint16_t m_screenWidth = 0;
    uint16_t m_screenHeight = 0;
    std::atomic<int16_t> m_cursorX{0};
    std::atomic<int16_t> m_cursorY{0};
    std::atomic<int16_t> m_cursorDeltaX{0};
    std::atomic<int16_t> m_cursorDeltaY{0};
    std::map<std::string, std::unique_ptr<CGuiFont>> m_fonts;
    Input::CInputActionMap* m_actionMap = nullptr;
    bool m_deviceCallback = false;
    std::unique_ptr<CGuiTextStyle> m_defaultStyle;
    CSendEvent m_clickTarget;
    int32_t m_clickLayer = -1;
};
