#pragma once
#include "Base/AppSystem.h"

namespace Input
{
// Program-wide input switches, all on at start: a binding reads as inactive
// while the global switch, or its device kind's switch, is off.
inline bool g_inputEnabled = true;
inline bool g_keyboardInputEnabled = true;
inline bool g_mouseInputEnabled = true;

class IInputDeviceManager
{
public:
    virtual ~IInputDeviceManager() = default;
    virtual bool CreateDevices() = 0;
    virtual void Update() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() const = 0;
};

// Owns the input devices and the action maps.
class CInputDeviceManager : public IAppSystem, public CSingle<CInputDeviceManager>, public IInputDeviceManager
{
public:
    const char* GetName() const override { return "CInputDeviceManager"; }

    bool CreateDevices() override { return false; }
    void Update() override {}
    // Device acquisition follows the window's activation.
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool IsEnabled() const override { return m_enabled; }

private:
    bool m_enabled = false;
};
} // namespace Input
