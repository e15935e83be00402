/*
 * Converts between screen pixels and the presentations' centred space, and gives scripts the
 * cursor, game time, photo size and element textures. Cursor reads pass through ScreenToUi and
 * cursor writes through its inverse, UiToScreen, so both must change together. Results mostly go
 * to reference arguments, which stay untouched when the system behind them is absent.
 */
#include "Game/Gui/GuiScriptInterface.h"

#include "Game/Gui/GuiSystem.h"
#include "Game/Gui/VireoGui.h"
#include "GameSystem/World/WorldTime.h"
#include "Gui/GuiPresentation.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace NGuiScript
{
namespace
{
// The width follows from the screen's shape: 1920 by 1080 pixels become 1280 by 720 units.
constexpr float kUiSpaceHeight = 720.0f;
constexpr int32_t kScreenshotWidth = 640;
constexpr int32_t kScreenshotHeight = 480;

// The leading hexadecimal digits; 0 when there are none.
uint32_t ReadElementIdText(const std::string& text)
{
    uint32_t value = 0;
    for (const char c : text)
    {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        // Stops at the first other character, so "12xyz" reads as 0x12 and "0x1F" as 0.
        if (digit < 0)
            break;
        // With more than eight digits the earliest are shifted out and the last eight remain.
        value = value << 4 | uint32_t(digit);
    }
    return value;
}

int32_t ClampToScreenPixel(float value, int32_t size)
{
    const float whole = std::trunc(value);
    if (!(whole > 0.0f)) // negative or NaN
        return 0;
    // The bound is tested before the cast, because converting a float beyond the integer range is
    // undefined. For a size of 1920, 1919.7 gives 1919 and 1920 also gives 1919; the maximum keeps
    // a size of 0 from giving -1.
    return whole >= float(size) ? std::max(0, size - 1) : int32_t(whole);
}
} // namespace

void ScreenToUi(float px, float py, float width, float height, float& ux, float& uy)
{
    // Prevents a division by zero. The outputs are not written, so callers should set them
    // beforehand.
    if (width <= 0.0f || height <= 0.0f)
        return;
    const float uiWidth = width / height * kUiSpaceHeight;
    // At 1920 by 1080, pixel (1440, 270) is 480 right of and 270 above the centre; at 2/3 unit per
    // pixel that gives (320, 180).
    ux = (px - width / 2.0f) * (uiWidth / width);
    uy = (height / 2.0f - py) * (kUiSpaceHeight / height);
}

void UiToScreen(float ux, float uy, int32_t width, int32_t height, int32_t& px, int32_t& py)
{
    if (width <= 0 || height <= 0)
        return;
    const float w = float(width);
    const float h = float(height);
    const float uiWidth = w / h * kUiSpaceHeight;
    // Undoes the example above: (320 + 640) * 1.5 is 1440 and (360 - 180) * 1.5 is 270. The right
    // edge, 640, would give 1920 and is clamped to 1919.
    px = ClampToScreenPixel((ux + uiWidth / 2.0f) * (w / uiWidth), width);
    py = ClampToScreenPixel((kUiSpaceHeight / 2.0f - uy) * (h / kUiSpaceHeight), height);
}

bool GetScreenSize(int32_t& width, int32_t& height)
{
    const CGuiSystem* gui = CGuiSystem::GetInstance();
    if (!gui)
        return false;
    width = gui->GetScreenWidth();
    height = gui->GetScreenHeight();
    return true;
}

bool GetCursorPos(float& x, float& y)
{
    const CGuiSystem* gui = CGuiSystem::GetInstance();
    if (!gui)
        return false;
    ScreenToUi(float(gui->GetCursorX()), float(gui->GetCursorY()), float(gui->GetScreenWidth()),
               float(gui->GetScreenHeight()), x, y);
    return true;
}

bool GetCursorPosRel(float& x, float& y)
{
    const CGuiSystem* gui = CGuiSystem::GetInstance();
    if (!gui)
        return false;
    ScreenToUi(float(gui->GetCursorDeltaX()), float(gui->GetCursorDeltaY()), float(gui->GetScreenWidth()),
               float(gui->GetScreenHeight()), x, y);
    return true;
}

void SetCursorPos(float x, float y)
{
    CGuiSystem* gui = CGuiSystem::GetInstance();
    if (!gui)
        return;
    // Set to zero because UiToScreen writes nothing for a screen without size; the cursor then
    // goes to (0, 0).
    int32_t px = 0;
    int32_t py = 0;
    UiToScreen(x, y, gui->GetScreenWidth(), gui->GetScreenHeight(), px, py);
    gui->SetCursorX(px);
    gui->SetCursorY(py);
}

void GetGameTime(int32_t& hours, int32_t& minutes)
{
    const CWorldTime* time = CWorldTime::GetInstance();
    if (!time)
        return;
    const float t = time->timeOfDay;
    const float whole = std::trunc(t);
    hours = int32_t(whole);
    // The time of day counts in hours: 13.75 gives 13 hours and 0.75 * 60 = 45 minutes. Seconds
    // are cut off, not rounded.
    minutes = int32_t(std::trunc((t - whole) * 60.0f));
}

void GetScreenshotResolution(int32_t& width, int32_t& height)
{
    width = kScreenshotWidth;
    height = kScreenshotHeight;
}

bool SetElementTexture(const std::string& elementId, const std::string& fileName)
{
    CGuiPresentation* runtime = CVireoGui::GetActiveRuntime();
    if (!runtime)
        return false;
    // Text without leading hexadecimal digits gives element 0, which is still passed on.
    const auto element = Vireo::ELEMENTREF(ReadElementIdText(elementId));
    // Accepts either separator, so "gui/maps\a.dds" becomes "a.dds".
    const size_t slash = fileName.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    // A path ending in a separator leaves no name and is refused before the runtime is asked.
    if (name.empty())
        return false;
    return runtime->SetTexture(name, element);
}
} // namespace NGuiScript
