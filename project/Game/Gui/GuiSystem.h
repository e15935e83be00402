#pragma once
#include "Base/AppSystem.h"

#include <cstdint>

// The engine's own GUI windows.
class CGuiSystem : public IAppSystem, public CSingle<CGuiSystem>
{
public:
    const char* GetName() const override { return "CGuiSystem"; }

    void Update() {}
    void SetScreenSize(uint16_t width, uint16_t height)
    {
        m_screenWidth = width;
        m_screenHeight = height;
    }
    uint16_t GetScreenWidth() const { return m_screenWidth; }
    uint16_t GetScreenHeight() const { return m_screenHeight; }
    // The root of the engine's windows; none until the windows are built.
    bool HasRootWindow() const { return false; }

private:
    uint16_t m_screenWidth = 0;
    uint16_t m_screenHeight = 0;
};
