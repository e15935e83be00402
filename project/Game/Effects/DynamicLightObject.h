#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

#include <cstdint>

namespace NGraphicsEngine
{
struct SLight;
}

// A world object that owns one pooled light while it is lit: switched on and
// off by events, faded in and out, and switched off by itself after its
// duration. The light manager's light exists only above 1/256 intensity.
// Main thread only.
class CDynamicLightObject : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CDynamicLightObject", "CDynamicLightObject", CGameObject)

    // Keys the descriptions hold only as hashes.
    static constexpr uint32_t kFadeInKey = 0xD93FD02Eu;
    static constexpr uint32_t kFadeOutKey = 0x8B8062F5u;
    static constexpr uint32_t kSwitchOnEventsKey = 0x1523C5BFu;
    static constexpr uint32_t kSwitchOffEventsKey = 0xAF2C988Fu;
    static constexpr uint32_t kTransformEventsKey = 0x9BD6FA33u;
    // Below this the light is given back.
    static constexpr float kLitIntensity = 1.0f / 256.0f;

    CDynamicLightObject();
    ~CDynamicLightObject() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    bool NeedsUpdate() const override { return true; }
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    void SwitchOn();
    void SwitchOff();

    NGraphicsEngine::SLight* GetLight() const { return m_light; }
    float GetIntensity() const { return m_intensity; }
    float GetDuration() const { return m_duration; }
    float GetFadeIn() const { return m_fadeIn; }
    float GetFadeOut() const { return m_fadeOut; }
    bool IsOn() const { return m_on != 0; }

protected:
    // Creates, updates or gives back the light for the intensity.
    void ApplyLight();
    void DropLight();

    CMatrix4f m_transform;
    NGraphicsEngine::SLight* m_light = nullptr;
    float m_diffuse[4] = {};
    float m_constantAttenuation = 1.0f;
    float m_linearAttenuation = 0.1f;
    float m_quadraticAttenuation = 0.01f;
    float m_fadeIn = 0.2f;
    float m_duration = -1.0f;
    float m_fadeOut = 0.2f;
    float m_intensity = 0.0f;
    int16_t m_priority = 0;
    uint8_t m_on = 1;
    CSendEvent m_switchOnEvents;
    CSendEvent m_switchOffEvents;
    CSendEvent m_transformEvents;
};

// A light that cycles on its own: fade in, hold for the duration, fade out,
// dark for the dark time, again.
class CDynamicLightFlasher : public CDynamicLightObject
{
    GAMEOBJECT_IDENTITY("CDynamicLightFlasher", "CDynamicLightFlasher", CDynamicLightObject)

    static constexpr uint32_t kDarkTimeKey = 0xB2485315u;

    enum EPhase : int32_t
    {
        E_FADING_IN = 0,
        E_HOLDING = 1,
        E_FADING_OUT = 2,
        E_DARK = 3,
    };

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;

    int32_t GetPhase() const { return m_phase; }
    float GetDarkTime() const { return m_darkTime; }

private:
    void Step(float dt);

    int32_t m_phase = E_FADING_IN;
    float m_darkTime = 1.0f;
    float m_timer = 0.0f;
};
