/*
 * Gives input tests a starting state of reset simulated hardware, with a clock and a device
 * manager installed as the shared instances. A test describes its hardware through AddDevice, lets
 * the manager create the devices, then moves time on with Frame. The platform state and the input
 * switches are global, so SetUp and TearDown both reset the platform, and TearDown also turns the
 * switches back on.
 */
#pragma once
#include "Base/Clock.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputDevice.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Input/TrackIR.h"

#include "platform/Input/Gamepad.h"
#include "platform/Input/HeadTrackerClient.h"
#include "platform/Input/InputDevices.h"
#include "platform/Input/Registry.h"

#include <gtest/gtest.h>

#include <memory>

// Simulated hardware, a fixed-step clock (frame time 0.04 s) and a manager
// that tests fill with devices before calling CreateDevices.
class InputFixture : public testing::Test
{
protected:
    static constexpr float kFrameTime = 1.0f / 25.0f;

    void SetUp() override
    {
        NPlatform::ResetInputHardware();
        NPlatform::ResetGamepads();
        NPlatform::ResetHeadTrackerClient();
        NPlatform::ResetUserRegistry();
        m_clock = std::make_unique<Base::CClock>();
        Base::CClock::SetInstance(m_clock.get());
        // A fixed step makes frame times independent of how fast the machine runs the test.
        m_clock->SetFixedStep(true);
        m_manager = std::make_unique<Input::CInputDeviceManager>();
        Input::CInputDeviceManager::SetInstance(m_manager.get());
        m_manager->InitializeSystem(nullptr);
    }

    void TearDown() override
    {
        // Destroyed in the reverse of the SetUp order, so the clock still exists while the manager
        // goes away.
        m_manager.reset();
        m_clock.reset();
        // A test may switch input off; left that way, it would stay off for later tests in the
        // same process.
        Input::g_inputEnabled = Input::g_keyboardInputEnabled = Input::g_mouseInputEnabled = true;
        NPlatform::ResetInputHardware();
        NPlatform::ResetGamepads();
        NPlatform::ResetHeadTrackerClient();
        NPlatform::ResetUserRegistry();
    }

    static NPlatform::SInputGuid AddDevice(uint32_t type, const char* name, uint32_t axes = 0,
                                           uint32_t buttons = 0, uint32_t hats = 0)
    {
        NPlatform::SInputDeviceDescription description;
        description.type = type;
        description.name = name;
        description.axes = axes;
        description.buttons = buttons;
        description.hats = hats;
        return NPlatform::AddInputDevice(description);
    }

    // Advances the clock one frame and updates the devices.
    void Frame()
    {
        // The clock goes first, so the manager updates with the new frame's counter and time.
        m_clock->Update();
        m_manager->Update();
    }

    uint32_t CurrentFrame() const { return m_clock->GetFrameCounter(); }

    Input::CInputActionMap* AcquireMap(const char* name = "player", uint32_t actions = 94)
    {
        return m_manager->AcquireActionMap(name, actions);
    }

    std::unique_ptr<Base::CClock> m_clock;
    std::unique_ptr<Input::CInputDeviceManager> m_manager;
};
