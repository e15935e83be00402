/*
 * Test doubles for the settings code: one class stands in for the systems that settings are
 * applied to, the other gives a test a temporary home folder and collects diagnostics. A test sets
 * the switches and input maps, runs the code, then reads the recorded fields. The setters keep
 * only the last value they were given, while the counters and string lists keep a trace of
 * repeated calls.
 */
#pragma once
#include "GameSystem/Settings/SettingsManager.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Records what the apply step hands to the systems; each system can be
// switched present or absent.
class CRecordingTargets : public ISettingsTargets
{
public:
    // These members, down to activeInputs, are inputs that a test sets before running the code. A
    // switch affects only the methods that read it: SetLodScale, for one, records its value
    // whatever hasEngine says.
    bool hasSound = true, hasEngine = true, hasPostEffects = true, motionBlurSupported = false;
    bool hasSteering = false, hasInput = true;
    int headTrackerState = -1;
    int firstGamePad = 0;
    TKeyMap defaultKeyMap;
    TKeyMap fileBindings;
    std::vector<uint32_t> activeInputs;

    // Results written by the overrides. A field still at -1 shows that its setter was not reached,
    // or that the system was switched off, as long as the test passes no -1 itself.
    float volume = -1.0f, mixerStep = 0.0f, gamma = -1.0f, lodScale = -1.0f, look = -1.0f, aim = -1.0f;
    int anisotropy = -1, maxTextureSize = -1, option18 = -1, option16 = -1;
    bool firstSceneOption = false, secondSceneOption = false, postEffects = false, motionBlur = false;
    bool ammunition = false, invertedMouse = false, tracking = false;
    int trackingCalls = 0, profileLoads = 0, cameraRefreshes = 0;
    TKeyMap profile;
    std::vector<std::string> fileLoads;
    std::vector<std::string> sentEvents, postedEvents;

    bool SetMasterVolume(float value, float step) override
    {
        // Without sound, both fields keep their earlier values, so a refused call leaves no trace.
        if (!hasSound)
            return false;
        volume = value;
        mixerStep = step;
        return true;
    }
    bool SetGamma(float value) override
    {
        if (hasEngine)
            gamma = value;
        return hasEngine;
    }
    bool SendGuiEvent(const char* name, int slot) override
    {
        // Name and slot share one string, so a single comparison covers both: event "x" for slot 2
        // is stored as "x@2".
        sentEvents.push_back(std::string(name) + "@" + std::to_string(slot));
        return true;
    }
    bool PostGuiEvent(const char* name) override
    {
        postedEvents.emplace_back(name);
        return true;
    }
    bool WaitForDrawFinished() override { return hasEngine; }
    void SetAnisotropy(int level) override { anisotropy = level; }
    void SetLodScale(float scale) override { lodScale = scale; }
    bool SetSceneOptions(bool first, bool second) override
    {
        // Unlike the volume and gamma, these values are recorded even when hasEngine is false and
        // the call reports failure.
        firstSceneOption = first;
        secondSceneOption = second;
        return hasEngine;
    }
    void SetMaxTextureSize(int size) override { maxTextureSize = size; }
    bool HasPostEffects() override { return hasPostEffects; }
    bool IsMotionBlurSupported() override { return motionBlurSupported; }
    void SetPostEffects(bool enabled, bool blur) override
    {
        postEffects = enabled;
        motionBlur = blur;
    }
    bool SetAmmunitionOption(bool on) override
    {
        ammunition = on;
        return true;
    }
    bool HasPlayerSteering() override { return hasSteering; }
    void LoadActionMapFromProfile(const TKeyMap& map) override
    {
        profile = map;
        ++profileLoads;
    }
    void LoadActionMapFromFile(const char* path, TKeyMap& bindings) override
    {
        // The path is only noted, no file is opened; the caller's bindings are replaced by
        // fileBindings.
        fileLoads.emplace_back(path);
        bindings = fileBindings;
    }
    void ApplySteeringOptions(int o18, int o16, bool inverted) override
    {
        option18 = o18;
        option16 = o16;
        invertedMouse = inverted;
    }
    bool SetLookMultipliers(float l, float a) override
    {
        look = l;
        aim = a;
        return true;
    }
    bool RefreshCameraController() override
    {
        ++cameraRefreshes;
        return true;
    }
    bool FindFirstGamePad(int& position) override
    {
        // The position is written even when hasInput is false, so the caller has to go by the
        // return value.
        position = firstGamePad;
        return hasInput;
    }
    bool GetActiveInputs(std::vector<uint32_t>& codes) override
    {
        codes = activeInputs;
        return hasInput;
    }
    bool LoadDefaultKeyMap(TKeyMap& bindings) override
    {
        // With no input the caller's bindings stay as they were, unlike in GetActiveInputs, which
        // overwrites its list either way.
        if (!hasInput)
            return false;
        bindings = defaultKeyMap;
        return true;
    }
    int GetHeadTrackerState() override { return headTrackerState; }
    void SetHeadTracking(bool on) override
    {
        tracking = on;
        // The count tells a repeated call with the same value from no call at all.
        ++trackingCalls;
    }
};

// A temporary $HOME with its XDG folders, and every diagnostic collected.
class CSettingsTestFolder
{
public:
    // Missing parent folders are made too, so the settings code finds its config folder in place
    // from the start.
    CSettingsTestFolder() { std::filesystem::create_directories(m_home.Config()); }

    std::filesystem::path Root() const { return m_home.Path(); }
    std::string Config() const { return m_home.Config(); }
    // Returns a copy, so lines taken before ClearLines stay readable after it.
    const std::vector<std::string> Lines() const { return m_diagnostics.Lines(); }
    void ClearLines() { m_diagnostics.Clear(); }
    bool Logged(const std::string& part) const { return m_diagnostics.Saw(part); }

private:
    // Built before the diagnostics and destroyed after them.
    NTest::CTempHome m_home;
    NTest::CDiagnostics m_diagnostics;
};
